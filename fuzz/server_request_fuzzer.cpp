// The reference server's session logic driven by the input: made-up media
// and fault options, then requests from a few client addresses and steps of a
// clock of our own. Sessions talk through ISessionHost, so no socket is
// needed; what they send is checked as the client would see it.

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "tools/server/client_session.h"

namespace {

constexpr int kClients = 4;
constexpr std::size_t kOverlongSize = 5000;                 // what --overlong-after sends
constexpr std::int64_t kLatestTime = std::int64_t(1) << 53; // the media reader's bound, shifted
constexpr std::size_t kTooManyFragments = std::size_t(kMaxFragments) * kMaxPayloadSize + 1;

CPeerAddress ClientAddress(int index) {
    return *CPeerAddress::FromText("127.0.0.1", std::uint16_t(40000 + index));
}

int ClientIndex(const CPeerAddress& address) {
    return address.Port() - 40000;
}

std::size_t FrameSize(CFuzzInput& input, std::uint8_t flags) {
    switch ((flags >> 2) % 4) {
    case 0:
        return input.Byte();
    case 1:
        return input.U16() % (3 * kMaxPayloadSize + 1);
    case 2:
        return std::size_t(input.Byte() % 4) * kMaxPayloadSize;
    default: // the largest frame sent, or one too big to send
        return kTooManyFragments - (flags & 0x10 ? 0 : 1);
    }
}

// Frames as the media reader makes them: times from 0 within its bound,
// stop not before start, in sending order.
Media MakeMedia(CFuzzInput& input) {
    Media media;
    media.width = input.U16();
    media.height = input.U16();
    media.frameRate = ClampFrameRate(input.Byte());
    const int frames = input.Byte() % 9;
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t flags = input.Byte();
        MediaFrame frame;
        frame.stream = flags & 1 ? MediaStream::Audio : MediaStream::Video;
        frame.key = flags & 2;
        frame.data.resize(FrameSize(input, flags));
        // Bytes that tell fragments apart; the huge frames stay zero, for speed.
        for (std::size_t b = 0; b < frame.data.size() && b < 4 * kMaxPayloadSize; ++b)
            frame.data[b] = std::uint8_t(b * 7 + std::size_t(i));
        const bool far = flags & 0x20;
        frame.start = std::int64_t(far ? input.U64() % (kLatestTime + 1) : input.U32());
        const std::int64_t room = kLatestTime - frame.start;
        frame.stop = frame.start + std::int64_t(input.U32() % std::uint64_t(room + 1));
        media.frames.push_back(std::move(frame));
    }
    InterleaveFrames(media.frames);
    return media;
}

ServerOptions MakeOptions(CFuzzInput& input) {
    ServerOptions options;
    const std::uint8_t flags = input.Byte();
    options.fast = flags & 1;
    options.loop = flags & 2;
    options.maxClients = 1 + (flags >> 2) % kClients;
    options.seed = input.U32();
    options.faults.lose = input.Byte() / 256.0;
    options.faults.duplicate = input.Byte() / 256.0;
    options.faults.stallEvery = input.Byte() % 8;
    options.faults.stallForMs = input.Byte() % 4 * 5;
    if (flags & 0x40)
        options.faults.overlongAfter = input.Byte() % 16;
    options.stopAndWait = flags & 0x80;
    options.largestWindow = std::uint16_t(1 + input.Byte() % 64);
    return options;
}

// Which exchange a registration's first datagram after the reply chose.
enum class Chosen { Undecided, StopAndWait, Pipelined };

// What one client address has been sent since it last registered.
struct ClientView {
    std::unique_ptr<CClientSession> session;
    std::uint32_t lastSeq = 0;
    Bytes last;       // the last data datagram that was not the overlong one
    Bytes beforeLast; // the one before it, for stale echoes
    bool overlongSeen = false;
    Chosen chosen = Chosen::Undecided;
    // Pipelined: every datagram sent, and the furthest any report let the
    // window reach (the server's own bound is never further).
    std::map<std::uint32_t, Bytes> sent;
    std::uint64_t windowEnd = 0;
};

class CCheckingHost final : public ISessionHost {
  public:
    explicit CCheckingHost(const ServerOptions& options) : m_options(options) {}

    ClientView& Client(int index) { return m_clients[index]; }

    void SendDatagram(const CPeerAddress& to, const Bytes& datagram) override {
        const int index = ClientIndex(to);
        Require(index >= 0 && index < kClients && m_clients[index].session,
                "sent only to a registered client");
        ClientView& client = m_clients[index];
        DataHeader header;
        Require(ReadDataHeader(datagram.data(), int(datagram.size()), header),
                "data datagram holds a header");
        if (datagram.size() > std::size_t(kReceiveBufferSize)) {
            Require(m_options.faults.overlongAfter.has_value(), "overlong only when asked for");
            Require(!client.overlongSeen && datagram.size() == kOverlongSize,
                    "one overlong datagram per client");
            Require(header.seq > client.lastSeq, "overlong datagram under a new seq");
            client.overlongSeen = true;
            return;
        }
        Require(header.fragIndex >= 1 && header.fragIndex <= header.fragCount,
                "fragment index within its count");
        Require(header.streamType == STREAM_VIDEO || header.streamType == STREAM_AUDIO,
                "a stream the client knows");
        if (client.chosen == Chosen::Pipelined) {
            CheckPipelined(client, header.seq, datagram, m_options.faults.lose > 0);
            return;
        }
        if (header.seq == client.lastSeq) {
            Require(datagram == client.last, "a repeated seq repeats its datagram");
            return;
        }
        Require(header.seq > client.lastSeq, "seqs rise for each client");
        client.lastSeq = header.seq;
        client.beforeLast = std::move(client.last);
        client.last = datagram;
    }
    void Event(const std::string&) override {}

  private:
    static void CheckPipelined(ClientView& client, std::uint32_t seq, const Bytes& datagram,
                               bool lossy) {
        Require(seq <= client.windowEnd, "never past the window");
        const auto earlier = client.sent.find(seq);
        if (earlier != client.sent.end()) {
            Require(datagram == earlier->second, "a seq sent again repeats its datagram");
            return;
        }
        // One lost on its first sending comes later, when the client names it.
        Require(seq > client.lastSeq || lossy, "new seqs rise for each client");
        client.lastSeq = std::max(client.lastSeq, seq);
        client.sent.emplace(seq, datagram);
    }

    const ServerOptions& m_options;
    ClientView m_clients[kClients];
};

// The session state of one server, with requests routed as the server's
// receive loop routes them: by length, by code, by sender.
class CSessionDriver {
  public:
    CSessionDriver(const Media& media, const ServerOptions& options)
        : m_options(options), m_playlist(media, options.loop),
          m_host(options), m_context{m_playlist, m_options, m_faultLog, m_stats, m_host} {}

    void OnRequest(int client, const std::uint8_t* request, std::size_t length) {
        if (!m_options.stopAndWait && length > std::size_t(kReportCodeOffset) &&
            request[kReportCodeOffset] == REQ_WINDOW) {
            OnReport(client, request, length);
            return;
        }
        Request fields{};
        if (length != std::size_t(kRequestSize) || !ReadRequest(request, kRequestSize, fields))
            return;
        if (fields.code == REQ_REGISTER) {
            Register(client);
        } else if (fields.code == REQ_DATA) {
            ClientView& view = m_host.Client(client);
            if (view.session && view.chosen == Chosen::Undecided)
                view.chosen = Chosen::StopAndWait;
            if (view.session)
                view.session->OnDataRequest(fields.echo, m_now);
        }
    }
    void DataRequest(int client, std::uint32_t echo) {
        std::uint8_t request[kRequestSize];
        WriteRequest(request, {echo, REQ_DATA});
        OnRequest(client, request, sizeof request);
    }
    // A report about what the client was sent: its point a little behind the
    // newest seq, a few seqs past it named missing.
    void Report(int client, CFuzzInput& input) {
        const ClientView& view = m_host.Client(client);
        const std::uint8_t flags = input.Byte();
        WindowReport report{};
        report.token = flags & 1 ? input.U32() : m_tokens[client];
        report.window = std::uint16_t(input.Byte() % 80);
        report.cumulative = view.lastSeq - std::min<std::uint32_t>(view.lastSeq, flags >> 4);
        report.count = std::uint8_t((flags >> 1) % 6);
        std::uint32_t seq = report.cumulative;
        for (int i = 0; i < report.count; ++i)
            report.missing[i] = seq += 1 + input.Byte() % 3;
        std::uint8_t bytes[kReportLargestSize];
        const int length = WriteWindowReport(bytes, report);
        OnRequest(client, bytes, std::size_t(length));
    }
    std::uint32_t Echo(int client, bool stale) {
        const Bytes& from = stale ? m_host.Client(client).beforeLast : m_host.Client(client).last;
        return from.size() >= 4 ? ReadEcho(from.data()) : 0;
    }
    void Advance(Clock::duration step) {
        m_now += step;
        for (int i = 0; i < kClients; ++i)
            if (auto& session = m_host.Client(i).session)
                session->OnTimer(m_now);
    }

  private:
    // Routed as the server routes it: parsed, then to the sender's session.
    void OnReport(int client, const std::uint8_t* datagram, std::size_t length) {
        WindowReport report{};
        ClientView& view = m_host.Client(client);
        if (length > std::size_t(kReportLargestSize) ||
            !ReadWindowReport(datagram, int(length), report) || !view.session)
            return;
        if (view.chosen == Chosen::Undecided)
            view.chosen = Chosen::Pipelined;
        if (view.chosen == Chosen::Pipelined && report.token == m_tokens[client]) {
            const std::uint64_t end =
                std::uint64_t(report.cumulative) + std::min(report.window, m_options.largestWindow);
            view.windowEnd = std::max(view.windowEnd, end);
        }
        view.session->OnWindowReport(report, m_now);
    }

    void Register(int client) {
        int registered = 0;
        for (int i = 0; i < kClients; ++i)
            registered += m_host.Client(i).session ? 1 : 0;
        ClientView& view = m_host.Client(client);
        if (!view.session && std::uint32_t(registered) >= m_options.maxClients)
            return; // refused
        view = ClientView{};
        view.session =
            std::make_unique<CClientSession>(m_context, ++m_number, ClientAddress(client), m_now);
        m_tokens[client] = view.session->Token();
    }

    const ServerOptions& m_options;
    CPlaylist m_playlist;
    CFaultLog m_faultLog;
    ServerStats m_stats;
    CCheckingHost m_host;
    SessionContext m_context;
    std::uint32_t m_number = 0;
    std::uint32_t m_tokens[kClients] = {};
    Clock::time_point m_now = Clock::time_point{} + std::chrono::hours(1);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput input(data, size);
    const Media media = MakeMedia(input);
    const ServerOptions options = MakeOptions(input);
    CSessionDriver driver(media, options);
    while (!input.Empty()) {
        const std::uint8_t op = input.Byte();
        const int client = op % kClients;
        switch ((op / kClients) % 8) {
        case 0: {
            const auto request = input.Bytes(input.Byte() % 8);
            const Bytes copy(request.begin(), request.end());
            driver.OnRequest(client, copy.data(), copy.size());
            break;
        }
        case 1:
            driver.DataRequest(client, driver.Echo(client, false));
            break;
        case 2:
            driver.DataRequest(client, driver.Echo(client, true));
            break;
        case 3:
            driver.DataRequest(client, input.U32());
            break;
        case 4: {
            std::uint8_t request[kRequestSize];
            WriteRequest(request, {0, REQ_REGISTER});
            driver.OnRequest(client, request, sizeof request);
            break;
        }
        case 5:
            driver.Report(client, input);
            break;
        case 6: { // bytes of any kind under the report's code
            auto bytes = input.Bytes(input.Byte() % (kReportLargestSize + 8));
            Bytes copy(bytes.begin(), bytes.end());
            if (copy.size() > std::size_t(kReportCodeOffset))
                copy[kReportCodeOffset] = REQ_WINDOW;
            driver.OnRequest(client, copy.data(), copy.size());
            break;
        }
        default:
            driver.Advance(std::chrono::milliseconds(input.Byte()) * (op >= 128 ? 1000 : 1));
            break;
        }
        driver.Advance(Clock::duration::zero());
    }
    return 0;
}
