# Cross-builds for 64-bit ARM Linux (Debian's arm64) and runs the result
# under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZETH2PAS_CROSS_TRIPLET aarch64-linux-gnu)
set(ZETH2PAS_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-toolchain.cmake)
