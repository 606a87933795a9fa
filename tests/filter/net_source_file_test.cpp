// Load of a .lux5 file through the filter's IFileSourceFilter: real files in
// a folder of the test's own, read by the filter, the first non-empty line
// taken as an address; every failure with its own HRESULT and nothing changed.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filter/net_source.h"
#include "framework/com_ptr.h"
#include "net/address/address_file.h"
#include "net/address/server_address.h"
#include "tests/filter/fresh_filter.h"
#include "tests/support/com_checks.h"

namespace {

// A folder under the temporary folder, removed with what was put into it.
class CScratchFolder {
  public:
    CScratchFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"lux5-files-" + std::to_wstring(GetCurrentProcessId());
        EXPECT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr)) << GetLastError();
    }
    ~CScratchFolder() {
        for (const std::wstring& file : m_files)
            DeleteFileW(file.c_str());
        for (const std::wstring& folder : m_folders)
            RemoveDirectoryW(folder.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    std::wstring Path(const std::wstring& name) const { return m_folder + L"\\" + name; }
    std::wstring Write(const std::wstring& name, const std::string& bytes) {
        const std::wstring path = Path(name);
        HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, hFile) << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(hFile, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        EXPECT_EQ(bytes.size(), std::size_t(written));
        CloseHandle(hFile);
        m_files.push_back(path);
        return path;
    }
    std::wstring Folder(const std::wstring& name) {
        const std::wstring path = Path(name);
        EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
        m_folders.push_back(path);
        return path;
    }

  private:
    std::wstring m_folder;
    std::vector<std::wstring> m_files, m_folders;
};

using filter_testing::FreshFilter;

class FileLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_holder.pNetSource);
        // It waits five seconds for an address: longer than a test takes.
        ASSERT_TRUE(m_holder.pNetSource->HasReceiver());
    }

    // Loads name into a fresh filter after the address primed:4321 and checks
    // what the process's address is then, and the filter's flag.
    void ExpectLoad(const std::wstring& name, HRESULT expected, const std::string& host,
                    std::int32_t port) {
        ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://primed:4321"));
        FreshFilter fresh;
        ASSERT_TRUE(fresh.file);
        ASSERT_FALSE(fresh.pNetSource->HasReceiver());
        EXPECT_HR(expected, fresh.file->Load(name.c_str(), nullptr));
        EXPECT_EQ(expected == S_OK, fresh.pNetSource->AddressLoaded());
        const ServerAddress address = CurrentServerAddress();
        EXPECT_EQ(host, address.szHost);
        EXPECT_EQ(port, address.lPort);
    }

    FreshFilter m_holder;
    CScratchFolder m_folder;
};

const char kBom[] = "\xEF\xBB\xBF";
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT kTooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);

// "LUX5://big:1" and white space to make up size bytes.
std::string PaddedAddress(std::size_t size) {
    std::string text = "LUX5://big:1\r\n";
    text.resize(size, ' ');
    return text;
}

// The ANSI form of text in the code page of this process.
std::string Ansi(const wchar_t* text) {
    char bytes[64] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    return bytes;
}

struct FileCase {
    const char* what;
    const wchar_t* name;
    std::optional<std::string> content; // none: no such file
    HRESULT expected;
    std::string host; // after the load; primed and 4321 when nothing changed
    std::int32_t port;
};

TEST_F(FileLoadTest, TheFirstNonEmptyLineIsLoadedAsAnAddressOrNothingChanges) {
    const std::wstring valid = m_folder.Write(L"valid.lux5", "LUX5://file.host:5000\n");
    const std::string cafe = Ansi(L"caf\u00E9");
    // The ANSI case needs a code page in which the name's bytes are no UTF-8.
    ASSERT_NE("caf\xC3\xA9", cafe) << GetACP();
    ASSERT_EQ(4u, cafe.size()) << GetACP();
    std::string nameOfTheValidFile(valid.begin(), valid.end());
    const std::string host254(254, 'h');
    const FileCase cases[] = {
        {"OneLine", L"one.lux5", "LUX5://file.host:5000\n", S_OK, "file.host", 5000},
        {"NoLineEnd", L"bare.lux5", "lux5://bare:5001", S_OK, "bare", 5001},
        {"ByteOrderMark", L"bom.lux5", std::string(kBom) + "LUX5://bom.host:5002\n", S_OK,
         "bom.host", 5002},
        {"CrLfAndASecondLine", L"crlf.lux5", "LUX5://crlf.host:5003\r\nLUX5://second:1\r\n", S_OK,
         "crlf.host", 5003},
        {"CrAlone", L"cr.lux5", "\rLUX5://cr.host:5004\rLUX5://second:1", S_OK, "cr.host", 5004},
        {"EmptyAndBlankLinesFirst", L"late.lux5", "\r\n\n   \r\n\t\nLUX5://late.host:5005\n", S_OK,
         "late.host", 5005},
        {"WhiteSpaceAround", L"padded.lux5", std::string(kBom) + " \t LUX5://padded:5006 \t\r\n",
         S_OK, "padded", 5006},
        {"NoPortKeepsThePort", L"noport.lux5", "LUX5://noport\n", S_OK, "noport", 4321},
        {"WhiteSpaceAfterAHostWithoutPort", L"trailing.lux5", "LUX5://trailing \t \r\n", S_OK,
         "trailing", 4321},
        {"IPv6", L"six.lux5", "LUX5://[::1]:5007\n", S_OK, "::1", 5007},
        {"ExtensionInCapitals", L"upper.LUX5", "LUX5://upper:5008\n", S_OK, "upper", 5008},
        {"Utf8", L"utf8.lux5", "LUX5://caf\xC3\xA9:5009\n", S_OK, cafe, 5009},
        {"Utf8WithMark", L"utf8bom.lux5", std::string(kBom) + "LUX5://caf\xC3\xA9:5010\n", S_OK,
         cafe, 5010},
        {"AnsiCodePage", L"ansi.lux5", "LUX5://" + cafe + ":5011\n", S_OK, cafe, 5011},
        {"FourKiB", L"4096.lux5", PaddedAddress(4096), S_OK, "big", 1},
        {"OneByteMore", L"4097.lux5", PaddedAddress(4097), kTooLarge, "primed", 4321},
        {"Huge", L"huge.lux5", PaddedAddress(1 << 20), kTooLarge, "primed", 4321},
        {"Empty", L"empty.lux5", "", E_NO_ADDRESS_IN_FILE, "primed", 4321},
        {"MarkAlone", L"mark.lux5", kBom, E_NO_ADDRESS_IN_FILE, "primed", 4321},
        {"BlankLinesOnly", L"blank.lux5", "\r\n \r\n\t\n\n", E_NO_ADDRESS_IN_FILE, "primed", 4321},
        {"LineWithoutScheme", L"noscheme.lux5", "file.host:5000\n", E_FAIL, "primed", 4321},
        {"LineNamingAnotherFile", L"indirect.lux5", nameOfTheValidFile + "\n", E_FAIL, "primed",
         4321},
        {"HostTooLong", L"long.lux5", "LUX5://" + host254 + ":1\n", E_INVALIDARG, "primed", 4321},
        {"EmptyLineThenABadOne", L"bad.lux5", "\nLUX5:/x\nLUX5://good:1\n", E_FAIL, "primed", 4321},
        {"Missing", L"missing.lux5", std::nullopt, kNotFound, "primed", 4321},
        {"MissingFolder", L"nowhere\\missing.lux5", std::nullopt,
         HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "primed", 4321},
        // Names of other files are no addresses, as before.
        {"OtherExtension", L"address.txt", "LUX5://text:1\n", E_FAIL, "primed", 4321},
        {"ExtensionNotLast", L"address.lux5.txt", "LUX5://text:1\n", E_FAIL, "primed", 4321},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path =
            c.content ? m_folder.Write(c.name, *c.content) : m_folder.Path(c.name);
        ExpectLoad(path, c.expected, c.host, c.port);
    }
}

TEST_F(FileLoadTest, ANameWithTheSchemeIsAnAddressEvenWhenItEndsInTheExtension) {
    ExpectLoad(L"LUX5://host.lux5", S_OK, "host.lux5", 4321);
    ExpectLoad(L"lux5://file.lux5:7", S_OK, "file.lux5", 7);
}

TEST_F(FileLoadTest, GetCurFileGivesTheFixedNameAfterAFileToo) {
    const std::wstring path = m_folder.Write(L"current.lux5", "LUX5://current:1\n");
    FreshFilter fresh;
    ASSERT_TRUE(fresh.file);
    ASSERT_HR(S_OK, fresh.file->Load(path.c_str(), nullptr));
    LPOLESTR name = nullptr;
    ASSERT_HR(S_OK, fresh.file->GetCurFile(&name, nullptr));
    EXPECT_STREQ(L"QUARNELT.LUX5", name);
    CoTaskMemFree(name);
}

TEST_F(FileLoadTest, AFolderAndAFileHeldWithoutSharingAreUnreadable) {
    ExpectLoad(m_folder.Folder(L"folder.lux5"), E_ACCESSDENIED, "primed", 4321);

    const std::wstring held = m_folder.Write(L"held.lux5", "LUX5://held:1\n");
    HANDLE hHeld = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld) << GetLastError();
    ExpectLoad(held, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), "primed", 4321);
    CloseHandle(hHeld);
    ExpectLoad(held, S_OK, "held", 1);
}

// An editor keeps the file it edits open for writing and lets others read
// it meanwhile: Load reads it all the same.
TEST_F(FileLoadTest, AFileAnEditorHoldsOpenForWritingIsRead) {
    const std::wstring edited = m_folder.Write(L"edited.lux5", "LUX5://edited:2\n");
    const std::unique_ptr<void, decltype(&CloseHandle)> editor(
        CreateFileW(edited.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
        &CloseHandle);
    ASSERT_NE(INVALID_HANDLE_VALUE, editor.get()) << GetLastError();
    ExpectLoad(edited, S_OK, "edited", 2);
}

// A device's read may never end, and opening one may already wait (a
// printer) or change it (a serial port): the system's device names, in any
// folder, with any extension and in any case, are refused before they are
// opened.
TEST_F(FileLoadTest, TheSystemsDeviceNamesAreRefusedAsNoFileOnADisk) {
    const HRESULT kNotSupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    const std::wstring folder = m_folder.Folder(L"devices");
    for (const std::wstring& name :
         {std::wstring(L"CON.lux5"), std::wstring(L"nul.LUX5"), std::wstring(L"Aux.lux5"),
          std::wstring(L"CONIN$.lux5"), folder + L"\\con.lux5", folder + L"\\COM1.lux5",
          folder + L"\\lpt1.x.lux5"}) {
        SCOPED_TRACE(testing::Message() << std::string(name.begin(), name.end()));
        ExpectLoad(name, kNotSupported, "primed", 4321);
    }
}

// A pipe's read waits for its writer, who may never write: Load must not.
TEST_F(FileLoadTest, APipeNamedLikeAFileIsRefusedWithoutAWait) {
    const std::wstring name =
        L"\\\\.\\pipe\\lux5-file-test-" + std::to_wstring(GetCurrentProcessId()) + L".lux5";
    HANDLE hPipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                    4096, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hPipe) << GetLastError();
    ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://primed:4321"));
    FreshFilter fresh;
    ASSERT_TRUE(fresh.file);
    HRESULT hr = S_OK;
    HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread loader([&] {
        hr = fresh.file->Load(name.c_str(), nullptr);
        SetEvent(hDone);
    });
    const bool bReturned = WaitForSingleObject(hDone, 3000) == WAIT_OBJECT_0;
    // Closing our end ends a read that waits on it.
    CloseHandle(hPipe);
    loader.join();
    CloseHandle(hDone);
    EXPECT_TRUE(bReturned) << "Load waited on the pipe";
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), hr);
    EXPECT_FALSE(fresh.pNetSource->AddressLoaded());
    EXPECT_STREQ("primed", CurrentServerAddress().szHost);
}

} // namespace
