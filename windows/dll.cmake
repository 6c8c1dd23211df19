# The 32-bit Windows build (MinGW-w64 cross build, see mingw-i686.cmake):
# tifsrc.dll with exactly the three entry points, needing no runtime DLL
# beside it, the reference host, and the digest host that loads the DLL.
# Included by the top-level CMakeLists.txt instead of the Linux tests, tools
# and benchmarks.

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "tifsrc.dll is a 32-bit DLL: use windows/mingw-i686.cmake")
endif()

# The export table comes from the .def file: undecorated __cdecl names and
# nothing else (a .def file also turns off MinGW's export of every symbol).
target_sources(tifsrc PRIVATE ${CMAKE_SOURCE_DIR}/windows/tifsrc.def)
set_target_properties(tifsrc PROPERTIES
  PREFIX ""
  OUTPUT_NAME tifsrc
  IMPORT_PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The plug-in is linked by the C driver and uses nothing of libstdc++; libgcc
# (64-bit arithmetic helpers) goes in statically.  The plug-in needs no C
# runtime start-up (no static constructors, no state of its own), so DllMain
# itself is the load entry and the DLL imports only msvcrt's memory functions
# (and ceil).  Stripped: the DLL ships without symbols.
target_link_options(tifsrc PRIVATE -static-libgcc -nostartfiles -Wl,--entry,_DllMain@12 -s)

# Host programs carry their C++ runtime inside, so that Wine (or a Windows
# machine) needs nothing but the system DLLs.
set(TIFSRC_WINDOWS_EXE_LINK -static -static-libgcc -static-libstdc++)

add_subdirectory(${CMAKE_SOURCE_DIR}/tests/digest ${CMAKE_BINARY_DIR}/digest)
