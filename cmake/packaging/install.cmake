# Install layout and packages. The targets' own install() rules live beside them (src/,
# platform/); this file adds what ties them together: the CMake package, the pkg-config file
# and the Debian package. Other parts (console, configuration, emulated codec) add their own
# install() rules in their directories; everything installed ends up in the package.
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

# Debian package: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libvantrel-c7e0)
set(CPACK_PACKAGE_VENDOR "libvantrel_c7e developers")
set(CPACK_PACKAGE_CONTACT "libvantrel_c7e developers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Device back-end for the c7e codec's SigmaDSP, with its platform libraries")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# dpkg-shlibdeps works out libc6, libstdc++6, libasound2 and libjansson4 from the binaries;
# the shlibs file lets other packages depend on the libraries this one ships.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES OFF)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
