# Read by CPack when it packages, so that a tool installed after CMake ran
# still counts: strips the program into zeth2pas-dbgsym, and asks
# dpkg-shlibdeps for the library dependencies, when the tools for each are
# there.
find_program(zeth2pas_file file)
find_program(zeth2pas_objcopy objcopy)
find_program(zeth2pas_readelf readelf)
find_program(zeth2pas_dpkg_shlibdeps dpkg-shlibdeps)

# CPack tells executables apart with `file`; with binutils' objcopy and
# readelf it moves the debug information into zeth2pas-dbgsym, where
# addr2line finds it by the program's build ID. It strips only what it has
# split, so CPACK_STRIP_FILES stays off.
if(zeth2pas_file AND zeth2pas_objcopy AND zeth2pas_readelf)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/fix_dbgsym.cmake)
else()
  message(WARNING "zeth2pas is packaged unstripped and without zeth2pas-dbgsym: that needs "
    "file, objcopy and readelf (tools/setup test installs them)")
endif()

# Without dpkg-shlibdeps (from dpkg-dev), or `file` to find the executable,
# name the libraries any C++ program needs.
if(zeth2pas_dpkg_shlibdeps AND zeth2pas_file)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
