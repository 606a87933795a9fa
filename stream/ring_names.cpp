#include "stream/ring_names.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "stream/net_stream.h"

namespace {

constexpr char kClaimName[] = "LUX5_RING_NAMES_CLAIM";

// What this process's filters share: how many live, and the claim while
// they do.
std::mutex g_lock;
int g_cFilters = 0;
HANDLE g_hClaim = nullptr;

// Whether this process holds the claim afterwards.
bool Claim() {
    HANDLE claim = CreateEventA(nullptr, TRUE, FALSE, kClaimName);
    if (!claim)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another process's filter has the fixed names.
        CloseHandle(claim);
        return false;
    }
    g_hClaim = claim;
    return true;
}

} // namespace

CRingNames::CRingNames() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_cFilters++ == 0)
            Claim();
        m_bFixed = g_hClaim != nullptr;
    }
    if (m_bFixed) {
        std::snprintf(m_szVideo, sizeof m_szVideo, "%s", kVideoRingName);
        std::snprintf(m_szAudio, sizeof m_szAudio, "%s", kAudioRingName);
        return;
    }
    const unsigned long id = GetCurrentProcessId();
    std::snprintf(m_szVideo, sizeof m_szVideo, "%s.%lu", kVideoRingName, id);
    std::snprintf(m_szAudio, sizeof m_szAudio, "%s.%lu", kAudioRingName, id);
}

CRingNames::~CRingNames() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (--g_cFilters == 0 && g_hClaim) {
        CloseHandle(g_hClaim);
        g_hClaim = nullptr;
    }
}
