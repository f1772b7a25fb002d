# Cross build for 64-bit Windows with Debian's mingw-w64 compilers.  The -posix variants: their
# runtime has the C++ threads (std::mutex, std::thread) that the win32 variants lack.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KVR7_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVR7_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVR7_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KVR7_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KVR7_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not hand the host's libraries (ncurses) to the cross build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${KVR7_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
