# CPack post-build step for the -dbgsym package that CPack 3.25 builds: its
# md5sums name the files by their absolute build paths, and it has no
# documentation directory. Repacks it the way Debian's own tools make one:
# relative md5sums, a non-executable .debug file, and its doc directory a
# link to that of the package it belongs to.
find_program(dpkg_deb dpkg-deb REQUIRED)
find_program(md5sum md5sum REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(main ${CMAKE_MATCH_1})
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(TRANSFORM debug_files PREPEND ${tree}/ OUTPUT_VARIABLE debug_paths)
  file(CHMOD ${debug_paths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${main} ${tree}/usr/share/doc/${main}-dbgsym SYMBOLIC)
  execute_process(COMMAND ${md5sum} ${debug_files} WORKING_DIRECTORY ${tree}
    OUTPUT_FILE ${tree}/DEBIAN/md5sums COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${dpkg_deb} --root-owner-group --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
