// What Explorer, installers and crash reports read of the shipped files'
// versions, and what lux5rec --version prints: all the project's one version.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A path of the build's Unix tree as Wine sees it, through drive Z:.
std::wstring WinePath(const char* pUnixPath) {
    // Each char is widened on its own with no code page conversion, so this holds for plain ASCII
    // paths: /a/b.ax becomes Z:\a\b.ax.
    std::wstring path =
        L"Z:" + std::wstring(pUnixPath, pUnixPath + std::char_traits<char>::length(pUnixPath));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring Wide(const char* pText) {
    return std::wstring(pText, pText + std::char_traits<char>::length(pText));
}

// The version's four numbers as the fixed information holds them.
struct FixedVersion {
    DWORD ms, ls;
};

FixedVersion ProjectVersion() {
    unsigned major = 0, minor = 0, patch = 0, tweak = 0;
    // All four numbers must be there; with fewer, the check fails and those not read stay 0.
    EXPECT_EQ(4, std::sscanf(LUX5_PROJECT_VERSION, "%u.%u.%u.%u", &major, &minor, &patch, &tweak));
    return {(major << 16) | minor, (patch << 16) | tweak};
}

// Reads a file's whole version resource once; the queries then look things up in that buffer.
// Found() has to be checked before Fixed() or String(), which query the buffer without testing it
// for being empty.
class CVersionInfo {
  public:
    explicit CVersionInfo(const std::wstring& path) {
        DWORD handle = 0;
        const DWORD cbInfo = GetFileVersionInfoSizeW(path.c_str(), &handle);
        // A size of 0 means that the file or its version resource could not be read; the buffer
        // stays empty and Found() tells so.
        if (cbInfo == 0)
            return;
        m_info.resize(cbInfo);
        // Cleared on failure, or the zero-filled buffer would pass for a loaded resource.
        if (!GetFileVersionInfoW(path.c_str(), 0, cbInfo, m_info.data()))
            m_info.clear();
    }
    bool Found() const { return !m_info.empty(); }
    // The pointer leads into m_info, so it is good only while this object lives. Null when the
    // root block is missing or too short.
    const VS_FIXEDFILEINFO* Fixed() const {
        VS_FIXEDFILEINFO* pFixed = nullptr;
        UINT cbFixed = 0;
        if (!VerQueryValueW(m_info.data(), L"\\", reinterpret_cast<void**>(&pFixed), &cbFixed) ||
            cbFixed < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return pFixed;
    }
    std::wstring String(const wchar_t* pName) const {
        // Strings are looked up under this one language and code page key; those stored under
        // another key come back as "<missing>".
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + pName;
        wchar_t* pValue = nullptr;
        UINT cchValue = 0;
        if (!VerQueryValueW(m_info.data(), query.c_str(), reinterpret_cast<void**>(&pValue),
                            &cchValue))
            return L"<missing>";
        // Copied up to the terminating null, so the result does not depend on the buffer.
        return pValue;
    }

  private:
    std::vector<BYTE> m_info;
};

struct ShippedFile {
    const char* name;
    const char* unixPath;
    DWORD fileType;
    const wchar_t* originalName;
};

class VersionResourceTest : public ::testing::TestWithParam<ShippedFile> {};

TEST_P(VersionResourceTest, GivesTheProjectsVersionMakerAndCopyright) {
    const CVersionInfo info(WinePath(GetParam().unixPath));
    ASSERT_TRUE(info.Found()) << GetParam().unixPath;
    const VS_FIXEDFILEINFO* pFixed = info.Fixed();
    ASSERT_NE(nullptr, pFixed);
    const FixedVersion version = ProjectVersion();
    EXPECT_EQ(version.ms, pFixed->dwFileVersionMS);
    EXPECT_EQ(version.ls, pFixed->dwFileVersionLS);
    EXPECT_EQ(version.ms, pFixed->dwProductVersionMS);
    EXPECT_EQ(version.ls, pFixed->dwProductVersionLS);
    EXPECT_EQ(GetParam().fileType, pFixed->dwFileType);

    EXPECT_EQ(Wide(LUX5_PROJECT_VERSION), info.String(L"FileVersion"));
    EXPECT_EQ(Wide(LUX5_PROJECT_VERSION), info.String(L"ProductVersion"));
    EXPECT_EQ(L"luX5NetSource", info.String(L"ProductName"));
    EXPECT_EQ(L"luX5NetSource project", info.String(L"CompanyName"));
    EXPECT_EQ(L"Copyright (c) 2026-2027 the luX5NetSource project", info.String(L"LegalCopyright"));
    EXPECT_EQ(GetParam().originalName, info.String(L"OriginalFilename"));
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, VersionResourceTest,
    ::testing::Values(ShippedFile{"Module", LUX5_MODULE_FILE, VFT_DLL, L"luX5NetSource.ax"},
                      ShippedFile{"Recorder", LUX5_RECORDER_FILE, VFT_APP, L"lux5rec.exe"}),
    [](const auto& test) { return std::string(test.param.name); });

// Runs the recorder with the arguments and gives its standard output, or
// "<failed>" when it could not be run or did not end within 60 s.
std::string RecorderOutput(const std::wstring& arguments, DWORD* pExitCode) {
    // Makes both pipe ends inheritable, as the child needs the write end; the read end is taken
    // out again below.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return "<failed>";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    // Errors go into the same pipe, so any message there also shows up in the returned text.
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // The quotes keep a path with spaces together as the program name.
    std::wstring commandLine = L"\"" + WinePath(LUX5_RECORDER_FILE) + L"\" " + arguments;
    // CreateProcessW may write to the command line, hence a modifiable string. Handle inheritance
    // must be on for the child to get the pipe.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // Must come before the reading: while this process holds a write end, the pipe never reports
    // its end and the loop below would not finish.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[256];
        DWORD cbRead = 0;
        // ReadFile fails once the last write end is closed, which ends the loop. Draining comes
        // before the wait for exit, because a child facing a full pipe would block and not exit.
        while (ReadFile(readEnd, buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
            output.append(buffer, cbRead);
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
            output = "<failed>";
        GetExitCodeProcess(process.hProcess, pExitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        output = "<failed>";
    }
    CloseHandle(readEnd);
    return output;
}

// --version wins over the rest of the command line, as --help does.
TEST(RecorderVersionTest, PrintsTheProjectsVersion) {
    // Starts as a failure, since RecorderOutput leaves it alone when the process does not start.
    DWORD exitCode = 1;
    // Compared byte for byte, so a carriage return or any extra line fails it.
    EXPECT_EQ("lux5rec " LUX5_PROJECT_VERSION "\n",
              RecorderOutput(L"LUX5://127.0.0.1:9 --null --version", &exitCode));
    EXPECT_EQ(0u, exitCode);
}

} // namespace
