// The checker in-process: each outline of the table gives its exact findings,
// however the input arrives, and what the findings say agrees with what the
// converter writes for the same outline.
#include "outline_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "node_translator.h"
#include "outline_check_cases.h"
#include "outline_reader.h"
#include "support/captured_output.h"
#include "support/memory_source.h"

namespace zeth2pas {
namespace {

using testing::CapturedOutput;
using testing::CheckCase;
using testing::CheckCases;
using testing::MemorySource;

constexpr const char* kName = "t.zeth";

struct Checked {
  std::string out;
  int status = 0;
};

Checked Check(const std::string& input, std::size_t chunk) {
  MemorySource source(input, chunk);
  auto reader = std::make_unique<RecordReader>(source);
  Checked checked;
  CapturedOutput out;
  FindingRenderer renderer(out.writer(), FindingFormat::kGnu);
  const CheckResult result = CheckOutline(*reader, kName, renderer, FindingChoice());
  checked.out = out.Text();
  checked.status = result.warnings != 0 ? 1 : 0;
  return checked;
}

std::string Convert(const std::string& input) {
  MemorySource source(input, input.size());
  auto reader = std::make_unique<RecordReader>(source);
  CapturedOutput out;
  TranslateOutline(*reader, out.writer());
  return out.Text();
}

std::string Expected(const CheckCase& test) {
  std::string expected;
  for (const std::string& finding : test.findings) expected += kName + finding + "\n";
  return expected;
}

TEST(OutlineCheckTest, EachOutlineGivesItsFindingsHoweverTheInputArrives) {
  // Whole, a byte per read (every line gathered across reads), and in
  // pieces of three (CR LF and Ctrl-Z across reads).
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
    for (const CheckCase& test : CheckCases()) {
      const Checked checked = Check(test.input, chunk);
      EXPECT_EQ(checked.out, Expected(test)) << "case: " << test.name << ", reads of " << chunk;
      EXPECT_EQ(checked.status, test.status) << "case: " << test.name << ", reads of " << chunk;
    }
  }
}

// Where each line starts, as the reader splits lines (LF, CR LF, lone CR),
// with a Ctrl-Z taken as a byte of its line; the last entry is the end.
std::vector<std::size_t> LineStarts(const std::string& input) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') ++i;
    if (input[i] == '\n' || input[i] == '\r') starts.push_back(i + 1);
  }
  if (starts.back() != input.size()) starts.push_back(input.size());
  return starts;
}

struct Finding {
  std::size_t line;
  std::string text;
};

// The findings of a check's output that have a line number, with or
// without a column.
std::vector<Finding> Findings(const std::string& out) {
  std::vector<Finding> findings;
  const std::string prefix = std::string(kName) + ":";
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.rfind(prefix, 0) != 0) continue;
    std::size_t number = 0;
    std::size_t digits = prefix.size();
    for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
      number = 10 * number + static_cast<std::size_t>(line[digits] - '0');
    }
    if (digits == prefix.size()) continue;
    // The column, where there is one.
    if (line.compare(digits, 1, ":") == 0) {
      std::size_t column = digits + 1;
      while (column < line.size() && line[column] >= '0' && line[column] <= '9') ++column;
      if (column > digits + 1) digits = column;
    }
    if (line.compare(digits, 2, ": ") != 0) continue;
    findings.push_back({number, line.substr(digits + 2)});
  }
  return findings;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(OutlineCheckTest, FindingsAgreeWithTheConvertersOutput) {
  for (const CheckCase& test : CheckCases()) {
    const std::string output = Convert(test.input);
    const std::string checked = Check(test.input, test.input.size() + 1).out;

    // The summary, the last line, counts what the converter writes.
    unsigned long long nodes = 0, statements = 0, depth = 0;
    const std::string summary = std::string(kName) + ": note: ";
    const std::size_t at = checked.rfind(summary);
    ASSERT_NE(at, std::string::npos) << "case: " << test.name;
    ASSERT_EQ(std::sscanf(checked.c_str() + at + summary.size(),
                          "%llu %*[a-z], %llu %*[a-z], deepest nesting %llu", &nodes, &statements,
                          &depth),
              3)
        << "case: " << test.name;
    EXPECT_EQ(nodes, Count(output, "  Inc(NSP);\r\n")) << "case: " << test.name;
    EXPECT_EQ(statements, Count(output, "\r\n")) << "case: " << test.name;
    unsigned long long level = 0, deepest = 0;
    for (std::size_t i = output.find("  Inc(NSP);\r\n"), j = output.find("  Dec(NSP);\r\n");
         i != std::string::npos || j != std::string::npos;) {
      if (j == std::string::npos || (i != std::string::npos && i < j)) {
        deepest = std::max(deepest, ++level);
        i = output.find("  Inc(NSP);\r\n", i + 1);
      } else {
        --level;
        j = output.find("  Dec(NSP);\r\n", j + 1);
      }
    }
    EXPECT_EQ(depth, deepest) << "case: " << test.name;

    const std::vector<std::size_t> starts = LineStarts(test.input);
    std::string read = test.input;  // What the converter reads of the input.
    std::size_t unclosed = 0;
    for (const Finding& finding : Findings(checked)) {
      ASSERT_GE(finding.line, 1U) << "case: " << test.name;
      ASSERT_LT(finding.line, starts.size()) << "case: " << test.name;
      const std::size_t begin = starts[finding.line - 1];
      if (Has(finding.text, "passed over")) {
        // A line passed over makes nothing: without it the output is the same.
        std::string without = test.input;
        without.erase(begin, starts[finding.line] - begin);
        EXPECT_TRUE(Convert(without) == output)
            << "case: " << test.name << ", line " << finding.line << ": " << finding.text;
      } else if (Has(finding.text, "never read")) {
        read = Has(finding.text, "Ctrl-Z") ? test.input.substr(0, test.input.find('\x1A'))
                                           : test.input.substr(0, begin);
        EXPECT_TRUE(Convert(read) == output)
            << "case: " << test.name << ", line " << finding.line << ": " << finding.text;
      } else if (Has(finding.text, "has no DONE")) {
        ++unclosed;
      } else if (Has(finding.text, "more nodes inside it have no DONE")) {
        unclosed += std::stoull(finding.text.substr(finding.text.find(": ") + 2));
      }
    }
    // The bodies named as left open are all there are: with a DONE for each
    // the output is the same, and a TICK after them is at the top level,
    // where it makes nothing; with one DONE fewer it would act.
    if (unclosed != 0) {
      std::string closed = read + "\n";
      for (std::size_t i = 1; i < unclosed; ++i) closed += "DONE\n";
      EXPECT_FALSE(Convert(closed + "TICK\n") == output) << "case: " << test.name;
      closed += "DONE\n";
      EXPECT_TRUE(Convert(closed + "TICK\n") == output) << "case: " << test.name;
    }
  }
}

}  // namespace
}  // namespace zeth2pas

namespace zeth2pas {
namespace {

// The offset of the first character that is not well-formed UTF-8, one
// character at a time by the definition's table of ranges; size if none.
std::size_t ReferenceFirstNonUtf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t size = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead < 0x80)
      size = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
      size = 2;
    else if (lead == 0xE0)
      size = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC)
      size = 3;
    else if (lead == 0xED)
      size = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF)
      size = 3;
    else if (lead == 0xF0)
      size = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
      size = 4;
    else if (lead == 0xF4)
      size = 4, high = 0x8F;
    else
      return at;
    if (at + size > text.size()) return at;
    for (std::size_t i = 1; i < size; ++i) {
      const unsigned next = byte(at + i);
      if (i == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) return at;
    }
    at += size;
  }
  return text.size();
}

// Texts of every length around the scan's 64-byte steps, of ASCII, two-,
// three- and four-byte characters and stray 8-bit bytes, each after a UTF-8
// text: the checker names the same first misfit as the reference, or none.
TEST(OutlineCheckTest, EncodingOfGeneratedTextsMatchesTheReference) {
  const std::string pieces[] = {"a",
                                "b c",
                                "\xC3\xA9",
                                "\xDF\xBF",
                                "\xE2\x82\xAC",
                                "\xED\x9F\xBF",
                                "\xF0\x9F\x98\x80",
                                "\xE9",
                                "\xC3",
                                "\x80",
                                "\xE0\x80\x80",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\xC1\xBF"};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  std::vector<std::string> texts;
  // A two-byte character, whole or cut off, that ends a text at each side
  // of the 64-byte steps.
  for (const std::size_t size :
       {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{127}, std::size_t{128},
        std::size_t{129}, std::size_t{192}}) {
    texts.push_back(std::string(size - 1, 'a') + "\xC3");
    texts.push_back(std::string(size - 2, 'a') + "\xC3\xA9");
    texts.push_back(std::string(size - 2, 'a') + "\xC3\xC3");
  }
  for (int round = 0; round < 3000; ++round) {
    const std::size_t want = 1 + next(200);
    std::string text;
    // Mostly valid pieces, so that the misfit falls anywhere.
    while (text.size() < want) text += pieces[next(100) < 92 ? next(7) : next(14)];
    texts.push_back(text);
  }
  for (std::size_t round = 0; round < texts.size(); ++round) {
    const std::string& text = texts[round];
    const std::string input = "NODE\nNODE caf\xC3\xA9\nDONE\nNODE " + text + "\nDONE\nDONE\nSTOP\n";
    const std::string out = Check(input, input.size()).out;
    const std::size_t bad = ReferenceFirstNonUtf8(text);
    std::string expected_warning;
    if (bad != text.size()) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(text[bad]));
      expected_warning = std::string(kName) + ":4:" + std::to_string(bad + 6) +
                         ": warning: text is not valid UTF-8 (byte 0x" + hex + " at byte " +
                         std::to_string(bad + 1) + "), though the file's other texts are\n";
    }
    std::string got_warning;
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
      const std::string line = out.substr(at, out.find('\n', at) + 1 - at);
      if (line.rfind(std::string(kName) + ":4:", 0) == 0 &&
          line.find(": warning: text is not valid") != std::string::npos) {
        got_warning = line;
      }
    }
    ASSERT_EQ(got_warning, expected_warning)
        << "text of " << text.size() << " bytes, round " << round;
  }
}

}  // namespace
}  // namespace zeth2pas
