// The filter's status interfaces: what a player reads of the network and of
// the connect, and the snapshot our status page and recorder read. All of it
// comes from what the receiver published.

#include "filter/net_source.h"

#include <climits>
#include <cstring>

#include "diag/trace.h"
#include "filter/network_status_dispatch.h"

namespace {

// Waiting for the address 0, resolving 1, registering 2, streaming 3: done.
constexpr LONGLONG kConnectStages = 3;

static_assert(NET_RECEIVER_WAITING_FOR_ADDRESS == LONG(ReceiverState::WaitingForAddress) &&
              NET_RECEIVER_RESOLVING == LONG(ReceiverState::Resolving) &&
              NET_RECEIVER_REGISTERING == LONG(ReceiverState::Registering) &&
              NET_RECEIVER_STREAMING == LONG(ReceiverState::Streaming) &&
              NET_RECEIVER_REFUSED == LONG(ReceiverState::Refused) &&
              NET_RECEIVER_NO_ANSWER == LONG(ReceiverState::NoAnswer) &&
              NET_RECEIVER_HOST_NOT_FOUND == LONG(ReceiverState::HostNotFound) &&
              NET_RECEIVER_ENDED == LONG(ReceiverState::Ended) &&
              NET_RECEIVER_SERVER_WENT_SILENT == LONG(ReceiverState::ServerWentSilent) &&
              LONG(ReceiverState::Streaming) == kConnectStages);
static_assert(sizeof(NetSourceStatistics::szHost) == ReceiverServer::kHostSize);

NetRingNames RingNamesOf(RingNameKind kind) {
    switch (kind) {
    case RingNameKind::Fixed:
        return NET_RINGS_FIXED;
    case RingNameKind::OwnClaimed:
        return NET_RINGS_OWN_CLAIMED;
    default:
        return NET_RINGS_OWN_FOREIGN;
    }
}

LONG Clamped(std::uint64_t count) {
    return count > std::uint64_t(LONG_MAX) ? LONG_MAX : LONG(count);
}

// S_OK for a state that is no failure.
HRESULT FailureResult(ReceiverState state) {
    switch (state) {
    case ReceiverState::Refused:
        return E_SERVER_REFUSED;
    case ReceiverState::NoAnswer:
        return E_SERVER_SILENT;
    case ReceiverState::HostNotFound:
        return E_HOST_NOT_FOUND;
    default:
        return S_OK;
    }
}

// A run that ended before it streamed without a failure of its own was
// aborted, stopped, or never got an address.
HRESULT ProgressResult(const ReceiverSnapshot& snapshot) {
    const HRESULT failure = FailureResult(snapshot.state);
    if (FAILED(failure))
        return failure;
    if (snapshot.state == ReceiverState::Ended && snapshot.reached != ReceiverState::Streaming)
        return E_ABORT;
    return S_OK;
}

} // namespace

ReceiverSnapshot CNetSource::Snapshot() const {
    if (HasReceiver())
        return m_statistics.Snapshot();
    ReceiverSnapshot none;
    none.state = ReceiverState::Ended;
    return none;
}

void CNetSource::NotifyFailure(ReceiverState failure) {
    // Outside a graph nobody is told; the message box, if any, still is.
    LUX5_TRACE("filter %p: failure %d to the graph", static_cast<void*>(this), int(failure));
    NotifyEvent(EC_ERRORABORT, FailureResult(failure), 0);
}

// IDispatch

STDMETHODIMP CNetSource::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CNetSource::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CNetSource::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                       DISPID* rgDispId) {
    return network_status_dispatch::IdsOfNames(riid, rgszNames, cNames, rgDispId);
}

STDMETHODIMP CNetSource::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
    return network_status_dispatch::Invoke(static_cast<IAMNetworkStatus*>(this), dispIdMember, riid,
                                           wFlags, pDispParams, pVarResult);
}

// IAMNetworkStatus

STDMETHODIMP CNetSource::get_ReceivedPackets(LONG* pReceivedPackets) {
    if (!pReceivedPackets)
        return E_POINTER;
    *pReceivedPackets = Clamped(Snapshot().counts.datagrams);
    return S_OK;
}

STDMETHODIMP CNetSource::get_RecoveredPackets(LONG* pRecoveredPackets) {
    if (!pRecoveredPackets)
        return E_POINTER;
    *pRecoveredPackets = Clamped(Snapshot().counts.recovered);
    return S_OK;
}

STDMETHODIMP CNetSource::get_LostPackets(LONG* pLostPackets) {
    if (!pLostPackets)
        return E_POINTER;
    *pLostPackets = Clamped(Snapshot().counts.lost);
    return S_OK;
}

STDMETHODIMP CNetSource::get_ReceptionQuality(LONG* pReceptionQuality) {
    if (!pReceptionQuality)
        return E_POINTER;
    *pReceptionQuality = ReceptionQuality(Snapshot());
    return S_OK;
}

STDMETHODIMP CNetSource::get_BufferingCount(LONG* pBufferingCount) {
    if (!pBufferingCount)
        return E_POINTER;
    // Frames go on as they complete: there is no buffer to fill, ever.
    *pBufferingCount = 0;
    return S_OK;
}

STDMETHODIMP CNetSource::get_IsBroadcast(VARIANT_BOOL* pIsBroadcast) {
    if (!pIsBroadcast)
        return E_POINTER;
    // The server's live stream: the player neither seeks in it nor says
    // where it starts or ends.
    *pIsBroadcast = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CNetSource::get_BufferingProgress(LONG* pBufferingProgress) {
    if (!pBufferingProgress)
        return E_POINTER;
    // Nothing plays before the first frame reaches a pin; from then on
    // nothing is held back.
    const ReceiverCounts counts = Snapshot().counts;
    *pBufferingProgress = counts.videoFrames + counts.audioFrames != 0 ? 100 : 0;
    return S_OK;
}

// IAMOpenProgress

STDMETHODIMP CNetSource::QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) {
    if (!pllTotal || !pllCurrent)
        return E_POINTER;
    *pllTotal = kConnectStages;
    *pllCurrent = 0;
    // Another filter of the process has the receiver: this one never opens.
    if (!HasReceiver())
        return E_UNEXPECTED;
    const ReceiverSnapshot snapshot = m_statistics.Snapshot();
    *pllCurrent = LONGLONG(snapshot.reached);
    return ProgressResult(snapshot);
}

STDMETHODIMP CNetSource::AbortOperation() {
    // The receiver sees it in its next poll, within 100 ms, and ends without
    // a message, sending nothing more from now on; the pins' streams end now.
    LUX5_TRACE("filter %p: AbortOperation", static_cast<void*>(this));
    RaiseStop(m_bAborted);
    EndStreams();
    return S_OK;
}

// INetSourceStatistics

STDMETHODIMP CNetSource::GetStatistics(NetSourceStatistics* pStatistics) {
    if (!pStatistics)
        return E_POINTER;
    const ReceiverSnapshot snapshot = Snapshot();
    const ReceiverCounts& counts = snapshot.counts;
    NetSourceStatistics& out = *pStatistics;
    std::memset(&out, 0, sizeof out);
    out.lState = LONG(snapshot.state);
    out.llDatagrams = LONGLONG(counts.datagrams);
    out.llBytes = LONGLONG(counts.bytes);
    out.llLost = LONGLONG(counts.lost);
    out.llOldOrRepeated = LONGLONG(counts.oldOrRepeated);
    out.llResent = LONGLONG(counts.resent);
    out.llRecovered = LONGLONG(counts.recovered);
    out.llVideoFrames = LONGLONG(counts.videoFrames);
    out.llAudioFrames = LONGLONG(counts.audioFrames);
    out.llBeforeKey = LONGLONG(counts.beforeKey);
    out.llIncomplete = LONGLONG(counts.incomplete);
    out.llTooLarge = LONGLONG(counts.tooLarge);
    std::memcpy(out.szHost, snapshot.server.szHost, sizeof out.szHost);
    out.lPort = snapshot.server.lPort;
    out.lFrameRate = snapshot.server.lFrameRate;
    out.lWidth = snapshot.server.lWidth;
    out.lHeight = snapshot.server.lHeight;
    out.lRingNames = RingNamesOf(m_ringNames.Kind());
    out.llRoundTripUs = LONGLONG(counts.roundTripUs);
    out.llResendAfterUs = LONGLONG(counts.resendAfterUs);
    out.llWindow = LONGLONG(counts.window);
    out.llReorderDepth = LONGLONG(counts.reorderDepth);
    out.llLatencyUs = LONGLONG(counts.latencyUs);
    return HasReceiver() ? S_OK : S_FALSE;
}
