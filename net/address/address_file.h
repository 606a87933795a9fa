#pragma once

// A .lux5 file: a small text file whose first non-empty line is an address,
// LUX5://host:port, as Load takes it directly. UTF-8, with or without its
// byte-order mark, or the ANSI code page; lines end in CRLF, LF or CR.

#include <windows.h>

// The largest file read, byte-order mark included: an address is a line.
constexpr DWORD kMostAddressFileBytes = 4096;

// The file holds no line but white space.
constexpr HRESULT E_NO_ADDRESS_IN_FILE = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A10);

// Whether name ends in ".lux5", in any case.
bool IsAddressFileName(LPCWSTR name);

// Reads the file at path and loads its first non-empty line, trimmed of the
// white space around it, with LoadServerAddressW; a line naming another file
// is no address (E_FAIL). Fails, changing nothing, with:
//   HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file
//     (ERROR_PATH_NOT_FOUND when its folder is missing);
//   the system's error of opening or reading it otherwise (a folder:
//     E_ACCESSDENIED; a file another holds open without sharing:
//     HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
//   HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for what is no file on a disk (a
//     pipe, a device), which might never answer a read; a device's name
//     (CON.lux5 in any folder) without opening it;
//   HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) for more than 4096 bytes;
//   E_NO_ADDRESS_IN_FILE when it has no line but white space;
//   what LoadServerAddressW answers for the line otherwise.
HRESULT LoadAddressFileW(LPCWSTR path);
