#pragma once

// The reference server's serving core on a thread of its own, for the
// benchmarks that measure clients against it; its thread's CPU time can be
// read.

#include <time.h>

#include <cstdint>
#include <thread>

#include "tools/server/media.h"
#include "tools/server/server_options.h"
#include "tools/server/stream_server.h"

class CServerThread {
  public:
    CServerThread(const Media& media, const ServerOptions& options)
        : m_server(media, options, [](const std::string&) {}) {}
    ~CServerThread() { Stop(); }
    CServerThread(const CServerThread&) = delete;
    CServerThread& operator=(const CServerThread&) = delete;

    // Opens the socket and starts serving; false, said on stderr, if it cannot.
    bool Start();
    std::uint16_t Port() const { return m_server.Port(); }
    // User and system time of the server's thread, as getrusage(RUSAGE_THREAD) counts it.
    double CpuSeconds() const;
    void Stop();

  private:
    CStreamServer m_server;
    std::thread m_thread;
    clockid_t m_cpuClock{};
};
