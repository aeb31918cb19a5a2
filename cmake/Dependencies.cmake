# Third-party libraries, all from Debian packages (scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

# SimpleIni is header-only (libsimpleini-dev ships SimpleIni.h and ConvertUTF).
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
add_library(simpleini INTERFACE)
target_include_directories(simpleini SYSTEM INTERFACE ${SIMPLEINI_INCLUDE_DIR})

if(LAUNCHER_TESTS)
  find_package(GTest REQUIRED)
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
