# Runs as a CTest script: install BUILD into a scratch prefix, then build and run the consumer
# against it, first with find_package, then with pkg-config.
set(work ${BUILD}/install-check)
file(REMOVE_RECURSE ${work})
set(prefix ${work}/prefix)
if(NOT LIBDIR)
  set(LIBDIR lib)
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(lib IN LISTS LIBRARIES)
  foreach(f ${LIBDIR}/lib${lib}.so include/${lib}.h ${LIBDIR}/pkgconfig/${lib}.pc
           ${LIBDIR}/cmake/${lib}/${lib}Config.cmake)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
endforeach()

# Installed programs that link a library of the project start without LD_LIBRARY_PATH: they carry
# RUNPATH (the relative one given by RUNPATH, e.g. $ORIGIN/../lib) when the prefix is not a system one.
# No installed library keeps a search path into the build tree.
unset(ENV{LD_LIBRARY_PATH})
foreach(program IN LISTS PROGRAMS)
  set(binary ${prefix}/bin/${program})
  execute_process(COMMAND readelf -d ${binary} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "RUNPATH\\) *Library runpath: \\[([^]]*)\\]" _ "${dynamic}")
  if(NOT CMAKE_MATCH_1 STREQUAL "${RUNPATH}")
    message(FATAL_ERROR "${program}: RUNPATH '${CMAKE_MATCH_1}', not '${RUNPATH}'")
  endif()
  execute_process(COMMAND ${binary} --help RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed ${program} does not start (status ${rc}): ${err}")
  endif()
endforeach()
file(GLOB installed_libraries ${prefix}/${LIBDIR}/lib*.so.*.*)
foreach(library IN LISTS installed_libraries)
  execute_process(COMMAND readelf -d ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "R(UN)?PATH\\) *Library r(un)?path: \\[([^]]*)\\]" _ "${dynamic}")
  if(CMAKE_MATCH_3 AND NOT CMAKE_MATCH_3 STREQUAL "$ORIGIN")
    message(FATAL_ERROR "${library}: search path '${CMAKE_MATCH_3}'")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE}/consumer -B ${work}/cmake -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} "-DLIBRARIES=${LIBRARIES}")
run(${CMAKE_COMMAND} --build ${work}/cmake)
run(${work}/cmake/consumer)

# pkg-config, the way a Makefile user would link.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs ${LIBRARIES} OUTPUT_VARIABLE flags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know ${LIBRARIES}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
set(defs "")
foreach(lib IN LISTS LIBRARIES)
  string(TOUPPER ${lib} up)
  list(APPEND defs -DHAVE_${up})
endforeach()
run(cc -std=c11 -Wall -Werror ${defs} ${SOURCE}/consumer/consumer.c ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${work}/consumer-pc)
run(${work}/consumer-pc)
file(REMOVE_RECURSE ${work})
