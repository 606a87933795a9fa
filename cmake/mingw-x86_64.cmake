# Cross-compiles for 64-bit Windows (PE32+).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LUX5_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
