# Installation (FHS under CMAKE_INSTALL_PREFIX) and the Debian package:
#   cmake --install BUILD [--prefix DIR]
#   cpack --config BUILD/CPackConfig.cmake    (a .deb installing under /usr)
# The package's dependencies are computed from the installed binaries by
# dpkg-shlibdeps. Configure with -DCMAKE_INSTALL_PREFIX=/usr for a package;
# the launcher also finds its player relative to itself
# (bin/../share/launcher/player), so any prefix works.
include(GNUInstallDirs)

# The launcher and the operator tools (the demo site stays in the build).
foreach(program launcher launcher-pack cdn-publish launcher-keygen launcher-sign launcher-serve)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The player's files are installed by flash/gtk (share/launcher/player).
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md"
        PATTERN "*.conf")
install(DIRECTORY samples/demo/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/demo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME launcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher for Flash browser games, with its operator tools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A desktop launcher for browser games whose client is a Flash movie: one\n"
    "program carries a game's configuration appended as a zip, keeps a checked\n"
    "cache of the game's files served to the movie over loopback, plays the\n"
    "movie in Ruffle inside WebKitGTK and updates itself from signed builds.\n"
    "Includes the operator tools launcher-pack, cdn-publish, launcher-keygen,\n"
    "launcher-sign and launcher-serve.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Launcher maintainers <launcher@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# WebKit's process sandbox (the launcher page's web view runs in it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bubblewrap")
include(CPack)
