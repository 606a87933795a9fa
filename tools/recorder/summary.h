#pragma once

// The summary on stdout once the recording is over.

#include <string>

#include "tools/recorder/exit_code.h"
#include "tools/recorder/filter_statistics.h"
#include "tools/recorder/stream_tally.h"

struct Summary {
    std::wstring address;
    FilterCounts filter;
    double seconds = 0; // from the address load to the stop
    StreamCounts video, audio;
    std::wstring outPath; // empty with --null
    std::wstring framesPath;
    bool framesWriteFailed = false;
    std::wstring statsPath;
    bool statsWriteFailed = false;
    Outcome outcome;
};

std::wstring FormatSummary(const Summary& summary);
