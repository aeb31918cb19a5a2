# Third-party libraries, all from Debian packages (scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# The core-only build goes without what its platform lacks (Debian has no
# mingw curl or minizip): a core library whose library is missing is left
# out of the build.
if(LAUNCHER_CORE_ONLY)
  set(LAUNCHER_NEEDED "")
else()
  set(LAUNCHER_NEEDED REQUIRED)
endif()
find_package(CURL ${LAUNCHER_NEEDED})
pkg_check_modules(MINIZIP ${LAUNCHER_NEEDED} IMPORTED_TARGET minizip)
# Without a minizip package (Windows), the sources scripts/setup.sh unpacks
# from Debian's minizip source package, as the same target and headers.
set(LAUNCHER_MINIZIP_SOURCE_DIR ${PROJECT_SOURCE_DIR}/build/third_party/minizip
    CACHE PATH "minizip sources for systems without a minizip package")
if(NOT MINIZIP_FOUND AND EXISTS ${LAUNCHER_MINIZIP_SOURCE_DIR}/unzip.c)
  set(dir ${LAUNCHER_MINIZIP_SOURCE_DIR})
  add_library(minizip_sources STATIC ${dir}/ioapi.c ${dir}/unzip.c ${dir}/zip.c)
  foreach(header ioapi.h unzip.h zip.h crypt.h)
    configure_file(${dir}/${header} ${CMAKE_BINARY_DIR}/minizip/include/minizip/${header} COPYONLY)
  endforeach()
  # <unzip.h> and <minizip/unzip.h>, as with the package.
  target_include_directories(minizip_sources SYSTEM
    PUBLIC ${CMAKE_BINARY_DIR}/minizip/include/minizip ${CMAKE_BINARY_DIR}/minizip/include)
  target_link_libraries(minizip_sources PUBLIC ZLIB::ZLIB)
  add_library(PkgConfig::MINIZIP ALIAS minizip_sources)
  set(MINIZIP_FOUND TRUE)
endif()
# libdeflate's crc32 (carry-less multiply) for check values of cached files;
# a build without it (the Windows cross build) uses zlib's, which gives the
# same values.
pkg_check_modules(LIBDEFLATE IMPORTED_TARGET libdeflate)
if(NOT LIBDEFLATE_FOUND AND NOT LAUNCHER_CORE_ONLY)
  message(FATAL_ERROR "libdeflate is missing (bash scripts/setup.sh installs libdeflate-dev)")
endif()

# SimpleIni is header-only (libsimpleini-dev ships SimpleIni.h and ConvertUTF).
# A cross build takes just that header, never the host's include folder.
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED NO_CMAKE_FIND_ROOT_PATH)
if(CMAKE_CROSSCOMPILING)
  configure_file(${SIMPLEINI_INCLUDE_DIR}/SimpleIni.h ${CMAKE_BINARY_DIR}/simpleini/SimpleIni.h
                 COPYONLY)
  set(SIMPLEINI_INCLUDE_DIR ${CMAKE_BINARY_DIR}/simpleini)
endif()
add_library(simpleini INTERFACE)
target_include_directories(simpleini SYSTEM INTERFACE ${SIMPLEINI_INCLUDE_DIR})

# libgcrypt for SHA-1 and Ed25519 in the Windows build, which has no OpenSSL
# or libsodium (Debian ships libgcrypt and libgpg-error for mingw), linked
# statically like the runtimes so the programs need no DLLs beside them.
if(WIN32)
  find_library(LAUNCHER_GCRYPT_LIBRARY NAMES libgcrypt.a)
  find_library(LAUNCHER_GPG_ERROR_LIBRARY NAMES libgpg-error.a)
  if(LAUNCHER_GCRYPT_LIBRARY AND LAUNCHER_GPG_ERROR_LIBRARY)
    add_library(gcrypt_static INTERFACE)
    target_link_libraries(gcrypt_static INTERFACE ${LAUNCHER_GCRYPT_LIBRARY}
                          ${LAUNCHER_GPG_ERROR_LIBRARY} ws2_32 advapi32)
  endif()
endif()

# cpp-httplib for the tests' local HTTP servers (tests/support). Debian's
# package splits it into a header and a Linux library; a cross build takes
# the single header of its Debian source package instead (scripts/setup.sh
# unpacks it).
set(LAUNCHER_HTTPLIB_SOURCE_DIR ${PROJECT_SOURCE_DIR}/build/third_party/cpp-httplib
    CACHE PATH "cpp-httplib sources for systems without its package")
if(LAUNCHER_TESTS AND CMAKE_CROSSCOMPILING AND EXISTS ${LAUNCHER_HTTPLIB_SOURCE_DIR}/httplib.h)
  configure_file(${LAUNCHER_HTTPLIB_SOURCE_DIR}/httplib.h ${CMAKE_BINARY_DIR}/httplib/httplib.h
                 COPYONLY)
  add_library(cpp_httplib_header INTERFACE)
  target_include_directories(cpp_httplib_header SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/httplib)
  target_link_libraries(cpp_httplib_header INTERFACE Threads::Threads)
  if(WIN32)
    target_link_libraries(cpp_httplib_header INTERFACE ws2_32)
  endif()
endif()

if(LAUNCHER_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # No GoogleTest for the target system: built from Debian's sources
    # (googletest), with the same GTest:: targets.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
if(LAUNCHER_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The GUI toolkit, reachable by the platform/gtk front end only.
if(LAUNCHER_GUI)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
  if(GTK3_FOUND)
    add_library(gui_toolkit INTERFACE)
    target_link_libraries(gui_toolkit INTERFACE PkgConfig::GTK3)
  endif()
endif()
