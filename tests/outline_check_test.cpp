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
#include "output_writer.h"

namespace zeth2pas {
namespace {

using testing::CheckCase;
using testing::CheckCases;

constexpr const char* kName = "t.zeth";

struct Checked {
  std::string out;
  int status = 0;
};

Checked Check(const std::string& input, std::size_t chunk) {
  MemorySource source(input, chunk);
  auto reader = std::make_unique<RecordReader>(source);
  Checked checked;
  auto out = std::make_unique<OutputWriter>(&checked.out);
  const CheckResult result = CheckOutline(*reader, kName, *out);
  out->Flush();
  checked.status = result.warnings != 0 ? 1 : 0;
  return checked;
}

std::string Convert(const std::string& input) {
  MemorySource source(input, input.size());
  auto reader = std::make_unique<RecordReader>(source);
  std::string output;
  auto out = std::make_unique<OutputWriter>(&output);
  TranslateOutline(*reader, *out);
  out->Flush();
  return output;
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

// The findings of a check's output that have a line number.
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
    if (digits == prefix.size() || line.compare(digits, 2, ": ") != 0) continue;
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

    // The summary counts what the converter writes.
    unsigned long long nodes = 0, statements = 0, depth = 0;
    const std::string summary = std::string(kName) + ": note: ";
    const std::size_t at = checked.find(summary);
    ASSERT_NE(at, std::string::npos) << "case: " << test.name;
    ASSERT_EQ(std::sscanf(checked.c_str() + at + summary.size(),
                          "%llu nodes, %llu statements, deepest nesting %llu", &nodes, &statements,
                          &depth),
              3)
        << "case: " << test.name;
    EXPECT_EQ(nodes, Count(output, "AddStr(")) << "case: " << test.name;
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
