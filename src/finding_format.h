// How findings are written: one renderer per output form (GNU's
// FILE:LINE:COL:, FPC's FILE(LINE,COL) Warning:, and JSON lines), and the
// choice of which kinds are shown. What a finding says is the check's; the
// writer it goes through owns the buffering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "finding.h"
#include "output_writer.h"

namespace zeth2pas {

enum class FindingFormat : std::uint8_t { kGnu, kFpc, kJson };

/// The form named `name` ("gnu", "fpc", "json"); false if none is. Cannot
/// fail.
bool FindingFormatOfName(std::string_view name, FindingFormat* format);

/// Which findings are shown: by severity, and kinds left out by ID.
class FindingChoice {
 public:
  void LeaveOutNotes() { notes_ = false; }
  void LeaveOut(FindingKind kind) { left_out_ |= Bit(kind); }
  bool Shows(FindingKind kind) const {
    return (left_out_ & Bit(kind)) == 0 && (notes_ || InfoOf(kind).severity != Severity::kNote);
  }

 private:
  static constexpr std::uint64_t Bit(FindingKind kind) {
    return std::uint64_t{1} << static_cast<unsigned>(kind);
  }
  static_assert(kFindingKindCount <= 64, "one bit per kind");
  std::uint64_t left_out_ = 0;
  bool notes_ = true;
};

/// The most digits a line number or a count takes.
inline constexpr std::size_t kMaxDecimalDigits = 20;

/// Writes `value` in decimal at `out` (room for kMaxDecimalDigits); returns
/// the end. Cannot fail.
char* PutDecimal(char* out, std::uint64_t value);

/// Writes findings and summaries of one form through a writer, each line
/// whole and ending in LF. The file's name is given once per file and
/// written as it stands, but in JSON, where it is escaped and any byte that
/// is not UTF-8 becomes U+FFFD.
class FindingRenderer {
 public:
  FindingRenderer(OutputWriter& out, FindingFormat format) : out_(out), format_(format) {}

  /// The name that the findings written next carry. Fails only by running
  /// out of memory.
  void StartFile(std::string_view name);

  /// The most bytes that Render() writes for a finding of `text_size`
  /// bytes of text. Cannot fail.
  std::size_t MostSize(std::size_t text_size) const {
    return name_.size() + kFixedSize + (format_ == FindingFormat::kJson ? 6 : 1) * text_size;
  }

  /// Writes `finding` at `at`, which has room for MostSize() bytes; returns
  /// the end. Cannot fail.
  char* Render(char* at, const Finding& finding) const;

  /// Writes `finding` to the writer. Fails only as the writer does.
  void Write(const Finding& finding) {
    const std::size_t most = MostSize(finding.text.size());
    if (most > OutputWriter::kBufferSize) [[unlikely]] {
      WriteLong(finding);
      return;
    }
    char* const start = out_.Reserve(most);
    out_.Commit(static_cast<std::size_t>(Render(start, finding) - start));
  }

  /// Writes findings that Render() made earlier, `lines` being no larger
  /// than OutputWriter::kBufferSize. Fails only as the writer does.
  void WriteRendered(std::string_view lines) {
    char* const start = out_.Reserve(lines.size());
    std::memcpy(start, lines.data(), lines.size());
    out_.Commit(lines.size());
  }

  /// Writes the summary that ends a file's findings: `text` says what
  /// `summary` counts; `warnings` and `notes` are the findings shown. Fails
  /// only as the writer does.
  void WriteSummary(const CheckSummary& summary, std::string_view text, std::uint64_t warnings,
                    std::uint64_t notes);

 private:
  // Room for all of a line but its name and text: two numbers, the JSON
  // keys, the ID and the severity, quotes and punctuation.
  static constexpr std::size_t kFixedSize = 256;

  void WriteLong(const Finding& finding);

  OutputWriter& out_;
  FindingFormat format_;
  // The name as it is written: raw, or escaped inside its JSON quotes.
  std::string name_;
};

}  // namespace zeth2pas
