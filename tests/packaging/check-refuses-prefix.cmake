# Runs as a CTest script: cpack on a build configured for PREFIX (not /usr) must fail, say why, and
# leave no package behind.
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CONFIG} -B ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB_RECURSE made ${WORK}/*.deb ${WORK}/*.ddeb)
file(REMOVE_RECURSE ${WORK})
if(rc EQUAL 0)
  message(FATAL_ERROR "cpack packaged a build for ${PREFIX}:\n${out}${err}")
endif()
string(REPLACE "\n  " " " said "${err}")
if(NOT said MATCHES "configured for the prefix ${PREFIX}, but Debian packages install under /usr")
  message(FATAL_ERROR "cpack failed without saying why:\n${out}${err}")
endif()
if(made)
  message(FATAL_ERROR "cpack left packages: ${made}")
endif()
