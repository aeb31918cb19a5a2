# Cross build of the core libraries for 64-bit Windows with Debian's
# mingw-w64 (the posix-threads compilers, for std::thread and std::mutex).
# The test programs run under Wine through ctest:
#   cmake -G Ninja -S . -B build/win -DLAUNCHER_CORE_ONLY=ON \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LAUNCHER_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LAUNCHER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LAUNCHER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LAUNCHER_MINGW_TRIPLE}-windres)

# Libraries and headers only from the mingw tree (mingw zlib), programs from
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LAUNCHER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not answer with the host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${LAUNCHER_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Static C, C++ and threads runtimes: the programs run under Wine without
# the toolchain's DLLs next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# zlib too (FindZLIB would take the import library of zlib1.dll).
set(ZLIB_USE_STATIC_LIBS ON)

# Wine runs the tests. Its prefix lives in the build folder (Wine refuses a
# prefix owned by another user, and a shared one would mix builds); the
# test script creates it once with wineboot before ctest runs in parallel.
find_program(LAUNCHER_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(LAUNCHER_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${LAUNCHER_WINE64})
endif()
