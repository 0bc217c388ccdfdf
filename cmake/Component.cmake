# Build helpers shared by every component.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(COMPONENT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# component_shared_library(<name>
#     VERSION <x.y.z> SOVERSION <n> DESCRIPTION <text>
#     HEADER <public header> EXPORTS <glob>...  SOURCES <file>...
#     [LIBRARIES <private link item>...] [PC_LIBS_PRIVATE <-lfoo>...])
#
# Makes lib<name>.so with a SONAME, every symbol hidden except those matching the EXPORTS globs
# (a version script enforces it, so template code from headers cannot leak out), installs the
# library, its header flat into include/, a pkg-config file and a CMake package <name>::<name>.
function(component_shared_library name)
  cmake_parse_arguments(ARG "" "VERSION;SOVERSION;DESCRIPTION;HEADER"
                        "EXPORTS;SOURCES;LIBRARIES;PC_LIBS_PRIVATE" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(${name}::${name} ALIAS ${name})

  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(JOIN ARG_EXPORTS "; " globs)
  file(WRITE ${map} "{\n  global: ${globs};\n  local: *;\n};\n")

  set_target_properties(${name} PROPERTIES
    VERSION ${ARG_VERSION} SOVERSION ${ARG_SOVERSION}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PUBLIC_HEADER ${ARG_HEADER}
    LINK_DEPENDS ${map})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--exclude-libs,ALL)
  if(NOT SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()

  install(TARGETS ${name} EXPORT ${name}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${name}Targets NAMESPACE ${name}:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})

  set(PC_NAME ${name})
  set(PC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(PC_VERSION ${ARG_VERSION})
  list(JOIN ARG_PC_LIBS_PRIVATE " " PC_LIBS_PRIVATE)
  configure_file(${COMPONENT_CMAKE_DIR}/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  set(PACKAGE_NAME ${name})
  configure_package_config_file(${COMPONENT_CMAKE_DIR}/package-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${ARG_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
endfunction()

# add_export_test(<library target> <file listing the expected exports, one a line>)
# Fails when the library's dynamic symbol table exports anything else, or misses one.
function(add_export_test target expected)
  if(BUILD_TESTING)
    add_test(NAME ${target}.exports
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPECTED=${expected}
              -P ${COMPONENT_CMAKE_DIR}/check-exports.cmake)
  endif()
endfunction()
