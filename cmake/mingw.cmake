# What both Windows toolchains share: Debian's mingw-w64 cross compiler of the
# posix thread model for LUX5_MINGW_TRIPLE, the C and C++ runtimes linked
# statically, and the Windows programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${LUX5_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUX5_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUX5_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUX5_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Everything links the C and C++ runtimes statically: the module and the test
# programs need nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
