# The hardening Debian's dpkg-buildflags gives a package by default, and immediate binding:
# format-string checks, fortified libc calls, a stack protector, a position-independent
# executable whose relocations are read-only once bound, all of them at start. Included after
# third_party/, whose code keeps its own flags, it applies to every target of the project's own,
# the tests and the benchmarks' floors among them, so that they run as the installed program does.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-Wformat -Werror=format-security -fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)
# _FORTIFY_SOURCE needs optimisation (glibc warns without it), and the sanitizers intercept the
# same calls to check them their own way.
if(NOT VELMORA_SANITIZE AND NOT VELMORA_SANITIZE_THREAD AND NOT VELMORA_BUILD_FUZZERS)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
