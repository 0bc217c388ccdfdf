# Debian packages of whatever the build defines, made by `cpack -G DEB` in the build directory:
#
#   lib<name><soversion>  the shared library of each component_shared_library(), named after its SONAME
#   lib<name>-dev         its header, .so link, pkg-config file, CMake package and section-3 pages
#   voicemsg-tools        every installed component_program(), its pages, and the example data
#
# The packages follow the install components that cmake/Component.cmake assigns. Included by the
# top level after every component, because CPack takes the list of components as it stands then.
#
# A library that opens another library of the build at run time (dlopen) rather than linking it names
# it in the target property VOICEMSG_PACKAGE_SUGGESTS; its runtime package then suggests the other's:
#   set_target_properties(zonetable PROPERTIES VOICEMSG_PACKAGE_SUGGESTS tracesvc)
# Debian packages a library needs at run time besides what it links go in VOICEMSG_PACKAGE_DEPENDS.
#
# What a package is for comes from debian/<target>.description beside the CMakeLists.txt that defines
# the library (debian/programs.description at the top for the programs package): its first line is
# the synopsis, the rest the paragraph the extended descriptions of both packages start with.
#
# The packages are made for the prefix /usr only: programs and libraries look for their files under
# the prefix they were configured with, so cpack refuses a build configured for another one.
include_guard(GLOBAL)
include(Debian)

set(VOICEMSG_PACKAGE_MAINTAINER "Voice-messaging server maintainers <maintainers@users.noreply.c-seed-3d7897e5.example>"
    CACHE STRING "Maintainer field of the Debian packages")

# No package can hold an absolute install folder; cpack refuses such destinations (below) and this says
# how to mend it (a cache entry made as PATH by an older configure may have turned a relative value
# absolute).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(WARNING "CMAKE_INSTALL_LIBDIR is absolute (${CMAKE_INSTALL_LIBDIR}), so cpack cannot package the "
                  "libraries; give it relative and typed, e.g. -DCMAKE_INSTALL_LIBDIR:STRING=lib/x86_64-linux-gnu")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "CMAKE_INSTALL_PREFIX is ${CMAKE_INSTALL_PREFIX}, not /usr: `cpack` will refuse to make "
                  "Debian packages of this build, whose files would look for their data under "
                  "${CMAKE_INSTALL_PREFIX} while the packages put them under /usr. Configure a build "
                  "for packages with -DCMAKE_INSTALL_PREFIX=/usr.")
endif()

get_property(libraries GLOBAL PROPERTY VOICEMSG_LIBRARIES)
get_property(programs GLOBAL PROPERTY VOICEMSG_PROGRAMS)

set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${doc_dir})
# The changelog's date is the commit's, so that two builds of one commit write the same file.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${VOICEMSG_SOURCE_DATE})
string(TIMESTAMP VOICEMSG_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${doc_dir}/changelog @ONLY)
# What the package tests compare the packages with: this build's version, which follows the commit
# at each configure, rather than the one of the build that runs the tests.
file(WRITE ${doc_dir}/version.cmake "set(VERSION \"${VOICEMSG_VERSION}\")\nset(SOURCE_DATE ${VOICEMSG_SOURCE_DATE})\n")
execute_process(COMMAND gzip -9nf ${doc_dir}/changelog RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${doc_dir}/changelog")
endif()

# debian_package(<install component> <package> <section> <synopsis> <extended description>
#                [TARGETS <target whose third-party code the package carries>...])
# Debian wants a copyright file and a changelog in every package's doc folder; the copyright file names
# the code of other projects compiled into the package's binaries.
function(debian_package component package section synopsis extended)
  cmake_parse_arguments(ARG "" "" "TARGETS" ${ARGN})
  string(TOUPPER ${component} up)
  string(LENGTH "${synopsis}" length)
  if(length GREATER 80)
    message(FATAL_ERROR "${package}: the synopsis is ${length} characters, more than Debian's 80: ${synopsis}")
  endif()
  debian_wrap("${extended}" wrapped)
  set(CPACK_DEBIAN_${up}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${up}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_COMPONENT_${up}_DESCRIPTION "${synopsis}\n${wrapped}" PARENT_SCOPE)
  debian_copyright(${doc_dir}/${package}.copyright ${ARG_TARGETS})
  install(FILES ${doc_dir}/${package}.copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          RENAME copyright COMPONENT ${component})
  install(FILES ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endfunction()

# Debian's rule: the package of libfoo.so.N is libfooN, or libfoo-N when the name ends in a digit.
function(debian_library_package library out)
  get_target_property(soversion ${library} SOVERSION)
  if(library MATCHES "[0-9]$")
    set(${out} lib${library}-${soversion} PARENT_SCOPE)
  else()
    set(${out} lib${library}${soversion} PARENT_SCOPE)
  endif()
endfunction()

# A synopsis with a suffix, when that still fits the 80 characters Debian allows.
function(debian_synopsis text suffix out)
  string(LENGTH "${text}${suffix}" length)
  if(length LESS_EQUAL 80)
    set(${out} "${text}${suffix}" PARENT_SCOPE)
  else()
    set(${out} "${text}" PARENT_SCOPE)
  endif()
endfunction()

# Multi-Arch: same holds for a library's packages only when every file they share between
# architectures is the same on each, which needs the libraries in the multiarch folder.
set(multiarch OFF)
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR MATCHES "(^|/)${CMAKE_LIBRARY_ARCHITECTURE}$")
  set(multiarch ON)
endif()

set(components "")
set(private_dirs "")
foreach(library IN LISTS libraries)
  string(TOUPPER ${library} up)
  debian_library_package(${library} runtime_package)
  get_target_property(soversion ${library} SOVERSION)
  get_target_property(binary_dir ${library} BINARY_DIR)
  list(APPEND private_dirs ${binary_dir})
  debian_description(${library} summary about)

  debian_package(${library}_runtime ${runtime_package} libs "${summary}"
    "${about}\n\nThis package holds the shared library lib${library}.so.${soversion}, which programs built against lib${library} load at run time."
    TARGETS ${library})
  # The loader's cache is refreshed by libc's trigger; the symbols file tells packages built against
  # the library the version each export needs.
  set(extra ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
  debian_symbols_file(${library} ${runtime_package} symbols)
  if(symbols)
    list(APPEND extra ${symbols})
  endif()
  set(CPACK_DEBIAN_${up}_RUNTIME_PACKAGE_CONTROL_EXTRA ${extra})
  debian_lintian_overrides(${library}_runtime ${runtime_package})
  get_target_property(depends ${library} VOICEMSG_PACKAGE_DEPENDS)
  if(depends)
    list(JOIN depends ", " CPACK_DEBIAN_${up}_RUNTIME_PACKAGE_DEPENDS)
  endif()

  debian_synopsis("${summary}" " - development files" dev_summary)
  debian_package(${library}_dev lib${library}-dev libdevel "${dev_summary}"
    "${about}\n\nThis package holds what building against lib${library} needs: the C header ${library}.h, the link lib${library}.so, the pkg-config file ${library}.pc, the CMake package ${library}::${library} and the manual pages.")
  set(CPACK_COMPONENT_${up}_DEV_DEPENDS ${library}_runtime)
  if(multiarch)
    debian_multiarch_same(${library}_runtime)
    debian_multiarch_same(${library}_dev)
  endif()
  list(APPEND components ${library}_runtime ${library}_dev)
endforeach()

foreach(library IN LISTS libraries)
  get_target_property(suggested ${library} VOICEMSG_PACKAGE_SUGGESTS)
  if(NOT suggested)
    continue()
  endif()
  set(names "")
  foreach(other IN LISTS suggested)
    if(NOT other IN_LIST libraries)
      message(WARNING "${library}: VOICEMSG_PACKAGE_SUGGESTS names ${other}, which is no library of this build")
      continue()
    endif()
    debian_library_package(${other} package)
    list(APPEND names "${package} (= ${VOICEMSG_VERSION})")
  endforeach()
  string(TOUPPER ${library} up)
  list(JOIN names ", " CPACK_DEBIAN_${up}_RUNTIME_PACKAGE_SUGGESTS)
endforeach()

if(programs)
  list(JOIN programs ", " program_list)
  debian_description(programs summary about)
  debian_package(programs ${VOICEMSG_PROGRAMS_PACKAGE} admin "${summary}"
    "${about}\n\nThis package holds the programs ${program_list}, with their manual pages, their bash completions and example data under /usr/share/doc/${VOICEMSG_PROGRAMS_PACKAGE}/examples."
    TARGETS ${programs})
  # A program that links one of the libraries needs its runtime package at the same version.
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS "")
  foreach(program IN LISTS programs)
    get_target_property(links ${program} VOICEMSG_LINKS)
    foreach(item IN LISTS links)
      string(REGEX REPLACE "^.*::" "" item "${item}")
      if(item IN_LIST libraries)
        list(APPEND CPACK_COMPONENT_PROGRAMS_DEPENDS ${item}_runtime)
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES CPACK_COMPONENT_PROGRAMS_DEPENDS)
  list(APPEND components programs)
endif()

# Files installed without one of these components would be left out of every package.
get_cmake_property(installed COMPONENTS)
foreach(component IN LISTS installed)
  if(NOT component IN_LIST components)
    message(WARNING "Install component '${component}' belongs to no Debian package; give its install() a "
                    "COMPONENT through the helpers of cmake/Component.cmake")
  endif()
endforeach()

# Read by cpack before it packages: refuses a build for another prefix, and gives the package files
# the commit's time.
set(project_config ${doc_dir}/cpack-project-config.cmake)
file(WRITE ${project_config}
  "if(NOT \"${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\")\n"
  "  message(FATAL_ERROR \"This build is configured for the prefix ${CMAKE_INSTALL_PREFIX}, but Debian packages \"\n"
  "    \"install under /usr, where its programs and libraries would not find their files. Configure a \"\n"
  "    \"build with -DCMAKE_INSTALL_PREFIX=/usr to make packages.\")\n"
  "endif()\n"
  "set(ENV{SOURCE_DATE_EPOCH} ${VOICEMSG_SOURCE_DATE})\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PROJECT_CONFIG_FILE ${project_config})
set(CPACK_PACKAGE_NAME voicemsg)
set(CPACK_PACKAGE_VENDOR "Voice-messaging server developers")
set(CPACK_PACKAGE_VERSION ${VOICEMSG_VERSION})
set(CPACK_PACKAGE_CONTACT "${VOICEMSG_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOICEMSG_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on system libraries come from what the binaries link (dpkg-shlibdeps); the libraries of
# this build are found in their build folders, and packages among themselves depend at the same version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${private_dirs})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The debugging information goes into a -dbgsym package beside each package with binaries; CPack
# strips the binaries as it takes it out, which it can only do with binaries not stripped before.
# cmake/debian/fix-dbgsym.cmake mends the md5sums CPack 3.25 writes into them.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_STRIP_FILES OFF)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/fix-dbgsym.cmake)
set(CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ON)
include(CPack)
