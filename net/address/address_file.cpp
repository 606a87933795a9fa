#include "net/address/address_file.h"

#include <cwchar>

#include "net/address/load_address.h"

namespace {

constexpr wchar_t kExtension[] = L".lux5";
constexpr int kExtensionLength = int(sizeof kExtension / sizeof kExtension[0]) - 1;

class CFileHandle {
  public:
    explicit CFileHandle(HANDLE hFile) : m_hFile(hFile) {}
    ~CFileHandle() {
        if (Valid())
            CloseHandle(m_hFile);
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool Valid() const { return m_hFile != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_hFile; }

  private:
    HANDLE m_hFile;
};

HRESULT LastError() {
    return HRESULT_FROM_WIN32(GetLastError());
}

// The system maps the names of its devices (CON, NUL, COM1, ..., in any
// folder and with any extension) to \\.\name: such a name is no file on a
// disk, and opening it may already wait (a printer) or change the device (a
// serial port).
bool NamesADevice(LPCWSTR path) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return false;
    return std::wcsncmp(full, L"\\\\.\\", 4) == 0 && !std::wcschr(full + 4, L'\\');
}

// Reads the whole file into bytes, which has room for one byte more than a
// file may have: that the byte could be read is what shows a file too large,
// however its size changes meanwhile.
HRESULT ReadSmallFile(LPCWSTR path, char* bytes, DWORD* pCount) {
    if (NamesADevice(path))
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    CFileHandle file(CreateFileW(path, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return LastError();
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    DWORD count = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), bytes + count, kMostAddressFileBytes + 1 - count, &read, nullptr))
            return LastError();
        count += read;
        if (read == 0 || count > kMostAddressFileBytes)
            break;
    }
    if (count > kMostAddressFileBytes)
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    *pCount = count;
    return S_OK;
}

// The bytes as wide text: UTF-8 after its byte-order mark or wherever they
// are valid UTF-8, the ANSI code page otherwise. Every byte gives at most one
// wide character. The number of characters; 0 for no bytes.
int Decode(const char* bytes, int count, wchar_t* text) {
    DWORD flags = MB_ERR_INVALID_CHARS; // no mark: UTF-8 only if it is valid UTF-8
    if (count >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') {
        bytes += 3;
        count -= 3;
        flags = 0;
    }
    if (count == 0)
        return 0;
    int length = MultiByteToWideChar(CP_UTF8, flags, bytes, count, text, count);
    if (length == 0)
        length = MultiByteToWideChar(CP_ACP, 0, bytes, count, text, count);
    return length;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f';
}

bool IsLineEnd(wchar_t c) {
    return c == L'\r' || c == L'\n';
}

// The first line with more than white space, trimmed and terminated in
// place; null when there is none.
wchar_t* FirstLine(wchar_t* text, int length) {
    wchar_t* const end = text + length;
    for (wchar_t* p = text; p < end;) {
        while (p < end && (IsBlank(*p) || IsLineEnd(*p)))
            ++p;
        wchar_t* lineEnd = p;
        while (lineEnd < end && !IsLineEnd(*lineEnd))
            ++lineEnd;
        wchar_t* last = lineEnd;
        while (last > p && IsBlank(last[-1]))
            --last;
        if (last > p) {
            *last = L'\0';
            return p;
        }
        p = lineEnd;
    }
    return nullptr;
}

} // namespace

bool IsAddressFileName(LPCWSTR name) {
    const std::size_t length = std::wcslen(name);
    if (length < std::size_t(kExtensionLength))
        return false;
    const wchar_t* tail = name + length - kExtensionLength;
    for (int i = 0; i < kExtensionLength; ++i) {
        wchar_t c = tail[i];
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
        if (c != kExtension[i])
            return false;
    }
    return true;
}

HRESULT LoadAddressFileW(LPCWSTR path) {
    char bytes[kMostAddressFileBytes + 1];
    DWORD count = 0;
    const HRESULT hr = ReadSmallFile(path, bytes, &count);
    if (FAILED(hr))
        return hr;
    // One more for the terminator of a line that ends the file.
    wchar_t text[kMostAddressFileBytes + 1];
    const int length = Decode(bytes, int(count), text);
    const wchar_t* line = FirstLine(text, length);
    if (!line)
        return E_NO_ADDRESS_IN_FILE;
    return LoadServerAddressW(line);
}
