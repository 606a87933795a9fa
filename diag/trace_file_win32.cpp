#include "diag/trace_file.h"

#include <windows.h>

namespace diag {

bool CTraceFile::Open(const char* path) {
    Close();
    // Append access alone: every write goes to the end, whoever else appends.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    m_handle = file;
    return true;
}

void CTraceFile::Close() {
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
}

void CTraceFile::Append(const char* text, unsigned length) {
    DWORD written = 0;
    if (m_handle)
        WriteFile(m_handle, text, length, &written, nullptr);
}

} // namespace diag
