# Build helpers shared by every component. A component's CMakeLists.txt is a short list of what it has:
#
#   component(vfstore)
#   component_core(SOURCES src/list.cc ... port/platform_linux.cc LIBRARIES Boost::headers rt)
#   component_shared_library(vfstore VERSION 1.0.0 SOVERSION 1 ... EXPORTS "KRvf_*" SOURCES src/exports.cc)
#   component_export_test(vfstore exports.txt)
#   component_tests(unit SOURCES src/list_test.cc ... LIBRARIES vfstore_core)
#   component_c_test(SOURCES tests/api_test.c LIBRARIES vfstore)
#   component_named_c_test(<case> SOURCES tests/<case>_test.c LIBRARIES vfstore)   # a further C test
#   component_benchmark(SOURCES bench/main.cc ... LIBRARIES vfstore)
#   component_fuzzer(pdu SOURCES fuzz/pdu_fuzz.cc LIBRARIES notifyclient_core CORPUS fuzz/corpus/pdu)
#   component_library(notifyclient_exports OBJECT SOURCES src/exports_binding.cc ... LIBRARIES notifyclient_core)
#   component_library(notifyclient_test_support TESTONLY SOURCES tests/support.cc LIBRARIES GTest::gtest)
#   component_command_test(wire.tshark COMMAND bash tests/wire_check.sh ... SKIP_RETURN_CODE 77)
#   component_test_program(zonetable_setuid_probe SOURCES tests/setuid_probe.c LIBRARIES zonetable)
#   component_test_support()      # then LIBRARIES voicemsg_testing: the runner and scratch folder of testing/
#
# Every test is named "<component>.<kind>.<case>", so `ctest -R <component>` selects all of a component's
# tests, and carries the label <component> besides its own.
#
# Installed files are sorted into install components, one Debian package each (cmake/Packaging.cmake):
# "<library>_runtime" (the versioned shared object), "<library>_dev" (header, .so link, pkg-config file,
# CMake package, section-3 pages) and "programs" (every installed program, its pages and example data).
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(COMPONENT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# The Debian package that holds every installed program (see cmake/Packaging.cmake).
set(VOICEMSG_PROGRAMS_PACKAGE voicemsg-tools)

# component(<name>): opens a component directory. Everything below uses ${COMPONENT} and
# ${COMPONENT_DIR}, also in subdirectories (tests/, bench/).
macro(component name)
  set(COMPONENT ${name})
  set(COMPONENT_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endmacro()

# component_core(SOURCES <file>... [LIBRARIES <public link item>...] [PRIVATE_LIBRARIES <item>...])
#
# The component's logic as a static library <component>_core, linked into its shared library or program
# and into its tests. Sources include each other rooted at the component ("src/list.h", "port/platform.h");
# that include root is PRIVATE, so only the component itself (and its tests, through component_tests)
# sees its internals. The public header folder include/ is PUBLIC.
function(component_core)
  component_library(${COMPONENT}_core ${ARGN})
endfunction()

# component_shared_library(<name>
#     VERSION <x.y.z> SOVERSION <n> DESCRIPTION <text>
#     HEADER <public header> EXPORTS <glob>...  SOURCES <file>...
#     [LIBRARIES <private link item>...] [PC_LIBS_PRIVATE <-lfoo>...])
#
# Makes lib<name>.so with a SONAME, every symbol hidden except those matching the EXPORTS globs
# (a version script enforces it, so template code from headers cannot leak out), installs the
# library, its header flat into include/, a pkg-config file and a CMake package <name>::<name>.
# The exports carry the symbol version <NAME>_<SOVERSION> (VFSTORE_1), so that a later library with
# another major version can sit in one process beside this one, and a program built against it
# names the version it needs.
function(component_shared_library name)
  cmake_parse_arguments(ARG "" "VERSION;SOVERSION;DESCRIPTION;HEADER"
                        "EXPORTS;SOURCES;LIBRARIES;PC_LIBS_PRIVATE" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(${name}::${name} ALIAS ${name})

  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(JOIN ARG_EXPORTS "; " globs)
  string(TOUPPER "${name}_${ARG_SOVERSION}" node)
  file(WRITE ${map} "${node} {\n  global: ${globs};\n  local: *;\n};\n")

  set_target_properties(${name} PROPERTIES
    VERSION ${ARG_VERSION} SOVERSION ${ARG_SOVERSION}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PUBLIC_HEADER ${ARG_HEADER}
    LINK_DEPENDS ${map})
  get_filename_component(header_dir ${ARG_HEADER} DIRECTORY)
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${header_dir}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${COMPONENT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--exclude-libs,ALL)
  if(NOT VOICEMSG_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()

  install(TARGETS ${name} EXPORT ${name}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name}_runtime NAMELINK_COMPONENT ${name}_dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${name}_dev)
  install(EXPORT ${name}Targets NAMESPACE ${name}:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name}
          COMPONENT ${name}_dev)

  # The pkg-config file finds the prefix from its own folder, however deep the library folder is
  # (lib, or a multiarch lib/x86_64-linux-gnu); absolute folders stay as they are.
  set(PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  # For /usr the prefix is written out, as Debian's own files have it.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(PC_PREFIX /usr)
  else()
    file(RELATIVE_PATH up_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" up_to_prefix "${up_to_prefix}")
    set(PC_PREFIX "\${pcfiledir}/${up_to_prefix}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  set(PC_NAME ${name})
  set(PC_DESCRIPTION "${ARG_DESCRIPTION}")
  # The version of the build (cmake/Version.cmake), so that pkg-config, the CMake package and the Debian
  # packages say the same.
  set(PC_VERSION ${VOICEMSG_VERSION})
  list(JOIN ARG_PC_LIBS_PRIVATE " " PC_LIBS_PRIVATE)
  configure_file(${COMPONENT_CMAKE_DIR}/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT ${name}_dev)

  set(PACKAGE_NAME ${name})
  configure_package_config_file(${COMPONENT_CMAKE_DIR}/package-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${VOICEMSG_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name} COMPONENT ${name}_dev)

  # The downstream install check builds a consumer against every library listed here; packaging makes
  # a runtime package named after the SONAME and a -dev package of each.
  set_property(GLOBAL APPEND PROPERTY VOICEMSG_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY VOICEMSG_LIBRARIES_OF_${COMPONENT} ${name})
  set_target_properties(${name} PROPERTIES VOICEMSG_DESCRIPTION "${ARG_DESCRIPTION}")
endfunction()

# component_program(<name> SOURCES <file>... [LIBRARIES <item>...] [NO_INSTALL])
# A program of the component, installed to bin/ unless NO_INSTALL (test services, helpers). An installed
# program goes into the programs package, and with it the component's examples/ folder, if it has one,
# as share/doc/<programs package>/examples/<component>, and its bash completion
# <component>/completions/<name>, if there is one, as share/bash-completion/completions/<name>.
function(component_program name)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${COMPONENT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
    # Packaging makes the programs package depend on the runtime packages of the libraries it links.
    set_property(GLOBAL APPEND PROPERTY VOICEMSG_PROGRAMS ${name})
    set_target_properties(${name} PROPERTIES VOICEMSG_LINKS "${ARG_LIBRARIES}")
    if(EXISTS ${COMPONENT_DIR}/completions/${name})
      install(FILES ${COMPONENT_DIR}/completions/${name}
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT programs)
      set_property(GLOBAL APPEND PROPERTY VOICEMSG_COMPLETIONS ${COMPONENT_DIR}/completions/${name})
    endif()
    get_property(examples_done GLOBAL PROPERTY VOICEMSG_EXAMPLES_OF_${COMPONENT} SET)
    if(EXISTS ${COMPONENT_DIR}/examples AND NOT examples_done)
      set_property(GLOBAL PROPERTY VOICEMSG_EXAMPLES_OF_${COMPONENT} ON)
      install(DIRECTORY ${COMPONENT_DIR}/examples/
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VOICEMSG_PROGRAMS_PACKAGE}/examples/${COMPONENT}
              COMPONENT programs)
    endif()
  endif()
endfunction()

# component_man_pages(<component> <folder>)
# Installs the manual pages <folder>/*.[1-8], compressed. A page of section 3 goes with the -dev package
# of the library it is named after (else the component's first library); the others go with the
# programs. A page named after a library also gets a link page for each of the library's exports (its
# export test's list), so that `man KRvf_ListAdd` opens vfstore(3). Called by the top level for every
# component that is built.
function(component_man_pages component folder)
  file(GLOB pages LIST_DIRECTORIES false ${folder}/*.[1-8])
  get_property(libraries GLOBAL PROPERTY VOICEMSG_LIBRARIES_OF_${component})
  set(outputs "")
  foreach(page IN LISTS pages)
    get_filename_component(file ${page} NAME)
    string(REGEX MATCH "[1-8]$" section ${file})
    string(REGEX REPLACE "\\.[1-8]$" "" topic ${file})
    if(section STREQUAL "3")
      if(topic IN_LIST libraries)
        set(package ${topic}_dev)
      elseif(libraries)
        list(GET libraries 0 first)
        set(package ${first}_dev)
      else()
        message(WARNING "${page}: component ${component} builds no library for a section 3 page; not installed")
        continue()
      endif()
    else()
      set(package programs)
    endif()
    set(out ${CMAKE_BINARY_DIR}/man/${file}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND gzip -9nc ${page} > ${out}
      DEPENDS ${page} VERBATIM)
    list(APPEND outputs ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${package})
    set_property(GLOBAL APPEND PROPERTY VOICEMSG_MAN_PAGES ${file})
    if(section STREQUAL "3" AND topic IN_LIST libraries)
      get_property(exports_file GLOBAL PROPERTY VOICEMSG_EXPORTS_FILE_${topic})
      if(exports_file)
        file(STRINGS ${exports_file} exports REGEX "^[^#]")
        foreach(export IN LISTS exports)
          set(link ${CMAKE_BINARY_DIR}/man/links/${export}.3)
          file(WRITE ${link} ".so man3/${file}\n")
          # gzip -n: no name or time in the header, so that two builds give the same file.
          add_custom_command(OUTPUT ${link}.gz COMMAND gzip -9nc ${link} > ${link}.gz DEPENDS ${exports_file} VERBATIM)
          list(APPEND outputs ${link}.gz)
          install(FILES ${link}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT ${package})
          set_property(GLOBAL APPEND PROPERTY VOICEMSG_MAN_LINKS "${export}.3|${file}")
        endforeach()
      endif()
    endif()
  endforeach()
  if(outputs)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/man/links)
    add_custom_target(${component}_man_pages ALL DEPENDS ${outputs})
  endif()
endfunction()

# component_tests(<kind> SOURCES <file>... [LIBRARIES <item>...] [DEFINITIONS <d>...]
#                 [LABELS <label>...] [RESOURCE_LOCK <name>...] [TIMEOUT <s>] [DEPENDS <target>...]
#                 [NO_MAIN])
#
# One GoogleTest executable <component>_<kind>_tests whose cases become the CTest tests
# "<component>.<kind>.<Suite>.<Case>", labelled <component> and LABELS. Labels and resource locks go
# by executable, so cases that must run alone or under ThreadSanitizer get a kind of their own.
# Links gtest_main unless NO_MAIN. DEPENDS names programs the tests start (built first).
function(component_tests kind)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_MAIN" "TIMEOUT" "SOURCES;LIBRARIES;DEFINITIONS;LABELS;RESOURCE_LOCK;DEPENDS"
                        ${ARGN})
  set(name ${COMPONENT}_${kind}_tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${COMPONENT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX ${COMPONENT}.${kind}. DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  # Discovery hands properties on as a flat list, which would split a list of labels; a second script,
  # run by CTest after the discovered tests are added, sets them whole.
  set(labels ${COMPONENT} ${ARG_LABELS})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${script}
    "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# component_c_test(SOURCES <file.c>... LIBRARIES <item>...)
# A plain C program that drives the component's public header; it passes when it exits 0.
# The CTest test is "<component>.c_api".
function(component_c_test)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  set(name ${COMPONENT}_c_api_test)
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${name} PRIVATE -Werror -pedantic)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  add_test(NAME ${COMPONENT}.c_api COMMAND ${name})
  set_tests_properties(${COMPONENT}.c_api PROPERTIES TIMEOUT 120 LABELS ${COMPONENT})
endfunction()

# component_export_test(<library target> <file listing the expected exports, one a line>)
# Fails when the library's dynamic symbol table exports anything else, or misses one, or an export
# lacks the symbol version <TARGET>_<SOVERSION> of its version script. The test is
# "<component>.exports", or "<component>.exports.<target>" for a second library of the component.
function(component_export_test target expected)
  # The list also names the manual page links of the exports (component_man_pages).
  set_property(GLOBAL PROPERTY VOICEMSG_EXPORTS_FILE_${target} ${CMAKE_CURRENT_SOURCE_DIR}/${expected})
  if(NOT BUILD_TESTING)
    return()
  endif()
  get_target_property(soversion ${target} SOVERSION)
  string(TOUPPER "${target}_${soversion}" node)
  if(target STREQUAL COMPONENT)
    set(test ${COMPONENT}.exports)
  else()
    set(test ${COMPONENT}.exports.${target})
  endif()
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/${expected}
            -DNODE=${node} -P ${COMPONENT_CMAKE_DIR}/check-exports.cmake)
  set_tests_properties(${test} PROPERTIES LABELS "${COMPONENT};no-asan")
endfunction()

# component_benchmark(SOURCES <file>... [LIBRARIES <item>...])
# The component's benchmark program <component>_bench, built when Google Benchmark is there (see the
# VOICEMSG_BENCHMARKS option). It is run by hand through <component>/bench/run, never as a test.
function(component_benchmark)
  if(NOT VOICEMSG_HAVE_BENCHMARK)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  set(name ${COMPONENT}_bench)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${COMPONENT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark)
endfunction()

# component_fuzzer(<name> SOURCES <file>... [LIBRARIES <item>...] [CORPUS <seed folder>])
# A libFuzzer target <component>_fuzz_<name>, built only in a VOICEMSG_FUZZ build (clang). The fuzz
# script runs every target listed in <build>/fuzzers.txt for a bounded time, starting from CORPUS.
function(component_fuzzer name)
  if(NOT VOICEMSG_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  set(target ${COMPONENT}_fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${COMPONENT_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${target})
  set(corpus "-")
  if(ARG_CORPUS)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VOICEMSG_FUZZERS "${target}|${corpus}")
endfunction()

# component_library(<name> [OBJECT] [TESTONLY] SOURCES <file>... [LIBRARIES <public link item>...]
#                   [PRIVATE_LIBRARIES <item>...])
#
# An internal library of the component, never installed: a static library, or with OBJECT an object
# library, compiled once, whose objects go whole into every target that links it directly (use it for
# code that must not be left out by the linker, such as exports and load hooks). Built as the core is:
# position-independent, symbols hidden unless a source marks them, the component folder as PRIVATE
# include root and include/ as PUBLIC one. TESTONLY libraries (test support, fakes) are made only when
# tests are built.
function(component_library name)
  cmake_parse_arguments(ARG "OBJECT;TESTONLY" "" "SOURCES;LIBRARIES;PRIVATE_LIBRARIES" ${ARGN})
  if(ARG_TESTONLY AND NOT BUILD_TESTING)
    return()
  endif()
  set(type STATIC)
  if(ARG_OBJECT)
    set(type OBJECT)
  endif()
  add_library(${name} ${type} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${COMPONENT_DIR})
  if(EXISTS ${COMPONENT_DIR}/include)
    target_include_directories(${name} PUBLIC ${COMPONENT_DIR}/include)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES} PRIVATE ${ARG_PRIVATE_LIBRARIES})
endfunction()

# component_command_test(<case> COMMAND <program> [<argument>...] [LABELS <label>...] [TIMEOUT <s>]
#                        [SKIP_RETURN_CODE <n>] [RESOURCE_LOCK <name>...])
#
# A test "<component>.<case>" that runs one command (a check script, a program of the component) and
# passes when it exits 0; generator expressions such as $<TARGET_FILE:...> may name the programs it
# runs. Labelled <component> and LABELS; TIMEOUT defaults to 120 s. SKIP_RETURN_CODE is the exit
# status by which the command says it cannot run here (a missing tool, no root).
function(component_command_test case)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;SKIP_RETURN_CODE" "COMMAND;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_COMMAND)
    message(FATAL_ERROR "component_command_test(${case}): no COMMAND")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(test ${COMPONENT}.${case})
  add_test(NAME ${test} COMMAND ${ARG_COMMAND})
  set(labels ${COMPONENT} ${ARG_LABELS})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}")
  if(DEFINED ARG_SKIP_RETURN_CODE)
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()

# component_test_support()
#
# Makes the project's test-only support folder testing/ (a bounded child-process runner and a
# scratch folder, header-only) available as the INTERFACE target voicemsg_testing, which a component's
# tests list among their LIBRARIES; its headers are included by name ("child_process.h"). It is the
# one piece of code that components share, and it exists only when tests are built, so a library or
# program that linked it would not configure without tests. The first call also builds the support's
# own tests ("testing.support.*").
function(component_test_support)
  if(NOT BUILD_TESTING OR TARGET voicemsg_testing)
    return()
  endif()
  add_library(voicemsg_testing INTERFACE)
  target_include_directories(voicemsg_testing INTERFACE ${PROJECT_SOURCE_DIR}/testing)
  add_subdirectory(${PROJECT_SOURCE_DIR}/testing ${CMAKE_BINARY_DIR}/testing)
endfunction()

# component_test_program(<name> SOURCES <file>... [LIBRARIES <item>...] [DEPENDS <target>...])
#
# A program that only tests run (a probe, a peer, a helper copied elsewhere by a test), built when tests
# are built and never installed; the component folder is its include root. DEPENDS names targets it
# needs at run time (a library it finds beside its own), built first.
function(component_test_program name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${COMPONENT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
endfunction()

# component_named_c_test(<case> SOURCES <file.c>... LIBRARIES <item>... [LABELS <label>...]
#                        [RESOURCE_LOCK <name>...] [TIMEOUT <s>])
#
# A further C program that drives the component's public header, built as component_c_test builds its
# one (C11, no extensions, -pedantic -Werror) and passing when it exits 0: the CTest test
# "<component>.c_api.<case>", labelled <component> and LABELS, from the program <component>_c_api_<case>.
function(component_named_c_test case)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;LABELS;RESOURCE_LOCK" ${ARGN})
  set(name ${COMPONENT}_c_api_${case})
  component_test_program(${name} SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${name} PRIVATE -Werror -pedantic)
  set(options "")
  if(ARG_TIMEOUT)
    list(APPEND options TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_LABELS)
    list(APPEND options LABELS ${ARG_LABELS})
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND options RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  component_command_test(c_api.${case} COMMAND ${name} ${options})
endfunction()
