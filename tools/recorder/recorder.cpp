#include "tools/recorder/recorder.h"

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <vector>

#include "filter/net_source_ids.h"
#include "framework/com_apartment.h"
#include "net/address/load_failure.h"
#include "tools/recorder/avi_writer.h"
#include "tools/recorder/console.h"
#include "tools/recorder/filter_failure.h"
#include "tools/recorder/filter_loader.h"
#include "tools/recorder/filter_statistics.h"
#include "tools/recorder/frames_log.h"
#include "tools/recorder/message_box_watch.h"
#include "tools/recorder/progress_line.h"
#include "tools/recorder/recording_graph.h"
#include "tools/recorder/stats_log.h"
#include "tools/recorder/stream_tally.h"
#include "tools/recorder/stream_verdict.h"
#include "tools/recorder/summary.h"

namespace {

constexpr DWORD kWaitSliceMs = 50;

// What to do about a file that cannot be written.
constexpr wchar_t kWritableHint[] = L"check that its folder exists and that you may write there";

std::atomic<bool> g_bInterrupted{false};

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    // Stopped like at the end of the time, so that the AVI file is complete.
    g_bInterrupted.store(true);
    return TRUE;
}

std::wstring Printf(const wchar_t* format, double a, double b = 0) {
    wchar_t text[128];
    std::swprintf(text, 128, format, a, b);
    return text;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WaitSlice(HANDLE events) {
    const DWORD count = events ? 1 : 0;
    MsgWaitForMultipleObjects(count, events ? &events : nullptr, FALSE, kWaitSliceMs, QS_ALLINPUT);
    PumpMessages();
}

class CRecording {
  public:
    CRecording(const RecorderOptions& options, CFramesLog& framesLog, CStatsLog& statsLog)
        : m_options(options), m_stats(statsLog), m_video(CAviWriter::kVideo, framesLog, m_avi),
          m_audio(CAviWriter::kAudio, framesLog, m_avi), m_progress(!options.quiet) {}

    // Until the end of the recording; the graph and filter are released after.
    Outcome Run(CFilterModule& module);
    double Seconds() const { return m_seconds; }
    StreamCounts VideoCounts() { return m_video.Counts(); }
    StreamCounts AudioCounts() { return m_audio.Counts(); }
    bool FilterCreated() const { return m_bFilterCreated; }
    const FilterCounts& Counts() const { return m_statistics.Counts(); }

  private:
    Outcome BuildAndStart(IBaseFilter* pFilter);
    Outcome OpenAvi(IBaseFilter* pFilter);
    Outcome FinishAvi(const Outcome& outcome);
    Outcome Watch(HANDLE events, CMessageBoxWatch& boxes);
    Outcome NothingCame();
    // Whether the filter ended both streams because the server went silent.
    bool BroadcastEnded() const;
    // The time the streams are judged over: the run's, or up to the last
    // sample when the broadcast ended before the time was up.
    double JudgedSeconds();
    void NoteServerFormat();

    const RecorderOptions& m_options;
    CStatsLog& m_stats;
    CFilterStatistics m_statistics;
    CAviWriter m_avi; // before the tallies, which write into it
    CStreamTally m_video, m_audio;
    CProgressLine m_progress;
    CRecordingGraph m_graph;
    bool m_bFilterCreated = false;
    bool m_bFormatNoted = false;
    bool m_bBroadcastEnded = false;
    double m_seconds = 0;
    std::chrono::steady_clock::time_point m_loaded;
};

Outcome CRecording::Run(CFilterModule& module) {
    Outcome outcome;
    {
        // The watch outlives the filter: the filter's release waits for a
        // receiver that may still show a box.
        CMessageBoxWatch watch;
        {
            ComPtr<IBaseFilter> filter;
            std::wstring failure;
            const HRESULT hr = CreateNetSource(m_options.filterPath, module, &filter, &failure);
            if (FAILED(hr))
                return {kFilterNotCreated, L"the filter could not be created: " + failure};
            m_bFilterCreated = true;
            m_statistics.Attach(filter.Get());
            outcome = BuildAndStart(filter.Get());
            if (outcome.code == kRecorded) {
                outcome = Watch(m_graph.EventHandle(), watch);
                m_seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - m_loaded)
                        .count();
            }
            m_progress.Finish();
            m_statistics.Read();
            m_statistics.NoteStop();
            // The filter's Stop takes about a second: it lets its threads end
            // first, so its counts are final after it.
            m_graph.Stop();
            m_statistics.Read();
            m_statistics.Release();
            m_graph.Release();
            outcome = FinishAvi(outcome);
        }
        // A failure that came as the time ran out: its box came up while
        // the graph stopped, or only the receiver's state tells of it.
        const std::wstring text = watch.FirstText();
        if (outcome.code == kRecorded && !text.empty())
            outcome = OutcomeOfBox(text);
        if (outcome.code == kRecorded)
            outcome = OutcomeOfState(m_statistics.Counts().stateBeforeStop);
        if (outcome.code == kRecorded)
            outcome = NothingCame();
    }
    // Last: every other outcome names the cause, of which silence is a symptom.
    if (outcome.code == kRecorded)
        outcome = JudgeStreams(m_video.Counts(), m_audio.Counts(), JudgedSeconds());
    if (outcome.code == kRecorded && m_bBroadcastEnded)
        outcome.reason = Printf(L"recorded until the broadcast ended at %.2f s of %g s: the server "
                                L"went silent",
                                m_seconds, m_options.seconds);
    return outcome;
}

bool CRecording::BroadcastEnded() const {
    const NetSourceStatistics* pLast = m_statistics.Last();
    return pLast && pLast->lState == NET_RECEIVER_SERVER_WENT_SILENT;
}

// The silence that ended the broadcast is no stall of its streams: they are
// judged up to the last sample of either.
double CRecording::JudgedSeconds() {
    if (!m_bBroadcastEnded)
        return m_seconds;
    const StreamCounts video = m_video.Counts(), audio = m_audio.Counts();
    if (video.frames == 0 && audio.frames == 0)
        return m_seconds;
    return std::max(video.frames ? video.lastArrival : 0.0, audio.frames ? audio.lastArrival : 0.0);
}

// The graph runs before the address is loaded: the pins' first FillBuffer
// empties their rings, so whatever the receiver took before would be lost,
// the first key frame with it. The receiver waits 5 s for the address after
// the filter's construction, which is enough for building and running. The
// video pin connects with the type it offers before the server's reply,
// 320 x 240 at 25 fps, and the connection keeps it.
Outcome CRecording::BuildAndStart(IBaseFilter* pFilter) {
    std::wstring failure;
    HRESULT hr = m_graph.Build(pFilter, &m_video, &m_audio, &failure);
    if (FAILED(hr))
        return {kGraphFailed,
                L"the graph could not be built: " + failure + L" (" + HresultText(hr) + L")"};
    if (!m_options.nullSink) {
        const Outcome opened = OpenAvi(pFilter);
        if (opened.code != kRecorded)
            return opened;
    }
    hr = m_graph.Run();
    if (FAILED(hr))
        return {kGraphFailed, L"the graph could not run (" + HresultText(hr) + L")"};

    ComPtr<IFileSourceFilter> fileSource;
    hr = pFilter->QueryInterface(IID_IFileSourceFilter, fileSource.OutVoid());
    if (FAILED(hr) || !fileSource)
        return {kGraphFailed, L"the filter takes no address (no IFileSourceFilter)"};
    // The run's time and the samples' arrivals count from here.
    m_loaded = std::chrono::steady_clock::now();
    m_video.SetOrigin(m_loaded);
    m_audio.SetOrigin(m_loaded);
    hr = fileSource->Load(m_options.address.c_str(), nullptr);
    if (hr != S_OK)
        return {kAddressRefused, L"the filter refused the address " + m_options.address + L": " +
                                     diag::TextIn(LoadFailureText(hr), diag::Language::English) +
                                     L" (" + HresultText(hr) + L")"};
    return {};
}

// The file takes its formats from the pins' connections.
Outcome CRecording::OpenAvi(IBaseFilter* pFilter) {
    AM_MEDIA_TYPE types[2] = {};
    const wchar_t* pins[2] = {L"Video", L"Audio"};
    HRESULT hr = S_OK;
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        ComPtr<IPin> pin;
        hr = pFilter->FindPin(pins[i], pin.Out());
        if (SUCCEEDED(hr))
            hr = pin->ConnectionMediaType(&types[i]);
    }
    if (SUCCEEDED(hr))
        hr = m_avi.Create(FullPath(m_options.outPath), types[0], types[1]);
    for (AM_MEDIA_TYPE& type : types) {
        CoTaskMemFree(type.pbFormat);
        if (type.pUnk)
            type.pUnk->Release();
    }
    if (FAILED(hr))
        return {kGraphFailed, L"the AVI file " + FullPath(m_options.outPath) +
                                  L" cannot be written: " + kWritableHint + L" (" +
                                  HresultText(hr) + L")"};
    return {};
}

// A recording that ended for another reason keeps that reason; the file is
// completed in every case, so that what was recorded can be played.
Outcome CRecording::FinishAvi(const Outcome& outcome) {
    if (!m_avi.IsOpen())
        return outcome;
    const HRESULT hr = m_avi.Finish();
    if (FAILED(hr) && outcome.code == kRecorded)
        return {kGraphFailed, L"the AVI file " + FullPath(m_options.outPath) +
                                  L" could not be completed (" + HresultText(hr) + L")"};
    return outcome;
}

Outcome CRecording::Watch(HANDLE events, CMessageBoxWatch& boxes) {
    for (;;) {
        WaitSlice(events);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_loaded).count();
        bool bEnded = false, bAborted = false;
        HRESULT abortResult = S_OK;
        long code = 0;
        LONG_PTR param1 = 0;
        while (m_graph.NextEvent(&code, &param1)) {
            if (code == EC_COMPLETE)
                bEnded = true;
            if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) {
                bAborted = true;
                abortResult = HRESULT(param1);
            }
        }
        m_statistics.Read();
        NoteServerFormat();
        const StreamCounts video = m_video.Counts(), audio = m_audio.Counts();
        m_progress.Update({elapsed, video.frames, audio.frames, video.bytes + audio.bytes});
        m_stats.Update(elapsed, video.frames, audio.frames, m_statistics.Last());
        // The filter shows a box only when its receiver gave up.
        const std::wstring message = boxes.FirstText();
        if (!message.empty())
            return OutcomeOfBox(message);
        if (bAborted)
            return OutcomeOfAbort(abortResult);
        // Both pins end their streams only when the receiver stopped: after
        // the server's silence the broadcast is over, else it broke off.
        // The receiver says why before the pins end.
        if (bEnded && BroadcastEnded()) {
            m_bBroadcastEnded = true;
            m_progress.Note(
                Printf(L"the broadcast ended after %.2f s: the server went silent", elapsed));
            return {};
        }
        if (bEnded)
            return {kStreamBrokeOff,
                    Printf(L"the stream broke off after %.2f s of %g s: the filter ended both "
                           L"streams",
                           elapsed, m_options.seconds)};
        if (g_bInterrupted.load()) {
            m_progress.Note(Printf(L"interrupted after %.2f s", elapsed));
            return {};
        }
        if (elapsed >= m_options.seconds)
            return {};
    }
}

// Without a single sample and without the server's acceptance no server has
// answered, whether the time ran out or the user interrupted.
Outcome CRecording::NothingCame() {
    if (m_video.Counts().frames == 0 && m_audio.Counts().frames == 0 && !m_statistics.Accepted())
        return {kNoServer, Printf(L"no answer from the server within %.2f s", m_seconds)};
    return {};
}

void CRecording::NoteServerFormat() {
    if (m_bFormatNoted || !m_statistics.Accepted())
        return;
    m_bFormatNoted = true;
    const NetSourceStatistics& last = *m_statistics.Last();
    wchar_t line[96];
    std::swprintf(line, 96, L"the server accepted: %ld x %ld at %ld fps", long(last.lWidth),
                  long(last.lHeight), long(last.lFrameRate));
    m_progress.Note(line);
}

void PrintFailure(const Outcome& outcome) {
    if (outcome.code != kRecorded)
        console::WriteErr(L"lux5rec: " + outcome.reason + L"\n");
}

} // namespace

int Record(const RecorderOptions& options) {
    CFramesLog framesLog;
    if (!options.framesPath.empty()) {
        HRESULT hr = S_OK;
        if (!framesLog.Open(options.framesPath, &hr)) {
            PrintFailure({kUsageError, L"cannot write the frames file " + options.framesPath +
                                           L": " + kWritableHint + L" (" + HresultText(hr) + L")"});
            return kUsageError;
        }
    }
    CStatsLog statsLog;
    if (!options.statsPath.empty()) {
        HRESULT hr = S_OK;
        if (!statsLog.Open(options.statsPath, &hr)) {
            PrintFailure({kUsageError, L"cannot write the stats file " + options.statsPath + L": " +
                                           kWritableHint + L" (" + HresultText(hr) + L")"});
            return kUsageError;
        }
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    CComApartment com;
    if (FAILED(com.Result())) {
        PrintFailure({kGraphFailed, L"COM did not start (" + HresultText(com.Result()) + L")"});
        return kGraphFailed;
    }
    Summary summary;
    {
        // Declared before the recording: the module goes only after every
        // object from it.
        CFilterModule module;
        CRecording recording(options, framesLog, statsLog);
        summary.outcome = recording.Run(module);
        if (!recording.FilterCreated()) {
            PrintFailure(summary.outcome);
            return summary.outcome.code;
        }
        summary.seconds = recording.Seconds();
        summary.video = recording.VideoCounts();
        summary.audio = recording.AudioCounts();
        summary.filter = recording.Counts();
    }

    summary.address = options.address;
    summary.outPath = options.nullSink ? L"" : FullPath(options.outPath);
    summary.framesPath = options.framesPath;
    summary.framesWriteFailed = framesLog.WriteFailed();
    summary.statsPath = options.statsPath;
    summary.statsWriteFailed = statsLog.WriteFailed();
    PrintFailure(summary.outcome);
    console::WriteOut(FormatSummary(summary));
    return summary.outcome.code;
}
