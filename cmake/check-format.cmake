# Fails when a C or C++ source under SOURCE differs from what clang-format makes of it.
file(GLOB_RECURSE files RELATIVE ${SOURCE}
     ${SOURCE}/*/src/*.cc ${SOURCE}/*/src/*.h ${SOURCE}/*/port/*.cc ${SOURCE}/*/port/*.h
     ${SOURCE}/*/include/*.h ${SOURCE}/*/tests/*.cc ${SOURCE}/*/tests/*.h
     ${SOURCE}/*/bench/*.cc ${SOURCE}/*/bench/*.h ${SOURCE}/tests/*.c)
set(bad "")
foreach(f IN LISTS files)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${SOURCE}/${f}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    list(APPEND bad ${f})
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " listed)
  message(FATAL_ERROR "not formatted (run clang-format -i):\n  ${listed}")
endif()
list(LENGTH files n)
message(STATUS "${n} files formatted")
