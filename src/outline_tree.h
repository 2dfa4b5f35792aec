// The tree view: walks an outline with the converter's own reader and record
// walk and writes, instead of statements, the tree that those statements
// build, a line per node, in one pass and constant memory at any depth.
// Opening files and the command line are left to the checker's driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "outline_reader.h"
#include "output_writer.h"

namespace zeth2pas {

/// Nodes down to this depth are indented by two columns a level; deeper
/// ones stay at its indentation and show their depth as a number.
inline constexpr std::uint64_t kIndentedLevels = 30;
/// A node text is shown up to the character that holds this byte, then cut
/// and its length given.
inline constexpr std::size_t kShownTextBytes = 64;

/// `text` as the tree shows it, between apostrophes: well-formed UTF-8 as
/// it stands, but for the C1 control characters; control characters, DEL
/// and bytes that are not UTF-8 as \xHH, a backslash doubled; cut after the
/// character that holds byte kShownTextBytes, with the whole length after
/// the closing apostrophe. Fails only by running out of memory.
std::string ShownText(std::string_view text);

/// Reads the input up to STOP or its end as the converter does, and writes
/// to `out` the tree that its statements build, each line ending in LF:
///   LINE KTO INDENT ITEM
/// LINE is the record's line number, right-aligned in 7 columns; KTO what
/// the node's records set before its first child: its kind (N, T, or .
/// for none), its tick (t) and open (o) flags; INDENT two columns a level.
/// The top-level body's item is the host's Node; a child's is its text, as
/// ShownText() shows it. Records that act on a node after its line is
/// written make a line "^ set later in its body" at its indentation, KTO
/// being what they set. A STOP inside a body, and the end of the input
/// closing bodies, make a line of their own starting "! ". Runs in
/// constant memory. Fails only as the reader and the writer do.
void PrintTree(RecordReader& reader, OutputWriter& out);

}  // namespace zeth2pas
