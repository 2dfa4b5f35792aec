// Writes the run-time failure diagnostic from a stack buffer, through the
// platform layer alone, so that it works when memory is exhausted.
#include "error_report.h"

#include <cstdint>
#include <new>

#include "console_text.h"
#include "number_text.h"
#include "platform.h"

namespace zeth2pas {
namespace {

constexpr int kMaxLocations = 64;
constexpr int kMaxWalk = 128;
constexpr int kMaxCodeRanges = 16;

// Where the executable's code sits, recorded at start-up: the base turns an
// address into a code offset, and the ranges tell our own frames from those
// of the system's libraries.
std::uintptr_t g_code_base = 0;
platform::CodeRange g_code_ranges[kMaxCodeRanges];
int g_code_range_count = 0;

PendingOutputHook g_pending_hook = nullptr;
void* g_pending_context = nullptr;

char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

void OutOfMemory() { RunError(kOutOfMemory); }

bool InExecutable(std::uintptr_t address) {
  for (int i = 0; i < g_code_range_count; ++i) {
    if (address >= g_code_ranges[i].begin && address < g_code_ranges[i].end) return true;
  }
  return false;
}

// Fills `locations` with the code offsets of the calls on the stack, from
// the one that returns to `site` outward, our own code only where the
// platform can tell it apart. Kept out of line so that the frames above
// RunError's caller are known.
[[gnu::noinline]] int CallerLocations(const void* site, std::uintptr_t* locations, int max) {
  std::uintptr_t frames[kMaxWalk];
  const int count = platform::CaptureStack(frames, kMaxWalk);
  // The walk starts in CaptureStack, then this function and RunError; the
  // frame that returns to `site` is RunError's caller, where a sanitizer
  // may have put frames of its own in between. Should none match, skip
  // those three.
  constexpr int kOwnFrames = 3;
  int start = count < kOwnFrames ? count : kOwnFrames;
  for (int i = 0; i < count; ++i) {
    if (frames[i] == reinterpret_cast<std::uintptr_t>(site)) {
      start = i;
      break;
    }
  }
  int filled = 0;
  for (int i = start; i < count && filled < max; ++i) {
    // A return address follows its call: step back one byte into the call.
    const std::uintptr_t address = frames[i] - 1;
    if (InExecutable(address)) locations[filled++] = address - g_code_base;
  }
  return filled;
}

}  // namespace

void InitRunErrorReport() {
  g_code_range_count = platform::PrepareStackWalk(&g_code_base, g_code_ranges, kMaxCodeRanges);
  std::set_new_handler(OutOfMemory);
}

void SetPendingOutputHook(PendingOutputHook hook, void* context) {
  g_pending_hook = hook;
  g_pending_context = context;
}

void ReportMessage(std::string_view own, std::string_view text, std::string_view own_after) {
  const platform::Stream error = platform::StandardError();
  const auto write = [error](std::string_view bytes) {
    return platform::WriteAll(error, bytes.data(), bytes.size());
  };
  const bool written = platform::IsConsole(error)
                           ? platform::WriteText(error, TextPiece{own, text, {}, own_after})
                           : write(own) && write(text) && write(own_after);
  if (!written) RunError(kWriteError);
}

__attribute__((noinline)) void RunError(int number) {
  // Taken first, while the stack still holds the failing call. The
  // locations start at our caller's frame, found by its return address, as
  // a sanitizer may add frames of its own in between.
  std::uintptr_t locations[kMaxLocations];
  const int count = CallerLocations(__builtin_return_address(0), locations, kMaxLocations);

  if (g_pending_hook != nullptr) {
    const PendingOutputHook hook = g_pending_hook;
    g_pending_hook = nullptr;  // A failure inside the hook must not loop.
    hook(g_pending_context);
  }

  char report[32 + kMaxLocations * 12] = {};
  char* out = AppendText(report, "Runtime error ");
  out = PutDecimal(out, static_cast<unsigned>(number));
  out = AppendText(out, " at $");
  out = PutHex(out, count > 0 ? locations[0] : 0, 8);
  *out++ = '\n';
  for (int i = 1; i < count; ++i) {
    out = AppendText(out, "  $");
    out = PutHex(out, locations[i], 8);
    *out++ = '\n';
  }
  *out++ = '\n';
  platform::WriteAll(platform::StandardError(), report, static_cast<std::size_t>(out - report));
  platform::ExitNow(number);
}

}  // namespace zeth2pas
