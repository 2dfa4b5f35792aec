// An output writer whose bytes are read back, for the tests and the fuzzer:
// the writer writes to a scratch stream through the platform layer, as it
// writes to standard output. What to write is left to each caller.
#pragma once

#include <memory>
#include <string>

#include "output_writer.h"
#include "support/scratch_stream.h"

namespace zeth2pas::testing {

class CapturedOutput {
 public:
  /// Ends the process with a message if no scratch stream can be made.
  CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  /// The writer to write through; it lives as long as this object. Cannot
  /// fail.
  OutputWriter& writer() { return *writer_; }

  /// Flushes the writer and returns every byte written so far. Fails as
  /// the writer's Flush() and the scratch stream's Contents() do.
  std::string Text();

 private:
  ScratchStream scratch_;
  // The writer's buffer is too large for a small thread's stack.
  std::unique_ptr<OutputWriter> writer_;
};

}  // namespace zeth2pas::testing
