// The pages' resources as the shipped module holds them: the dialog templates
// read byte by byte, the title strings, and the pages' sizes and titles as
// the property frame asks for them.

#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/support/shipped_module.h"
#include "tests/proppage/page_test_support.h"
#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace {

using namespace page_testing;

// The dialogs and string blocks are all looked up under this language.
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Reads a resource template from the front, as the dialog manager does.
class CTemplateReader {
  public:
    // Keeps only the pointer and knows no length, so the data must be a well-formed template that
    // outlives the reader.
    explicit CTemplateReader(const BYTE* pData) : m_pData(pData) {}

    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return Take<short>(); }
    BYTE Byte() { return Take<BYTE>(); }
    // A zero-terminated wide string.
    std::wstring String() {
        std::wstring text;
        // The terminator is consumed too, so the next read starts right behind it. An empty string
        // takes one WORD.
        for (WCHAR c = Take<WCHAR>(); c != 0; c = Take<WCHAR>())
            text += c;
        return text;
    }
    // A string or, after 0xFFFF, an ordinal given as "#n".
    std::wstring StringOrOrdinal() {
        WORD first;
        // Looks at the first WORD without moving the offset, because for a plain string it is
        // already the first character and String must read it again.
        std::memcpy(&first, m_pData + m_offset, sizeof first);
        if (first != 0xFFFF)
            return String();
        // Skips the 0xFFFF marker; the WORD after it is the ordinal, so FFFF 0080 gives "#128".
        Word();
        return L"#" + std::to_wstring(Word());
    }
    // Rounds the offset from the template's start up to a multiple of four: 5 becomes 8, and 8
    // stays 8.
    void AlignToDword() { m_offset = (m_offset + 3) & ~size_t(3); }

  private:
    // Copies instead of casting the pointer, since a DWORD in the template may lie at an address
    // that is not a multiple of four.
    template <class T> T Take() {
        T value;
        std::memcpy(&value, m_pData + m_offset, sizeof value);
        m_offset += sizeof value;
        return value;
    }

    const BYTE* m_pData;
    size_t m_offset = 0;
};

// Returns null when the module has no such resource, which callers must check before reading. The
// memory belongs to the loaded module and is not freed.
const BYTE* Resource(LPCSTR type, WORD id) {
    HMODULE hModule = ShippedModule().Handle();
    HRSRC hResource = FindResourceExA(hModule, type, MAKEINTRESOURCEA(id), kEnglishUs);
    if (!hResource)
        return nullptr;
    return static_cast<const BYTE*>(LockResource(LoadResource(hModule, hResource)));
}

// The fixed part of an extended dialog template, with its font.
struct DialogHeader {
    // Members are declared in the order ReadHeader reads them, but the strings vary in length, so
    // the template cannot be copied over this struct.
    WORD version, signature;
    DWORD helpId, exStyle, style;
    WORD cItems;
    short x, y, cx, cy;
    std::wstring menu, windowClass, caption;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::wstring font;
};

// The order of the reads is the format itself; moving one shifts everything behind it. The font
// fields are read unconditionally, so the template must have DS_SETFONT. On return the reader
// stands right after the font name, ready for ReadItem.
DialogHeader ReadHeader(CTemplateReader& reader) {
    DialogHeader header;
    header.version = reader.Word();
    header.signature = reader.Word();
    header.helpId = reader.Dword();
    header.exStyle = reader.Dword();
    header.style = reader.Dword();
    header.cItems = reader.Word();
    header.x = reader.Short();
    header.y = reader.Short();
    header.cx = reader.Short();
    header.cy = reader.Short();
    header.menu = reader.StringOrOrdinal();
    header.windowClass = reader.StringOrOrdinal();
    header.caption = reader.String();
    // The font, as DS_SETFONT says there is one.
    header.pointSize = reader.Word();
    header.weight = reader.Word();
    header.italic = reader.Byte();
    header.charset = reader.Byte();
    header.font = reader.String();
    return header;
}

// One control of an extended dialog template.
struct DialogItem {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::wstring windowClass, title;
    WORD cbCreationData;
};

// Each item starts on a DWORD boundary, while the header or the title before it may end on any
// WORD, hence the alignment first.
DialogItem ReadItem(CTemplateReader& reader) {
    reader.AlignToDword();
    DialogItem item;
    item.helpId = reader.Dword();
    item.exStyle = reader.Dword();
    item.style = reader.Dword();
    item.x = reader.Short();
    item.y = reader.Short();
    item.cx = reader.Short();
    item.cy = reader.Short();
    item.id = reader.Dword();
    item.windowClass = reader.StringOrOrdinal();
    item.title = reader.StringOrOrdinal();
    // Creation data is not skipped, so the next item is read correctly only if this count is zero.
    // Both tests that read items check that it is.
    item.cbCreationData = reader.Word();
    return item;
}

// Both pages' dialogs: extended child templates in 8-point Arial, of the
// page's size.
TEST(NetSourcePropResourcesTest, DialogTemplatesAreChildDialogsOfThePagesSize) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    EXPECT_EQ(0x40000040u, DWORD(WS_CHILD | DS_SETFONT));
    const struct {
        const char* name;
        WORD id;
        short cx, cy; // dialog units
    } cases[] = {
        {"address page", 101, 194, 77},
        {"status page", 102, 278, 155},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BYTE* pTemplate = Resource(RT_DIALOG, c.id);
        ASSERT_NE(nullptr, pTemplate);
        CTemplateReader reader(pTemplate);
        const DialogHeader header = ReadHeader(reader);
        // An extended template.
        EXPECT_EQ(1, header.version);
        EXPECT_EQ(0xFFFF, header.signature);
        EXPECT_EQ(0u, header.helpId);
        EXPECT_EQ(0u, header.exStyle);
        EXPECT_EQ(DWORD(WS_CHILD | DS_SETFONT), header.style);
        EXPECT_EQ(0, header.x);
        EXPECT_EQ(0, header.y);
        EXPECT_EQ(c.cx, header.cx);
        EXPECT_EQ(c.cy, header.cy);
        EXPECT_EQ(L"", header.menu);
        EXPECT_EQ(L"", header.windowClass);
        EXPECT_EQ(L"", header.caption);
        EXPECT_EQ(8, header.pointSize);
        EXPECT_EQ(0, header.weight);
        EXPECT_EQ(0, header.italic);
        EXPECT_EQ(1, header.charset); // DEFAULT_CHARSET
        EXPECT_EQ(L"Arial", header.font);
    }
}

TEST(NetSourcePropResourcesTest, DialogTemplateIsTheAddressPage) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    const BYTE* pTemplate = Resource(RT_DIALOG, 101);
    ASSERT_NE(nullptr, pTemplate);
    CTemplateReader reader(pTemplate);
    const WORD cItems = ReadHeader(reader).cItems;
    EXPECT_EQ(4, cItems);

    // The edit box and "Save" first, in the tab order; then the label with
    // an example above the box and the line that says why a Load failed,
    // statics that show their text as it is.
    const DialogItem expected[] = {
        {0, 0, 0x50810080, 23, 28, 164, 14, 1000, L"#129", L"", 0},
        {0, 0x00020000, 0x50010000, 147, 48, 40, 14, 1001, L"#128", L"Save", 0},
        {0, 0, 0x50000080, 23, 6, 164, 20, 1002, L"#130",
         L"Server address, for example LUX5://192.168.1.20:9001:", 0},
        {0, 0, 0x50000080, 23, 46, 120, 28, 1003, L"#130", L"", 0},
    };
    EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
              expected[0].style);
    EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON), expected[1].style);
    EXPECT_EQ(DWORD(WS_EX_STATICEDGE), expected[1].exStyle);
    EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX), expected[2].style);
    for (WORD i = 0; i < cItems && i < 4; ++i) {
        SCOPED_TRACE(i);
        const DialogItem item = ReadItem(reader);
        const DialogItem& want = expected[i];
        EXPECT_EQ(want.helpId, item.helpId);
        EXPECT_EQ(want.exStyle, item.exStyle);
        EXPECT_EQ(want.style, item.style);
        EXPECT_EQ(want.x, item.x);
        EXPECT_EQ(want.y, item.y);
        EXPECT_EQ(want.cx, item.cx);
        EXPECT_EQ(want.cy, item.cy);
        EXPECT_EQ(want.id, item.id);
        EXPECT_EQ(want.windowClass, item.windowClass); // 0x81 edit, 0x80 button
        EXPECT_EQ(want.title, item.title);
        EXPECT_EQ(want.cbCreationData, item.cbCreationData);
    }
}

// The status page: a label before each value, and the values (statics that
// show text as it is, no '&' prefixes) empty until the page fills them in.
TEST(NetSourcePropResourcesTest, DialogTemplateOfTheStatusPage) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    const BYTE* pTemplate = Resource(RT_DIALOG, 102);
    ASSERT_NE(nullptr, pTemplate);
    CTemplateReader reader(pTemplate);
    const WORD cItems = ReadHeader(reader).cItems;

    std::set<DWORD> values;
    int labels = 0, groups = 0;
    for (WORD i = 0; i < cItems; ++i) {
        SCOPED_TRACE(i);
        const DialogItem item = ReadItem(reader);
        EXPECT_EQ(0, item.cbCreationData);
        EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE), item.style & DWORD(WS_CHILD | WS_VISIBLE));
        if (item.windowClass == L"#128") { // the two group boxes
            EXPECT_EQ(DWORD(BS_GROUPBOX), item.style & 0x0F);
            ++groups;
            continue;
        }
        EXPECT_EQ(L"#130", item.windowClass); // static
        EXPECT_EQ(DWORD(SS_NOPREFIX), item.style & SS_NOPREFIX);
        if (item.id == 0xFFFFFFFF) {
            EXPECT_NE(L"", item.title);
            EXPECT_EQ(L':', item.title.back()) << "a label";
            ++labels;
        } else {
            EXPECT_EQ(L"", item.title);
            EXPECT_TRUE(values.insert(item.id).second) << "id " << item.id << " twice";
        }
    }
    EXPECT_EQ(2, groups);
    EXPECT_EQ(19, labels);
    std::set<DWORD> expected;
    for (DWORD id = 1100; id <= 1118; ++id)
        expected.insert(id);
    EXPECT_EQ(expected, values);
}

// A string of a string table block: its length, then its characters.
std::wstring CountedString(CTemplateReader& reader) {
    // The length counts characters and no terminator follows. An empty slot is just a zero length,
    // so reading it moves on by one WORD.
    const WORD cch = reader.Word();
    std::wstring text;
    for (WORD i = 0; i < cch; ++i)
        text += WCHAR(reader.Word());
    return text;
}

TEST(NetSourcePropResourcesTest, TitleStringsAreInTheModuleInUsEnglish) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    const struct {
        const char* name;
        // For string 1, 1 / 16 + 1 is block 1; for string 16 it is block 2, where it has index 0.
        WORD block;        // string n lives in block n / 16 + 1
        WORD indexInBlock; // the strings before it are empty
        const wchar_t* title;
    } cases[] = {
        {"address page, string 1", 1, 1, L"luX5NetSource"},
        // String 16, the first of block 2: a block of its own, since its
        // resource file is another.
        {"status page, string 16", 2, 0, L"Status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BYTE* pBlock = Resource(RT_STRING, c.block);
        ASSERT_NE(nullptr, pBlock);
        CTemplateReader reader(pBlock);
        // Strings have no offsets in a block, so the earlier ones must be read to reach the title.
        // This also checks that they are empty.
        for (WORD i = 0; i < c.indexInBlock; ++i)
            EXPECT_EQ(L"", CountedString(reader)) << "string " << i;
        EXPECT_EQ(c.title, CountedString(reader));
    }
}

TEST(NetSourcePropResourcesTest, FrameGetsTheTitleAndTheDialogSizeInPixels) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    const struct {
        const char* name;
        const CLSID* clsid;
        const wchar_t* title;
        LONG cx, cy; // dialog units
    } cases[] = {
        {"address page", &CLSID_NetSourceProp, L"luX5NetSource", 194, 77},
        {"status page", &CLSID_NetSourceStatusPage, L"Status", 278, 155},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory;
        ASSERT_HR(S_OK,
                  ShippedModule().GetClassObject(*c.clsid, IID_IClassFactory, factory.OutVoid()));
        ComPtr<IPropertyPage> page;
        ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_IPropertyPage, page.OutVoid()));
        PROPPAGEINFO info = {};
        ASSERT_HR(S_OK, page->GetPageInfo(&info));
        ASSERT_NE(nullptr, info.pszTitle);
        EXPECT_EQ(std::wstring(c.title), info.pszTitle);
        CoTaskMemFree(info.pszTitle);

        CPageHost host;
        ASSERT_HR(S_OK, host.Activate(page.Get()));
        RECT size = {0, 0, c.cx, c.cy};
        ASSERT_TRUE(MapDialogRect(host.Dialog(), &size));
        EXPECT_EQ(size.right, info.size.cx);
        EXPECT_EQ(size.bottom, info.size.cy);
        if (c.clsid == &CLSID_NetSourceProp) {
            // The controls the page finds by id are the template's edit box
            // and button.
            WCHAR className[16] = L"";
            GetClassNameW(host.Edit(), className, 16);
            EXPECT_EQ(std::wstring(L"Edit"), className);
            GetClassNameW(host.Save(), className, 16);
            EXPECT_EQ(std::wstring(L"Button"), className);
        }
        EXPECT_HR(S_OK, page->Deactivate());
    }
}

} // namespace
