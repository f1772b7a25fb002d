# Every optimised build (Release, RelWithDebInfo, MinSizeRel) is hardened the way Debian builds
# its packages: the checked variants of the string and memory functions (_FORTIFY_SOURCE), a
# stack protector, position-independent executables, and every symbol bound at start so that
# the relocation tables can be made read-only (full RELRO with BIND_NOW).  Debug builds go
# without: _FORTIFY_SOURCE needs the optimiser, and the sanitizers check more there.
# _FORTIFY_SOURCE is undefined first, as some compilers define it themselves.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(kvr7_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
add_compile_options($<${kvr7_optimised}:-U_FORTIFY_SOURCE>
                    $<${kvr7_optimised}:-D_FORTIFY_SOURCE=2>
                    $<${kvr7_optimised}:-fstack-protector-strong>)
if(NOT WIN32)
  add_link_options($<${kvr7_optimised}:-Wl,-z,relro,-z,now>)
else()
  # mingw-w64 keeps the stack protector's guard and the checked functions in libssp, which the
  # compiler driver links when the option is given at linking too.
  add_link_options($<${kvr7_optimised}:-fstack-protector-strong>)
endif()
