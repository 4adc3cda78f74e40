include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Drovane)
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The pkg-config modules whose types appear in the public headers.
set(interface_modules "ldap lber nspr nss libsasl2")

install(TARGETS drovane EXPORT DrovaneTargets INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/drovane TYPE INCLUDE)
install(DIRECTORY data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/drovane)

configure_file(cmake/DrovaneConfig.cmake.in DrovaneConfig.cmake @ONLY)
write_basic_package_version_file(DrovaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(EXPORT DrovaneTargets NAMESPACE Drovane:: DESTINATION ${package_dir})
install(FILES ${PROJECT_BINARY_DIR}/DrovaneConfig.cmake ${PROJECT_BINARY_DIR}/DrovaneConfigVersion.cmake
        DESTINATION ${package_dir})

# Paths relative to the file itself stay true under `cmake --install --prefix`.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(RELATIVE_PATH pkgconfig_to_data ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_DATADIR})
configure_file(cmake/drovane.pc.in drovane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/drovane.pc DESTINATION ${pkgconfig_dir})
