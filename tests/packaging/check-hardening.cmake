# Runs as a CTest script: hardening-check (devscripts) on every ELF file the packages of
# packaging.build install; any check it answers "no" fails the test. Control-flow protection
# (-fcf-protection) is left out of the check, as Debian 12's dpkg-buildflags does not give it
# (stack-clash protection, not given either, is only ever "unknown" to the tool).
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
# ELF_ROOT: check the files of that folder instead (the test of this check).
if(ELF_ROOT)
  set(root ${ELF_ROOT})
else()
  set(root ${WORK}/check-hardening)
  unpack_all(${pkg_packages} ${root})
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
set(elves 0)
set(failures "")
foreach(file IN LISTS files)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  math(EXPR elves "${elves} + 1")
  execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  message(STATUS "${out}")
  if(NOT rc EQUAL 0)
    # A binary whose only libc calls that FORTIFY could check are memcpy, memmove and memset with
    # sizes known only at run time (the copies inside std::string and std::vector) has nothing left to
    # protect: hardening-check says "only unprotected functions" of any such binary, however built.
    execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection --nofortify ${file} RESULT_VARIABLE rc_rest)
    execute_process(COMMAND ${HARDENING_CHECK} --verbose --nocfprotection ${file} OUTPUT_VARIABLE verbose)
    string(REGEX MATCHALL "unprotected: [A-Za-z0-9_]+" unprotected "${verbose}")
    list(REMOVE_ITEM unprotected "unprotected: memcpy" "unprotected: memmove" "unprotected: memset")
    if(rc_rest EQUAL 0 AND NOT unprotected AND out MATCHES "Fortify Source functions: no, only unprotected")
      message(STATUS "  (fortify: only memcpy/memmove/memset of run-time sizes, which it cannot check)")
    else()
      string(APPEND failures "${out}${err}${unprotected}\n")
    endif()
  endif()
endforeach()
if(NOT ELF_ROOT)
  file(REMOVE_RECURSE ${root})
endif()
expect(elves GREATER 0 MESSAGE "the packages hold no ELF file")
expect(NOT failures MESSAGE "hardening-check finds binaries without the hardening:\n${failures}")
message(STATUS "${elves} ELF files hardened")
