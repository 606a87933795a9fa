#pragma once

// One counted reference to an interface, released when it is replaced, reset
// or goes out of scope.

#include <unknwn.h>

template <class T> class CInterfaceRef {
  public:
    CInterfaceRef() = default;
    ~CInterfaceRef() { Reset(); }
    CInterfaceRef(const CInterfaceRef&) = delete;
    CInterfaceRef& operator=(const CInterfaceRef&) = delete;

    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    void Reset() {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    // Where QueryInterface stores the new reference; the old one goes first.
    void** Receive() {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }

  private:
    T* m_p = nullptr;
};
