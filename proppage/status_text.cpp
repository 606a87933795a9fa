#include "proppage/status_text.h"

#include <cstdio>
#include <cstring>

namespace {

struct StateWords {
    const char* pText;
    const char* pToken;
};

// In the order of NetReceiverState.
constexpr StateWords kStates[] = {
    {"Waiting for an address", "waiting"},          // NET_RECEIVER_WAITING_FOR_ADDRESS
    {"Resolving the host name", "resolving"},       // NET_RECEIVER_RESOLVING
    {"Registering with the server", "registering"}, // NET_RECEIVER_REGISTERING
    {"Streaming", "streaming"},                     // NET_RECEIVER_STREAMING
    {"Refused by the server", "refused"},           // NET_RECEIVER_REFUSED
    {"No answer from the server", "no_answer"},     // NET_RECEIVER_NO_ANSWER
    {"Host not found", "host_not_found"},           // NET_RECEIVER_HOST_NOT_FOUND
    {"Ended", "ended"},                             // NET_RECEIVER_ENDED
    // NET_RECEIVER_SERVER_WENT_SILENT
    {"Ended: the server went silent", "went_silent"},
};
constexpr LONG kLastState = NET_RECEIVER_SERVER_WENT_SILENT;
static_assert(sizeof kStates / sizeof kStates[0] == kLastState + 1,
              "one entry for every receiver state");

const StateWords* WordsOf(LONG lState) {
    if (lState < 0 || lState > kLastState)
        return nullptr;
    return &kStates[lState];
}

} // namespace

const char* ReceiverStateText(LONG lState) {
    const StateWords* pWords = WordsOf(lState);
    return pWords ? pWords->pText : nullptr;
}

const char* ReceiverStateToken(LONG lState) {
    const StateWords* pWords = WordsOf(lState);
    return pWords ? pWords->pToken : nullptr;
}

std::string ServerText(const NetSourceStatistics& statistics) {
    // The host may fill its whole buffer: never read past it.
    const std::string host(statistics.szHost, strnlen(statistics.szHost, sizeof statistics.szHost));
    if (host.empty())
        return {};
    // An IPv6 address is written in brackets, as in the address a user types.
    const bool bBrackets = host.find(':') != std::string::npos;
    const std::string text = bBrackets ? "[" + host + "]" : host;
    return statistics.lPort ? text + ":" + std::to_string(statistics.lPort) : text;
}

bool FormatAnnounced(const NetSourceStatistics& statistics) {
    return statistics.lFrameRate != 0 || statistics.lWidth != 0 || statistics.lHeight != 0;
}

std::string FormatText(const NetSourceStatistics& statistics) {
    if (!FormatAnnounced(statistics))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%ld x %ld at %ld fps", long(statistics.lWidth),
                  long(statistics.lHeight), long(statistics.lFrameRate));
    return text;
}

bool TimerRunning(const NetSourceStatistics& statistics) {
    return statistics.llResendAfterUs != 0;
}

std::string MillisecondsText(LONGLONG llMicroseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", double(llMicroseconds) / 1000);
    return text;
}
