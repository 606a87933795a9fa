#include "tools/server/fault_log.h"

#include <cinttypes>
#include <cstdarg>

bool CFaultLog::Open(const std::string& path) {
    m_file.reset(std::fopen(path.c_str(), "w"));
    return m_file != nullptr;
}

void CFaultLog::Lost(std::uint32_t client, std::uint32_t seq, MediaStream stream,
                     std::uint64_t frameNumber, int fragment, int count) {
    Line("lost client=%" PRIu32 " seq=%" PRIu32 " stream=%s frame=%" PRIu64 " fragment=%d/%d\n",
         client, seq, stream == MediaStream::Video ? "video" : "audio", frameNumber, fragment,
         count);
}

void CFaultLog::Duplicate(std::uint32_t client, std::uint32_t seq) {
    Line("duplicate client=%" PRIu32 " seq=%" PRIu32 "\n", client, seq);
}

void CFaultLog::Stall(std::uint32_t client, std::uint64_t after, std::uint32_t forMs) {
    Line("stall client=%" PRIu32 " after=%" PRIu64 " for_ms=%" PRIu32 "\n", client, after, forMs);
}

void CFaultLog::Overlong(std::uint32_t client, std::uint64_t after) {
    Line("overlong client=%" PRIu32 " after=%" PRIu64 "\n", client, after);
}

void CFaultLog::Line(const char* format, ...) {
    if (!m_file)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(m_file.get(), format, args);
    va_end(args);
    std::fflush(m_file.get());
}
