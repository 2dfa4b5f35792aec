// The outline check: walks an outline with the converter's own reader and
// record walk and writes, instead of statements, a finding for each thing
// the converter would silently pass over or make up for, and a summary.
// Opening files and the command line are left to the checker's driver.
#pragma once

#include <cstdint>
#include <string_view>

#include "outline_reader.h"
#include "output_writer.h"

namespace zeth2pas {

/// What one check found, for the exit status.
struct CheckResult {
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;
};

/// Reads the whole input, past STOP and past a Ctrl-Z, and writes each
/// finding to `out` as "NAME:LINE: warning: TEXT" or "...: note: TEXT",
/// then the summary "NAME: note: ...", each line ending in LF. `name` is
/// written as it stands. Runs in constant memory. Fails only as the reader
/// and the writer do.
CheckResult CheckOutline(RecordReader& reader, std::string_view name, OutputWriter& out);

}  // namespace zeth2pas
