#include "net/protocol/receiver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "diag/message_setting.h"
#include "diag/trace.h"
#include "diag/user_output.h"
#include "diag/user_texts.h"
#include "net/protocol/counted_reassembly.h"
#include "net/protocol/pipelined_stream.h"
#include "net/transport/datagram_link.h"
#include "net/lookup/host_names.h"
#include "net/protocol/receiver_host.h"
#include "net/protocol/resend_timer.h"
#include "net/address/server_address.h"
#include "net/protocol/silence_bound.h"
#include "net/protocol/stream_kind.h"
#include "net/protocol/wire_format.h"

namespace {

constexpr int kAddressWaits = 50;
constexpr std::uint32_t kAddressWaitMs = 100;
constexpr int kReplyPolls = 300;
constexpr std::uint32_t kReplyPollMs = 10;

// The acceptance line, in the code page 936 text the debugger shows.
constexpr char kAcceptedLine[] =
    "<%d, %d x %d> \xB6\xD4\xB7\xBD\xBD\xD3\xCA\xDC\xC1\xAC\xBD\xD3!\n";

const char* StateName(ReceiverState state) {
    static const char* const names[] = {"waiting for the address",
                                        "resolving",
                                        "registering",
                                        "streaming",
                                        "refused",
                                        "no answer",
                                        "host not found",
                                        "ended",
                                        "the server went silent"};
    const auto n = static_cast<std::size_t>(state);
    return n < sizeof names / sizeof names[0] ? names[n] : "?";
}

// What the re-send timer reads of a datagram.
AnswerHeader AnswerOf(const std::uint8_t* datagram, int length) {
    DataHeader header{};
    if (!ReadDataHeader(datagram, length, header) || !RowOfStreamType(header.streamType))
        return {};
    return {true, header.startTime, header.fragIndex >= header.fragCount};
}

class CReceiver {
  public:
    CReceiver(IReceiverHost& host, IDatagramLink& link, IHostNames& names)
        : m_host(host), m_link(link), m_names(names), m_statistics(host.Statistics()),
          m_silence(host.EndAfterSilenceSeconds()) {}
    void Run();

  private:
    void Enter(ReceiverState state) {
        LUX5_TRACE("receiver: %s", StateName(state));
        m_statistics.PublishState(state);
    }
    // Enters the connect's next stage, or its failure, unless the filter
    // stopped or aborted: once that has returned, the connect goes no further.
    bool GoOn(ReceiverState next);
    // The run ends before streaming: failed, with the failure told and shown
    // unless the filter stops or gave up the connect meanwhile...
    void Fail(ReceiverState failure, diag::UserText message, const wchar_t* argument = nullptr);
    // ...or stopped, aborted or without an address in time, silently.
    void GiveUp();
    bool WaitForAddress();
    LookupResult Resolve(const ServerAddress& address, HostAddress* pFound);
    void FailHostNotFound(const char* host);
    bool WaitForReply();
    bool Register();
    // How the stream ended: stopped, failed or silent. The pipelined
    // exchange when the server offered it, else one datagram at a time.
    StreamEnd Stream(CCountedReassembly& reassembly);
    StreamEnd StreamOneAtATime(CCountedReassembly& reassembly);
    // The server went silent for the set time: the broadcast is over.
    void EndAfterSilence();
    // A datagram came: the next request, as the timer says, then its frame.
    void OnDatagram(CResendTimer& timer, int length, CCountedReassembly& reassembly);
    // The start of the datagram received last, as short as it was: the
    // next request's echo.
    void KeepEcho(int length);
    // The next request, or the one before again, as the timer said.
    void Request(CResendTimer& timer, Ask ask, CCountedReassembly& reassembly);
    // Sends the request unless the filter stopped or aborted.
    bool Send();

    IReceiverHost& m_host;
    IDatagramLink& m_link;
    IHostNames& m_names;
    CReceiverStatistics& m_statistics;
    std::int8_t m_frameRate = 0; // as the server announced it
    std::optional<PipelineOffer> m_offer;
    std::uint32_t m_token = 0;
    std::uint32_t m_registerRoundTripMs = 0;
    std::uint8_t m_buffer[kReceiveBufferSize] = {};
    std::uint8_t m_request[kRequestSize] = {}; // the request last sent
    CSilenceBound m_silence;
};

void CReceiver::Run() {
    m_statistics.Reset();
    if (!WaitForAddress())
        return GiveUp();
    const ServerAddress address = CurrentServerAddress();
    m_statistics.PublishServer(address.szHost, std::uint16_t(address.lPort));
    if (!GoOn(ReceiverState::Resolving))
        return GiveUp();
    HostAddress server{};
    const LookupResult lookup = Resolve(address, &server);
    if (lookup == LookupResult::GaveUp)
        return GiveUp();
    if (lookup == LookupResult::NotFound)
        return FailHostNotFound(address.szHost);
    if (!GoOn(ReceiverState::Registering))
        return GiveUp();
    m_link.Open(server, std::uint16_t(address.lPort)); // the low 16 bits
    if (!Register())
        return;

    std::unique_ptr<CCountedReassembly> reassembly =
        CCountedReassembly::Create(m_host.VideoRing(), m_host.AudioRing(), m_statistics);
    if (reassembly && GoOn(ReceiverState::Streaming)) {
        const StreamEnd end = Stream(*reassembly);
        reassembly->Flush(); // what was gathered still goes in, at a stop too
        if (end == StreamEnd::Silent)
            return EndAfterSilence();
    }
    m_host.EndStreams();
    m_link.Close();
    Enter(ReceiverState::Ended);
    diag::DebugLine("NetThread is over!\n");
}

void CReceiver::EndAfterSilence() {
    m_link.Close();
    // The state first: whoever sees the streams end finds why.
    Enter(ReceiverState::ServerWentSilent);
    diag::DebugLineF("The server went silent for %u s: the streams end with what they hold\n",
                     unsigned(m_silence.Seconds()));
    m_host.FinishStreams();
    diag::DebugLine("NetThread is over!\n");
}

void CReceiver::Fail(ReceiverState failure, diag::UserText message, const wchar_t* argument) {
    if (!GoOn(failure))
        return GiveUp();
    // The user's box first, then the host: a host that watches for our box
    // still finds it, and a player's own error does not come on top of it.
    // Hosts that show their own errors turn the boxes off and hear at once.
    if (diag::MessageBoxesWanted()) {
        // The longest text with the longest host name.
        wchar_t text[kServerHostSize + 96];
        diag::FormatUserText(message, argument, text, sizeof text / sizeof text[0]);
        diag::ShowMessage(text);
    }
    m_host.NotifyFailure(failure);
}

void CReceiver::GiveUp() {
    // The pins are left as they are: stopping, or aborting, ends their
    // streams itself, and a filter never loaded keeps its pins waiting.
    Enter(ReceiverState::Ended);
}

bool CReceiver::GoOn(ReceiverState next) {
    // Under the host's send lock, which a stop or an abort takes to raise its
    // flag: one that came before the address, during a lookup that found the
    // server or with the server's reply, is seen here.
    std::lock_guard<std::mutex> lock(m_host.SendLock());
    if (m_host.StopRequested())
        return false;
    Enter(next);
    return true;
}

bool CReceiver::WaitForAddress() {
    for (int waits = 0; !m_host.AddressLoaded(); ++waits) {
        if (waits == kAddressWaits || m_host.StopRequested())
            return false;
        m_link.SleepMs(kAddressWaitMs);
    }
    return true;
}

LookupResult CReceiver::Resolve(const ServerAddress& address, HostAddress* pFound) {
    // A lookup may take longer than the filter lives: it gives up when the
    // filter stops, and its late result is dropped.
    const auto stopping = [](void* pHost) {
        return static_cast<IReceiverHost*>(pHost)->StopRequested();
    };
    return m_names.Resolve(address.szHost, pFound, stopping, &m_host);
}

void CReceiver::FailHostNotFound(const char* host) {
    // Each ANSI character gives at most one wide one: the whole name fits.
    wchar_t wideHost[kServerHostSize];
    m_names.Widen(host, wideHost, kServerHostSize);
    Fail(ReceiverState::HostNotFound, diag::UserText::HostNotFound, wideHost);
}

bool CReceiver::Register() {
    diag::DebugLine("Begin register to server...\n");
    PrepareRequest(m_request, REQ_REGISTER);
    const std::uint32_t sentAtMs = m_link.NowMs();
    Send();
    if (!WaitForReply()) {
        m_link.Close();
        Fail(ReceiverState::NoAnswer, diag::UserText::NoAnswer);
        return false;
    }
    m_registerRoundTripMs = m_link.NowMs() - sentAtMs;
    LUX5_TRACE("receiver: the server answers the register request");
    int received = 0;
    const LinkReceive result =
        m_link.Receive(m_buffer, sizeof m_buffer, &received, IDatagramLink::kReceiveSliceMs);
    KeepEcho(received);
    RegisterReply reply{};
    // An empty, failed, over-long or short reply is no server of ours: it did
    // not accept us either, which is all a player needs to know.
    if (result != LinkReceive::Datagram || received <= 0 ||
        !ReadRegisterReply(m_buffer, received, reply)) {
        m_link.Close();
        Fail(ReceiverState::Refused, diag::UserText::NoServer);
        return false;
    }
    if (reply.status == REPLY_REFUSED) {
        m_link.Close();
        Fail(ReceiverState::Refused, diag::UserText::TooManyConnections);
        return false;
    }
    LUX5_TRACE("receiver: accepted, %d fps, %u x %u", int(reply.frameRate), unsigned(reply.width),
               unsigned(reply.height));
    m_frameRate = reply.frameRate;
    m_token = reply.token;
    // Only a whole block of ours: any other reply is a server of the exchange.
    m_offer = ReadPipelineOffer(m_buffer, received);
    if (m_offer)
        LUX5_TRACE("receiver: the server offers the pipelined exchange, window up to %u",
                   unsigned(m_offer->maxWindow));
    m_host.SetVideoFormat(reply.frameRate, reply.width, reply.height);
    m_statistics.PublishFormat(reply.frameRate, reply.width, reply.height);
    diag::DebugLineF(kAcceptedLine, int(reply.frameRate), int(std::int16_t(reply.width)),
                     int(std::int16_t(reply.height)));
    return true;
}

bool CReceiver::WaitForReply() {
    for (int poll = 0; poll < kReplyPolls; ++poll) {
        // Readable, not "bytes waiting": an empty reply must end the wait
        // too, so that it counts as no server rather than as silence. The
        // wait ends as the reply comes: its time is the first round trip.
        if (m_link.Readable(kReplyPollMs))
            return true;
        if (m_host.StopRequested())
            return false;
    }
    return false;
}

bool CReceiver::Send() {
    // A stop or an abort between our last look at the flags and the send
    // would otherwise still let a request out after it has returned.
    std::lock_guard<std::mutex> lock(m_host.SendLock());
    return !m_host.StopRequested() && m_link.Send(m_request, kRequestSize);
}

StreamEnd CReceiver::Stream(CCountedReassembly& reassembly) {
    if (!m_offer)
        return StreamOneAtATime(reassembly);
    PipelineStart start;
    start.token = m_token;
    start.largestWindow = m_offer->maxWindow;
    start.frameRate = m_frameRate;
    start.registerRoundTripMs = m_registerRoundTripMs;
    return RunPipelinedStream(m_host, m_link, reassembly, m_silence, start);
}

StreamEnd CReceiver::StreamOneAtATime(CCountedReassembly& reassembly) {
    CResendTimer timer(m_frameRate);
    m_silence.Restart(m_link.NowMs());
    Request(timer, Ask::Next, reassembly);
    bool bArriving = false; // the last receive brought a datagram
    while (!m_host.StopRequested()) {
        // One call a datagram: the receive itself waits, up to the timer or
        // a slice, where a wait for readability before it would cost another.
        // Frames gathered shorten it: they go into the rings when due,
        // the put semaphore never held while we wait here.
        const std::uint32_t waitMs = reassembly.MsUntilFlush(
            std::min(timer.WaitMs(m_link.NowMs()), IDatagramLink::kReceiveSliceMs), bArriving);
        int length = 0;
        const LinkReceive received = m_link.Receive(m_buffer, sizeof m_buffer, &length, waitMs);
        bArriving = received == LinkReceive::Datagram;
        switch (received) {
        case LinkReceive::Datagram:
            OnDatagram(timer, length, reassembly);
            break;
        case LinkReceive::TimedOut: {
            reassembly.Flush(); // nothing came for us meanwhile
            if (m_silence.Reached(m_link.NowMs()))
                return StreamEnd::Silent;
            const Ask ask = timer.Due(m_link.NowMs());
            if (ask != Ask::Wait)
                Request(timer, ask, reassembly);
            break;
        }
        case LinkReceive::TooLong: // a datagram longer than the buffer ends the run
        case LinkReceive::Failed:
            LUX5_TRACE("receiver: the receive failed, %d bytes", length);
            return StreamEnd::Failed;
        }
    }
    return StreamEnd::Stopped;
}

void CReceiver::OnDatagram(CResendTimer& timer, int length, CCountedReassembly& reassembly) {
    const std::uint32_t arrivedMs = m_link.NowMs();
    m_silence.Restart(arrivedMs);
    KeepEcho(length);
    const Ask ask = timer.Arrived(arrivedMs, AnswerOf(m_buffer, length));
    reassembly.OnTimer(timer.RoundTripUs(), timer.TimeoutUs());
    const bool bAnsweredAgain = timer.AnsweredAgain();
    // The next request before this datagram's own work: the server answers
    // it while the frame is joined and flushed, so that the round trip no
    // longer carries them.
    if (ask != Ask::Wait)
        Request(timer, ask, reassembly);
    reassembly.OnDatagram(m_buffer, length, bAnsweredAgain);
    reassembly.FlushWhenDue(m_link.NowMs());
}

void CReceiver::KeepEcho(int length) {
    std::memcpy(m_request + kEchoOffset, m_buffer,
                std::size_t(std::clamp(length, 0, int(kEchoSize))));
}

void CReceiver::Request(CResendTimer& timer, Ask ask, CCountedReassembly& reassembly) {
    // Bytes 0 to 3 hold the start of the datagram received last: they go
    // back to the server as the request's echo, asked again or not.
    PrepareRequest(m_request, REQ_DATA);
    Send();
    timer.Sent(m_link.NowMs(), ask);
    if (ask == Ask::Again) {
        LUX5_TRACE("receiver: request sent again, round trip %lu us, timeout %lu us",
                   static_cast<unsigned long>(timer.RoundTripUs()),
                   static_cast<unsigned long>(timer.TimeoutUs()));
        // UDP loses datagrams: without this, one lost answer (or request)
        // would stop the exchange for good.
        reassembly.OnTimer(timer.RoundTripUs(), timer.TimeoutUs());
        reassembly.OnResent();
    }
}

} // namespace

void RunReceiver(IReceiverHost& host, IDatagramLink& link, IHostNames& names) {
    CReceiver(host, link, names).Run();
}
