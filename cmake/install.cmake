# cmake --install <build> --prefix P puts libvantrel.so in P/lib, the headers
# of the native interface in P/include under their source paths, the jar in
# P/share/java (java/CMakeLists.txt), the log reader vexa_decode in P/bin
# (tools/vexa/CMakeLists.txt) and a package config in
# P/lib/cmake/vantrel, so that find_package(vantrel) gives vantrel::vantrel.
include(CMakePackageConfigHelpers)

install(TARGETS vantrel EXPORT vantrel-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The flat interface, the record builder and the default appender, and every
# header they include; none of them includes a generated or platform header.
set(VANTREL_PUBLIC_HEADERS
  comm/export.h
  comm/string_cast.h
  comm/vantrel_logger.h
  comm/vantrel_types.h
  comm/zet_vantrel_log.h
  log/src/default_appender.h
  log/src/vantrel_log_config.h)
foreach(header ${VANTREL_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
endforeach()

set(VANTREL_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantrel)
install(EXPORT vantrel-targets NAMESPACE vantrel:: DESTINATION ${VANTREL_CONFIG_DIR})
configure_package_config_file(cmake/vantrel-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vantrel-config.cmake INSTALL_DESTINATION ${VANTREL_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vantrel-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vantrel-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vantrel-config-version.cmake DESTINATION ${VANTREL_CONFIG_DIR})
