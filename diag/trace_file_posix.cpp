#include "diag/trace_file.h"

#include <cstdio>

namespace diag {

bool CTraceFile::Open(const char* path) {
    Close();
    m_handle = std::fopen(path, "a");
    return m_handle != nullptr;
}

void CTraceFile::Close() {
    if (m_handle)
        std::fclose(static_cast<std::FILE*>(m_handle));
    m_handle = nullptr;
}

void CTraceFile::Append(const char* text, unsigned length) {
    if (!m_handle)
        return;
    std::fwrite(text, 1, length, static_cast<std::FILE*>(m_handle));
    std::fflush(static_cast<std::FILE*>(m_handle));
}

} // namespace diag
