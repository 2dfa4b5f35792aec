# GoogleTest for the cross builds (Windows, arm64, s390x): Debian ships it
# built for the build machine only, so it is built here from its sources with
# the target's toolchain, inside the build tree.
set(ZETH2PAS_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (package googletest)")
if(NOT EXISTS ${ZETH2PAS_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ZETH2PAS_GOOGLETEST_SOURCE}: "
                      "apt-get install googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# It names its own targets GTest::gtest and GTest::gtest_main, as the
# installed package does.
add_subdirectory(${ZETH2PAS_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
