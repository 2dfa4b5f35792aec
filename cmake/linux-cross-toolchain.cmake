# What the Linux cross builds share: Debian's cross compiler for
# ZETH2PAS_CROSS_TRIPLET, its library root, and qemu-user to run what they
# build, tests included. Each processor's toolchain file names the triplet,
# the processor and the emulator, then includes this one.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZETH2PAS_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZETH2PAS_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZETH2PAS_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator is started by name, with the cross C library as the root it
# loads the program's libraries from; binfmt_misc is not relied on, as a
# chroot or a container may lack it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZETH2PAS_CROSS_EMULATOR} -L /usr/${ZETH2PAS_CROSS_TRIPLET})
