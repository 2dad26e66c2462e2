# Cross-compiles the programs for 64-bit Windows with Debian's mingw-w64.
# The posix thread model of the compiler: its C++ runtime has std::thread and
# the POSIX time helpers; it is linked statically (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SEQCHK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SEQCHK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEQCHK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SEQCHK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SEQCHK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the mingw libraries, never for the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${SEQCHK_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

