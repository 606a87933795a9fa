#include "bench/native/server_thread.h"

#include <pthread.h>

#include <cstdio>
#include <string>

bool CServerThread::Start() {
    std::string error;
    if (!m_server.Open(error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return false;
    }
    m_thread = std::thread([this] { m_server.Run(); });
    return pthread_getcpuclockid(m_thread.native_handle(), &m_cpuClock) == 0;
}

double CServerThread::CpuSeconds() const {
    timespec now{};
    clock_gettime(m_cpuClock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void CServerThread::Stop() {
    if (!m_thread.joinable())
        return;
    m_server.RequestStop();
    m_thread.join();
}
