#pragma once

// A kernel handle that closes itself.

#include <windows.h>

#include <utility>

class CScopedHandle {
  public:
    explicit CScopedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~CScopedHandle() {
        if (m_handle)
            CloseHandle(m_handle);
    }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    CScopedHandle& operator=(CScopedHandle&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

  private:
    HANDLE m_handle;
};
