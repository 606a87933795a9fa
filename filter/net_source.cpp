#include "filter/net_source.h"

#include <cstring>
#include <new>

#include "diag/latency_setting.h"
#include "diag/silence_setting.h"
#include "diag/trace.h"
#include "diag/user_output.h"
#include "net/address/load_address.h"

namespace {

constexpr char kCurrentFileName[] = "QUARNELT.LUX5";
constexpr DWORD kStopGraceMilliseconds = 1000;

} // namespace

CUnknown* WINAPI CNetSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* pFilter = new (std::nothrow) CNetSource(pUnk, phr);
    if (!pFilter && phr)
        *phr = E_OUTOFMEMORY;
    return pFilter;
}

CNetSource::CNetSource(LPUNKNOWN pUnk, HRESULT* phr) : CSource(nullptr, pUnk, CLSID_NetSource) {
    diag::ReadTraceSetting(); // a change counts from the next filter made
    // Each pin adds itself to the stream array, in the kinds' order.
    for (const PinKindRow& row : kPinKindRows) {
        const char* ring = m_ringNames.Of(row.kind);
        if (!KeepPin(new (std::nothrow) CNetStream(phr, this, row.kind, ring,
                                                   *static_cast<IStreamLatency*>(this)))) {
            if (phr)
                *phr = E_OUTOFMEMORY;
            return;
        }
    }
    // The receiver feeds every pin: a filter that lacks one fails to be made
    // and starts none.
    if ((phr && FAILED(*phr)) || m_iPins != kStreamKinds)
        return;
    // One receiver per process: a filter made while another's runs gets none.
    m_bStop.store(0);
    m_netThread.Start(static_cast<IReceiverHost*>(this));
    LUX5_TRACE("filter %p: made, receiver %d", static_cast<void*>(this), int(HasReceiver()));
}

CNetSource::~CNetSource() {
    LUX5_TRACE("filter %p: goes", static_cast<void*>(this));
    // A filter released while it still runs ends its streaming threads first:
    // they use the pins' members, which go before the pin bases would stop them.
    if (!IsStopped())
        CSource::Stop();
    // The receiver uses the pins until it ends: stop it before they go. A
    // put that waits for room in a full ring gives up once the ring closes.
    RaiseStop(m_bStop);
    if (m_netThread.Running()) {
        for (int n = 0; n < kStreamKinds; ++n)
            Stream(n)->Ring().Close();
    }
    m_netThread.Join();
    // The rings go with the pins, before the claim on their names does: a
    // filter of another process must not find this one's rings by name.
    DeletePins();
}

void CNetSource::RaiseStop(std::atomic<LONG>& flag) {
    std::lock_guard<std::mutex> lock(m_sendLock);
    flag.store(1);
}

void CNetSource::SetVideoFormat(std::int8_t frameRate, std::uint16_t width, std::uint16_t height) {
    VideoStream()->SetVideoFormat(frameRate, width, height);
}

void CNetSource::EndStreams() {
    LUX5_TRACE("filter %p: the receiver ends both streams", static_cast<void*>(this));
    for (int n = 0; n < kStreamKinds; ++n)
        Stream(n)->EndStream();
}

std::uint32_t CNetSource::EndAfterSilenceSeconds() const {
    return diag::EndAfterSilenceSeconds();
}

REFERENCE_TIME CNetSource::StreamLatency() const {
    if (const std::optional<std::uint32_t> ms = diag::LatencyMillisecondsSetting())
        return REFERENCE_TIME(*ms) * 10000;
    return REFERENCE_TIME(Snapshot().counts.latencyUs) * 10;
}

REFERENCE_TIME CNetSource::TakeRunLatency() {
    LONGLONG none = -1;
    m_rtRunLatency.compare_exchange_strong(none, StreamLatency());
    return m_rtRunLatency.load();
}

void CNetSource::FinishStreams() {
    LUX5_TRACE("filter %p: both streams end with what they hold", static_cast<void*>(this));
    for (int n = 0; n < kStreamKinds; ++n)
        Stream(n)->FinishStream();
}

STDMETHODIMP CNetSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_INetSourceStatus)
        return GetInterface(static_cast<INetSourceStatus*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    // IAMNetworkStatus is the filter's one IDispatch.
    if (riid == IID_IAMNetworkStatus || riid == IID_IDispatch)
        return GetInterface(static_cast<IAMNetworkStatus*>(this), ppv);
    if (riid == IID_IAMOpenProgress)
        return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
    if (riid == IID_INetSourceStatistics)
        return GetInterface(static_cast<INetSourceStatistics*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

CNetStream* CNetSource::Stream(int n) const {
    if (n < 0 || n >= kStreamKinds || n >= m_iPins)
        return nullptr;
    return static_cast<CNetStream*>(m_paStreams[n]);
}

// CBaseFilter

int CNetSource::GetPinCount() {
    return kStreamKinds;
}

CBasePin* CNetSource::GetPin(int n) {
    return Stream(n);
}

// IMediaFilter

STDMETHODIMP CNetSource::Stop() {
    diag::DebugLine("Stop...\n");
    LUX5_TRACE("filter %p: Stop ends both streams and the receiver", static_cast<void*>(this));
    for (int n = 0; n < kStreamKinds; ++n)
        if (CNetStream* pStream = Stream(n))
            pStream->EndStream();
    RaiseStop(m_bStop);
    // Lets the streams and the receiver finish before the pins go inactive;
    // the filter lock is not held meanwhile.
    Sleep(kStopGraceMilliseconds);
    CSource::Stop();
    return S_OK;
}

STDMETHODIMP CNetSource::Run(REFERENCE_TIME tStart) {
    diag::DebugLine("Start...\n");
    return CSource::Run(tStart);
}

STDMETHODIMP CNetSource::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    HRESULT hr = CSource::GetState(dwMilliSecsTimeout, State);
    // A live source has nothing to cue while paused: the graph must not wait
    // for its renderers to receive data then.
    if (hr == S_OK && *State == State_Paused)
        return VFW_S_CANT_CUE;
    return hr;
}

// IAMFilterMiscFlags

ULONG STDMETHODCALLTYPE CNetSource::GetMiscFlags() {
    return AM_FILTER_MISC_FLAGS_IS_SOURCE;
}

// IBaseFilter

STDMETHODIMP CNetSource::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin)
        return E_POINTER;
    return CBaseFilter::FindPin(Id, ppPin);
}

// ISpecifyPropertyPages

STDMETHODIMP CNetSource::GetPages(CAUUID* pPages) {
    if (!pPages)
        return E_POINTER;
    // The address page first: it is the one a frame opens on.
    const GUID pages[] = {CLSID_NetSourceProp, CLSID_NetSourceStatusPage};
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof pages));
    if (!pPages->pElems)
        return E_OUTOFMEMORY;
    pPages->cElems = ULONG(sizeof pages / sizeof pages[0]);
    for (ULONG i = 0; i < pPages->cElems; ++i)
        pPages->pElems[i] = pages[i];
    return S_OK;
}

// IFileSourceFilter

STDMETHODIMP CNetSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    HRESULT hr = LoadAddressOrFileW(pszFileName);
    LUX5_TRACE("Load \"%ls\": 0x%08lx", pszFileName ? pszFileName : L"",
               static_cast<unsigned long>(hr));
    if (hr == S_OK)
        m_bAddressLoaded.store(1); // after host and port: a receiver that sees it sees them
    return hr;
}

STDMETHODIMP CNetSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName)
        return E_POINTER;
    // The caller frees what it gets back, format block included: give it an
    // empty type, never what its structure held before.
    if (pmt)
        std::memset(pmt, 0, sizeof *pmt);
    const int length = int(sizeof kCurrentFileName - 1);
    const SIZE_T bytes = SIZE_T(length) * 2 + 2;
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*ppszFileName)
        return E_OUTOFMEMORY;
    WCHAR wide[260];
    MultiByteToWideChar(CP_ACP, 0, kCurrentFileName, -1, wide, 260);
    std::memcpy(*ppszFileName, wide, bytes);
    return S_OK;
}

// INetSourceStatus

BOOL STDMETHODCALLTYPE CNetSource::IsBusy() {
    if (!IsStopped())
        return TRUE;
    CNetStream* pAudio = AudioStream();
    return pAudio && pAudio->IsConnected() ? TRUE : FALSE;
}
