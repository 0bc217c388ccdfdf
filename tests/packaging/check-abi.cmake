# Runs as a CTest script: the ABI of each library of packaging.build (abidw of the unstripped build,
# types of its public header only) against the baseline kept beside it, <library folder>/abi/lib<name>.abi.
# Fails on any change but added exports: a removed export (abidiff status bit 8), and a changed
# type of an export or of what it reaches (bit 4, which abidiff leaves to a reader to judge; for a C
# interface whose records callers share by layout it breaks them), and on any error. Added exports
# are reported and pass. ABI_UPDATE=1 in the environment writes the baselines
# anew instead, for a change that is intended (see the README).
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(work ${WORK}/check-abi)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(failures "")
foreach(entry IN LISTS ENTRIES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 file)
  list(GET entry 2 dir)
  list(GET entry 3 header)
  # The same library, built for the packages.
  file(RELATIVE_PATH relative ${BUILD} ${file})
  set(library ${pkg_build}/${relative})
  expect(EXISTS ${library} MESSAGE "no ${library}: did packaging.build run?")
  get_filename_component(header_dir ${header} DIRECTORY)
  set(current ${work}/lib${name}.abi)
  run(${ABIDW} --no-corpus-path --no-comp-dir-path --short-locs --drop-private-types --exported-interfaces-only
      --headers-dir ${header_dir}
      --out-file ${current} ${library})
  set(baseline ${dir}/abi/lib${name}.abi)
  # BASELINE_DIR: baselines from there instead (the test of this check).
  if(BASELINE_DIR)
    set(baseline ${BASELINE_DIR}/lib${name}.abi)
  endif()
  if("$ENV{ABI_UPDATE}" STREQUAL "1")
    file(MAKE_DIRECTORY ${dir}/abi)
    file(COPY_FILE ${current} ${baseline})
    message(STATUS "wrote ${baseline}")
    continue()
  endif()
  if(NOT EXISTS ${baseline})
    string(APPEND failures "${name}: no baseline ${baseline} (ABI_UPDATE=1 writes it)\n")
    continue()
  endif()
  execute_process(COMMAND ${ABIDIFF} --no-added-syms ${baseline} ${current} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  execute_process(COMMAND ${ABIDIFF} ${baseline} ${current} OUTPUT_VARIABLE report)
  message(STATUS "abidiff lib${name}: status ${rc}\n${report}")
  # Bits: 1 error, 2 usage error, 4 ABI change, 8 incompatible ABI change; added exports set none
  # with --no-added-syms.
  if(NOT rc EQUAL 0)
    string(APPEND failures "lib${name}: abidiff status ${rc}\n${report}${err}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})
expect(NOT failures MESSAGE "ABI check failed:\n${failures}")
