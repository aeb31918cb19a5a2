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
