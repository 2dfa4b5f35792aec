// Microbenchmarks of the converter's inner loops: the terminator scan, the
// literal encoder and the translator over an in-memory outline. Whole-program
// timing against cat is bench/run's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_scan.h"
#include "node_translator.h"
#include "outline_reader.h"
#include "output_writer.h"
#include "support/captured_output.h"
#include "support/memory_source.h"

namespace {

// Deterministic text: letters and spaces, an apostrophe every `quote_every`
// bytes and a byte above 0x7F every 37th, with no terminator in it.
std::string MakeText(std::size_t size, std::size_t quote_every) {
  std::string text;
  text.reserve(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    if (quote_every != 0 && i % quote_every == quote_every - 1) {
      text += '\'';
    } else if (i % 37 == 36) {
      text += '\xE9';
    } else {
      const std::uint32_t pick = (state >> 16) % 28;
      text += pick >= 26 ? ' ' : static_cast<char>('a' + pick);
    }
  }
  return text;
}

// Lines of `line_length` bytes, CR LF ended: the terminators of a block
// marked, then counted, a word of marks at a time.
void BM_MarkLineTerminators(benchmark::State& state) {
  const std::size_t line_length = static_cast<std::size_t>(state.range(0));
  std::string block;
  while (block.size() < 256 * 1024) {
    block += MakeText(line_length, 0);
    block += "\r\n";
  }
  block.resize(256 * 1024);
  std::vector<std::uint64_t> marks(block.size() / 64);
  for (auto _ : state) {
    zeth2pas::MarkLineTerminators(block.data(), block.size(), marks.data());
    std::size_t lines = 0;
    for (std::uint64_t word : marks) lines += static_cast<std::size_t>(__builtin_popcountll(word));
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_MarkLineTerminators)->Arg(8)->Arg(30)->Arg(100)->Arg(4096);

void BM_EncodeStringLiteral(benchmark::State& state) {
  const std::string text =
      MakeText(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    std::string encoded = zeth2pas::EncodeStringLiteral(text);
    benchmark::DoNotOptimize(encoded.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_EncodeStringLiteral)
    ->Args({20, 0})
    ->Args({20, 7})
    ->Args({160, 0})
    ->Args({160, 11})
    ->Args({65536, 0})
    ->Args({65536, 40});

// A forest of small trees, up to three levels deep, with every record kind.
std::string MakeOutline(std::size_t target) {
  std::string doc;
  std::size_t node = 0;
  while (doc.size() < target) {
    doc += "NODE Outline\r\nTYPE NORMAL\r\n";
    for (int child = 0; child < 4; ++child) {
      doc += "NODE " + MakeText(10 + (node * 37) % 150, 13) + "\r\n";
      doc += (node % 2 == 0) ? "TYPE TICKABLE\r\nTICK\r\n" : "OPEN\r\n";
      for (int grandchild = 0; grandchild < 3; ++grandchild) {
        doc += "NODE " + MakeText(5 + (node * 53) % 60, 0) + "\r\nTYPE NORMAL\r\n";
        doc += "NODE " + MakeText(20, 5) + "\r\nDONE\r\n";
        doc += "DONE\r\n";
        ++node;
      }
      doc += "DONE\r\n";
      ++node;
    }
    doc += "DONE\r\n";
  }
  doc += "STOP\r\n";
  return doc;
}

// The whole translation of an outline in memory, its output written to
// /dev/null, where a write costs no copy.
void BM_TranslateOutline(benchmark::State& state) {
  const std::string doc = MakeOutline(4 << 20);
  const auto translate = [&doc](zeth2pas::OutputWriter& out) {
    zeth2pas::testing::MemorySource source(doc, zeth2pas::RecordReader::kBlockSize);
    zeth2pas::RecordReader reader(source);
    zeth2pas::TranslateOutline(reader, out);
    out.Flush();
  };
  zeth2pas::testing::CapturedOutput captured;
  translate(captured.writer());
  const std::size_t out_bytes = captured.Text().size();
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  // The writer's buffer is too big for the stack of a benchmark thread.
  auto out = std::make_unique<zeth2pas::OutputWriter>(null);
  for (auto _ : state) translate(*out);
  close(null);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
  state.counters["out_bytes/in_byte"] =
      static_cast<double>(out_bytes) / static_cast<double>(doc.size());
}
BENCHMARK(BM_TranslateOutline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
