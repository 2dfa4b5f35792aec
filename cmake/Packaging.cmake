# Install rules and the Debian package: the converter and zethcheck, their
# manual pages, the copyright and changelog, the example host, and the debug
# symbols in a -dbgsym package beside it. Included last by the top-level
# CMakeLists.txt.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/Examples.cmake)

# Every install rule below belongs to one named component, which CPack
# installs by name: an install of a named component records its files in
# install_manifest_zeth2pas.txt, so CPack's staged install never rewrites
# install_manifest.txt, which `cmake --install` writes and the README's
# uninstall line reads. (Staged, that list would name the package's paths
# under /usr.)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME zeth2pas)

set(ZETH2PAS_MAINTAINER "zeth2pas maintainers <maintainers@users.noreply.c-seed-f92d8abb.example>"
  CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

# Debian wants the manual pages and the changelog compressed, byte for byte
# the same in every build (-n: no name or time stamp inside).
find_program(ZETH2PAS_GZIP gzip REQUIRED)
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${doc_dir}/changelog @ONLY)
set(compressed)
foreach(source IN ITEMS ${PROJECT_SOURCE_DIR}/man/zeth2pas.1 ${PROJECT_SOURCE_DIR}/man/zethcheck.1
                        ${doc_dir}/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${doc_dir}/${name}.gz
    COMMAND ${ZETH2PAS_GZIP} -9n -c ${source} > ${doc_dir}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed ${doc_dir}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

# First of all: the directories the install is going to create.
list(TRANSFORM example_subdirs PREPEND ${CMAKE_INSTALL_DOCDIR}/examples/ OUTPUT_VARIABLE example_dirs)
install(CODE "set(zeth2pas_leaf_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
  ${example_dirs})
  set(zeth2pas_dirs_list \"${PROJECT_BINARY_DIR}/install_dirs.txt\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDirs.cmake)
install(TARGETS zeth2pas zethcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${doc_dir}/zeth2pas.1.gz ${doc_dir}/zethcheck.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install_examples(${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeth2pas)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME};/")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${ZETH2PAS_MAINTAINER}")
# A package installs under /usr whatever CMAKE_INSTALL_PREFIX says for
# `cmake --install`.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A tool for Pascal developers: its output is source code for their programs.
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Reads an outline file, a line-oriented description of a tree of text nodes,\n\
and writes the Pascal statements that rebuild that tree inside a host program.\n\
zethcheck reads an outline the same way and names, line by line, each\n\
mistake that would give another tree than the writer meant.")

# The packages' time stamps (of their archive members and of every file in
# them): the changelog's date, or a SOURCE_DATE_EPOCH set where CPack runs.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)

# Whether CPack strips the program into a -dbgsym package, and how it finds
# library dependencies, depends on the tools there when it runs.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/cpack_tools.cmake)

include(CPack)
