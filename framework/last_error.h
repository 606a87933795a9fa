#pragma once

// The thread's last error as an HRESULT, for a platform call that failed: a
// call that failed without setting one still fails, with E_FAIL.

#include <windows.h>

inline HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}
