#pragma once

// The platform's filter mapper, through which filters are registered by
// their setup data.

#include <windows.h>
#include <strmif.h>

#include "framework/com_ptr.h"
#include "framework/registration.h"

// What the mapper answers when there was nothing to remove, and what a
// registry deletion answers for a key that is not there: nothing is wrong.
inline HRESULT IgnoreNotFound(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

// The platform's filter mapper: IFilterMapper2, or the older IFilterMapper
// where that is all there is.
class CFilterMapper {
  public:
    HRESULT Create();
    // Replaces any earlier registration of the filter.
    HRESULT Register(const AMOVIESETUP_FILTER& filter);
    HRESULT Unregister(REFCLSID clsid);

  private:
    HRESULT RegisterWithMapper2(const AMOVIESETUP_FILTER& filter);
    HRESULT RegisterWithMapper(const AMOVIESETUP_FILTER& filter);

    ComPtr<IFilterMapper2> m_pMapper2;
    ComPtr<IFilterMapper> m_pMapper;
};
