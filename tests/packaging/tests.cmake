# The package tests, included by the top level after cmake/Packaging.cmake. Packages are made for
# /usr only, so packaging.build configures and builds a second build of the same sources for /usr
# (only what the packages hold: no tests, no benchmarks) in <build>/packaging/build and runs cpack
# there; the other tests read its packages. None runs in sanitizer or fuzz builds. The three that build
# the project again (packaging.build, .reproducible, .upgrade) also carry the label packaging-build.
if(NOT BUILD_TESTING OR VOICEMSG_SANITIZE OR VOICEMSG_FUZZ OR NOT (libraries OR programs))
  return()
endif()
find_program(LINTIAN lintian)
find_program(DPKG_DEB dpkg-deb)
find_program(HARDENING_CHECK hardening-check)
find_program(ABIDW abidw)
find_program(ABIDIFF abidiff)
if(NOT LINTIAN OR NOT DPKG_DEB)
  message(STATUS "lintian or dpkg-deb missing: no package tests (scripts/install-deps installs them)")
  return()
endif()

set(pkg_dir ${CMAKE_BINARY_DIR}/package-tests)
set(pkg_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging)
# The list of components travels with "|" for ";", as it is part of a list itself.
string(REPLACE ";" "|" components_arg "${VOICEMSG_COMPONENTS}")
set(pkg_args -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR} -DWORK=${pkg_dir}
             -DGENERATOR=${CMAKE_GENERATOR} "-DCOMPONENTS=${components_arg}"
             -DVERSION=${VOICEMSG_VERSION} -DSOURCE_DATE=${VOICEMSG_SOURCE_DATE})
get_property(man_pages GLOBAL PROPERTY VOICEMSG_MAN_PAGES)
get_property(man_links GLOBAL PROPERTY VOICEMSG_MAN_LINKS)
get_property(completions GLOBAL PROPERTY VOICEMSG_COMPLETIONS)

add_test(NAME packaging.build COMMAND ${CMAKE_COMMAND} ${pkg_args} -P ${pkg_tests}/build-packages.cmake)
set_tests_properties(packaging.build PROPERTIES LABELS "packaging;packaging-build;no-asan" TIMEOUT 1500
                     FIXTURES_SETUP voicemsg_packages RESOURCE_LOCK voicemsg_packaging_build)

# Every package, its fields, files and lintian's verdict.
add_test(NAME packaging.deb
  COMMAND ${CMAKE_COMMAND} ${pkg_args} -DTESTS=${CMAKE_CURRENT_SOURCE_DIR}/tests
          "-DLIBRARIES=${libraries}" "-DPROGRAMS=${programs}" -DPROGRAMS_PACKAGE=${VOICEMSG_PROGRAMS_PACKAGE}
          "-DPAGES=${man_pages}" "-DMAN_LINKS=${man_links}" "-DCOMPLETIONS=${completions}"
          -P ${pkg_tests}/check-deb.cmake)
set_tests_properties(packaging.deb PROPERTIES LABELS "packaging;no-asan" TIMEOUT 900
                     FIXTURES_REQUIRED voicemsg_packages)

# Every ELF file of the packages passes hardening-check.
if(HARDENING_CHECK)
  add_test(NAME packaging.hardening
    COMMAND ${CMAKE_COMMAND} ${pkg_args} -DHARDENING_CHECK=${HARDENING_CHECK} -P ${pkg_tests}/check-hardening.cmake)
  set_tests_properties(packaging.hardening PROPERTIES LABELS "packaging;no-asan" TIMEOUT 300
                       FIXTURES_REQUIRED voicemsg_packages)
else()
  message(STATUS "hardening-check (devscripts) missing: no packaging.hardening")
endif()

# Each library's ABI against the baseline kept beside it (<library folder>/abi/lib<name>.abi).
if(ABIDW AND ABIDIFF)
  set(abi_entries "")
  foreach(library IN LISTS libraries)
    get_target_property(dir ${library} SOURCE_DIR)
    get_target_property(header ${library} PUBLIC_HEADER)
    list(APPEND abi_entries "${library}|$<TARGET_FILE:${library}>|${dir}|${header}")
  endforeach()
  add_test(NAME packaging.abi
    COMMAND ${CMAKE_COMMAND} ${pkg_args} -DABIDW=${ABIDW} -DABIDIFF=${ABIDIFF} "-DENTRIES=${abi_entries}"
            -P ${pkg_tests}/check-abi.cmake)
  set_tests_properties(packaging.abi PROPERTIES LABELS "packaging;no-asan" TIMEOUT 300
                       FIXTURES_REQUIRED voicemsg_packages)
else()
  message(STATUS "abidw/abidiff (abigail-tools) missing: no packaging.abi")
endif()

# The two checks above fail on what they are there to find.
if(HARDENING_CHECK AND ABIDW AND ABIDIFF)
  add_test(NAME packaging.checks-find-faults
    COMMAND ${CMAKE_COMMAND} ${pkg_args} -DHARDENING_CHECK=${HARDENING_CHECK} -DABIDW=${ABIDW}
            -DABIDIFF=${ABIDIFF} "-DENTRIES=${abi_entries}" -P ${pkg_tests}/check-the-checks.cmake)
  set_tests_properties(packaging.checks-find-faults PROPERTIES LABELS "packaging;no-asan" TIMEOUT 300
                       FIXTURES_REQUIRED voicemsg_packages)
endif()

# A second build of the same sources, copied to another folder, gives the same bytes.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git)
  add_test(NAME packaging.reproducible
    COMMAND ${CMAKE_COMMAND} ${pkg_args} -DGIT=${GIT_EXECUTABLE} -P ${pkg_tests}/check-reproducible.cmake)
  set_tests_properties(packaging.reproducible PROPERTIES LABELS "packaging;packaging-build;no-asan" TIMEOUT 1500
                       FIXTURES_REQUIRED voicemsg_packages RESOURCE_LOCK voicemsg_packaging_build)
  # The packages of a later commit install over these and replace their files.
  add_test(NAME packaging.upgrade
    COMMAND ${CMAKE_COMMAND} ${pkg_args} -DGIT=${GIT_EXECUTABLE} -P ${pkg_tests}/check-upgrade.cmake)
  set_tests_properties(packaging.upgrade PROPERTIES LABELS "packaging;packaging-build;no-asan" TIMEOUT 1500
                       FIXTURES_REQUIRED voicemsg_packages RESOURCE_LOCK voicemsg_packaging_build)
endif()

# The version macros of each public header say the project's version.
set(header_entries "")
foreach(library IN LISTS libraries)
  get_target_property(header ${library} PUBLIC_HEADER)
  list(APPEND header_entries "${library}|${header}")
endforeach()
add_test(NAME packaging.version-macros
  COMMAND ${CMAKE_COMMAND} -DWORK=${pkg_dir}/version-macros "-DENTRIES=${header_entries}"
          -DMAJOR=${PROJECT_VERSION_MAJOR} -DMINOR=${PROJECT_VERSION_MINOR} -DPATCH=${PROJECT_VERSION_PATCH}
          -P ${pkg_tests}/check-version-macros.cmake)
set_tests_properties(packaging.version-macros PROPERTIES LABELS "packaging;no-asan" TIMEOUT 120)

# The bash completions offer each tool's subcommands and options (<component>/completions/<program>.cases),
# and every subcommand the built program's --help lists.
if(completions)
  foreach(file IN LISTS completions)
    get_filename_component(program ${file} NAME)
    get_filename_component(dir ${file} DIRECTORY)
    add_test(NAME packaging.completion.${program}
      COMMAND bash ${pkg_tests}/check-completion.sh ${file} ${dir}/${program}.cases $<TARGET_FILE:${program}>)
    set_tests_properties(packaging.completion.${program} PROPERTIES LABELS "packaging;no-asan" TIMEOUT 60)
  endforeach()
endif()

# cpack refuses to package a build configured for another prefix than /usr (the default /usr/local
# one, for instance), saying why, and makes no package.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  add_test(NAME packaging.refuses-other-prefix
    COMMAND ${CMAKE_COMMAND} -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake -DWORK=${pkg_dir}/refused
            -DPREFIX=${CMAKE_INSTALL_PREFIX} -P ${pkg_tests}/check-refuses-prefix.cmake)
  set_tests_properties(packaging.refuses-other-prefix PROPERTIES LABELS "packaging;no-asan" TIMEOUT 120)
endif()
