# libjpeg-turbo for the plug-in: the target tifsrc_libjpeg (its static
# library and headers).  Included by the top-level CMakeLists.txt and by
# fuzz/CMakeLists.txt on its own.
get_filename_component(TIFSRC_LIBJPEG_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
# libjpeg-turbo 2.1.5 for this target (x86_64, i686 or mingw-i686), static
# and position-independent, its symbols renamed tifsrc_*: built once from
# Debian's source package into build-deps/ by scripts/build_libjpeg.sh
# (docs/jpeg.md says how it is configured).  Every build links this one, the
# test build too, so that the tests run the shipped code.
if(WIN32)
  set(TIFSRC_LIBJPEG_TARGET mingw-i686)
elseif(TIFSRC_M32)
  set(TIFSRC_LIBJPEG_TARGET i686)
else()
  set(TIFSRC_LIBJPEG_TARGET x86_64)
endif()
set(TIFSRC_LIBJPEG_DIR ${TIFSRC_LIBJPEG_ROOT}/build-deps/libjpeg-turbo-2.1.5/${TIFSRC_LIBJPEG_TARGET})
if(NOT EXISTS ${TIFSRC_LIBJPEG_DIR}/lib/libjpeg.a)
  execute_process(COMMAND ${TIFSRC_LIBJPEG_ROOT}/scripts/build_libjpeg.sh ${TIFSRC_LIBJPEG_TARGET}
    RESULT_VARIABLE TIFSRC_LIBJPEG_BUILT)
  if(NOT TIFSRC_LIBJPEG_BUILT EQUAL 0)
    message(FATAL_ERROR "libjpeg-turbo for ${TIFSRC_LIBJPEG_TARGET} could not be built (scripts/build_libjpeg.sh)")
  endif()
endif()
add_library(tifsrc_libjpeg STATIC IMPORTED)
set_target_properties(tifsrc_libjpeg PROPERTIES
  IMPORTED_LOCATION ${TIFSRC_LIBJPEG_DIR}/lib/libjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${TIFSRC_LIBJPEG_DIR}/include)

