#pragma once

// One recording: the filter in its graph, run, given the address, watched
// until the time is up or the stream ends, then stopped and summed up.

#include "tools/recorder/options.h"

// The process's exit code; the reason for a failure is on stderr and the
// summary on stdout.
int Record(const RecorderOptions& options);
