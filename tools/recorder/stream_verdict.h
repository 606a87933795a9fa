#pragma once

// Whether both streams flowed for the whole run, judged once it is over from
// when their samples arrived. A live stream at 25 fps brings a video sample
// every 40 ms and a GSM block every few ms; a lost datagram costs a frame, a
// lost request or answer the filter's 1 s re-send, a 1.5 s server stall (the
// tests' and the soak's) up to 2.5 s. More than kLongestSilence is none of
// those.

#include "tools/recorder/exit_code.h"
#include "tools/recorder/stream_tally.h"

constexpr double kLongestSilence = 5; // seconds

// seconds: how long the run lasted from the origin of the arrival times.
// kRecorded when both streams flowed; else, first that applies:
// kStreamEmpty     a stream delivered no sample at all;
// kStreamEndedEarly a stream ran out more than kLongestSilence before the
//                  other one did;
// kStreamStalled   a stream had no sample for more than kLongestSilence,
//                  between two of its samples or after it ran out until the
//                  end of the run.
// A stream runs out at its last sample's arrival, or later when it came
// faster than live: when its samples' times, counted from the first one's
// arrival, are used up; at the end of the run at the latest. Every time is
// one of the run, from 0 to seconds.
Outcome JudgeStreams(const StreamCounts& video, const StreamCounts& audio, double seconds);
