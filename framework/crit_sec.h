#pragma once

// A re-entrant lock (a critical section) and its scope guard. The filter's
// state lock is taken again by the same thread where base operations call
// each other, so it must be re-entrant.
//
// Each section carries the name its owner gives it ("file: owner.member"),
// for the debugger: under Wine the runtime keeps a section's name in the
// first spare word of its debug information, and its lock traces and
// debugger print it. The slot is cleared again before the section goes,
// since Wine frees only debug information whose slot is empty. On Windows
// that word is the system's own, so the name is left out there.

#include <windows.h>

#include <cstddef>
#include <cstring>

class CCritSec {
  public:
    explicit CCritSec(const char* pName) {
        InitializeCriticalSection(&m_section);
        SetName(pName);
    }
    ~CCritSec() {
        SetName(nullptr);
        DeleteCriticalSection(&m_section);
    }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { EnterCriticalSection(&m_section); }
    void Unlock() { LeaveCriticalSection(&m_section); }

    // The name the debugger shows, or nullptr where the platform keeps none.
    const char* Name() const {
        DWORD_PTR name = 0;
        if (NameSlot())
            std::memcpy(&name, NameSlot(), sizeof name);
        return reinterpret_cast<const char*>(name);
    }

  private:
    static bool UnderWine() {
        static const bool bWine =
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
        return bWine;
    }
    // Wine's Spare[0]: the pointer-sized word where the platform's headers
    // put Flags. No debug information at all is null or all ones.
    unsigned char* NameSlot() const {
        auto* pDebug = m_section.DebugInfo;
        if (!UnderWine() || !pDebug || pDebug == reinterpret_cast<PRTL_CRITICAL_SECTION_DEBUG>(-1))
            return nullptr;
        return reinterpret_cast<unsigned char*>(pDebug) +
               offsetof(RTL_CRITICAL_SECTION_DEBUG, Flags);
    }
    void SetName(const char* pName) {
        const auto name = reinterpret_cast<DWORD_PTR>(pName);
        if (unsigned char* pSlot = NameSlot())
            std::memcpy(pSlot, &name, sizeof name);
    }

    CRITICAL_SECTION m_section;
};

class CAutoLock {
  public:
    explicit CAutoLock(CCritSec* pLock) : m_pLock(pLock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

  private:
    CCritSec* m_pLock;
};
