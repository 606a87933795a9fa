#pragma once

// One line per injected fault, flushed at once so that a test reading the
// file while the server runs sees every fault so far.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/server/media.h"

class CFaultLog {
  public:
    // Writes nothing until a file is opened.
    CFaultLog() = default;
    // false when the file cannot be opened for writing.
    bool Open(const std::string& path);

    void Lost(std::uint32_t client, std::uint32_t seq, MediaStream stream,
              std::uint64_t frameNumber, int fragment, int count);
    void Duplicate(std::uint32_t client, std::uint32_t seq);
    void Stall(std::uint32_t client, std::uint64_t after, std::uint32_t forMs);
    void Overlong(std::uint32_t client, std::uint64_t after);

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::unique_ptr<std::FILE, FileCloser> m_file;
};
