#include "tools/server/stream_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSocketBufferBytes = 4 << 20; // many clients' requests may arrive at once
constexpr int kRequestsPerWake = 256;       // then the timers get their turn
constexpr int kLongestPollMs = 1000;

std::string TokenText(std::uint32_t token) {
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIx32, token);
    return text;
}

std::string Seconds(std::int64_t ticks) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(ticks) / 1e7);
    return text;
}

// What to do when the address cannot be listened on.
std::string ListenHint(int error) {
    if (error == EADDRINUSE)
        return ": another program listens there; give another port with --listen HOST:PORT, or "
               "port 0 for a free one";
    if (error == EADDRNOTAVAIL)
        return ": the address is none of this machine's; listen on 127.0.0.1, [::1] or one of "
               "its own";
    if (error == EACCES)
        return ": ports below 1024 need root; give a higher one with --listen HOST:PORT";
    return "";
}

} // namespace

CStreamServer::CStreamServer(const Media& media, const ServerOptions& options, EventSink events)
    : m_options(options), m_playlist(media, options.loop),
      m_events(std::move(events)), m_context{m_playlist, m_options, m_faultLog, m_stats, *this} {}

bool CStreamServer::Open(std::string& error) {
    if (!m_options.faultLogPath.empty() && !m_faultLog.Open(m_options.faultLogPath)) {
        error = "cannot write the fault log " + m_options.faultLogPath + ": " +
                std::strerror(errno) +
                ": check that its folder exists and that you may write there";
        return false;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_stopRead = CUniqueFd(pipeEnds[0]);
    m_stopWrite = CUniqueFd(pipeEnds[1]);

    const std::optional<CPeerAddress> address =
        CPeerAddress::FromText(m_options.listenHost, m_options.port);
    if (!address) {
        error = "cannot listen on " + m_options.listenHost + ": not an IPv4 or IPv6 address";
        return false;
    }
    m_socket = CUniqueFd(socket(address->Family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!m_socket.Valid()) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int size = kSocketBufferBytes;
    setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(m_socket.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (bind(m_socket.Get(), address->Get(), address->Length()) != 0 ||
        getsockname(m_socket.Get(), m_bound.Room(), m_bound.RoomLength()) != 0) {
        const int failure = errno;
        error = "cannot listen on " + address->Text() + ": " + std::strerror(failure) +
                ListenHint(failure);
        return false;
    }
    m_port = m_bound.Port();
    return true;
}

std::string CStreamServer::ListenAddress() const {
    return m_bound.Text();
}

void CStreamServer::RequestStop() const {
    const char byte = 1;
    // Nothing to do if it fails: the pipe is full, so a stop is pending anyway.
    [[maybe_unused]] const ssize_t written = write(m_stopWrite.Get(), &byte, 1);
}

void CStreamServer::Run() {
    for (;;) {
        pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_stopRead.Get(), POLLIN, 0}};
        const int ready = poll(fds, 2, PollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents & POLLIN)
            ReceiveRequests();
        SendDueAnswers();
        ForgetIdleClients();
    }
}

int CStreamServer::PollTimeoutMs() const {
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + std::chrono::milliseconds(kLongestPollMs);
    const auto idle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_options.idleTimeoutSeconds));
    for (const auto& [key, client] : m_clients) {
        if (const auto due = client->DueAt())
            wake = std::min(wake, *due);
        wake = std::min(wake, client->LastRequestAt() + idle);
    }
    if (wake <= now)
        return 0;
    // Rounded up: waking a little early would only mean polling again at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    return int(wait.count());
}

void CStreamServer::ReceiveRequests() {
    for (int i = 0; i < kRequestsPerWake; ++i) {
        std::uint8_t request[kReportLargestSize + 1];
        CPeerAddress from;
        // MSG_TRUNC: the datagram's real length, however long it was.
        const ssize_t length = recvfrom(m_socket.Get(), request, sizeof request,
                                        MSG_DONTWAIT | MSG_TRUNC, from.Room(), from.RoomLength());
        if (length < 0)
            return;
        if (from.Family() == m_bound.Family())
            OnRequest(request, long(length), from);
    }
}

void CStreamServer::OnRequest(const std::uint8_t* request, long length, const CPeerAddress& from) {
    if (!m_options.stopAndWait && length > kReportCodeOffset &&
        request[kReportCodeOffset] == REQ_WINDOW) {
        OnWindowReport(request, length, from);
        return;
    }
    Request fields{};
    if (!ReadRequest(request, int(length), fields)) { // a UDP length fits an int
        ++m_stats.wrongLength;
        return;
    }
    const std::uint8_t code = fields.code;
    if (code == REQ_REGISTER) {
        OnRegister(from);
        return;
    }
    if (code != REQ_DATA) {
        ++m_stats.unknownCode;
        return;
    }
    const auto client = m_clients.find(from);
    if (client == m_clients.end()) {
        ++m_stats.notRegistered;
        return;
    }
    client->second->OnDataRequest(fields.echo, Clock::now());
}

void CStreamServer::OnWindowReport(const std::uint8_t* datagram, long length,
                                   const CPeerAddress& from) {
    WindowReport report{};
    const auto client = m_clients.find(from);
    if (length > kReportLargestSize || !ReadWindowReport(datagram, int(length), report) ||
        client == m_clients.end()) {
        ++m_stats.ignoredReports;
        return;
    }
    client->second->OnWindowReport(report, Clock::now());
}

void CStreamServer::OnRegister(const CPeerAddress& from) {
    const std::string address = from.Text();
    if (m_options.ignoreRegister) {
        ++m_stats.ignoredRegistrations;
        Event("ignored a registration from " + address);
        return;
    }
    const Media& media = m_playlist.GetMedia();
    const auto existing = m_clients.find(from);
    const bool bFull = existing == m_clients.end() && m_clients.size() >= m_options.maxClients;
    if (m_options.refuseAll || bFull) {
        ++m_stats.refused;
        SendDatagram(from, EncodeRegisterReply(0, REPLY_REFUSED, media.width, media.height,
                                               media.frameRate));
        Event("refused " + address + (bFull ? " (max clients reached)" : " (refusing all)"));
        return;
    }

    auto session =
        std::make_unique<CClientSession>(m_context, ++m_lastClientNumber, from, Clock::now());
    const std::string who = "client=" + std::to_string(session->Number()) +
                            " token=" + TokenText(session->Token()) + " from " + address;
    if (existing != m_clients.end()) {
        Event("restarted client=" + std::to_string(existing->second->Number()) + " as " + who);
        existing->second = std::move(session);
    } else {
        Event("registered " + who);
        m_clients.emplace(from, std::move(session));
    }
    ++m_stats.clientsServed;
    std::optional<PipelineOffer> offer;
    if (!m_options.stopAndWait)
        offer = PipelineOffer{kPipelineVersion, m_options.largestWindow};
    SendDatagram(from, EncodeRegisterReply(m_clients[from]->Token(), REPLY_ACCEPTED, media.width,
                                           media.height, media.frameRate, offer));
}

void CStreamServer::SendDueAnswers() {
    const Clock::time_point now = Clock::now();
    for (auto& [key, client] : m_clients)
        client->OnTimer(now);
}

void CStreamServer::ForgetIdleClients() {
    const Clock::time_point now = Clock::now();
    const auto idle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_options.idleTimeoutSeconds));
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (now - it->second->LastRequestAt() < idle) {
            ++it;
            continue;
        }
        Event(
            "forgot client=" + std::to_string(it->second->Number()) + " after " +
            Seconds(std::chrono::duration_cast<Ticks>(now - it->second->LastRequestAt()).count()) +
            " s without a request");
        it = m_clients.erase(it);
    }
}

void CStreamServer::SendDatagram(const CPeerAddress& to, const Bytes& datagram) {
    // A failed send is a datagram lost on the way: the client asks again.
    sendto(m_socket.Get(), datagram.data(), datagram.size(), 0, to.Get(), to.Length());
}

std::string CStreamServer::MediaLine() const {
    const Media& media = m_playlist.GetMedia();
    return "media: " + std::to_string(media.width) + "x" + std::to_string(media.height) + ", " +
           std::to_string(int(media.frameRate)) + " fps, " +
           std::to_string(m_playlist.VideoFrames()) + " video frames, " +
           std::to_string(m_playlist.AudioFrames()) + " audio frames, " +
           Seconds(m_playlist.ClipLength()) + " s" + (m_options.loop ? ", looping" : "") +
           (m_options.fast ? ", fast" : ", live");
}

std::string CStreamServer::Summary() const {
    const ServerStats& s = m_stats;
    auto n = [](std::uint64_t value) { return std::to_string(value); };
    return "summary: clients served " + n(s.clientsServed) + ", data datagrams sent " +
           n(s.dataDatagrams) + " (" + n(s.dataBytes) + " bytes), frames served " +
           n(s.framesServed) + "\nfaults: lost " + n(s.lost) + ", duplicate " + n(s.duplicates) +
           ", stall " + n(s.stalls) + ", overlong " + n(s.overlong) +
           "\nbad requests: wrong length " + n(s.wrongLength) + ", unknown code " +
           n(s.unknownCode) + ", not registered " + n(s.notRegistered) +
           "\nregistrations: refused " + n(s.refused) + ", ignored " + n(s.ignoredRegistrations) +
           "\npipelined: clients " + n(s.pipelinedClients) + ", re-sent " + n(s.resent) +
           ", reports ignored " + n(s.ignoredReports);
}
