# Which of Linux's extensions to POSIX the platform layer and the tests'
# helpers use: each is found here, once, by compiling against the system's
# headers, and written to the generated platform_features.h as a 0 or a 1. With
# ZETH2PAS_LINUX_EXTENSIONS off every one is 0, so that a Linux build
# compiles and runs the code a POSIX system without them (macOS, the BSDs)
# would get.
option(ZETH2PAS_LINUX_EXTENSIONS
  "Use Linux's mremap, pipe capacity, large-page advice and dl_iterate_phdr where found" ON)

set(ZETH2PAS_HAVE_MREMAP 0)
set(ZETH2PAS_HAVE_PIPE_CAPACITY 0)
set(ZETH2PAS_HAVE_MADV_HUGEPAGE 0)
set(ZETH2PAS_HAVE_DL_ITERATE_PHDR 0)
set(ZETH2PAS_HAVE_PIPE2 0)
set(ZETH2PAS_HAVE_MEMFD_CREATE 0)
if(NOT WIN32 AND ZETH2PAS_LINUX_EXTENSIONS)
  include(CheckCXXSymbolExists)
  # Moving a mapping's pages to a larger place instead of copying them.
  check_cxx_symbol_exists(mremap sys/mman.h ZETH2PAS_FOUND_MREMAP)
  check_cxx_symbol_exists(MREMAP_MAYMOVE sys/mman.h ZETH2PAS_FOUND_MREMAP_MAYMOVE)
  # Reading and setting a pipe's capacity.
  check_cxx_symbol_exists(F_SETPIPE_SZ fcntl.h ZETH2PAS_FOUND_F_SETPIPE_SZ)
  check_cxx_symbol_exists(F_GETPIPE_SZ fcntl.h ZETH2PAS_FOUND_F_GETPIPE_SZ)
  # Asking for large pages behind a mapping.
  check_cxx_symbol_exists(MADV_HUGEPAGE sys/mman.h ZETH2PAS_FOUND_MADV_HUGEPAGE)
  # Listing the loaded ELF objects, for where the executable's code sits.
  check_cxx_symbol_exists(dl_iterate_phdr link.h ZETH2PAS_FOUND_DL_ITERATE_PHDR)
  # For the tests' helpers only: a pipe made with its ends closed on exec
  # in one call, and a file in memory.
  check_cxx_symbol_exists(pipe2 unistd.h ZETH2PAS_FOUND_PIPE2)
  check_cxx_symbol_exists(memfd_create sys/mman.h ZETH2PAS_FOUND_MEMFD_CREATE)
  if(ZETH2PAS_FOUND_MREMAP AND ZETH2PAS_FOUND_MREMAP_MAYMOVE)
    set(ZETH2PAS_HAVE_MREMAP 1)
  endif()
  if(ZETH2PAS_FOUND_F_SETPIPE_SZ AND ZETH2PAS_FOUND_F_GETPIPE_SZ)
    set(ZETH2PAS_HAVE_PIPE_CAPACITY 1)
  endif()
  if(ZETH2PAS_FOUND_MADV_HUGEPAGE)
    set(ZETH2PAS_HAVE_MADV_HUGEPAGE 1)
  endif()
  if(ZETH2PAS_FOUND_DL_ITERATE_PHDR)
    set(ZETH2PAS_HAVE_DL_ITERATE_PHDR 1)
  endif()
  if(ZETH2PAS_FOUND_PIPE2)
    set(ZETH2PAS_HAVE_PIPE2 1)
  endif()
  if(ZETH2PAS_FOUND_MEMFD_CREATE)
    set(ZETH2PAS_HAVE_MEMFD_CREATE 1)
  endif()
endif()

set(ZETH2PAS_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/platform_features.h.in
               ${ZETH2PAS_GENERATED_DIR}/platform_features.h @ONLY)
