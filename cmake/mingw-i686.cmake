# Cross-compiles for 32-bit Windows (PE32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LUX5_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
