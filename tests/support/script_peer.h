#pragma once

// A UDP peer on 127.0.0.1 that answers each request as the test's script
// says, for the answers the reference server never gives (empty or short
// register replies, one answer left out). It records every request with the
// time it came.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/server/unique_fd.h"

class CScriptPeer {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Clock = std::chrono::steady_clock;
    // Called for the n-th request (from 0); the datagrams to send back, none
    // for silence.
    using Script = std::function<std::vector<Bytes>(const Bytes& request, int n)>;

    struct Request {
        Bytes bytes;
        Clock::time_point came;
    };

    explicit CScriptPeer(Script script);
    ~CScriptPeer(); // stops and joins
    CScriptPeer(const CScriptPeer&) = delete;
    CScriptPeer& operator=(const CScriptPeer&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::vector<Request> Requests();
    // true once n requests came, within the timeout.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout);

  private:
    void Serve();

    Script m_script;
    CUniqueFd m_socket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;
    std::vector<Request> m_requests;
    std::thread m_thread;
};
