// The scratch stream on POSIX systems: a memory file where the system has
// memfd_create, else a temporary file unlinked at once; read back with lseek
// and read.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform_features.h"
#include "support/scratch_stream.h"

namespace zeth2pas::testing {
namespace {

int OpenScratch() {
#if ZETH2PAS_HAVE_MEMFD_CREATE
  return memfd_create("scratch", 0);
#else
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zeth2pas-scratch-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
#endif
}

}  // namespace

ScratchStream::ScratchStream() : stream_(OpenScratch()) {}

bool ScratchStream::Valid() const { return stream_ >= 0; }

ScratchStream::~ScratchStream() {
  if (Valid()) close(static_cast<int>(stream_));
}

std::string ScratchStream::Contents() const {
  const int fd = static_cast<int>(stream_);
  std::string text;
  char buffer[65536];
  ssize_t got = lseek(fd, 0, SEEK_SET) == 0 ? 0 : -1;
  while (got >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (got < 0) {
    std::perror("ScratchStream: reading back");
    std::abort();
  }
  return text;
}

}  // namespace zeth2pas::testing
