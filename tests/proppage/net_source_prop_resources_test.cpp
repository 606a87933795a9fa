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

constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Reads a resource template from the front, as the dialog manager does.
class CTemplateReader {
  public:
    explicit CTemplateReader(const BYTE* pData) : m_pData(pData) {}

    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return Take<short>(); }
    BYTE Byte() { return Take<BYTE>(); }
    // A zero-terminated wide string.
    std::wstring String() {
        std::wstring text;
        for (WCHAR c = Take<WCHAR>(); c != 0; c = Take<WCHAR>())
            text += c;
        return text;
    }
    // A string or, after 0xFFFF, an ordinal given as "#n".
    std::wstring StringOrOrdinal() {
        WORD first;
        std::memcpy(&first, m_pData + m_offset, sizeof first);
        if (first != 0xFFFF)
            return String();
        Word();
        return L"#" + std::to_wstring(Word());
    }
    void AlignToDword() { m_offset = (m_offset + 3) & ~size_t(3); }

  private:
    template <class T> T Take() {
        T value;
        std::memcpy(&value, m_pData + m_offset, sizeof value);
        m_offset += sizeof value;
        return value;
    }

    const BYTE* m_pData;
    size_t m_offset = 0;
};

const BYTE* Resource(LPCSTR type, WORD id) {
    HMODULE hModule = ShippedModule().Handle();
    HRSRC hResource = FindResourceExA(hModule, type, MAKEINTRESOURCEA(id), kEnglishUs);
    if (!hResource)
        return nullptr;
    return static_cast<const BYTE*>(LockResource(LoadResource(hModule, hResource)));
}

struct DialogItem {
    DWORD exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::wstring windowClass, title;
};

TEST(NetSourcePropResourcesTest, DialogTemplateIsTheAddressPage) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    const BYTE* pTemplate = Resource(RT_DIALOG, 101);
    ASSERT_NE(nullptr, pTemplate);
    CTemplateReader reader(pTemplate);
    // An extended template.
    EXPECT_EQ(1, reader.Word());
    EXPECT_EQ(0xFFFF, reader.Word());
    EXPECT_EQ(0u, reader.Dword()); // help id
    EXPECT_EQ(0u, reader.Dword()); // extended style
    EXPECT_EQ(DWORD(WS_CHILD | DS_SETFONT), reader.Dword());
    EXPECT_EQ(0x40000040u, DWORD(WS_CHILD | DS_SETFONT));
    const WORD cItems = reader.Word();
    EXPECT_EQ(2, cItems);
    const short frame[] = {reader.Short(), reader.Short(), reader.Short(), reader.Short()};
    EXPECT_EQ(0, frame[0]);
    EXPECT_EQ(0, frame[1]);
    EXPECT_EQ(194, frame[2]);
    EXPECT_EQ(77, frame[3]);
    EXPECT_EQ(L"", reader.StringOrOrdinal()); // menu
    EXPECT_EQ(L"", reader.StringOrOrdinal()); // class
    EXPECT_EQ(L"", reader.String());          // caption
    // The font, as DS_SETFONT says there is one.
    EXPECT_EQ(8, reader.Word());
    EXPECT_EQ(0, reader.Word()); // weight
    EXPECT_EQ(0, reader.Byte()); // italic
    EXPECT_EQ(1, reader.Byte()); // DEFAULT_CHARSET
    EXPECT_EQ(L"Arial", reader.String());

    const DialogItem expected[] = {
        {0, 0x50810080, 23, 28, 164, 14, 1000, L"#129", L""},
        {0x00020000, 0x50010000, 147, 48, 40, 14, 1001, L"#128", L"Save"},
    };
    EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
              expected[0].style);
    EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON), expected[1].style);
    EXPECT_EQ(DWORD(WS_EX_STATICEDGE), expected[1].exStyle);
    for (WORD i = 0; i < cItems && i < 2; ++i) {
        SCOPED_TRACE(i);
        reader.AlignToDword();
        EXPECT_EQ(0u, reader.Dword()); // help id
        DialogItem item;
        item.exStyle = reader.Dword();
        item.style = reader.Dword();
        item.x = reader.Short();
        item.y = reader.Short();
        item.cx = reader.Short();
        item.cy = reader.Short();
        item.id = reader.Dword();
        item.windowClass = reader.StringOrOrdinal();
        item.title = reader.StringOrOrdinal();
        EXPECT_EQ(0, reader.Word()); // no creation data
        const DialogItem& want = expected[i];
        EXPECT_EQ(want.exStyle, item.exStyle);
        EXPECT_EQ(want.style, item.style);
        EXPECT_EQ(want.x, item.x);
        EXPECT_EQ(want.y, item.y);
        EXPECT_EQ(want.cx, item.cx);
        EXPECT_EQ(want.cy, item.cy);
        EXPECT_EQ(want.id, item.id);
        EXPECT_EQ(want.windowClass, item.windowClass); // 0x81 edit, 0x80 button
        EXPECT_EQ(want.title, item.title);
    }
}

// The status page: the address page's style and font, a label before each
// value, and the values (statics that show text as it is, no '&' prefixes)
// empty until the page fills them in.
TEST(NetSourcePropResourcesTest, DialogTemplateOfTheStatusPage) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    const BYTE* pTemplate = Resource(RT_DIALOG, 102);
    ASSERT_NE(nullptr, pTemplate);
    CTemplateReader reader(pTemplate);
    EXPECT_EQ(1, reader.Word());
    EXPECT_EQ(0xFFFF, reader.Word());
    EXPECT_EQ(0u, reader.Dword()); // help id
    EXPECT_EQ(0u, reader.Dword()); // extended style
    EXPECT_EQ(DWORD(WS_CHILD | DS_SETFONT), reader.Dword());
    const WORD cItems = reader.Word();
    const short frame[] = {reader.Short(), reader.Short(), reader.Short(), reader.Short()};
    EXPECT_EQ(0, frame[0]);
    EXPECT_EQ(0, frame[1]);
    EXPECT_EQ(278, frame[2]);
    EXPECT_EQ(133, frame[3]);
    EXPECT_EQ(L"", reader.StringOrOrdinal()); // menu
    EXPECT_EQ(L"", reader.StringOrOrdinal()); // class
    EXPECT_EQ(L"", reader.String());          // caption
    EXPECT_EQ(8, reader.Word());
    EXPECT_EQ(0, reader.Word()); // weight
    EXPECT_EQ(0, reader.Byte()); // italic
    EXPECT_EQ(1, reader.Byte()); // DEFAULT_CHARSET
    EXPECT_EQ(L"Arial", reader.String());

    std::set<DWORD> values;
    int labels = 0, groups = 0;
    for (WORD i = 0; i < cItems; ++i) {
        SCOPED_TRACE(i);
        reader.AlignToDword();
        reader.Dword(); // help id
        reader.Dword(); // extended style
        const DWORD style = reader.Dword();
        for (int j = 0; j < 4; ++j)
            reader.Short();
        const DWORD id = reader.Dword();
        const std::wstring windowClass = reader.StringOrOrdinal();
        const std::wstring title = reader.StringOrOrdinal();
        EXPECT_EQ(0, reader.Word()); // no creation data
        EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE), style & DWORD(WS_CHILD | WS_VISIBLE));
        if (windowClass == L"#128") { // the two group boxes
            EXPECT_EQ(DWORD(BS_GROUPBOX), style & 0x0F);
            ++groups;
            continue;
        }
        EXPECT_EQ(L"#130", windowClass); // static
        EXPECT_EQ(DWORD(SS_NOPREFIX), style & SS_NOPREFIX);
        if (id == 0xFFFFFFFF) {
            EXPECT_NE(L"", title);
            EXPECT_EQ(L':', title.back()) << "a label";
            ++labels;
        } else {
            EXPECT_EQ(L"", title);
            EXPECT_TRUE(values.insert(id).second) << "id " << id << " twice";
        }
    }
    EXPECT_EQ(2, groups);
    EXPECT_EQ(14, labels);
    std::set<DWORD> expected;
    for (DWORD id = 1100; id <= 1113; ++id)
        expected.insert(id);
    EXPECT_EQ(expected, values);
}

TEST(NetSourcePropResourcesTest, TitleStringIsInTheModuleInUsEnglish) {
    ASSERT_TRUE(ShippedModule().IsLoaded());
    // String 1 lives in block 1 of the string table, as the first of its 16.
    const BYTE* pBlock = Resource(RT_STRING, 1);
    ASSERT_NE(nullptr, pBlock);
    CTemplateReader reader(pBlock);
    EXPECT_EQ(0, reader.Word()); // string 0 is empty
    const WORD cch = reader.Word();
    std::wstring title;
    for (WORD i = 0; i < cch; ++i)
        title += WCHAR(reader.Word());
    EXPECT_EQ(L"luX5NetSource", title);
    // The status page's, string 16, is the first of block 2: a block of its
    // own, since its resource file is another.
    const BYTE* pStatusBlock = Resource(RT_STRING, 2);
    ASSERT_NE(nullptr, pStatusBlock);
    CTemplateReader statusReader(pStatusBlock);
    const WORD cchStatus = statusReader.Word();
    std::wstring statusTitle;
    for (WORD i = 0; i < cchStatus; ++i)
        statusTitle += WCHAR(statusReader.Word());
    EXPECT_EQ(L"Status", statusTitle);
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
        {"status page", &CLSID_NetSourceStatusPage, L"Status", 278, 133},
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
