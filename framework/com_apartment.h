#pragma once

// COM for the calling thread, in the given apartment model (single-threaded
// unless told otherwise), for as long as this object lives. Callers may or
// may not have initialised COM already: only a successful initialisation
// (S_OK or S_FALSE) is balanced, and a thread already in another apartment
// stays as it is.

#include <objbase.h>

class CComApartment {
  public:
    explicit CComApartment(DWORD model = COINIT_APARTMENTTHREADED)
        : m_hr(CoInitializeEx(nullptr, model)) {}
    ~CComApartment() {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    CComApartment(const CComApartment&) = delete;
    CComApartment& operator=(const CComApartment&) = delete;
    HRESULT Result() const { return m_hr; }

  private:
    const HRESULT m_hr;
};
