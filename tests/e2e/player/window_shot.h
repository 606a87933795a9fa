#pragma once

// The picture of a window's client area as the screen shows it, read from
// the screen (with Wine's X11 driver: from the X display), saved as a 24-bit
// BMP file.

#include <windows.h>

#include <string>

bool SaveWindowShot(HWND hWindow, const std::wstring& path);
