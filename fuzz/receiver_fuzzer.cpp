// Runs the receiver's whole protocol loop over an in-memory link whose
// every answer comes from the input: the lookup's outcome, whether the
// register reply is there yet, and then each receive: a timeout, a stall of
// many timeouts, a datagram of any length (one longer than the buffer
// among them), a well-formed data datagram, or a failed socket. The link's
// clock moves only when the receiver waits, so stalls cost no real time.
// When the input ends, the host asks the receiver to stop.
//
// Checked on every call: a request sent without a datagram received since
// the one before repeats it, after a silence within the re-send timer's
// bounds and no shorter than the silence before it; a data request echoes
// the first four bytes of the datagram received last; nothing happens on
// the socket once an over-long datagram came, or before it is opened or
// after it is closed; a receive waits within its bounds; a silence of the
// host's bound while streaming ends the run, with the streams finished, and
// nothing shorter does; the run ends in a final state.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "diag/user_output.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_rings.h"
#include "net/transport/datagram_link.h"
#include "net/lookup/host_names.h"
#include "net/protocol/receiver.h"
#include "net/protocol/receiver_host.h"
#include "net/protocol/resend_timer.h"
#include "net/address/server_address.h"
#include "net/protocol/wire_format.h"
#include "queue/shared_ring.h"

namespace {

constexpr int kLongestDatagram = kReceiveBufferSize + 16; // a few over what the buffer takes
// Within what one stall of the input lasts, so that some stalls reach it.
constexpr std::uint32_t kEndAfterSilenceSeconds = 20;
constexpr std::uint32_t kEndAfterSilenceMs = kEndAfterSilenceSeconds * 1000;

FuzzRings& TheRings() {
    static FuzzRings rings("rx");
    return rings;
}

class CFuzzHost final : public IReceiverHost {
  public:
    CFuzzHost(CFuzzInput& input, FuzzRings& rings) : m_input(input), m_rings(rings) {}

    // IReceiverHost
    bool AddressLoaded() const override { return true; }
    bool StopRequested() const override { return m_input.Empty(); }
    std::mutex& SendLock() override { return m_sendLock; }
    CReceiverStatistics& Statistics() override { return m_statistics; }
    void NotifyFailure(ReceiverState) override {}
    CSharedRing& VideoRing() override { return m_rings.video; }
    CSharedRing& AudioRing() override { return m_rings.audio; }
    void SetVideoFormat(std::int8_t, std::uint16_t, std::uint16_t) override {}
    void EndStreams() override {}
    std::uint32_t EndAfterSilenceSeconds() const override { return kEndAfterSilenceSeconds; }
    void FinishStreams() override { m_bFinished = true; }

    bool Finished() const { return m_bFinished; }

  private:
    CFuzzInput& m_input;
    FuzzRings& m_rings;
    std::mutex m_sendLock;
    CReceiverStatistics m_statistics;
    bool m_bFinished = false;
};

// The lookup's outcome from one byte.
class CFuzzNames final : public IHostNames {
  public:
    explicit CFuzzNames(CFuzzInput& input) : m_input(input) {}

    // IHostNames
    LookupResult Resolve(const char*, HostAddress* pAddress, bool (*)(void*), void*) override {
        const std::uint8_t b = m_input.Byte();
        if (b == 1)
            return LookupResult::NotFound;
        if (b == 2)
            return LookupResult::GaveUp;
        // Any address will do: the link never looks at it.
        pAddress->length = 16;
        std::memset(pAddress->bytes, 0, sizeof pAddress->bytes);
        return LookupResult::Found;
    }
    void Widen(const char* host, wchar_t* wide, std::size_t size) override {
        std::size_t i = 0;
        for (; i + 1 < size && host[i] != '\0'; ++i)
            wide[i] = wchar_t(static_cast<unsigned char>(host[i]));
        wide[i] = L'\0';
    }

  private:
    CFuzzInput& m_input;
};

class CFuzzLink final : public IDatagramLink {
  public:
    CFuzzLink(CFuzzInput& input, FuzzRings& rings)
        : m_input(input), m_rings(rings), m_now(input.U32()) {}

    // IDatagramLink
    void Open(const HostAddress&, std::uint16_t) override {
        Require(!m_bOpened, "the socket is opened once");
        m_bOpened = m_bOpen = true;
    }
    void Close() override { m_bOpen = false; }
    bool Send(const std::uint8_t* bytes, int length) override;
    LinkReceive Receive(std::uint8_t* buffer, int capacity, int* pLength,
                        std::uint32_t waitMs) override;
    bool Readable(std::uint32_t timeoutMs) override;
    std::uint32_t NowMs() override { return m_now; }
    void SleepMs(std::uint32_t ms) override { m_now += ms; }

    // How long since the last datagram; 0 before the first.
    std::uint32_t Silence() const { return m_bHeard ? m_now - m_heardAt : 0; }

  private:
    void CheckUsable() const {
        Require(m_bOpen, "the socket is used only while open");
        Require(!m_bOverlong, "nothing happens on the socket after an over-long datagram");
    }
    LinkReceive TimeOut(std::uint32_t waitMs) {
        m_now += waitMs;
        return LinkReceive::TimedOut;
    }
    int WellFormed(std::uint8_t* buffer, int capacity);

    CFuzzInput& m_input;
    FuzzRings& m_rings;
    std::uint32_t m_now; // starts anywhere, so that it also wraps around
    bool m_bOpen = false, m_bOpened = false;
    bool m_bOverlong = false;
    int m_stallLeft = 0;      // receives that still time out without reading input
    int m_readableAfter = -1; // register wait: polls until the reply is there
    bool m_bReceivedSinceSend = false;
    bool m_bSent = false;
    std::uint32_t m_sentAt = 0;
    std::uint32_t m_lastSilence = 0; // before the re-send last sent; 0 after a datagram
    std::uint8_t m_lastRequest[kRequestSize] = {};
    std::uint8_t m_lastEcho[kEchoSize] = {};
    bool m_bEchoKnown = false; // the datagram received last had four bytes or more
    std::uint32_t m_nextSeq = 1;
    bool m_bHeard = false; // a datagram came: from then on the receiver streams
    std::uint32_t m_heardAt = 0;
};

bool CFuzzLink::Send(const std::uint8_t* bytes, int length) {
    CheckUsable();
    Require(length == kRequestSize, "a request is 5 bytes");
    const bool bRepeat = m_bSent && !m_bReceivedSinceSend;
    if (bRepeat) {
        const std::uint32_t silence = m_now - m_sentAt;
        Require(silence >= kResendFloorMs && silence <= kResendCeilingMs,
                "a request without a datagram received since the last one is a re-send after "
                "a silence within the timer's bounds");
        Require(silence >= m_lastSilence, "re-sends of one request never come faster");
        Require(std::memcmp(bytes, m_lastRequest, kRequestSize) == 0,
                "a re-send repeats the request before");
        m_lastSilence = silence;
    } else if (bytes[kCodeOffset] == REQ_DATA && m_bEchoKnown) {
        Require(std::memcmp(bytes, m_lastEcho, kEchoSize) == 0,
                "a data request echoes the datagram received last");
    }
    Require(bytes[kCodeOffset] == (m_bSent ? REQ_DATA : REQ_REGISTER), "register first, then data");
    std::memcpy(m_lastRequest, bytes, kRequestSize);
    m_bSent = true;
    m_bReceivedSinceSend = false;
    m_sentAt = m_now;
    return true;
}

bool CFuzzLink::Readable(std::uint32_t timeoutMs) {
    CheckUsable();
    if (m_readableAfter < 0)
        m_readableAfter = m_input.Byte() % 4 == 0 ? m_input.U16() % 400 : 0;
    if (m_readableAfter-- == 0)
        return true;
    m_now += timeoutMs; // waited for nothing
    return false;
}

LinkReceive CFuzzLink::Receive(std::uint8_t* buffer, int capacity, int* pLength,
                               std::uint32_t waitMs) {
    CheckUsable();
    Require(Silence() < kEndAfterSilenceMs,
            "a silence of the set time while streaming ends the run");
    Require(waitMs >= 1 && waitMs <= kReceiveSliceMs, "a receive waits within a slice");
    m_rings.Drain();
    *pLength = 0;
    if (m_stallLeft > 0) {
        --m_stallLeft;
        return TimeOut(waitMs);
    }
    if (m_input.Empty())
        return TimeOut(waitMs);
    const std::uint8_t kind = m_input.Byte();
    int length = 0;
    switch (kind % 8) {
    case 0:
        return TimeOut(waitMs);
    case 1:
        m_stallLeft = m_input.Byte(); // up to 255 receive waits of silence
        return TimeOut(waitMs);
    case 2:
        if (kind == 2) // rare: the socket breaks
            return LinkReceive::Failed;
        [[fallthrough]];
    case 3:
    case 4: {
        // Any bytes, of any length up to a little over the buffer.
        length = m_input.U16() % (kLongestDatagram + 1);
        if (length > capacity) {
            m_input.Bytes(std::size_t(length));
            m_bOverlong = true;
            return LinkReceive::TooLong;
        }
        const auto bytes = m_input.Bytes(std::size_t(length));
        std::copy(bytes.begin(), bytes.end(), buffer);
        std::fill(buffer + bytes.size(), buffer + length, 0);
        break;
    }
    default:
        length = WellFormed(buffer, capacity);
        break;
    }
    *pLength = length;
    m_bHeard = true;
    m_heardAt = m_now;
    m_bReceivedSinceSend = true;
    m_lastSilence = 0;
    m_bEchoKnown = length >= kEchoSize;
    if (m_bEchoKnown)
        std::memcpy(m_lastEcho, buffer, kEchoSize);
    return LinkReceive::Datagram;
}

// A data datagram as the server sends them, its fields from the input: the
// sequence mostly goes on by one, sometimes jumps or goes back.
int CFuzzLink::WellFormed(std::uint8_t* buffer, int capacity) {
    const std::uint8_t flags = m_input.Byte();
    std::uint32_t seq = m_nextSeq;
    if (flags & 0x80)
        seq += std::uint32_t(std::int8_t(m_input.Byte()));
    m_nextSeq = seq + 1;
    const int payload =
        std::min(int(m_input.U16() % (kMaxPayloadSize + 1)), capacity - kDataHeaderSize);
    DataHeader header{};
    header.seq = seq;
    header.streamType = (flags & 1) ? STREAM_AUDIO : STREAM_VIDEO;
    header.keyFlag = std::uint8_t((flags >> 1) & 1);
    header.frameId = m_input.Byte();
    header.startTime = m_input.Byte();
    header.fragIndex = std::int8_t(1 + m_input.Byte() % 20);
    header.fragCount = std::int8_t(1 + m_input.Byte() % 20);
    WriteDataHeader(buffer, header);
    for (int i = 0; i < payload; ++i)
        buffer[kDataHeaderSize + i] = std::uint8_t(seq + std::uint32_t(i));
    return kDataHeaderSize + payload;
}

bool FinalState(ReceiverState state) {
    return state == ReceiverState::Ended || state == ReceiverState::Refused ||
           state == ReceiverState::NoAnswer || state == ReceiverState::HostNotFound ||
           state == ReceiverState::ServerWentSilent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CQuietSink quiet;
    diag::SetUserOutputSink(&quiet);
    static const bool bLoaded = LoadServerAddress("LUX5://127.0.0.1:9001") == AddressLoad::Taken;
    Require(bLoaded, "address loaded");
    FuzzRings& rings = TheRings();
    Require(rings.video.Reset() == 0 && rings.audio.Reset() == 0, "rings reset");

    CFuzzInput input(data, size);
    CFuzzLink link(input, rings);
    CFuzzNames names(input);
    CFuzzHost host(input, rings);
    RunReceiver(host, link, names);
    const ReceiverState state = host.Statistics().Snapshot().state;
    Require(FinalState(state), "the run ends in a final state");
    const bool bSilent = state == ReceiverState::ServerWentSilent;
    Require(bSilent == host.Finished(), "the streams are finished when the server went silent");
    Require(!bSilent || link.Silence() >= kEndAfterSilenceMs,
            "only a silence of the set time ends the run");
    return 0;
}
