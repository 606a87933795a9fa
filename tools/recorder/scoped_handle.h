/*
 * Owns one kernel handle and closes it on destruction or when Reset replaces it; copying is off,
 * since two owners would close the same handle twice.
 */
#pragma once

// A kernel handle that closes itself.

#include <windows.h>

#include <utility>

class CScopedHandle {
  public:
    explicit CScopedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~CScopedHandle() { Reset(); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    explicit operator bool() const {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, many other calls with null.
        return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE;
    }
    void Reset(HANDLE handle = nullptr) {
        if (*this)
            CloseHandle(m_handle);
        m_handle = handle;
    }

  private:
    HANDLE m_handle;
};
