# Runs as a CTest script: clones the repository, adds an empty commit a minute after HEAD, builds the
# packages of that clone, and installs into a scratch root, with dpkg and a database of its own,
# first the packages of packaging.build and then those of the later commit. The later version must
# be greater to dpkg, be the one installed afterwards, and every file of its packages be on disk.
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(work ${WORK}/upgrade)
file(REMOVE_RECURSE ${work})
run(${GIT} -C ${SOURCE} log -1 --format=%ct)
string(STRIP "${output}" head_time)
math(EXPR later "${head_time} + 60")
run(${GIT} clone --quiet --no-hardlinks ${SOURCE} ${work}/clone)
run(${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=@${later} GIT_AUTHOR_DATE=@${later}
    GIT_AUTHOR_NAME=packaging.upgrade GIT_AUTHOR_EMAIL=test@invalid
    GIT_COMMITTER_NAME=packaging.upgrade GIT_COMMITTER_EMAIL=test@invalid
    ${GIT} -C ${work}/clone commit --quiet --allow-empty -m "A later commit")
build_packages(${work}/clone ${work}/build ${work}/packages)

file(GLOB old_debs ${pkg_packages}/*.deb)
file(GLOB new_debs ${work}/packages/*.deb)
expect(old_debs AND new_debs MESSAGE "no packages to install")
list(GET new_debs 0 any)
run(dpkg-deb -f ${any} Version)
string(STRIP "${output}" new_version)
execute_process(COMMAND dpkg --compare-versions ${new_version} gt ${VERSION} RESULT_VARIABLE rc)
expect(rc EQUAL 0 MESSAGE "dpkg does not order ${new_version} after ${VERSION}")

# dpkg with its own database under the root; maintainer scripts (CPack's ldconfig calls) are not
# run in a chroot, and none runs on unpacking but the old package's postrm, which does nothing on
# an upgrade.
set(root ${work}/root)
set(admin ${root}/var/lib/dpkg)
file(MAKE_DIRECTORY ${admin}/info ${admin}/updates ${admin}/triggers)
file(WRITE ${admin}/status "")
file(WRITE ${admin}/available "")
set(ENV{PATH} "$ENV{PATH}:/usr/sbin:/sbin")
set(dpkg dpkg --instdir=${root} --admindir=${admin} --force-not-root --force-script-chrootless
    --force-depends --no-triggers --log=${work}/dpkg.log)
run(${dpkg} --unpack ${old_debs})
run(dpkg-query --admindir=${admin} -W -f=\${Package}\ \${Version}\\n)
message(STATUS "installed first:\n${output}")
run(${dpkg} --unpack ${new_debs})
run(dpkg-query --admindir=${admin} -W -f=\${Package}\ \${Version}\\n)
message(STATUS "installed then:\n${output}")
string(STRIP "${output}" installed)
regex_quote("${new_version}" new_version_re)
string(REPLACE "\n" ";" installed "${installed}")
foreach(line IN LISTS installed)
  expect(line MATCHES " ${new_version_re}$" MESSAGE "after the upgrade: ${line}, not ${new_version}")
endforeach()

# Every file of the later packages is on disk as they hold it.
foreach(deb IN LISTS new_debs)
  run(dpkg-deb -f ${deb} Package)
  string(STRIP "${output}" name)
  file(MAKE_DIRECTORY ${work}/expected/${name})
  run(dpkg-deb -x ${deb} ${work}/expected/${name})
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${work}/expected/${name} ${work}/expected/${name}/*)
  foreach(file IN LISTS files)
    if(IS_SYMLINK ${work}/expected/${name}/${file})
      file(READ_SYMLINK ${work}/expected/${name}/${file} want)
      set(have "")
      if(IS_SYMLINK ${root}/${file})
        file(READ_SYMLINK ${root}/${file} have)
      endif()
      expect(have STREQUAL want MESSAGE "/${file} points to '${have}', not '${want}', after the upgrade")
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work}/expected/${name}/${file} ${root}/${file}
                    RESULT_VARIABLE rc)
    expect(rc EQUAL 0 MESSAGE "/${file} is not the one of ${new_version} after the upgrade")
  endforeach()
endforeach()
file(GLOB pcs ${root}/usr/lib/*/pkgconfig/*.pc ${root}/usr/lib/pkgconfig/*.pc)
foreach(pc IN LISTS pcs)
  file(STRINGS ${pc} version REGEX "^Version:")
  expect(version STREQUAL "Version: ${new_version}" MESSAGE "${pc}: ${version}")
endforeach()
file(REMOVE_RECURSE ${work})
