#include "finding_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "utf8.h"

namespace zeth2pas {
namespace {

char* Put(char* at, std::string_view piece) {
  std::memcpy(at, piece.data(), piece.size());
  return at + piece.size();
}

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
      at = PutHex(Put(at, "\\u00"), byte, 2);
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

struct FormatName {
  std::string_view name;
  FindingFormat format;
};
constexpr FormatName kFormatNames[] = {
    {"gnu", FindingFormat::kGnu}, {"fpc", FindingFormat::kFpc}, {"json", FindingFormat::kJson}};

}  // namespace

bool FindingFormatOfName(std::string_view name, FindingFormat* format) {
  const auto* const found =
      std::find_if(std::begin(kFormatNames), std::end(kFormatNames),
                   [name](const FormatName& entry) { return entry.name == name; });
  if (found == std::end(kFormatNames)) return false;
  *format = found->format;
  return true;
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
  Send(line);
}

void FindingRenderer::Send(std::string_view lines) {
  if (!out_.ToConsole() || name_.empty()) {
    out_.Append(lines);
    return;
  }
  // The name is the one part of a line from outside; the first match is
  // where the renderer put it, as the words before it are plain ASCII.
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
    const std::string_view whole = lines.substr(0, end);
    lines.remove_prefix(end);
    const std::size_t at = whole.find(name_);
    if (at == std::string_view::npos) {
      out_.Append(whole);
      continue;
    }
    out_.Append(whole.substr(0, at));
    out_.AppendText(name_);
    out_.Append(whole.substr(at + name_.size()));
  }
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
  Send(line);
}

}  // namespace zeth2pas
