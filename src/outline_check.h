// The outline check: walks an outline with the converter's own reader and
// record walk and makes, instead of statements, a finding for each thing
// the converter would silently pass over or make up for, and a summary.
// How findings are written is left to the renderer, opening files and the
// command line to the checker's driver.
#pragma once

#include <cstdint>
#include <string_view>

#include "finding_format.h"
#include "outline_reader.h"

namespace zeth2pas {

/// What one check showed, for the exit status.
struct CheckResult {
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;
};

/// Reads the whole input, past STOP and past a Ctrl-Z, and writes each
/// finding that `choice` shows through `renderer`, in line order but for
/// those about the end of the input, which follow; then the summary. The
/// findings are those `name` carries. Runs in constant memory. Fails only
/// as the reader and the renderer do.
CheckResult CheckOutline(RecordReader& reader, std::string_view name, FindingRenderer& renderer,
                         const FindingChoice& choice);

}  // namespace zeth2pas
