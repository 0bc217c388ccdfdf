# The compiler and linker flags Debian 12 builds its packages with (what `dpkg-buildflags` gives with
# its default hardening), for every build that is not a sanitizer or fuzz build, whose own run-time
# checks they would only get in the way of:
#
#   -fstack-protector-strong        canaries in every function with arrays or address-taken locals
#   -D_FORTIFY_SOURCE=2             checked variants of memcpy, snprintf and the like; needs the
#                                   optimizer, so not in Debug builds
#   -Wformat -Werror=format-security  no printf-style call with a format that is not a literal
#   -Wl,-z,relro -Wl,-z,now         the relocated data and the whole GOT read-only after start-up
#   -fPIE -pie                      programs loaded at a random address, like the libraries
#
# and, for every build, what makes two builds of one commit give the same bytes: paths of the source
# and build folders mapped to fixed ones in debugging information and __FILE__, and a warning on
# __DATE__ and __TIME__.
include_guard(GLOBAL)

option(VOICEMSG_HARDENING "Build with Debian's hardening flags (never in sanitizer or fuzz builds)" ON)
set(VOICEMSG_HARDENED OFF)
if(VOICEMSG_HARDENING AND NOT VOICEMSG_SANITIZE AND NOT VOICEMSG_FUZZ)
  set(VOICEMSG_HARDENED ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# The build folder is mapped last: GCC tries the maps given later first, and the build folder is
# often inside the source folder.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build
                    -Wdate-time)
