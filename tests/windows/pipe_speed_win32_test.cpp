// Runs zeth2pas.exe writing a large forest into a pipe that CreatePipe made
// with its default buffer of a few KiB, and into a file: the small buffer
// must not make the converter write in small pieces. The times of the runs,
// pipe and file in turn so that a busy machine slows both alike, are
// printed; what is judged is the size of the reads, which noise cannot move.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process_win32.h"

namespace {

using zeth2pas::testing::ReadWhole;
using zeth2pas::testing::RunWinChild;
using zeth2pas::testing::Wide;
using zeth2pas::testing::WinIn;
using zeth2pas::testing::WinOut;
using zeth2pas::testing::WinResult;
using zeth2pas::testing::WinStreams;

// A read takes all of a pending write, up to the reader's buffer: one that
// took more than this shows writes far larger than the pipe's buffer.
constexpr std::size_t kLeastLargestRead = std::size_t{64} * 1024;
constexpr std::size_t kForestSize = std::size_t{16} << 20;
constexpr int kPairs = 5;

// Trees of nested nodes with texts of a few words, some with apostrophes and
// accents, and the odd text long enough to be broken: what a user's notes
// look like to the converter, seeded so that every run sees the same bytes.
std::string Forest(std::size_t size) {
  static const char* const kWords[] = {"buy",       "milk",   "call",  "don't", "caf\xC3\xA9",
                                       "meeting",   "review", "draft", "plan",  "M\xC3\xBCller",
                                       "O'Brien's", "notes",  "trip",  "fix",   "#42"};
  std::uint64_t state = 1;
  const auto below = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  std::string text;
  text.reserve(size + 4096);
  int tree = 0;
  while (text.size() < size) {
    text += "NODE Outline " + std::to_string(++tree) + "\r\n";
    int depth = 0;
    for (int node = 0; node < 200; ++node) {
      text += "NODE";
      const std::uint64_t words = below(20) == 0 ? 40 + below(60) : 1 + below(8);
      for (std::uint64_t i = 0; i < words; ++i) {
        text += ' ';
        text += kWords[below(std::size(kWords))];
      }
      text += "\r\n";
      if (below(3) == 0) text += "TYPE TICKABLE\r\nTICK\r\n";
      if (below(4) == 0) text += "OPEN\r\n";
      ++depth;
      // Down a level one time in three, otherwise back up a few.
      for (std::uint64_t up = below(3) == 0 ? 0 : 1 + below(2); up > 0 && depth > 0; --up) {
        text += "DONE\r\n";
        --depth;
      }
    }
    for (; depth >= 0; --depth) text += "DONE\r\n";
  }
  return text + "STOP\r\n";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(WindowsPipeSpeedTest, DefaultPipeGetsWritesOfTheWritersBufferNotOfThePipes) {
  // ZETH2PAS_SPEED_INPUT names another outline to time, such as a forest
  // from the benchmark's generator.
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::filesystem::path input = dir / "zeth2pas_pipe_speed.zeth";
  if (const char* given = std::getenv("ZETH2PAS_SPEED_INPUT"); given != nullptr) {
    input = Wide(given);
  } else {
    std::ofstream(input, std::ios::binary) << Forest(kForestSize);
  }
  const std::filesystem::path output = dir / "zeth2pas_pipe_speed.out";
  const std::vector<std::wstring> command = {Wide(ZETH2PAS_EXE), input.wstring()};

  WinStreams to_pipe;
  to_pipe.in = WinIn::kMissing;
  WinStreams to_file = to_pipe;
  to_file.out = WinOut::kFile;
  to_file.out_path = output.wstring();
  const auto seconds = [&command](const WinStreams& streams, WinResult* result) {
    const auto start = std::chrono::steady_clock::now();
    *result = RunWinChild(command, streams);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  std::vector<double> pipe_times, file_times, ratios;
  for (int pair = 0; pair <= kPairs; ++pair) {  // Pair 0 warms the caches up.
    WinResult piped, filed;
    const double pipe_time = seconds(to_pipe, &piped);
    const double file_time = seconds(to_file, &filed);
    ASSERT_EQ(piped.status, 0u) << piped.err;
    ASSERT_EQ(filed.status, 0u) << filed.err;
    ASSERT_TRUE(piped.out == ReadWhole(output)) << "the pipe got other bytes than the file";
    EXPECT_GT(piped.largest_read, kLeastLargestRead) << "run " << pair;
    if (pair == 0) continue;
    pipe_times.push_back(pipe_time);
    file_times.push_back(file_time);
    ratios.push_back(pipe_time / file_time);
  }
  std::filesystem::remove(output);
  if (std::getenv("ZETH2PAS_SPEED_INPUT") == nullptr) std::filesystem::remove(input);
  std::printf("%d pairs: pipe %.3f s, file %.3f s (medians), pipe/file %.2f (median of ratios)\n",
              kPairs, Median(pipe_times), Median(file_times), Median(ratios));
}

}  // namespace
