# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=windows/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TIFSRC_MINGW_PREFIX i686-w64-mingw32)
# The POSIX-threads flavour: GoogleTest needs std::mutex.  The plug-in uses
# no threads and imports nothing of winpthreads; the hosts link it statically.
set(CMAKE_C_COMPILER ${TIFSRC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIFSRC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TIFSRC_MINGW_PREFIX}-windres)

# SSE2 arithmetic, not x87: doubles are rounded once, as on 64-bit builds, so
# the DLL's page sizes in inches equal theirs to the last bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${TIFSRC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine on Linux.
find_program(TIFSRC_WINE wine)
if(TIFSRC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TIFSRC_WINE})
endif()
