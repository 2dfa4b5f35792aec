# Install rules and the Debian package: the executable and its manual page,
# nothing else. Included last by the top-level CMakeLists.txt.
include(GNUInstallDirs)

install(TARGETS zeth2pas RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/zeth2pas.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeth2pas)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "zeth2pas maintainers <zeth2pas@localhost>")
# A package installs under /usr whatever CMAKE_INSTALL_PREFIX says for
# `cmake --install`.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Reads an outline file, a line-oriented description of a tree of text nodes,\n\
and writes the Pascal statements that rebuild that tree inside a host program.")
# The run-time report names code locations that addr2line resolves only
# against an executable that still has its symbols: do not strip.
set(CPACK_STRIP_FILES OFF)

# dpkg-shlibdeps (from dpkg-dev) derives the exact library versions from the
# executable; without it, name the libraries any C++ program needs.
find_program(ZETH2PAS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZETH2PAS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
