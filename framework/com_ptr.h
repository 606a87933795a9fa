#pragma once

// A counted COM reference: released when it goes out of scope.

#include <unknwn.h>

#include <utility>

template <typename T> class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr Attach(T* p) {
        ComPtr ptr;
        ptr.m_p = p;
        return ptr;
    }
    ComPtr(const ComPtr& other) : m_p(other.m_p) {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() {
        if (m_p)
            std::exchange(m_p, nullptr)->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: releases what it held first.
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    template <typename U> ComPtr<U> As(REFIID iid) const {
        ComPtr<U> other;
        if (m_p)
            m_p->QueryInterface(iid, other.OutVoid());
        return other;
    }

  private:
    T* m_p = nullptr;
};
