# Cross-builds zeth2pas.exe for 64-bit Windows with Debian's mingw-w64 (the
# posix thread model, which the C++ library's threads need) and runs what it
# builds under Wine. Where the Wine prefix lives is left to the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZETH2PAS_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZETH2PAS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZETH2PAS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZETH2PAS_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZETH2PAS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs to ship: the C and C++ runtimes and the thread library go into
# the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Every Wine run of this build shares one prefix inside the build tree, and
# Wine needs a UTF-8 locale to pass non-ASCII arguments through unchanged.
set(ZETH2PAS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${ZETH2PAS_WINEPREFIX} WINEDEBUG=-all LC_ALL=C.UTF-8 wine)
