# The 32-bit Windows build (MinGW-w64 cross build, see mingw-i686.cmake):
# tifsrc.dll with exactly the three entry points, needing no runtime DLL
# beside it; the reference host; the digest host that loads the DLL; the unit
# tests.  Included by the top-level CMakeLists.txt instead of the Linux tests,
# tools and benchmarks.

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
# CMake adds the C++ compiler's implicit libraries (-lstdc++ -lgcc_s) to the
# link; libgcc.a named first keeps helpers such as __ctzdi2 out of the
# libgcc_s DLL.
target_link_libraries(tifsrc PRIVATE gcc)

# Host programs carry their C++ runtime inside, so that Wine (or a Windows
# machine) needs nothing but the system DLLs.
set(TIFSRC_WINDOWS_EXE_LINK -static -static-libgcc -static-libstdc++)

add_subdirectory(${CMAKE_SOURCE_DIR}/tests/digest ${CMAKE_BINARY_DIR}/digest)

# The unit tests (plug-in and reference host only, no libtiff), built for
# Windows with Debian's GoogleTest sources and run under Wine by
# scripts/test_windows.sh: the 32-bit Windows ABI gets the same checks as the
# Linux builds.
option(TIFSRC_WINDOWS_UNIT_TESTS "Build the unit tests for Windows" ON)
if(TIFSRC_WINDOWS_UNIT_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)

  file(GLOB TIFSRC_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
  # The old-style JPEG writer needs libjpeg's encoder, which the Windows build lacks.
  list(FILTER TIFSRC_WINDOWS_TEST_SOURCES EXCLUDE REGEX "(make_fixtures|old_jpeg_writer)\\.cpp$")
  add_executable(tifsrc_unit_tests EXCLUDE_FROM_ALL ${TIFSRC_WINDOWS_TEST_SOURCES})
  target_include_directories(tifsrc_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(tifsrc_unit_tests PRIVATE
    TIFSRC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TIFSRC_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(tifsrc_unit_tests PRIVATE tifsrc_host_linked gtest_main gtest)
  target_link_options(tifsrc_unit_tests PRIVATE ${TIFSRC_WINDOWS_EXE_LINK})
  set_target_properties(tifsrc_unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
