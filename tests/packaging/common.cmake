# Shared by the package test scripts.
set(pkg_build ${WORK}/build)
set(pkg_packages ${WORK}/packages)
string(REPLACE "|" ";" COMPONENTS "${COMPONENTS}")
# The packages' build may have configured again for a newer commit than the build running the tests
# knows of (ctest after a commit, without a build): its own version is the one to check.
if(EXISTS ${pkg_build}/packaging/version.cmake)
  include(${pkg_build}/packaging/version.cmake)
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# expect(<condition> MESSAGE <text>): fails with the text unless if(<condition>) holds.
function(expect)
  cmake_parse_arguments(ARG "" "" "MESSAGE" ${ARGN})
  if(NOT (${ARG_UNPARSED_ARGUMENTS}))
    message(FATAL_ERROR "${ARG_MESSAGE}")
  endif()
endfunction()

# regex_quote(<text> <out>): the text as a regular expression matching it literally ("1.0.0+git..." has
# characters that mean something there).
function(regex_quote text out)
  string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" quoted "${text}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# build_packages(<source> <build folder> <packages folder> [<cmake argument>...]): configures the
# sources for /usr without tests or benchmarks, builds them and makes the packages. The binaries are
# linked with their installed search path (none, for /usr) from the start: rewriting the build
# tree's one at install leaves its text, a build folder, in the file.
function(build_packages source build packages)
  include(ProcessorCount)
  ProcessorCount(cores)
  if(cores GREATER 8 OR cores EQUAL 0)
    set(cores 8)
  endif()
  # The list of components goes through a cache script: a list would fall apart on a command line.
  file(MAKE_DIRECTORY ${build})
  file(WRITE ${build}/initial-cache.cmake "set(VOICEMSG_COMPONENTS \"${COMPONENTS}\" CACHE STRING \"\" FORCE)\n")
  run(${CMAKE_COMMAND} -C ${build}/initial-cache.cmake -S ${source} -B ${build} -G ${GENERATOR}
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
      -DVOICEMSG_BENCHMARKS=OFF -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON ${ARGN})
  run(${CMAKE_COMMAND} --build ${build} -j ${cores})
  file(REMOVE_RECURSE ${packages})
  run(${CMAKE_CPACK_COMMAND} -G DEB --config ${build}/CPackConfig.cmake -B ${packages})
  file(REMOVE_RECURSE ${packages}/_CPack_Packages)
endfunction()

# unpack_all(<packages folder> <root>): every package's files under the root.
function(unpack_all packages root)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  file(GLOB debs ${packages}/*.deb)
  foreach(deb IN LISTS debs)
    run(dpkg-deb -x ${deb} ${root})
  endforeach()
endfunction()
