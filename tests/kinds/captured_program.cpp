#include "tests/kinds/captured_program.h"

#include <windows.h>

#include "framework/scoped_handle.h"

namespace {

constexpr DWORD kTimeoutMs = 60000;

// Reads the pipe until every writer has closed it.
std::string ReadToEnd(HANDLE hPipe) {
    std::string output;
    char buffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(hPipe, buffer, sizeof buffer, &cbRead, nullptr) && cbRead > 0)
        output.append(buffer, cbRead);
    return output;
}

} // namespace

CProgramResult RunCaptured(std::wstring commandLine) {
    CProgramResult result;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE hRead = nullptr, hWrite = nullptr;
    if (!CreatePipe(&hRead, &hWrite, &inherited, 0))
        return result;
    CScopedHandle readEnd(hRead), writeEnd(hWrite);
    // Only the child's end is inherited.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
        return result;
    CScopedHandle process(info.hProcess), thread(info.hThread);
    // Ours closed, the pipe ends when the child's copy does.
    writeEnd = CScopedHandle();
    result.output = ReadToEnd(readEnd.Get());
    DWORD code = 0;
    if (WaitForSingleObject(process.Get(), kTimeoutMs) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.Get(), &code))
        result.exitCode = int(code);
    return result;
}
