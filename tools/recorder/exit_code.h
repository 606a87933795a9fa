#pragma once

// How a recording ended, as the process's exit code.

#include <string>

enum ExitCode : int {
    kRecorded = 0,
    kUsageError = 1,
    kAddressRefused = 2,
    kFilterNotCreated = 3,
    kGraphFailed = 4,
    kRegistrationRefused = 5,
    kNoServer = 6,
    kStreamBrokeOff = 7,
    // The streams came, but not as a live stream does for the whole run
    // (stream_verdict.h); only a run that 2 to 7 did not end gets these.
    kStreamStalled = 8,
    kStreamEmpty = 9,
    kStreamEndedEarly = 10,
};

struct Outcome {
    ExitCode code = kRecorded;
    // One line; for kRecorded empty, or how a recording that ended early ended.
    std::wstring reason;
};
