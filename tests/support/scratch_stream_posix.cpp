// The scratch stream on Linux: a memory file, read back with lseek and read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/scratch_stream.h"

namespace zeth2pas::testing {

ScratchStream::ScratchStream() : stream_(memfd_create("scratch", 0)) {}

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
