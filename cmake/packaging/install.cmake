# Install layout. The targets' own install() rules live beside them (src/, platform/, emu/,
# tools/, conf/); this file adds what ties them together: the CMake packages and the pkg-config
# file. The Debian packages are cut from this layout by debian/ (scripts/package.sh).
include(CMakePackageConfigHelpers)

set(VC7E_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantrel_c7e)

install(EXPORT vantrel_c7e_targets NAMESPACE vantrel_c7e::
        FILE vantrel_c7e-targets.cmake DESTINATION ${VC7E_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vantrel_c7e-config.cmake.in
                              ${PROJECT_BINARY_DIR}/vantrel_c7e-config.cmake
                              INSTALL_DESTINATION ${VC7E_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantrel_c7e-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantrel_c7e-config.cmake
              ${PROJECT_BINARY_DIR}/vantrel_c7e-config-version.cmake
        DESTINATION ${VC7E_CMAKE_PACKAGE_DIR})

# The platform libraries as their own CMake package (find_package(vantrel_platform), targets
# vantrel_platform::vantrel_common, ::cutils, ::sigproc): ours are host stand-ins, packaged
# apart from the plug-in, and a board's platform SDK provides the same package.
set(VC7E_PLATFORM_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantrel_platform)
install(EXPORT vantrel_platform_targets NAMESPACE vantrel_platform::
        FILE vantrel_platform-targets.cmake DESTINATION ${VC7E_PLATFORM_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vantrel_platform-config.cmake.in
                              ${PROJECT_BINARY_DIR}/vantrel_platform-config.cmake
                              INSTALL_DESTINATION ${VC7E_PLATFORM_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantrel_platform-config-version.cmake
                                 VERSION 0 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantrel_platform-config.cmake
              ${PROJECT_BINARY_DIR}/vantrel_platform-config-version.cmake
        DESTINATION ${VC7E_PLATFORM_PACKAGE_DIR})

# pkg-config paths relative to the .pc file itself, so the installed tree can be moved (a
# staging directory, the Debian package's /usr) and still describe itself correctly.
file(RELATIVE_PATH VC7E_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VC7E_PC_TO_PREFIX "${VC7E_PC_TO_PREFIX}")
set(VC7E_PC_PREFIX "\${pcfiledir}/${VC7E_PC_TO_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(VC7E_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(VC7E_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/libvantrel_c7e.pc.in
               ${PROJECT_BINARY_DIR}/libvantrel_c7e.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/libvantrel_c7e.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
