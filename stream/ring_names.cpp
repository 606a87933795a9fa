#include "stream/ring_names.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "diag/user_output.h"
#include "stream/fixed_ring_form.h"
#include "stream/pin_kind.h"

namespace {

constexpr char kClaimName[] = "LUX5_RING_NAMES_CLAIM";
// How long the semaphores under the fixed names may keep us waiting at a
// filter's start, all of them together: ours are never held for longer
// than a put or a get.
constexpr DWORD kFormWaitMilliseconds = 1000;

// What this process's filters share: how many live, the claim while they
// do, and whether the objects under the fixed names were fit for our rings.
std::mutex g_lock;
int g_cFilters = 0;
HANDLE g_hClaim = nullptr;
bool g_bForeign = false;

// Whether what other programs left under the fixed names is fit for our rings.
bool FixedNamesFit() {
    const DWORD deadline = GetTickCount() + kFormWaitMilliseconds;
    char foreign[64] = {};
    for (const PinKindRow& row : kPinKindRows) {
        if (!FixedRingFitsOurs(row.pRingName, deadline, foreign, sizeof foreign)) {
            diag::DebugLineF("%s is not a ring of ours: the rings go by names of this process\n",
                             foreign);
            return false;
        }
    }
    return true;
}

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
    g_bForeign = !FixedNamesFit();
    return true;
}

} // namespace

CRingNames::CRingNames() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_cFilters++ == 0)
            Claim();
        m_kind = !g_hClaim    ? RingNameKind::OwnClaimed
                 : g_bForeign ? RingNameKind::OwnForeign
                              : RingNameKind::Fixed;
    }
    const unsigned long id = GetCurrentProcessId();
    for (int i = 0; i < kStreamKinds; ++i) {
        char* name = m_szNames[i];
        if (Fixed())
            std::snprintf(name, sizeof m_szNames[i], "%s", kPinKindRows[i].pRingName);
        else
            std::snprintf(name, sizeof m_szNames[i], "%s.%lu", kPinKindRows[i].pRingName, id);
    }
}

CRingNames::~CRingNames() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (--g_cFilters == 0 && g_hClaim) {
        CloseHandle(g_hClaim);
        g_hClaim = nullptr;
        g_bForeign = false;
    }
}
