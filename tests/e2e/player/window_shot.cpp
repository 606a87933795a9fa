#include "tests/e2e/player/window_shot.h"

#include <cstdio>
#include <vector>

namespace {

// A device context handed back to the window it belongs to.
class CWindowDC {
  public:
    explicit CWindowDC(HWND hWindow) : m_hWindow(hWindow), m_hDC(GetDC(hWindow)) {}
    ~CWindowDC() {
        if (m_hDC)
            ReleaseDC(m_hWindow, m_hDC);
    }
    CWindowDC(const CWindowDC&) = delete;
    CWindowDC& operator=(const CWindowDC&) = delete;
    HDC Get() const { return m_hDC; }

  private:
    HWND m_hWindow;
    HDC m_hDC;
};

class CMemoryDC {
  public:
    explicit CMemoryDC(HDC hLike) : m_hDC(CreateCompatibleDC(hLike)) {}
    ~CMemoryDC() {
        if (m_hDC)
            DeleteDC(m_hDC);
    }
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;
    HDC Get() const { return m_hDC; }

  private:
    HDC m_hDC;
};

class CBitmap {
  public:
    explicit CBitmap(HBITMAP hBitmap) : m_hBitmap(hBitmap) {}
    ~CBitmap() {
        if (m_hBitmap)
            DeleteObject(m_hBitmap);
    }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    HBITMAP Get() const { return m_hBitmap; }

  private:
    HBITMAP m_hBitmap;
};

bool WriteBmp(const std::wstring& path, const BITMAPINFOHEADER& header, const void* pBits) {
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    FILE* pFile = _wfopen(path.c_str(), L"wb");
    if (!pFile)
        return false;
    const bool bWritten = std::fwrite(&file, sizeof file, 1, pFile) == 1 &&
                          std::fwrite(&header, sizeof header, 1, pFile) == 1 &&
                          std::fwrite(pBits, header.biSizeImage, 1, pFile) == 1;
    return std::fclose(pFile) == 0 && bWritten;
}

} // namespace

bool SaveWindowShot(HWND hWindow, const std::wstring& path) {
    RECT client;
    if (!hWindow || !GetClientRect(hWindow, &client))
        return false;
    POINT origin = {0, 0};
    ClientToScreen(hWindow, &origin);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0)
        return false;

    BITMAPINFO info = {};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height; // bottom-up, as BMP files are
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(((width * 3 + 3) & ~3) * height);

    CWindowDC screen(nullptr);
    CMemoryDC memory(screen.Get());
    void* pBits = nullptr;
    CBitmap bitmap(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &pBits, nullptr, 0));
    if (!screen.Get() || !memory.Get() || !bitmap.Get())
        return false;
    HGDIOBJ hOld = SelectObject(memory.Get(), bitmap.Get());
    const BOOL bCopied =
        BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), origin.x, origin.y, SRCCOPY);
    GdiFlush();
    SelectObject(memory.Get(), hOld);
    return bCopied && WriteBmp(path, header, pBits);
}
