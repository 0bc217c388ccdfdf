# The version of this build and the time stamp every generated file carries, both taken from the
# repository so that each commit gives a later version than the one before it:
#
#   VOICEMSG_VERSION      <project version>+git<commit time, UTC, YYYYMMDDhhmmss>.<short hash>
#   VOICEMSG_SOURCE_DATE  the commit time in seconds since 1970 (SOURCE_DATE_EPOCH for the packages)
#
# Debian orders "1.0.0+git20270104195600.3725f9d" after "1.0.0" and after every earlier commit's
# version, so apt upgrades from one build to the next. Outside a git checkout, a tarball made by
# `git archive` carries the same two facts in .git-archival (export-subst); a plain copy of the sources
# falls back to the project version. -DVOICEMSG_VERSION=... and the SOURCE_DATE_EPOCH environment
# variable override what is found.
include_guard(GLOBAL)

function(voicemsg_version_from_commit time hash out_version out_date)
  # string(TIMESTAMP) formats the present; the commit time is formatted through SOURCE_DATE_EPOCH,
  # which it honours.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${time})
  string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out_version} "${PROJECT_VERSION}+git${stamp}.${hash}" PARENT_SCOPE)
  set(${out_date} ${time} PARENT_SCOPE)
endfunction()

set(version_found "")
set(date_found "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct:%h
                  OUTPUT_VARIABLE commit RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND commit MATCHES "^([0-9]+):([0-9a-f]+)$")
    voicemsg_version_from_commit(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} version_found date_found)
    # A new commit must reconfigure, or the build would keep the version it was configured with.
    foreach(ref HEAD packed-refs)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute
                              --git-path ${ref} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(path AND EXISTS "${path}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
      endif()
    endforeach()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} symbolic-ref -q HEAD
                    OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(branch)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute
                              --git-path ${branch} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(path AND EXISTS "${path}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
      endif()
    endif()
  endif()
endif()
if(NOT version_found AND EXISTS ${PROJECT_SOURCE_DIR}/.git-archival)
  # Filled in by `git archive`; left as the placeholder in a checkout or a plain copy.
  file(STRINGS ${PROJECT_SOURCE_DIR}/.git-archival archival REGEX "^commit: ")
  if(archival MATCHES "^commit: ([0-9]+):([0-9a-f]+)$")
    voicemsg_version_from_commit(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} version_found date_found)
  endif()
endif()
if(NOT version_found)
  set(version_found ${PROJECT_VERSION})
endif()

set(VOICEMSG_VERSION "" CACHE STRING "Version of this build; empty: taken from the repository")
if(NOT VOICEMSG_VERSION)
  set(VOICEMSG_VERSION ${version_found})
endif()
if(NOT VOICEMSG_VERSION MATCHES "^${PROJECT_VERSION_MAJOR}\\.${PROJECT_VERSION_MINOR}\\.${PROJECT_VERSION_PATCH}([+~][0-9A-Za-z.+~]*)?$")
  message(FATAL_ERROR "VOICEMSG_VERSION '${VOICEMSG_VERSION}' must be ${PROJECT_VERSION}, optionally followed "
                      "by +... or ~... (letters, digits, '.', '+', '~')")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(VOICEMSG_SOURCE_DATE $ENV{SOURCE_DATE_EPOCH})
elseif(date_found)
  set(VOICEMSG_SOURCE_DATE ${date_found})
else()
  # A plain copy of the sources: the time of the top-level CMakeLists.txt stands in for the commit.
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt VOICEMSG_SOURCE_DATE "%s" UTC)
endif()
message(STATUS "voicemsg version ${VOICEMSG_VERSION} (source date ${VOICEMSG_SOURCE_DATE})")
