#pragma once

// The words for what the filter's statistics say, shared by the status page
// and the recorder so that both name the receiver's states alike.

#include <string>

#include "filter/net_source_ids.h"

// "Streaming", "No answer from the server", ...; null for a state this
// module does not know.
const char* ReceiverStateText(LONG lState);
// "streaming", "no_answer", ...: one word, for lines that programs read;
// null for a state this module does not know.
const char* ReceiverStateToken(LONG lState);

// "127.0.0.1:9001", "[::1]:9001"; empty until the receiver knows its server.
std::string ServerText(const NetSourceStatistics& statistics);
// Whether the server accepted: it announced its format with its reply.
bool FormatAnnounced(const NetSourceStatistics& statistics);
// "320 x 240 at 25 fps"; empty until the server announced it.
std::string FormatText(const NetSourceStatistics& statistics);
// Whether the re-send timer runs: the stream's first datagram or re-send came.
bool TimerRunning(const NetSourceStatistics& statistics);
// "0.3 ms", "20.0 ms": a time of the re-send timer's, in microseconds.
std::string MillisecondsText(LONGLONG llMicroseconds);
