# Runs as a CTest script on the packages of packaging.build: checks their names, versions,
# dependencies, declarations and contents, unpacks them into a scratch root with dpkg-deb -x, builds
# and runs downstream projects against each library from there (CMake package and pkg-config), runs
# the programs from there, and fails on any lintian error or warning.
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(work ${WORK}/check-deb)
file(REMOVE_RECURSE ${work})
set(root ${work}/root)
file(MAKE_DIRECTORY ${root})
# The library folder of the packages: the multiarch folder of a /usr build.
file(STRINGS ${pkg_build}/CMakeCache.txt libdir_line REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" LIBDIR "${libdir_line}")
set(libdir ${root}/usr/${LIBDIR})
regex_quote("${VERSION}" version_re)

# Every package, by name: its file, its control fields and its file list.
file(GLOB debs ${pkg_packages}/*.deb)
file(GLOB ddebs ${pkg_packages}/*.ddeb)
expect(debs MESSAGE "cpack made no package")
set(packages "")
foreach(deb IN LISTS debs)
  run(dpkg-deb -f ${deb} Package)
  string(STRIP "${output}" name)
  list(APPEND packages ${name})
  set(deb_${name} ${deb})
  run(dpkg-deb -f ${deb} Version)
  string(STRIP "${output}" version)
  expect(version STREQUAL VERSION MESSAGE "${name}: version ${version}, not the project's ${VERSION}")
  run(dpkg-deb -f ${deb} Depends)
  string(STRIP "${output}" depends_${name})
  run(dpkg-deb -f ${deb} Multi-Arch)
  string(STRIP "${output}" multiarch_${name})
  run(dpkg-deb -f ${deb} Description)
  set(description_${name} "${output}")
  execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE contents_${name})
  run(dpkg-deb -x ${deb} ${root})
endforeach()

function(expect_file package path)
  expect(contents_${package} MATCHES " \\./${path}( |\n)" MESSAGE "${package} does not hold /${path}")
endfunction()
function(expect_no_file package path)
  expect(NOT contents_${package} MATCHES " \\./${path}( |\n)" MESSAGE "${package} should not hold /${path}")
endfunction()

run(dpkg --print-architecture)
string(STRIP "${output}" arch)
foreach(library IN LISTS LIBRARIES)
  # The runtime package is named after the SONAME: libfoo.so.1 -> libfoo1, libfoo2.so.1 -> libfoo2-1.
  file(GLOB objects ${libdir}/lib${library}.so.*.*)
  expect(objects MESSAGE "no lib${library}.so.* was unpacked")
  list(GET objects 0 object)
  run(objdump -p ${object})
  string(REGEX MATCH "SONAME +([^\n]+)" _ "${output}")
  set(soname ${CMAKE_MATCH_1})
  string(REGEX MATCH "^lib(.+)\\.so\\.([0-9]+)$" _ "${soname}")
  set(stem ${CMAKE_MATCH_1})
  set(major ${CMAKE_MATCH_2})
  if(stem MATCHES "[0-9]$")
    set(runtime lib${stem}-${major})
  else()
    set(runtime lib${stem}${major})
  endif()
  set(dev lib${library}-dev)
  expect(runtime IN_LIST packages MESSAGE "no package ${runtime} for ${soname}; made: ${packages}")
  expect(dev IN_LIST packages MESSAGE "no package ${dev}; made: ${packages}")

  expect_file(${runtime} usr/${LIBDIR}/${soname})
  expect_no_file(${runtime} usr/${LIBDIR}/lib${library}.so)
  expect_no_file(${runtime} usr/include/${library}.h)
  foreach(path usr/include/${library}.h usr/${LIBDIR}/lib${library}.so usr/${LIBDIR}/pkgconfig/${library}.pc
               usr/${LIBDIR}/cmake/${library}/${library}Config.cmake)
    expect_file(${dev} ${path})
  endforeach()
  expect_no_file(${dev} usr/${LIBDIR}/${soname})

  # dpkg-shlibdeps supplied the C library; the -dev package pins its runtime package.
  expect(depends_${runtime} MATCHES "(^|, )libc6 \\(>= " MESSAGE "${runtime} depends on: ${depends_${runtime}}")
  expect(depends_${dev} MATCHES "(^|, )${runtime} \\(= ${version_re}\\)"
         MESSAGE "${dev} depends on: ${depends_${dev}}")
  # Packages linking the library learn its dependency from the shlibs file; the trigger runs ldconfig.
  file(MAKE_DIRECTORY ${work}/control)
  run(dpkg-deb -e ${deb_${runtime}} ${work}/control/${runtime})
  file(READ ${work}/control/${runtime}/shlibs shlibs)
  expect(shlibs MATCHES "lib${stem} ${major} ${runtime} \\(>= ${version_re}\\)"
         MESSAGE "${runtime} shlibs: ${shlibs}")
  file(READ ${work}/control/${runtime}/triggers triggers)
  expect(triggers MATCHES "activate-noawait ldconfig" MESSAGE "${runtime} triggers: ${triggers}")

  # The symbols file names every export at its symbol version, and matches what the library has
  # (dpkg-gensymbols -c4 fails on any difference).
  expect(EXISTS ${work}/control/${runtime}/symbols MESSAGE "${runtime} has no symbols file")
  string(TOUPPER "${stem}_${major}" node)
  file(STRINGS ${work}/control/${runtime}/symbols symbol_lines)
  list(GET symbol_lines 0 first)
  expect(first STREQUAL "${soname} ${runtime} #MINVER#" MESSAGE "${runtime} symbols starts: ${first}")
  run(nm -D --defined-only --with-symbol-versions ${object})
  string(REGEX MATCHALL " T [A-Za-z_][A-Za-z0-9_]*@@${node}" exports "${output}")
  expect(exports MESSAGE "${soname} has no export at ${node}:\n${output}")
  foreach(export IN LISTS exports)
    string(REGEX REPLACE "^ T ([^@]+)@@.*" "\\1" export "${export}")
    expect(" ${export}@${node} " IN_LIST symbol_lines OR symbol_lines MATCHES " ${export}@${node} "
           MESSAGE "${runtime} symbols lacks ${export}@${node}")
  endforeach()
  file(MAKE_DIRECTORY ${work}/gensymbols/${runtime}/DEBIAN)
  run(dpkg-gensymbols -c4 -p${runtime} -P${work}/gensymbols/${runtime} -e${object}
      -I${work}/control/${runtime}/symbols -v${VERSION} -O${work}/gensymbols/${runtime}.symbols)

  # Multi-Arch: same, as the library folder is the multiarch one.
  if(LIBDIR MATCHES "/")
    expect(multiarch_${runtime} STREQUAL "same" MESSAGE "${runtime}: Multi-Arch '${multiarch_${runtime}}'")
    expect(multiarch_${dev} STREQUAL "same" MESSAGE "${dev}: Multi-Arch '${multiarch_${dev}}'")
  endif()
  # The pkg-config file of a /usr package names /usr, and gives only the library to link.
  file(STRINGS ${libdir}/pkgconfig/${library}.pc pc_prefix REGEX "^prefix=")
  expect(pc_prefix STREQUAL "prefix=/usr" MESSAGE "${library}.pc: ${pc_prefix}")
  file(STRINGS ${libdir}/pkgconfig/${library}.pc pc_version REGEX "^Version:")
  expect(pc_version STREQUAL "Version: ${VERSION}" MESSAGE "${library}.pc: ${pc_version}")
  # A -dbgsym package holds the library's debugging information, under its build id.
  set(ddeb ${pkg_packages}/${runtime}-dbgsym_${VERSION}_${arch}.ddeb)
  expect(EXISTS ${ddeb} MESSAGE "no ${runtime}-dbgsym package among: ${ddebs}")
  run(readelf -n ${object})
  string(REGEX MATCH "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)" _ "${output}")
  run(dpkg-deb -c ${ddeb})
  expect(output MATCHES " \\./usr/lib/debug/\\.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}\\.debug\n"
         MESSAGE "${runtime}-dbgsym lacks the debugging information of ${soname}:\n${output}")
endforeach()

# A program's loader must find each library it needs in the scratch root or on the system, and a
# library of this build only in the scratch root.
function(expect_loads binary)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} LD_TRACE_LOADED_OBJECTS=1 ${binary})
  expect(NOT output MATCHES "not found" MESSAGE "${binary} misses libraries:\n${output}")
  foreach(library IN LISTS ARGN)
    expect(output MATCHES "lib${library}\\.so\\.[0-9]+ => ${libdir}/"
           MESSAGE "${binary} does not load lib${library} from the scratch root:\n${output}")
  endforeach()
endfunction()

# Downstream projects against each library alone, from the unpacked packages only: the CMake
# consumer through find_package, and a C program through pkg-config made of the consumer and a unit
# that includes the header and takes the address of one export, so the library is always linked.
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
foreach(library IN LISTS LIBRARIES)
  run(pkg-config --cflags --libs ${library})
  string(STRIP "${output}" flags)
  expect(flags STREQUAL "-l${library}" MESSAGE "pkg-config --cflags --libs ${library}: '${flags}'")
endforeach()
# From here on the paths of the files are those in the scratch root.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
file(READ ${TESTS}/install/consumer/consumer.c consumer)
foreach(library IN LISTS LIBRARIES)
  set(out ${work}/consumer-${library})
  string(TOUPPER ${library} up)
  run(${CMAKE_COMMAND} -S ${TESTS}/install/consumer -B ${out}/cmake -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DLIBRARIES=${library})
  run(${CMAKE_COMMAND} --build ${out}/cmake)
  if(consumer MATCHES "HAVE_${up}")
    expect_loads(${out}/cmake/consumer ${library})
  endif()
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${out}/cmake/consumer)

  run(nm -D --defined-only ${libdir}/lib${library}.so)
  string(REGEX MATCH "[0-9a-f]+ T ([A-Za-z][A-Za-z0-9_]*)" _ "${output}")
  expect(CMAKE_MATCH_1 MESSAGE "lib${library}.so exports no function")
  file(WRITE ${out}/probe.c "#include <${library}.h>\n"
       "void (*volatile probe_export)(void) = (void (*)(void))&${CMAKE_MATCH_1};\n")
  run(pkg-config --cflags --libs ${library})
  string(STRIP "${output}" flags)
  expect(flags MATCHES "-I${root}/" MESSAGE "pkg-config ${library} points elsewhere: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(cc -std=c11 -Wall -Werror -DHAVE_${up} ${TESTS}/install/consumer/consumer.c ${out}/probe.c ${flags}
      -o ${out}/consumer-pc)
  expect_loads(${out}/consumer-pc ${library})
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${out}/consumer-pc)
endforeach()

# The programs, their pages, and mailmorph on its example data, all from the scratch root.
if(PROGRAMS)
  expect(PROGRAMS_PACKAGE IN_LIST packages MESSAGE "no package ${PROGRAMS_PACKAGE}; made: ${packages}")
  foreach(program IN LISTS PROGRAMS)
    expect_file(${PROGRAMS_PACKAGE} usr/bin/${program})
    expect_loads(${root}/usr/bin/${program})
  endforeach()
endif()
foreach(page IN LISTS PAGES)
  string(REGEX MATCH "[1-8]$" section ${page})
  expect(EXISTS ${root}/usr/share/man/man${section}/${page}.gz MESSAGE "manual page ${page} is in no package")
  if(section STREQUAL "3")
    string(REGEX REPLACE "\\.3$" "" topic ${page})
    if(topic IN_LIST LIBRARIES)
      expect_file(lib${topic}-dev usr/share/man/man3/${page}.gz)
    endif()
  else()
    expect_file(${PROGRAMS_PACKAGE} usr/share/man/man${section}/${page}.gz)
  endif()
endforeach()

if("mailmorph" IN_LIST PROGRAMS)
  set(examples ${root}/usr/share/doc/${PROGRAMS_PACKAGE}/examples/mailmorph)
  file(MAKE_DIRECTORY ${work}/mailmorph/out ${work}/mailmorph/log)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${root}/usr/bin/mailmorph -i ${examples}/mailboxes
      -p ${work}/mailmorph/out -c ${examples}/vduser.xsd -m ${examples}/msguser.xsd
      -x ${examples}/vduser-to-msguser.xslt -t ${work}/mailmorph/log)
  expect(output MATCHES "4 of 6 mailboxes have been transformed" MESSAGE "mailmorph says:\n${output}")
  # The examples' README lists which mailboxes convert: all but 7301 (invalid) and 8815 (result invalid).
  file(GLOB results RELATIVE ${work}/mailmorph/out ${work}/mailmorph/out/*)
  list(SORT results)
  list(JOIN results " " results)
  expect(results STREQUAL "4102.xml 4117.xml 5230.xml 6044.xml" MESSAGE "mailmorph wrote: ${results}")
  expect(EXISTS ${work}/mailmorph/log/mailmorph_1.log MESSAGE "mailmorph wrote no run log")
endif()

# No ELF file of a package carries a RUNPATH: Debian's loader finds the libraries in /usr.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/usr/*)
foreach(file IN LISTS files)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    run(readelf -d ${file})
    expect(NOT output MATCHES "R(UN)?PATH" MESSAGE "${file} carries a search path:\n${output}")
  endif()
endforeach()

# Descriptions: a synopsis, and an extended description of several lines, none over 80 columns.
foreach(name IN LISTS packages)
  string(REPLACE "\n" ";" lines "${description_${name}}")
  list(LENGTH lines count)
  expect(count GREATER 3 MESSAGE "${name}: a description of ${count} lines:\n${description_${name}}")
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" length)
    expect(length LESS_EQUAL 80 MESSAGE "${name}: a description line of ${length} columns: ${line}")
  endforeach()
endforeach()

# libzonetable reads the system's zone database, which tzdata holds.
if("zonetable" IN_LIST LIBRARIES)
  expect(depends_libzonetable1 MATCHES "(^|, )tzdata(,|$| )" MESSAGE "libzonetable1 depends on: ${depends_libzonetable1}")
endif()

# The copyright file of each package is machine-readable and names the code of other projects its
# binaries carry, each licence given in full.
set(third_party_vfstore "Boost|BSL-1.0")
set(third_party_programs "CLI11|BSD-3-Clause;nlohmann-json|MIT")
if("vfstorectl" IN_LIST PROGRAMS)
  list(APPEND third_party_programs "Boost|BSL-1.0")
endif()
foreach(name IN LISTS packages)
  set(file ${root}/usr/share/doc/${name}/copyright)
  expect(EXISTS ${file} MESSAGE "${name} has no copyright file")
  file(READ ${file} copyright)
  expect(copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         MESSAGE "${name}: copyright is not machine-readable:\n${copyright}")
  expect(copyright MATCHES "\nFiles: \\*\nCopyright: [^\n]*voice-messaging server developers\nLicense: voicemsg\n"
         MESSAGE "${name}: copyright lacks the project's own stanza:\n${copyright}")
  set(wanted "")
  if(name STREQUAL PROGRAMS_PACKAGE)
    set(wanted ${third_party_programs})
  elseif(name MATCHES "^libvfstore[0-9]")
    set(wanted ${third_party_vfstore})
  endif()
  foreach(entry IN LISTS wanted)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 party)
    list(GET entry 1 license)
    expect(copyright MATCHES "\nFiles: [^\n]*\nCopyright: [^\n]*\n( [^\n]*\n)*License: ${license}\nComment: [^\n]*${party}"
           MESSAGE "${name}: copyright has no stanza for ${party} under ${license}:\n${copyright}")
  endforeach()
  # Every licence named in a Files stanza is given as a stanza of its own.
  string(REGEX MATCHALL "\nLicense: [^\n]+\n " used "${copyright}")
  string(REGEX MATCHALL "\nFiles: [^\n]+\n[^\n]*\n( [^\n]*\n)*License: [^\n]+" stanzas "${copyright}")
  foreach(stanza IN LISTS stanzas)
    string(REGEX MATCH "License: ([^\n]+)$" _ "${stanza}")
    set(license ${CMAKE_MATCH_1})
    if(license STREQUAL "voicemsg")
      continue()
    endif()
    expect(copyright MATCHES "\n\nLicense: ${license}\n "
           MESSAGE "${name}: licence ${license} is named but not given:\n${copyright}")
  endforeach()
  if(NOT wanted AND NOT name MATCHES "^libvfstore[0-9]")
    expect(NOT copyright MATCHES "CLI11|nlohmann|Boost" MESSAGE "${name}: copyright names code it does not hold")
  endif()
endforeach()

# The changelog's newest entry is the package's version.
foreach(name IN LISTS packages)
  run(gzip -dc ${root}/usr/share/doc/${name}/changelog.gz)
  string(REGEX MATCH "^[^\n]*" first "${output}")
  expect(first MATCHES "^voicemsg \\(${version_re}\\) " MESSAGE "${name}: changelog starts '${first}'")
endforeach()

# Each export has a manual page link that opens its library's page.
foreach(entry IN LISTS MAN_LINKS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 link)
  list(GET entry 1 page)
  set(file ${root}/usr/share/man/man3/${link}.gz)
  expect(EXISTS ${file} MESSAGE "no manual page link ${link}")
  run(gzip -dc ${file})
  expect(output STREQUAL ".so man3/${page}\n" MESSAGE "${link} says: ${output}")
endforeach()
find_program(MAN man)
if(MAN AND MAN_LINKS)
  list(GET MAN_LINKS 0 entry)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 link)
  list(GET entry 1 page)
  string(REGEX REPLACE "\\.3$" "" topic "${link}")
  string(REGEX REPLACE "\\.3$" "" page_topic "${page}")
  string(TOUPPER "${page_topic}" page_title)
  run(${CMAKE_COMMAND} -E env MANWIDTH=80 MAN_DISABLE_SECCOMP=1 ${MAN} -M ${root}/usr/share/man -P cat 3 ${topic})
  expect(output MATCHES "^${page_title}\\(3\\)" MESSAGE "man 3 ${topic} opens:\n${output}")
endif()

# The bash completions, where bash-completion looks for them.
foreach(completion IN LISTS COMPLETIONS)
  get_filename_component(program ${completion} NAME)
  expect_file(${PROGRAMS_PACKAGE} usr/share/bash-completion/completions/${program})
endforeach()

# lintian: no error and no warning; the overrides that stay say why in the packages. Its scratch
# files go into the work folder, which is removed below, instead of being left in /tmp.
file(MAKE_DIRECTORY ${work}/lintian-tmp)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${work}/lintian-tmp lintian --fail-on error,warning
                        ${debs} ${ddebs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian:\n${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors or warnings (status ${rc}):\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${work})
