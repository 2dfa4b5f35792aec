# CPack post-build step for the packages that CPack 3.25 builds. Their
# Installed-Size is the sum of the staged files' and directories' sizes as
# the build's file system reports them, so the same files staged on ext4
# and on tmpfs give two packages: each package's is set again the way
# Debian's own tools count it, from the files alone. The -dbgsym package's
# md5sums also name the files by their absolute build paths, and it has no
# documentation directory: it is repacked as Debian's tools make one, with
# relative md5sums, a non-executable .debug file, and its doc directory a
# link to that of the package it belongs to.
find_program(dpkg_deb dpkg-deb REQUIRED)
find_program(md5sum md5sum REQUIRED)

# Sets Installed-Size in `tree`'s DEBIAN/control to the KiB its files take
# as dpkg counts them: each file's size rounded up to a KiB, and one KiB for
# each directory and each symbolic link.
function(set_installed_size tree)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
  set(kib 0)
  foreach(entry IN LISTS entries)
    file(RELATIVE_PATH name ${tree} ${entry})
    if(name STREQUAL "DEBIAN" OR name MATCHES "^DEBIAN/")
      continue()
    endif()
    if(IS_SYMLINK ${entry} OR IS_DIRECTORY ${entry})
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE ${entry} size)
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endif()
  endforeach()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  # The main package keeps CPack's gzip; the -dbgsym one dpkg-deb's default.
  set(compression -Zgzip)
  if(package MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
    set(main ${CMAKE_MATCH_1})
    set(compression)
    file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
    list(TRANSFORM debug_files PREPEND ${tree}/ OUTPUT_VARIABLE debug_paths)
    file(CHMOD ${debug_paths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${main} ${tree}/usr/share/doc/${main}-dbgsym SYMBOLIC)
    execute_process(COMMAND ${md5sum} ${debug_files} WORKING_DIRECTORY ${tree}
      OUTPUT_FILE ${tree}/DEBIAN/md5sums COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set_installed_size(${tree})
  execute_process(COMMAND ${dpkg_deb} --root-owner-group ${compression} --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
