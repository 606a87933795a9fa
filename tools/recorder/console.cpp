/*
 * Sends wide text to stdout or stderr, choosing the form by what the handle turns out to be.
 * WriteOut and WriteErr only pick the handle; Write does the work and ignores failed writes, so
 * callers learn nothing of them.
 */
#include "tools/recorder/console.h"

#include <windows.h>

namespace console {
namespace {

void Write(DWORD stdHandle, std::wstring_view text) {
    const HANDLE handle = GetStdHandle(stdHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    // A console would read bytes in its own code page, not as UTF-8.
    DWORD mode = 0;
    // Succeeds only for a console, so the call serves as the test and the mode itself is not used.
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = Utf8(text);
    WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

} // namespace

std::string Utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    // The first call only measures. The length is given without a terminator, so none is counted:
    // "é" needs 2 bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

void WriteOut(std::wstring_view text) {
    Write(STD_OUTPUT_HANDLE, text);
}

void WriteErr(std::wstring_view text) {
    Write(STD_ERROR_HANDLE, text);
}

bool ErrIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace console
