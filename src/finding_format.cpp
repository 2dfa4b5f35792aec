#include "finding_format.h"

#include <array>
#include <bit>
#include <cstring>

#include "utf8.h"

namespace zeth2pas {
namespace {

// 10 to the power of each index, for the digit count.
constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, kMaxDecimalDigits> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& slot : powers) {
    slot = power;
    power *= 10;
  }
  return powers;
}();

// "00" to "99", two digits to a number's pair of places at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The number of decimal digits of `value`: log10 estimated from its bit
// width (1233 / 4096 is just above log10(2)), then put right by one
// comparison. Setting bit 0 keeps a count of 1 for 0 and changes no other
// count, as every power of ten past 1 is even.
std::size_t DecimalDigits(std::uint64_t value) {
  const std::uint64_t odd = value | 1;
  const auto estimate = static_cast<std::size_t>(std::bit_width(odd)) * 1233 >> 12;
  return estimate + (odd >= kPowersOfTen[estimate] ? 1 : 0);
}

char* Put(char* at, std::string_view piece) {
  std::memcpy(at, piece.data(), piece.size());
  return at + piece.size();
}

constexpr char kHexDigits[] = "0123456789abcdef";

// `bytes` as the inside of a JSON string: quotes, backslashes and control
// characters escaped, well-formed UTF-8 as it is, and each byte that is not
// as U+FFFD; at most 6 bytes out for each byte in.
char* PutJsonEscaped(char* at, std::string_view bytes) {
  const auto* const in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char byte = in[i];
    if (byte >= 0x20 && byte < 0x80) {
      if (byte == '"' || byte == '\\') *at++ = '\\';
      *at++ = static_cast<char>(byte);
      ++i;
      continue;
    }
    if (byte < 0x20) {
      at = Put(at, "\\u00");
      *at++ = kHexDigits[byte >> 4];
      *at++ = kHexDigits[byte & 0xF];
      ++i;
      continue;
    }
    const Utf8Lead lead = Utf8LeadOf(byte);
    std::size_t whole = lead.size != 0 && size - i >= lead.size ? lead.size : 0;
    for (std::size_t k = 1; k < whole; ++k) {
      if (!Utf8Continues(byte, k, in[i + k])) whole = 0;
    }
    if (whole == 0) {
      at = Put(at, "\\ufffd");
      ++i;
      continue;
    }
    at = Put(at, bytes.substr(i, whole));
    i += whole;
  }
  return at;
}

// The severity as the form writes it, each word a fixed-size copy.
char* PutSeverity(char* at, Severity severity, FindingFormat format) {
  if (format == FindingFormat::kFpc) {
    return severity == Severity::kWarning ? Put(at, "Warning") : Put(at, "Note");
  }
  return severity == Severity::kWarning ? Put(at, "warning") : Put(at, "note");
}

}  // namespace

bool FindingFormatOfName(std::string_view name, FindingFormat* format) {
  constexpr struct {
    std::string_view name;
    FindingFormat format;
  } kNames[] = {
      {"gnu", FindingFormat::kGnu}, {"fpc", FindingFormat::kFpc}, {"json", FindingFormat::kJson}};
  for (const auto& entry : kNames) {
    if (entry.name == name) {
      *format = entry.format;
      return true;
    }
  }
  return false;
}

char* PutDecimal(char* out, std::uint64_t value) {
  char* const end = out + DecimalDigits(value);
  char* p = end;
  // The digits go straight to their places, two at a time, so that nothing
  // reads them back while their stores are still on their way.
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[value % 100 * 2], 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, &kDigitPairs[value * 2], 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

void FindingRenderer::StartFile(std::string_view name) {
  if (format_ != FindingFormat::kJson) {
    name_.assign(name);
    return;
  }
  name_.resize(6 * name.size());
  name_.resize(static_cast<std::size_t>(PutJsonEscaped(name_.data(), name) - name_.data()));
}

char* FindingRenderer::Render(char* at, const Finding& finding) const {
  const FindingKindInfo& info = InfoOf(finding.kind);
  switch (format_) {
    case FindingFormat::kGnu:
      // FILE:LINE:COL: severity: TEXT, the parts that do not apply left out.
      at = Put(at, name_);
      *at++ = ':';
      if (finding.line != 0) {
        at = PutDecimal(at, finding.line);
        *at++ = ':';
        if (finding.column != 0) {
          at = PutDecimal(at, finding.column);
          *at++ = ':';
        }
      }
      *at++ = ' ';
      at = PutSeverity(at, info.severity, format_);
      at = Put(at, ": ");
      at = Put(at, finding.text);
      break;
    case FindingFormat::kFpc:
      // FILE(LINE,COL) Warning: TEXT, as fpc writes it, column 1 for a
      // whole line; a finding about the whole file as fpc writes one about
      // no place, with the file's name leading its text.
      if (finding.line != 0) {
        at = Put(at, name_);
        *at++ = '(';
        at = PutDecimal(at, finding.line);
        *at++ = ',';
        at = PutDecimal(at, finding.column != 0 ? finding.column : 1);
        at = Put(at, ") ");
        at = PutSeverity(at, info.severity, format_);
        at = Put(at, ": ");
      } else {
        at = PutSeverity(at, info.severity, format_);
        at = Put(at, ": ");
        at = Put(at, name_);
        at = Put(at, ": ");
      }
      at = Put(at, finding.text);
      break;
    case FindingFormat::kJson:
      at = Put(at, "{\"file\":\"");
      at = Put(at, name_);
      at = Put(at, "\",\"line\":");
      at = finding.line != 0 ? PutDecimal(at, finding.line) : Put(at, "null");
      at = Put(at, ",\"column\":");
      at = finding.column != 0 ? PutDecimal(at, finding.column) : Put(at, "null");
      at = Put(at, ",\"severity\":\"");
      at = PutSeverity(at, info.severity, format_);
      at = Put(at, "\",\"id\":\"");
      at = Put(at, info.id);
      at = Put(at, "\",\"message\":\"");
      at = PutJsonEscaped(at, finding.text);
      at = Put(at, "\"}");
      break;
  }
  *at++ = '\n';
  return at;
}

void FindingRenderer::WriteLong(const Finding& finding) {
  std::string line(MostSize(finding.text.size()), '\0');
  line.resize(static_cast<std::size_t>(Render(line.data(), finding) - line.data()));
  out_.Append(line);
}

void FindingRenderer::WriteSummary(const CheckSummary& summary, std::string_view text,
                                   std::uint64_t warnings, std::uint64_t notes) {
  std::string line(MostSize(text.size()) + 4 * kMaxDecimalDigits, '\0');
  char* at = line.data();
  switch (format_) {
    case FindingFormat::kGnu:
      // Where editors read it as a note about the file, which they show.
      at = Put(at, name_);
      at = Put(at, ": note: ");
      at = Put(at, text);
      break;
    case FindingFormat::kFpc:
      // As fpc's own closing line, which no message pattern takes.
      at = Put(at, name_);
      at = Put(at, ": ");
      at = Put(at, text);
      break;
    case FindingFormat::kJson:
      at = Put(at, "{\"file\":\"");
      at = Put(at, name_);
      at = Put(at, "\",\"summary\":\"");
      at = PutJsonEscaped(at, text);
      at = Put(at, "\",\"nodes\":");
      at = PutDecimal(at, summary.nodes);
      at = Put(at, ",\"statements\":");
      at = PutDecimal(at, summary.statements);
      at = Put(at, ",\"deepest\":");
      at = PutDecimal(at, summary.deepest);
      at = Put(at, ",\"warnings\":");
      at = PutDecimal(at, warnings);
      at = Put(at, ",\"notes\":");
      at = PutDecimal(at, notes);
      *at++ = '}';
      break;
  }
  *at++ = '\n';
  line.resize(static_cast<std::size_t>(at - line.data()));
  out_.Append(line);
}

}  // namespace zeth2pas
