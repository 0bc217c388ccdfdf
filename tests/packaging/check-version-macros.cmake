# Runs as a CTest script: each public header defines <NAME>_VERSION_MAJOR, _MINOR and _PATCH equal to
# the project's version, as plain integer constants a preprocessor #if can compare, and usable from C.
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(entry IN LISTS ENTRIES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 header)
  string(TOUPPER ${name} up)
  get_filename_component(header_dir ${header} DIRECTORY)
  get_filename_component(header_name ${header} NAME)
  file(WRITE ${WORK}/${name}.c
    "#include <${header_name}>\n"
    "#if !defined(${up}_VERSION_MAJOR) || !defined(${up}_VERSION_MINOR) || !defined(${up}_VERSION_PATCH)\n"
    "#error \"${header_name} lacks a version macro\"\n"
    "#elif ${up}_VERSION_MAJOR != ${MAJOR} || ${up}_VERSION_MINOR != ${MINOR} || ${up}_VERSION_PATCH != ${PATCH}\n"
    "#error \"${header_name} says another version than ${MAJOR}.${MINOR}.${PATCH}\"\n"
    "#endif\n"
    "int main(void) { return 0; }\n")
  execute_process(COMMAND cc -std=c11 -Wall -Werror -I${header_dir} -c ${WORK}/${name}.c -o ${WORK}/${name}.o
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${header}: ${out}${err}")
  endif()
  message(STATUS "${header_name}: ${MAJOR}.${MINOR}.${PATCH}")
endforeach()
file(REMOVE_RECURSE ${WORK})
