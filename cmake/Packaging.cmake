# Install rules and the Debian package: the executable, its manual page, the
# copyright and changelog, and the debug symbols in a -dbgsym package beside
# it. Included last by the top-level CMakeLists.txt.
include(GNUInstallDirs)

set(ZETH2PAS_MAINTAINER "zeth2pas maintainers <maintainers@users.noreply.c-seed-f92d8abb.example>"
  CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

# Debian wants the manual page and the changelog compressed, byte for byte
# the same in every build (-n: no name or time stamp inside).
find_program(ZETH2PAS_GZIP gzip REQUIRED)
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${doc_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${doc_dir}/zeth2pas.1.gz
  COMMAND ${ZETH2PAS_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/zeth2pas.1 > ${doc_dir}/zeth2pas.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/man/zeth2pas.1
  VERBATIM)
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
  COMMAND ${ZETH2PAS_GZIP} -9n -c ${doc_dir}/changelog > ${doc_dir}/changelog.gz
  DEPENDS ${doc_dir}/changelog
  VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS ${doc_dir}/zeth2pas.1.gz ${doc_dir}/changelog.gz)

install(TARGETS zeth2pas RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${doc_dir}/zeth2pas.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeth2pas)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${ZETH2PAS_MAINTAINER}")
# A package installs under /usr whatever CMAKE_INSTALL_PREFIX says for
# `cmake --install`.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Reads an outline file, a line-oriented description of a tree of text nodes,\n\
and writes the Pascal statements that rebuild that tree inside a host program.")

# CPack tells executables apart with `file`; with it and binutils' objcopy
# and readelf it strips the program and moves its debug information into
# zeth2pas-dbgsym, where addr2line finds it by the program's build ID.
# CPack strips only what it has split, so CPACK_STRIP_FILES stays off.
find_program(ZETH2PAS_FILE file)
find_program(ZETH2PAS_OBJCOPY objcopy)
find_program(ZETH2PAS_READELF readelf)
find_program(ZETH2PAS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZETH2PAS_FILE AND ZETH2PAS_OBJCOPY AND ZETH2PAS_READELF)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/fix_dbgsym.cmake)
else()
  message(STATUS "No zeth2pas-dbgsym package: it needs file and binutils (tools/setup test)")
endif()
# dpkg-shlibdeps (from dpkg-dev) derives the exact library versions from the
# executable, and CPack finds the executable with `file`; without both, name
# the libraries any C++ program needs.
if(ZETH2PAS_DPKG_SHLIBDEPS AND ZETH2PAS_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
