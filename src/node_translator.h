// Turns outline records into the Pascal statements that rebuild the tree,
// including the quoting of node texts. Reading lines and writing bytes are
// left to the reader and the writer.
#pragma once

#include <string>
#include <string_view>

#include "outline_reader.h"
#include "output_writer.h"

namespace zeth2pas {

/// Returns what stands between the quotes of a Pascal literal for `text`:
/// apostrophes doubled, and "' + " LF "    '" before every character whose
/// position is a multiple of 79. Fails only by running out of memory.
std::string EncodeStringLiteral(std::string_view text);

/// The top level of a document: each "NODE" translates a body that acts on the
/// host's current node, "STOP" ends, all else is passed over. Fails only as
/// the reader and writer do.
void TranslateOutline(RecordReader& reader, OutputWriter& out);

}  // namespace zeth2pas
