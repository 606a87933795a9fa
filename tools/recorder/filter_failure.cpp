#include "tools/recorder/filter_failure.h"

#include <optional>

#include "diag/user_texts.h"
#include "filter/net_source_ids.h"
#include "stream/net_stream.h"
#include "tools/recorder/filter_loader.h"

namespace {

constexpr LONG kNoState = -1; // a failure of a pin, not of the receiver

struct FilterFailure {
    HRESULT hrAbort;                   // the error the graph hears
    LONG lState;                       // the state the receiver ends in
    std::optional<diag::UserText> box; // none: no box of its own
    ExitCode code;
    const wchar_t* pWords;
};

// A receiver that ended after the server's silence has not failed: the
// broadcast is over, and the recording ends with it (recorder.cpp).
//
// The error and the state are first found in the first row that has them:
// the refusing server and a reply no server of ours sends share both, and
// only the box tells them apart.
constexpr FilterFailure kFailures[] = {
    {E_SERVER_REFUSED,
     NET_RECEIVER_REFUSED,
     {},
     kRegistrationRefused,
     L"the server refused the registration, or what answered is no server of ours"},
    {E_SERVER_REFUSED, NET_RECEIVER_REFUSED, diag::UserText::TooManyConnections,
     kRegistrationRefused, L"the server refused the registration, it has too many connections"},
    {E_SERVER_REFUSED, NET_RECEIVER_REFUSED, diag::UserText::NoServer, kRegistrationRefused,
     L"the registration was refused: what answered is no server of ours (an empty, short or "
     L"over-long reply)"},
    {E_SERVER_SILENT, NET_RECEIVER_NO_ANSWER, diag::UserText::NoAnswer, kNoServer,
     L"no server answered the registration within about 3 s"},
    {E_HOST_NOT_FOUND, NET_RECEIVER_HOST_NOT_FOUND, diag::UserText::HostNotFound, kNoServer,
     L"the host name could not be resolved"},
    {E_RING_DAMAGED,
     kNoState,
     {},
     kStreamBrokeOff,
     L"the stream broke off: a ring of the filter was damaged past repair"},
};

} // namespace

// The box in either language: the filter shows the user's.
Outcome OutcomeOfBox(const std::wstring& text) {
    diag::UserText box{};
    if (diag::FindBoxText(text.c_str(), &box))
        for (const FilterFailure& row : kFailures)
            if (row.box == box)
                return {row.code, row.pWords + std::wstring(L": ") + text};
    return {kGraphFailed, L"the filter reported a failure: " + text};
}

Outcome OutcomeOfAbort(HRESULT hr) {
    const std::wstring code = L" (" + HresultText(hr) + L")";
    for (const FilterFailure& row : kFailures)
        if (row.hrAbort == hr)
            return {row.code, row.pWords + code};
    return {kGraphFailed, L"the graph stopped with an error" + code};
}

Outcome OutcomeOfState(LONG lState) {
    for (const FilterFailure& row : kFailures)
        if (row.lState == lState)
            return {row.code, row.pWords};
    return {};
}
