/*
 * Ties a writer to a scratch stream: reading the text flushes the writer first, since buffered
 * bytes are not yet in the stream.
 */
#include "support/captured_output.h"

#include <cstdio>
#include <cstdlib>

namespace zeth2pas::testing {

CapturedOutput::CapturedOutput() {
  if (!scratch_.Valid()) {
    std::fputs("CapturedOutput: no scratch stream could be made\n", stderr);
    std::abort();
  }
  writer_ = std::make_unique<OutputWriter>(scratch_.stream());
}

std::string CapturedOutput::Text() {
  writer_->Flush();
  return scratch_.Contents();
}

}  // namespace zeth2pas::testing
