# ISA-L's inflate for the 64-bit Linux plug-in: TIFSRC_ISAL_DIR (its static
# library and headers), built once from Debian's source package into
# build-deps/ by scripts/build_isal.sh (docs/deflate.md says how).  Included
# by the top-level CMakeLists.txt and by fuzz/CMakeLists.txt on its own.
get_filename_component(TIFSRC_ISAL_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(TIFSRC_ISAL_DIR ${TIFSRC_ISAL_ROOT}/build-deps/isal-2.30.0)
execute_process(COMMAND ${TIFSRC_ISAL_ROOT}/scripts/build_isal.sh RESULT_VARIABLE TIFSRC_ISAL_BUILT)
if(NOT TIFSRC_ISAL_BUILT EQUAL 0 OR NOT EXISTS ${TIFSRC_ISAL_DIR}/lib/libisal.a)
  message(FATAL_ERROR "ISA-L could not be built (scripts/build_isal.sh; scripts/setup.sh installs what it needs), or configure with -DTIFSRC_INFLATE=zlib")
endif()
