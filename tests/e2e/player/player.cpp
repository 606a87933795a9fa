// lux5play NAME [--seconds S] [--shot-at T --shot FILE.bmp]
// Plays NAME (an address or a .lux5 file) as a player on Windows does: finds
// its source filter in the registry (protocol key or extension key), creates
// that class, Loads the name, adds it to a graph and Renders each of its
// pins, so that the graph manager picks the decoders and renderers. A
// counting filter of ours goes in before each renderer. Runs until the graph
// says EC_COMPLETE or S seconds (10 by default) have passed; with --shot,
// saves the video window's picture as the screen shows it once the renderer
// has shown the frame at T seconds of the stream. One "name=value" line each:
//   source=<CLSID>                  what the registry names for NAME
//   render.<pin>=0xXXXXXXXX         Render's HRESULT for that pin
//   chain.<pin>=<CLSID>,<CLSID>...  the filters after the pin, to the renderer
//   names.<pin>=<name>,<name>...    the same by the names the graph gave them
//   samples.<pin>=N                 samples its renderer took
//   refused.<pin>=N                 samples its renderer refused
//   first.<pin>=T last.<pin>=T      their start times (100 ns)
//   eos.<pin>=0|1                   whether the end of the stream reached it
//   shot=<start time of the frame on screen> (100 ns), when one was taken
//   latency.<pin>=T                 what the pin's IAMLatency reports (100 ns)
//   complete=0|1                    EC_COMPLETE arrived
// Exit code: 0 when the graph was built and ran, 1 otherwise, 2 on usage.

#include <windows.h>
#include <control.h>
#include <dshow.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "framework/com_apartment.h"
#include "framework/com_ptr.h"
#include "framework/scoped_handle.h"
#include "tests/e2e/player/counting_filter.h"
#include "tests/e2e/player/window_shot.h"
#include "tests/support/source_lookup.h"

namespace {

using CScopedEvent = CScopedHandleOf<CNullIsEmpty>;

struct Options {
    std::wstring name;
    double seconds = 10;
    double shotAt = -1;
    std::wstring shotFile;
};

bool ParseOptions(int argc, wchar_t** argv, Options* pOptions) {
    if (argc < 2)
        return false;
    pOptions->name = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--seconds")
            pOptions->seconds = _wtof(argv[i + 1]);
        else if (option == L"--shot-at")
            pOptions->shotAt = _wtof(argv[i + 1]);
        else if (option == L"--shot")
            pOptions->shotFile = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 0 && (pOptions->shotAt < 0) == pOptions->shotFile.empty();
}

std::string GuidText(REFGUID guid) {
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    char narrow[39];
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

std::string Narrow(const wchar_t* pText) {
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, pText, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* pFilter, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pinEnum;
    if (FAILED(pFilter->EnumPins(pinEnum.Out())))
        return pins;
    ComPtr<IPin> pin;
    while (pinEnum->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction)
            pins.push_back(pin);
    }
    return pins;
}

ComPtr<IBaseFilter> FilterOf(IPin* pPin) {
    PIN_INFO info;
    if (FAILED(pPin->QueryPinInfo(&info)))
        return ComPtr<IBaseFilter>();
    return ComPtr<IBaseFilter>::Attach(info.pFilter);
}

// One filter after a pin: its input pin taking the stream.
struct Link {
    ComPtr<IBaseFilter> filter;
    ComPtr<IPin> input;
};

// The filters the stream of a source pin goes through, down to the one
// without a connected output, its renderer.
std::vector<Link> ChainFrom(IPin* pSourcePin) {
    std::vector<Link> chain;
    ComPtr<IPin> output(pSourcePin);
    for (int depth = 0; output && depth < 16; ++depth) {
        Link link;
        if (output->ConnectedTo(link.input.Out()) != S_OK)
            break;
        link.filter = FilterOf(link.input.Get());
        output.Reset();
        for (const ComPtr<IPin>& pin : PinsOf(link.filter.Get(), PINDIR_OUTPUT)) {
            ComPtr<IPin> peer;
            if (pin->ConnectedTo(peer.Out()) == S_OK) {
                output = pin;
                break;
            }
        }
        chain.push_back(link);
    }
    return chain;
}

void PrintChain(const char* pPin, const std::vector<Link>& chain) {
    std::string clsids, names;
    for (const Link& link : chain) {
        CLSID clsid = GUID_NULL;
        link.filter->GetClassID(&clsid);
        FILTER_INFO info = {};
        link.filter->QueryFilterInfo(&info);
        if (info.pGraph)
            info.pGraph->Release();
        clsids += (clsids.empty() ? "" : ",") + GuidText(clsid);
        names += (names.empty() ? "" : ",") + Narrow(info.achName);
    }
    std::printf("chain.%s=%s\nnames.%s=%s\n", pPin, clsids.c_str(), pPin, names.c_str());
}

// Puts a counting filter before a filter of the chain, between it and what
// feeds it, in the type they agreed on.
HRESULT CountBefore(IGraphBuilder* pGraph, const Link& target, const std::wstring& name,
                    ComPtr<CCountingFilter>* pCounter) {
    ComPtr<IPin> feeding;
    HRESULT hr = target.input->ConnectedTo(feeding.Out());
    if (FAILED(hr))
        return hr;
    AM_MEDIA_TYPE type;
    hr = target.input->ConnectionMediaType(&type);
    if (FAILED(hr))
        return hr;
    CMediaType agreed(type);
    FreeMediaType(type);
    pCounter->Reset();
    *pCounter = ComPtr<CCountingFilter>::Attach(CCountingFilter::Create(&hr));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = pGraph->AddFilter(pCounter->Get(), name.c_str())) ||
        FAILED(hr = pGraph->Disconnect(feeding.Get())) ||
        FAILED(hr = pGraph->Disconnect(target.input.Get())) ||
        FAILED(hr = pGraph->ConnectDirect(feeding.Get(), (*pCounter)->Input(), &agreed)))
        return hr;
    return pGraph->ConnectDirect((*pCounter)->Output(), target.input.Get(), &agreed);
}

// A source pin's stream counted twice: as the source delivered it (before
// the first filter of its chain) and as the renderer took it.
struct CountedPin {
    std::string name;
    ComPtr<CCountingFilter> delivered, rendered;
};

HRESULT CountPin(IGraphBuilder* pGraph, const std::vector<Link>& chain, const WCHAR* pPin,
                 CountedPin* pCounted) {
    if (chain.size() < 2)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr =
        CountBefore(pGraph, chain.back(), std::wstring(L"Rendered ") + pPin, &pCounted->rendered);
    if (SUCCEEDED(hr))
        hr = CountBefore(pGraph, chain.front(), std::wstring(L"Delivered ") + pPin,
                         &pCounted->delivered);
    return hr;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs the graph until EC_COMPLETE or the time is up; takes the picture
// when the video counter holds. Whether EC_COMPLETE came. The graph still
// runs: what the counters saw before it stops is what the stream did (a
// stop ends each stream too).
bool RunGraph(IGraphBuilder* pGraph, const Options& options, CCountingFilter* pVideo, HANDLE hHeld,
              HANDLE hRelease) {
    ComPtr<IMediaControl> control =
        ComPtr<IGraphBuilder>(pGraph).As<IMediaControl>(IID_IMediaControl);
    ComPtr<IMediaEvent> events = ComPtr<IGraphBuilder>(pGraph).As<IMediaEvent>(IID_IMediaEvent);
    ComPtr<IVideoWindow> window = ComPtr<IGraphBuilder>(pGraph).As<IVideoWindow>(IID_IVideoWindow);
    if (!control || !events)
        return false;
    // A caption of ours finds the renderer's window; the top left corner of
    // the screen keeps it whole in the picture.
    wchar_t caption[64];
    std::swprintf(caption, 64, L"lux5play %lu", GetCurrentProcessId());
    if (window) {
        BSTR text = SysAllocString(caption);
        window->put_Caption(text);
        SysFreeString(text);
        window->put_Left(0);
        window->put_Top(0);
    }
    OAEVENT hEvent = 0;
    events->GetEventHandle(&hEvent);
    HRESULT hr = control->Run();
    std::printf("run=0x%08lX\n", static_cast<unsigned long>(hr));
    if (FAILED(hr))
        return false;
    bool bComplete = false;
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(options.seconds * 1000);
    while (!bComplete && GetTickCount64() < deadline) {
        HANDLE handles[] = {reinterpret_cast<HANDLE>(hEvent), hHeld};
        const DWORD waited =
            MsgWaitForMultipleObjects(pVideo && hHeld ? 2 : 1, handles, FALSE, 100, QS_ALLINPUT);
        PumpMessages();
        if (waited == WAIT_OBJECT_0 + 1) {
            const bool bShot = SaveWindowShot(FindWindowW(nullptr, caption), options.shotFile);
            std::printf("shot=%lld\nshot.saved=%d\n", pVideo->HeldSampleStart(), bShot ? 1 : 0);
            SetEvent(hRelease);
        }
        long code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            if (code == EC_COMPLETE)
                bComplete = true;
            if (code == EC_ERRORABORT || code == EC_USERABORT)
                std::printf("event=0x%lX 0x%08lX\n", code, static_cast<unsigned long>(param1));
            events->FreeEventParams(code, param1, param2);
        }
    }
    SetEvent(hRelease);
    return bComplete;
}

void PrintCounts(const std::vector<CountedPin>& counted) {
    for (const CountedPin& pin : counted) {
        const CountedStream delivered = pin.delivered->Counted();
        const CountedStream stream = pin.rendered->Counted();
        const char* pName = pin.name.c_str();
        std::printf("delivered.%s=%ld\nfirstcrc.%s=%08x\n", pName, delivered.samples, pName,
                    delivered.firstCrc);
        std::printf("samples.%s=%ld\nrefused.%s=%ld\nfirst.%s=%lld\nlast.%s=%lld\neos.%s=%d\n",
                    pName, stream.samples, pName, stream.refused, pName, stream.first, pName,
                    stream.last, pName, stream.bEndOfStream ? 1 : 0);
    }
}

// The latency a player schedules by, asked once the stream has run.
void PrintLatencies(IBaseFilter* pFilter) {
    for (const ComPtr<IPin>& pin : PinsOf(pFilter, PINDIR_OUTPUT)) {
        PIN_INFO info;
        pin->QueryPinInfo(&info);
        info.pFilter->Release();
        REFERENCE_TIME latency = -1;
        ComPtr<IAMLatency> reported = pin.As<IAMLatency>(IID_IAMLatency);
        if (!reported || FAILED(reported->GetLatency(&latency)))
            latency = -1;
        std::printf("latency.%s=%lld\n", Narrow(info.achName).c_str(), latency);
    }
}

int Play(const Options& options) {
    const std::optional<std::wstring> source = testing_support::SourceFilterFor(options.name);
    std::printf("source=%s\n", source ? Narrow(source->c_str()).c_str() : "");
    CLSID clsid;
    if (!source || FAILED(CLSIDFromString(source->c_str(), &clsid)))
        return 1;

    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph.OutVoid());
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              filter.OutVoid());
    ComPtr<IFileSourceFilter> file = filter.As<IFileSourceFilter>(IID_IFileSourceFilter);
    if (SUCCEEDED(hr))
        hr = file ? file->Load(options.name.c_str(), nullptr) : E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(filter.Get(), options.name.c_str());
    std::printf("load=0x%08lX\n", static_cast<unsigned long>(hr));
    if (FAILED(hr))
        return 1;

    std::vector<CountedPin> counted;
    CCountingFilter* pVideo = nullptr;
    bool bBuilt = true;
    for (const ComPtr<IPin>& pin : PinsOf(filter.Get(), PINDIR_OUTPUT)) {
        PIN_INFO info;
        pin->QueryPinInfo(&info);
        info.pFilter->Release();
        const std::string name = Narrow(info.achName);
        hr = graph->Render(pin.Get());
        std::printf("render.%s=0x%08lX\n", name.c_str(), static_cast<unsigned long>(hr));
        const std::vector<Link> chain = ChainFrom(pin.Get());
        PrintChain(name.c_str(), chain);
        CountedPin countedPin{name, {}, {}};
        if (FAILED(hr) || FAILED(hr = CountPin(graph.Get(), chain, info.achName, &countedPin))) {
            std::printf("count.%s=0x%08lX\n", name.c_str(), static_cast<unsigned long>(hr));
            bBuilt = false;
            continue;
        }
        if (name == "Video")
            pVideo = countedPin.rendered.Get();
        counted.push_back(countedPin);
    }
    if (!bBuilt)
        return 1;

    CScopedEvent held(CreateEventW(nullptr, FALSE, FALSE, nullptr)); // one picture
    CScopedEvent release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (pVideo && options.shotAt >= 0)
        pVideo->HoldAt(REFERENCE_TIME(options.shotAt * 1e7), held.Get(), release.Get());
    const bool bComplete = RunGraph(graph.Get(), options, pVideo,
                                    options.shotAt >= 0 ? held.Get() : nullptr, release.Get());
    PrintCounts(counted);
    PrintLatencies(filter.Get());
    std::printf("complete=%d\n", bComplete ? 1 : 0);
    ComPtr<IMediaControl> control = graph.As<IMediaControl>(IID_IMediaControl);
    if (control)
        control->Stop();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: lux5play NAME [--seconds S] [--shot-at T --shot FILE.bmp]\n");
        return 2;
    }
    // Plain "\n" line ends, as the host that reads these lines expects.
    _setmode(_fileno(stdout), _O_BINARY);
    setvbuf(stdout, nullptr, _IONBF, 0);
    CComApartment com;
    if (FAILED(com.Result()))
        return 1;
    return Play(options);
}
