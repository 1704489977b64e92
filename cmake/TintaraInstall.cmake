include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tintara EXPORT TintaraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT TintaraTargets NAMESPACE Tintara:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tintara)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TintaraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TintaraConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tintara)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TintaraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TintaraConfig.cmake ${PROJECT_BINARY_DIR}/TintaraConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tintara)

# The .pc file finds its prefix from where it lies, so an installed tree can
# be moved.
file(RELATIVE_PATH TINTARA_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" TINTARA_PC_TO_PREFIX "${TINTARA_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tintara.pc.in ${PROJECT_BINARY_DIR}/tintara.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tintara.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# MSVC hosts link the import library made beside the DLL.
if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/src/exports/Tintara.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
