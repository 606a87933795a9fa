#include "tests/support/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// One guard's count: -1 when none is armed, else how many allocations of
// the arming thread to let through before the one that fails.
struct CCountdown {
    void Arm(int n) {
        failed = false;
        thread = GetCurrentThreadId();
        left = n;
    }
    void Disarm() { left = -1; }
    // Whether this allocation is the one to fail.
    bool TakeTurn() {
        if (left.load() < 0 || thread.load() != GetCurrentThreadId())
            return false;
        if (left-- != 0)
            return false;
        failed = true;
        return true;
    }

    std::atomic<int> left{-1};
    std::atomic<DWORD> thread{0};
    std::atomic<bool> failed{false};
};

CCountdown g_new;

void* Allocate(std::size_t size) {
    if (g_new.TakeTurn())
        return nullptr;
    return std::malloc(size ? size : 1);
}

// Fails the chosen task allocation by asking the real allocator for nothing:
// a spy's PreAlloc that returns 0 makes the allocation fail.
class CFailingSpy : public IMallocSpy {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
            *ppv = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override {
        return countdown.TakeTurn() ? 0 : cbRequest;
    }
    void* STDMETHODCALLTYPE PostAlloc(void* pActual) override { return pActual; }
    void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL) override { return pRequest; }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest,
                                        BOOL) override {
        *ppNewRequest = pRequest;
        return cbRequest;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL) override { return pActual; }
    void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    CCountdown countdown;
};

CFailingSpy g_spy;

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

// The replaced operators allocate with malloc, as the library's own do, so
// the library's operator delete (free) still matches them.

namespace faults {

CFailingAllocation::CFailingAllocation(int n) {
    g_new.Arm(n);
}

CFailingAllocation::~CFailingAllocation() {
    g_new.Disarm();
}

bool CFailingAllocation::Failed() const {
    return g_new.failed.load();
}

CFailingTaskAllocation::CFailingTaskAllocation(int n) {
    g_spy.countdown.Arm(n);
    m_hrRegistered = CoRegisterMallocSpy(&g_spy);
}

CFailingTaskAllocation::~CFailingTaskAllocation() {
    g_spy.countdown.Disarm();
    if (SUCCEEDED(m_hrRegistered))
        CoRevokeMallocSpy();
}

bool CFailingTaskAllocation::Failed() const {
    return g_spy.countdown.failed.load();
}

} // namespace faults
