#include "tools/recorder/progress_line.h"

#include <cwchar>

#include "tools/recorder/console.h"

namespace {

constexpr double kInPlaceInterval = 0.25;
constexpr double kLineInterval = 1.0;

} // namespace

CProgressLine::CProgressLine(bool bEnabled)
    : m_bEnabled(bEnabled), m_bInPlace(bEnabled && console::ErrIsConsole()) {}

void CProgressLine::Update(const Progress& progress) {
    if (!m_bEnabled)
        return;
    const double interval = m_bInPlace ? kInPlaceInterval : kLineInterval;
    if (m_lastWritten >= 0 && progress.seconds - m_lastWritten < interval)
        return;
    m_lastWritten = progress.seconds;
    const std::wstring text = Format(progress);
    if (m_bInPlace) {
        // Trailing spaces wipe what a longer line before left.
        console::WriteErr(L"\r" + text + L"    ");
        m_bLineOpen = true;
    } else {
        console::WriteErr(text + L"\n");
    }
}

void CProgressLine::Note(const std::wstring& text) {
    if (!m_bEnabled)
        return;
    Finish();
    console::WriteErr(text + L"\n");
}

void CProgressLine::Finish() {
    if (m_bLineOpen)
        console::WriteErr(L"\n");
    m_bLineOpen = false;
}

std::wstring CProgressLine::Format(const Progress& progress) {
    const double rate = progress.seconds > 0 ? double(progress.bytes) / 1024 / progress.seconds : 0;
    wchar_t line[160];
    std::swprintf(line, 160, L"%7.1f s  video %llu  audio %llu  %llu bytes  %.1f KB/s",
                  progress.seconds, static_cast<unsigned long long>(progress.videoFrames),
                  static_cast<unsigned long long>(progress.audioFrames),
                  static_cast<unsigned long long>(progress.bytes), rate);
    return line;
}
