#pragma once

// The serving logic on a real UDP socket of 127.0.0.1 (or ::1), run by a
// thread of the test, and a small client that talks to it as the filter's
// receiver does.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol/wire_format.h"
#include "tools/server/media.h"
#include "tools/server/server_options.h"
#include "tools/server/stream_server.h"
#include "tools/bare_client/bare_client.h"
#include "tools/bare_client/platform_link.h"

namespace server_test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// size bytes that differ from frame to frame (the tag) and within a frame.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t tag);
MediaFrame Video(std::int64_t start, std::size_t size, bool key = false, std::uint32_t tag = 0);
MediaFrame Audio(std::int64_t start, std::size_t size, std::uint32_t tag = 0);
Media MakeMedia(std::vector<MediaFrame> frames);

// Options for a server on a free port of 127.0.0.1, or of ::1 for AF_INET6.
ServerOptions TestOptions(int family = AF_INET);

class CRunningServer {
  public:
    CRunningServer(Media media, ServerOptions options);
    ~CRunningServer(); // stops it
    CRunningServer(const CRunningServer&) = delete;
    CRunningServer& operator=(const CRunningServer&) = delete;

    std::uint16_t Port() const { return m_server.Port(); }
    // Stops it and returns its counts.
    ServerStats Stop();
    std::vector<std::string> Events();
    // true once an event line holding text came, within the timeout.
    bool WaitForEvent(const std::string& text, std::chrono::milliseconds timeout);

  private:
    void OnEvent(const std::string& line);

    const Media m_media;
    const ServerOptions m_options;
    std::mutex m_lock;
    std::condition_variable m_eventCame;
    std::vector<std::string> m_events;
    CStreamServer m_server;
    std::thread m_thread;
};

struct DataDatagram {
    DataHeader header;
    Bytes payload;
    std::size_t length; // as received
};

class CTestClient {
  public:
    // On 127.0.0.1, or on ::1 for AF_INET6, talking to the server's port there.
    explicit CTestClient(std::uint16_t serverPort, int family = AF_INET);

    void Send(const Bytes& bytes) const;
    void SendRequest(std::uint32_t echo, std::uint8_t code) const;
    // Everything sent to us within the timeout, or nothing.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout) const;

    // Sends a register request; the reply, if one came.
    std::optional<Bytes> Register(std::chrono::milliseconds timeout = 2s) const;
    // Registers and checks it was accepted with a reply of this size (the
    // pipelined offer, or kRegisterReplySize from a --stop-and-wait server); the token.
    std::uint32_t RegisterAccepted(std::size_t replySize = kOfferingReplySize) const;
    std::optional<DataDatagram> ReceiveData(std::chrono::milliseconds timeout) const;

    // Streams as the receiver does: one request per datagram received, echoing
    // it, until maxDatagrams came or nothing came within the silence (seen
    // in the link's slices of 100 ms).
    std::vector<DataDatagram> Stream(std::uint32_t firstEcho, std::size_t maxDatagrams,
                                     std::chrono::milliseconds silence = 200ms) const;
    // The benchmarks' bare loop, its first request echoing firstEcho.
    void Stream(std::uint32_t firstEcho, const BareStream& stream) const;

  private:
    // Large enough that an overlong datagram shows whole.
    static constexpr int kLongestDatagram = 65536;

    // Sending and receiving change nothing a test sees of the client itself.
    mutable CPlatformLink m_link;
    mutable CBareClient m_bare{m_link, kLongestDatagram};
};

// The datagrams' seqs, in the order they came.
std::vector<std::uint32_t> Seqs(const std::vector<DataDatagram>& datagrams);
std::vector<std::string> ReadLines(const std::string& path);
// A file name of the test's own in the build tree's temporary folder.
std::string TemporaryPath(const std::string& name);

} // namespace server_test
