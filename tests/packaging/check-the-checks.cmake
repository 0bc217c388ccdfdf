# Runs as a CTest script: the hardening and ABI checks fail where they must. An unhardened program
# must fail check-hardening.cmake and the same program built with the flags pass it; a baseline
# holding one export more than the library (as if the library had lost it) must fail check-abi.cmake.
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(work ${WORK}/check-the-checks)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/soft ${work}/hard ${work}/baselines)

file(WRITE ${work}/program.c "#include <stdio.h>\n#include <string.h>\n"
     "int main(int argc, char **argv) { char name[64]; (void)argc; strcpy(name, argv[0]); puts(name); return 0; }\n")
run(cc -O2 -fno-stack-protector -U_FORTIFY_SOURCE -no-pie -fno-pie -Wl,-z,norelro -Wl,-z,lazy
    ${work}/program.c -o ${work}/soft/program)
run(cc -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fPIE -pie -Wl,-z,relro -Wl,-z,now
    ${work}/program.c -o ${work}/hard/program)
foreach(kind soft hard)
  execute_process(COMMAND ${CMAKE_COMMAND} -DWORK=${WORK} -DHARDENING_CHECK=${HARDENING_CHECK}
                          -DELF_ROOT=${work}/${kind} -P ${CMAKE_CURRENT_LIST_DIR}/check-hardening.cmake
                  RESULT_VARIABLE rc_${kind} OUTPUT_VARIABLE out_${kind} ERROR_VARIABLE err_${kind})
endforeach()
expect(NOT rc_soft EQUAL 0 AND err_soft MATCHES "Stack protected: no"
       MESSAGE "the hardening check passes an unhardened program:\n${out_soft}${err_soft}")
expect(rc_hard EQUAL 0 MESSAGE "the hardening check fails a hardened program:\n${out_hard}${err_hard}")

# The first library's baseline, with a copy of its first export under another name.
list(GET ENTRIES 0 entry)
string(REPLACE "|" ";" fields "${entry}")
list(GET fields 0 name)
list(GET fields 2 dir)
file(READ ${dir}/abi/lib${name}.abi baseline)
string(REGEX MATCH "<elf-symbol name='[A-Za-z_][A-Za-z0-9_]*'[^>]*/>" symbol "${baseline}")
expect(symbol MESSAGE "lib${name}.abi lists no export")
string(REGEX REPLACE "name='[^']*'" "name='voicemsg_export_that_went'" gone "${symbol}")
string(REPLACE "${symbol}" "${symbol}\n    ${gone}" doctored "${baseline}")
file(WRITE ${work}/baselines/lib${name}.abi "${doctored}")
unset(ENV{ABI_UPDATE})
execute_process(COMMAND ${CMAKE_COMMAND} -DBUILD=${BUILD} -DWORK=${WORK} -DABIDW=${ABIDW} -DABIDIFF=${ABIDIFF}
                        "-DENTRIES=${entry}" -DBASELINE_DIR=${work}/baselines
                        -P ${CMAKE_CURRENT_LIST_DIR}/check-abi.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect(NOT rc EQUAL 0 AND "${out}${err}" MATCHES "voicemsg_export_that_went"
       MESSAGE "the ABI check passes a library that lost an export:\n${out}${err}")
file(REMOVE_RECURSE ${work})
