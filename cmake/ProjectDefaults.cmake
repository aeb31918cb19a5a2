# Warnings, sanitizers and the core-library rule shared by every target.

set(LAUNCHER_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
# Warnings stop the build only where we choose (scripts/test.sh, CI): a
# packager's plain build with another compiler or optimisation level must
# not fail on a new diagnostic.
option(LAUNCHER_WERROR "Treat compiler warnings as errors" OFF)
if(LAUNCHER_WERROR)
  list(APPEND LAUNCHER_WARNINGS -Werror)
endif()

if(LAUNCHER_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LAUNCHER_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT LAUNCHER_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LAUNCHER_SANITIZE must be empty, address or thread")
endif()

# Project defaults for one of our own targets: warnings (errors with
# LAUNCHER_WERROR) and the
# repository root as include directory ("zklib/sync/cs_lock.h").
function(launcher_defaults target)
  target_compile_options(${target} PRIVATE ${LAUNCHER_WARNINGS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# The core libraries (zklib, config, http, fileserver) must build without any
# GUI toolkit. GTK's headers are only reachable through the gui_toolkit
# target, so a core source that includes one fails to compile; this check
# also fails configuration when a core library links the toolkit, directly
# or through another of our libraries.
function(launcher_check_core target)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "gui_toolkit")
      message(FATAL_ERROR "core library '${target}' depends on the GUI toolkit")
    endif()
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(libs)
        list(APPEND todo ${libs})
      endif()
    endif()
  endwhile()
endfunction()
