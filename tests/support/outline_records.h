// The record interface the tests read an outline through, one record at a
// time: a keyword and an argument for each line long enough to hold one.
// The converter and the checker walk lines with RecordReader::ForEachLine()
// instead; this is built on it, for tests that need no speed.
#pragma once

#include <optional>
#include <string_view>

#include "outline_reader.h"

namespace zeth2pas::testing {

/// One record: the keyword, and LineArgument() of the line. Both views stay
/// valid until the next call on the reader.
struct OutlineRecord {
  std::string_view Keyword;
  std::string_view Argument;
};

/// Reads the next line; false at the end of the input (a Ctrl-Z ends it).
/// Otherwise `*record` is the line's record, or nothing for a line shorter
/// than kKeywordSize. Fails as ForEachLine() does.
inline bool ReadRecord(RecordReader& reader, std::optional<OutlineRecord>* record) {
  std::string_view line;
  const bool read = reader.ForEachLine([&line](std::string_view next) {
    line = next;
    return false;
  });
  if (!read) return false;
  record->reset();
  if (line.size() >= kKeywordSize)
    *record = OutlineRecord{line.substr(0, kKeywordSize), LineArgument(line)};
  return true;
}

}  // namespace zeth2pas::testing
