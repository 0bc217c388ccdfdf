# voicemsg_set_runpaths(): where installed binaries find the project's libraries.
#
# A program that links a library of the project, and a library that opens another one of the
# project at run time (VOICEMSG_PACKAGE_SUGGESTS), finds it through the RUNPATH $ORIGIN/../<libdir>
# (the library: $ORIGIN) when the library folder is not one the loader searches anyway, so that
# `cmake --install build --prefix /opt/voicemsg` gives programs that start. Installed into a system
# folder (/usr, as the packages are) they carry none, as Debian wants. Built binaries keep CMake's
# RUNPATH into the build tree; installing replaces it.
include_guard(GLOBAL)

function(voicemsg_set_runpaths)
  set(system_dirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}
                  ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
  get_filename_component(libdir "${CMAKE_INSTALL_FULL_LIBDIR}" ABSOLUTE)
  if(libdir IN_LIST system_dirs)
    set(VOICEMSG_INSTALL_RUNPATH "" PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH up ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(program_runpath "\$ORIGIN/${up}")
  get_property(libraries GLOBAL PROPERTY VOICEMSG_LIBRARIES)
  get_property(programs GLOBAL PROPERTY VOICEMSG_PROGRAMS)
  foreach(program IN LISTS programs)
    get_target_property(links ${program} VOICEMSG_LINKS)
    foreach(item IN LISTS links)
      string(REGEX REPLACE "^.*::" "" item "${item}")
      if(item IN_LIST libraries)
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "${program_runpath}")
        set_property(GLOBAL APPEND PROPERTY VOICEMSG_PROGRAMS_WITH_RUNPATH ${program})
        break()
      endif()
    endforeach()
  endforeach()
  foreach(library IN LISTS libraries)
    get_target_property(suggested ${library} VOICEMSG_PACKAGE_SUGGESTS)
    if(suggested)
      set_target_properties(${library} PROPERTIES INSTALL_RPATH "\$ORIGIN")
    endif()
  endforeach()
  set(VOICEMSG_INSTALL_RUNPATH "${program_runpath}" PARENT_SCOPE)
endfunction()
