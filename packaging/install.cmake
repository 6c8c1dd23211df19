# What `cmake --install` puts under the prefix, in the GNUInstallDirs layout
# (lib* is lib, lib64 or lib/<multiarch> as the platform has it):
#   lib*/libtifsrc.so.2.0.0, libtifsrc.so.2 (the SONAME) and libtifsrc.so
#   include/tifsrc/tifsrc.h
#   bin/tifsrc                       the CLI; its plug-in is in ../lib*/
#   share/man/man1/tifsrc.1
#   lib*/pkgconfig/tifsrc.pc         pkg-config tifsrc
#   lib*/cmake/tifsrc/               find_package(tifsrc): tifsrc::tifsrc
#   share/doc/tifsrc/LICENSE
# The package files find the prefix from where they are installed, so the
# tree can be installed anywhere (cmake --install build --prefix DIR).
include(CMakePackageConfigHelpers)

install(TARGETS tifsrc EXPORT tifsrcTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/tifsrc/tifsrc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tifsrc)
if(TARGET tifsrc_cli)
  install(TARGETS tifsrc_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tifsrc.1.in ${CMAKE_BINARY_DIR}/packaging/tifsrc.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tifsrc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# pkg-config: the prefix relative to the .pc file, unless the directories
# were given as absolute paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TIFSRC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TIFSRC_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(TIFSRC_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(TIFSRC_PC_PREFIX "\${pcfiledir}/${up}")
  set(TIFSRC_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TIFSRC_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tifsrc.pc.in ${CMAKE_BINARY_DIR}/packaging/tifsrc.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tifsrc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake: find_package(tifsrc 2) gives the imported target tifsrc::tifsrc.
set(TIFSRC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tifsrc)
install(EXPORT tifsrcTargets NAMESPACE tifsrc:: DESTINATION ${TIFSRC_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tifsrcConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/tifsrcConfig.cmake INSTALL_DESTINATION ${TIFSRC_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/tifsrcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tifsrcConfig.cmake ${CMAKE_BINARY_DIR}/packaging/tifsrcConfigVersion.cmake
  DESTINATION ${TIFSRC_CMAKE_DIR})
