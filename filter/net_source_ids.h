#pragma once

// The module's class identifiers and its private interface.

#include <windows.h>
#include <initguid.h>

// {5E71C0D2-8A34-4F19-B6C2-27D9E04A1B83}
DEFINE_GUID(CLSID_NetSource, 0x5e71c0d2, 0x8a34, 0x4f19, 0xb6, 0xc2, 0x27, 0xd9, 0xe0, 0x4a, 0x1b,
            0x83);
// {A94F2E61-3C0B-47D5-9E18-6B2F70C4D935}
DEFINE_GUID(CLSID_NetSourceProp, 0xa94f2e61, 0x3c0b, 0x47d5, 0x9e, 0x18, 0x6b, 0x2f, 0x70, 0xc4,
            0xd9, 0x35);
// {72D8B4E9-05A6-4C3F-8B71-D2E96A0F4C57}
DEFINE_GUID(IID_INetSourceStatus, 0x72d8b4e9, 0x05a6, 0x4c3f, 0x8b, 0x71, 0xd2, 0xe9, 0x6a, 0x0f,
            0x4c, 0x57);

// Whether the filter is in use, so that its address may no longer change.
struct INetSourceStatus : public IUnknown {
    virtual BOOL STDMETHODCALLTYPE IsBusy() = 0;
};

// {B39170B9-B31F-4734-935E-4DCB2EF99964}
DEFINE_GUID(CLSID_NetSourceStatusPage, 0xb39170b9, 0xb31f, 0x4734, 0x93, 0x5e, 0x4d, 0xcb, 0x2e,
            0xf9, 0x99, 0x64);
// {23AF7C45-F1A1-43AE-9745-6C07789AA4AC}
DEFINE_GUID(IID_INetSourceStatistics, 0x23af7c45, 0xf1a1, 0x43ae, 0x97, 0x45, 0x6c, 0x07, 0x78,
            0x9a, 0xa4, 0xac);

// Where the receiver stands.
enum NetReceiverState : LONG {
    NET_RECEIVER_WAITING_FOR_ADDRESS = 0,
    NET_RECEIVER_RESOLVING = 1,
    NET_RECEIVER_REGISTERING = 2,
    NET_RECEIVER_STREAMING = 3,
    NET_RECEIVER_REFUSED = 4,        // the server said no, or is none of ours
    NET_RECEIVER_NO_ANSWER = 5,      // the register request went unanswered
    NET_RECEIVER_HOST_NOT_FOUND = 6, // the name could not be resolved
    NET_RECEIVER_ENDED = 7,          // stopped, aborted or failed after streaming
    // Ended: the server sent nothing for the user's EndAfterSilenceSeconds.
    NET_RECEIVER_SERVER_WENT_SILENT = 8,
};

// Which names the pins' rings go by.
enum NetRingNames : LONG {
    NET_RINGS_FIXED = 0,       // the fixed names, which other programs may open too
    NET_RINGS_OWN_CLAIMED = 1, // names of this process: another player has the fixed ones
    NET_RINGS_OWN_FOREIGN = 2, // names of this process: what holds the fixed ones is not a
                               // ring of ours (a smaller mapping, another kind of object,
                               // a semaphore that cannot be taken)
};

// What the receiver counted since it started, all of it from one moment.
struct NetSourceStatistics {
    LONG lState;              // a NetReceiverState
    LONGLONG llDatagrams;     // data datagrams received
    LONGLONG llBytes;         // their bytes
    LONGLONG llLost;          // datagrams the sequence check found missing
    LONGLONG llOldOrRepeated; // datagrams dropped as old or repeated
    LONGLONG llResent;        // requests sent again after silence
    LONGLONG llRecovered;     // datagrams that arrived after a request was sent again
    LONGLONG llVideoFrames;   // frames written to the video ring
    LONGLONG llAudioFrames;   // frames written to the audio ring
    LONGLONG llBeforeKey;     // frames dropped before the first video key frame
    LONGLONG llIncomplete;    // frames given up with fragments missing
    LONGLONG llTooLarge;      // frames larger than reassembly takes
    // The server of this run, once the receiver has its address, and the
    // format it announced, 0 until it accepted.
    CHAR szHost[256];
    LONG lPort;
    LONG lFrameRate, lWidth, lHeight;
    LONG lRingNames; // a NetRingNames
    // The re-send timer in microseconds: the smoothed round trip (0 until
    // measured), and the silence after which the request sent last goes
    // again (0 until the stream's first datagram or re-send).
    LONGLONG llRoundTripUs;
    LONGLONG llResendAfterUs;
    // The pipelined exchange, with a server that offered it (0 with any
    // other): the window of datagrams last asked for, and the datagrams held
    // past a gap for their order. llResent then counts the seqs named
    // missing, llRecovered those that came after.
    LONGLONG llWindow;
    LONGLONG llReorderDepth;
    // The latency the receiver allows the network in microseconds, which the
    // pins add to their samples' times unless the user's LatencyMilliseconds
    // says otherwise (their IAMLatency tells which); 0 with the other exchange.
    LONGLONG llLatencyUs;
};

// Why the receiver ended before it streamed, as the graph hears it with
// EC_ERRORABORT and IAMOpenProgress::QueryProgress returns it. Our codes are
// FACILITY_ITF 0x0A00 onwards: 0x0200 to 0x03FF are the media framework's
// own (VFW_E_...), which players translate into their texts. The pins'
// E_RING_DAMAGED (stream/net_stream.h) is 0x0A01, Load's
// E_NO_ADDRESS_IN_FILE (net/address/address_file.h) 0x0A10.
constexpr HRESULT E_SERVER_REFUSED =
    MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A02); // or no server of ours
constexpr HRESULT E_SERVER_SILENT =
    MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A03); // no reply to the register request
constexpr HRESULT E_HOST_NOT_FOUND =
    MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A04); // the name did not resolve

// The counters for our page and our tools: one call, one consistent snapshot.
struct INetSourceStatistics : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStatistics(NetSourceStatistics* pStatistics) = 0;
};
