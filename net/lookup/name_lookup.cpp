// Winsock's header must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/lookup/name_lookup.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

#include "diag/trace.h"
#include "net/lookup/system_addresses.h"
#include "net/transport/winsock_session.h"

namespace {

constexpr DWORD kGiveUpPollMs = 20;
constexpr std::size_t kMostHostChars = 256;

std::atomic<HostResolver> g_resolver{FirstAddressOf};
std::atomic<int> g_lookups{0};

// What the waiter and the lookup's thread share; the last of the two to let
// go of it frees it.
class CLookup {
  public:
    static CLookup* Create(const char* host) {
        auto* pLookup = new (std::nothrow) CLookup();
        if (!pLookup)
            return nullptr;
        if (!pLookup->m_hDone) {
            delete pLookup;
            return nullptr;
        }
        std::strncpy(pLookup->m_szHost, host, kMostHostChars - 1);
        return pLookup;
    }
    void Release() {
        if (InterlockedDecrement(&m_cRefs) == 0)
            delete this;
    }

    // On the lookup's thread.
    void Run() {
        m_bFound = g_resolver.load()(m_szHost, &m_address);
        SetEvent(m_hDone);
    }

    HANDLE Done() const { return m_hDone; }
    bool Found() const { return m_bFound; }
    const HostAddress& Address() const { return m_address; }

  private:
    CLookup() : m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { ++g_lookups; }
    ~CLookup() {
        if (m_hDone)
            CloseHandle(m_hDone);
        --g_lookups;
    }

    LONG m_cRefs = 2; // the waiter's and the thread's
    HANDLE m_hDone;
    char m_szHost[kMostHostChars] = {};
    HostAddress m_address = {};
    bool m_bFound = false;
};

struct CThreadStart {
    CLookup* pLookup;
    HMODULE hModule; // held for the thread, so that the code it runs stays loaded
};

DWORD WINAPI LookupThreadProc(LPVOID pParam) {
    const CThreadStart start = *static_cast<CThreadStart*>(pParam);
    delete static_cast<CThreadStart*>(pParam);
    {
        // A lookup given up on outlives the receiver and its Winsock.
        CWinsockSession winsock;
        LUX5_TRACE("lookup thread starts");
        start.pLookup->Run();
    }
    LUX5_TRACE("lookup thread ends");
    start.pLookup->Release();
    FreeLibraryAndExitThread(start.hModule, 0);
}

// Starts the lookup's thread, which then owns one reference; false if none
// could be started, and the reference is the caller's to drop.
bool StartThread(CLookup* pLookup) {
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&LookupThreadProc), &hModule))
        return false;
    auto* pStart = new (std::nothrow) CThreadStart{pLookup, hModule};
    HANDLE hThread =
        pStart ? CreateThread(nullptr, 0, LookupThreadProc, pStart, 0, nullptr) : nullptr;
    if (!hThread) {
        delete pStart;
        FreeLibrary(hModule);
        return false;
    }
    CloseHandle(hThread);
    return true;
}

} // namespace

LookupResult LookUpHost(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                        void* context) {
    CLookup* pLookup = CLookup::Create(host);
    if (!pLookup)
        return LookupResult::NotFound;
    if (!StartThread(pLookup)) {
        pLookup->Release(); // the thread's
        pLookup->Release();
        return LookupResult::NotFound;
    }
    LookupResult result = LookupResult::GaveUp;
    for (;;) {
        if (WaitForSingleObject(pLookup->Done(), kGiveUpPollMs) == WAIT_OBJECT_0) {
            result = pLookup->Found() ? LookupResult::Found : LookupResult::NotFound;
            if (pLookup->Found())
                *pAddress = pLookup->Address();
            break;
        }
        if (giveUp(context))
            break;
    }
    pLookup->Release();
    return result;
}

int LookupsUnderWay() {
    return g_lookups.load();
}

void SetHostResolver(HostResolver resolver) {
    g_resolver.store(resolver ? resolver : FirstAddressOf);
}
