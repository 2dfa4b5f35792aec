# Cross-builds for IBM Z Linux (Debian's s390x), a big-endian processor, and
# runs the result under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZETH2PAS_CROSS_TRIPLET s390x-linux-gnu)
set(ZETH2PAS_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-toolchain.cmake)
