# Read by CPack when it packages, so that a tool installed after CMake ran
# still counts, and so that the packages' date is set before they are made.
include(${CMAKE_CURRENT_LIST_DIR}/../source_date_env.cmake)

# CPack tells executables apart with `file`; with binutils'
# objcopy and readelf it strips the program and moves its debug information
# into zeth2pas-dbgsym, where addr2line finds it by the build ID; and
# dpkg-shlibdeps (from dpkg-dev) gives the versioned library dependencies;
# dpkg names the architecture. Without any of them CPack would build a
# different package without a word (unstripped, no -dbgsym, guessed
# dependencies, i386), so packaging stops instead and names what to install.
# Each is looked for on PATH, where a shell would find it.
set(zeth2pas_missing)
foreach(tool_package IN ITEMS file:file objcopy:binutils readelf:binutils
    dpkg-shlibdeps:dpkg-dev dpkg:dpkg)
  string(REPLACE ":" ";" tool_package ${tool_package})
  list(GET tool_package 0 tool)
  list(GET tool_package 1 package)
  find_program(zeth2pas_tool_${tool} ${tool} NO_CMAKE_SYSTEM_PATH)
  if(NOT zeth2pas_tool_${tool})
    list(APPEND zeth2pas_missing "${tool} (Debian package ${package})")
  endif()
endforeach()
if(zeth2pas_missing)
  list(JOIN zeth2pas_missing ", " zeth2pas_missing)
  message(FATAL_ERROR "zeth2pas is not packaged: the Debian packages need ${zeth2pas_missing}; "
    "install them, or run tools/setup test, then package again")
endif()

# CPack strips only what it has split, so CPACK_STRIP_FILES stays off.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/fix_dbgsym.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
