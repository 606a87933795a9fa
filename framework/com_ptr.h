#pragma once

// A counted COM reference: released when it goes out of scope.
//
// Ours rather than the toolchain's Microsoft::WRL::ComPtr (<wrl/client.h>),
// which builds in both mingw-w64 toolchains with our flags but: finds the
// interface id for As() and IID_PPV_ARGS through __uuidof, which mingw-w64
// links only for interfaces tagged with __CRT_UUID_DECL (its own headers do,
// our DEFINE_GUID interfaces would each need one); calls through null in As()
// on an empty pointer, where ours hands back an empty one; and quietly
// releases what it held when its address is taken. Here the id is always
// named, and taking an out parameter says so.

#include <unknwn.h>

#include <utility>

template <typename T> class ComPtr {
  public:
    ComPtr() = default;
    // Shares the caller's reference: adds one of its own.
    explicit ComPtr(T* p) : m_p(p) {
        if (m_p)
            m_p->AddRef();
    }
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
    // Hands the reference to the caller, who releases it.
    T* Detach() { return std::exchange(m_p, nullptr); }
    // Hands the caller a reference of its own (null if empty).
    void CopyTo(T** pp) const {
        *pp = m_p;
        if (m_p)
            m_p->AddRef();
    }

    template <typename U> ComPtr<U> As(REFIID iid) const {
        ComPtr<U> other;
        if (m_p)
            m_p->QueryInterface(iid, other.OutVoid());
        return other;
    }

  private:
    T* m_p = nullptr;
};
