# Run by `cmake --install` before it installs anything: adds to
# install_dirs.txt, beside install_manifest.txt, each directory under the
# prefix that the install is about to create, deepest first, so that the
# uninstall removes those and never one that was there before.
#   zeth2pas_leaf_dirs  the directories the files go to, relative to the prefix
#   zeth2pas_dirs_list  the list's path
# A staged install (DESTDIR, as CPack's) is never uninstalled this way, so it
# leaves the list alone.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(created)
if(EXISTS "${zeth2pas_dirs_list}")
  file(STRINGS "${zeth2pas_dirs_list}" listed)
  foreach(dir IN LISTS listed)
    if(IS_DIRECTORY "${dir}")
      list(APPEND created "${dir}")
    endif()
  endforeach()
endif()
foreach(leaf IN LISTS zeth2pas_leaf_dirs)
  set(dir "${CMAKE_INSTALL_PREFIX}/${leaf}")
  while(NOT EXISTS "${dir}")
    list(APPEND created "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
# Descending order puts every directory before its parent.
list(SORT created ORDER DESCENDING)
list(JOIN created "\n" lines)
if(created)
  string(APPEND lines "\n")
endif()
file(WRITE "${zeth2pas_dirs_list}" "${lines}")
