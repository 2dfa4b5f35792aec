// A stream of the system's own for tests that write through the platform
// layer and read back what arrived. Making and reading it is all it owns;
// what to write is left to each test.
#pragma once

#include <string>

#include "platform.h"

namespace zeth2pas::testing {

class ScratchStream {
 public:
  /// A memory file on Linux, an unlinked temporary file under TMPDIR on
  /// POSIX systems without memfd_create, a temporary file deleted on close
  /// on Windows; Valid() is false if none could be made.
  ScratchStream();
  ~ScratchStream();
  ScratchStream(const ScratchStream&) = delete;
  ScratchStream& operator=(const ScratchStream&) = delete;

  /// True if the stream was made. Cannot fail.
  bool Valid() const;
  /// The stream to write to; invalid unless Valid(). Cannot fail.
  platform::Stream stream() const { return stream_; }

  /// Everything written so far, read from the start. Ends the process with
  /// a message if the stream cannot be read back.
  std::string Contents() const;

 private:
  platform::Stream stream_;
};

}  // namespace zeth2pas::testing
