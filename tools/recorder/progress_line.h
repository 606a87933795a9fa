#pragma once

// The live progress line on stderr: rewritten in place about four times a
// second on a console; on a pipe or file one line per second instead.

#include <cstdint>
#include <string>

struct Progress {
    double seconds = 0;
    std::uint64_t videoFrames = 0, audioFrames = 0, bytes = 0;
};

class CProgressLine {
  public:
    // bEnabled false (--quiet): nothing is ever written.
    explicit CProgressLine(bool bEnabled);
    // Writes when the line is due.
    void Update(const Progress& progress);
    // A note on a line of its own, after the progress line so far.
    void Note(const std::wstring& text);
    // Leaves the line as it is, for what comes next on stderr.
    void Finish();

  private:
    static std::wstring Format(const Progress& progress);

    const bool m_bEnabled;
    const bool m_bInPlace;
    double m_lastWritten = -1;
    bool m_bLineOpen = false; // an in-place line without its newline yet
};
