#pragma once

// A kernel handle that closes itself. Kernel calls say "no handle" in one of
// two ways: most answer null, while CreateFile and CreateToolhelp32Snapshot
// answer INVALID_HANDLE_VALUE, which elsewhere is the current process's
// pseudo handle. The kind of handle says which one is empty; null is never a
// handle of either kind.

#include <windows.h>

#include <utility>

// Events, semaphores, mappings, processes, threads, pipes.
struct CNullIsEmpty {
    static HANDLE Empty() { return nullptr; }
};
// Files and snapshots.
struct CInvalidIsEmpty {
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
};

template <class Kind> class CScopedHandleOf {
  public:
    explicit CScopedHandleOf(HANDLE handle = Kind::Empty()) : m_handle(handle) {}
    ~CScopedHandleOf() { Reset(); }
    CScopedHandleOf(const CScopedHandleOf&) = delete;
    CScopedHandleOf& operator=(const CScopedHandleOf&) = delete;
    CScopedHandleOf(CScopedHandleOf&& other) noexcept
        : m_handle(std::exchange(other.m_handle, Kind::Empty())) {}
    CScopedHandleOf& operator=(CScopedHandleOf&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr && m_handle != Kind::Empty(); }
    // Closes what it held and takes handle instead.
    void Reset(HANDLE handle = Kind::Empty()) {
        if (*this)
            CloseHandle(m_handle);
        m_handle = handle;
    }

  private:
    HANDLE m_handle;
};

using CScopedHandle = CScopedHandleOf<CNullIsEmpty>;
using CScopedFileHandle = CScopedHandleOf<CInvalidIsEmpty>;
