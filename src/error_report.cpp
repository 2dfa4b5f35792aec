// Writes the run-time failure diagnostic with nothing but write(2) and a
// stack buffer, so that it works when memory is exhausted.
#include "error_report.h"

#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zeth2pas {
namespace {

constexpr int kMaxFrames = 64;
constexpr int kMaxSegments = 16;

struct CodeRange {
  std::uintptr_t begin;
  std::uintptr_t end;
};

// Where the executable sits in memory, recorded at start-up: its load bias
// turns a return address into the offset that addr2line expects, and its
// segments tell our own frames from those of the C and C++ libraries.
std::uintptr_t g_load_bias = 0;
CodeRange g_segments[kMaxSegments];
int g_segment_count = 0;

PendingOutputHook g_pending_hook = nullptr;
void* g_pending_context = nullptr;

int RecordExecutable(struct dl_phdr_info* info, size_t, void*) {
  // The first object listed is the executable itself.
  g_load_bias = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum && g_segment_count < kMaxSegments; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    g_segments[g_segment_count++] = {begin, begin + header.p_memsz};
  }
  return 1;
}

bool InExecutable(std::uintptr_t address) {
  for (int i = 0; i < g_segment_count; ++i) {
    if (address >= g_segments[i].begin && address < g_segments[i].end) return true;
  }
  return false;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // Nowhere left to report to.
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

char* AppendDecimal(char* out, unsigned value) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* AppendHex8(char* out, std::uintptr_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) {
    *out++ = kDigits[(value >> shift) & 0xF];
  }
  return out;
}

void OutOfMemory() { RunError(kOutOfMemory); }

}  // namespace

void InitRunErrorReport() {
  dl_iterate_phdr(RecordExecutable, nullptr);
  // The first backtrace() loads the unwinder, which allocates; do it now.
  void* frames[2];
  backtrace(frames, 2);
  std::set_new_handler(OutOfMemory);
}

void SetPendingOutputHook(PendingOutputHook hook, void* context) {
  g_pending_hook = hook;
  g_pending_context = context;
}

__attribute__((noinline)) void RunError(int number) {
  void* frames[kMaxFrames];
  const int frame_count = backtrace(frames, kMaxFrames);

  if (g_pending_hook != nullptr) {
    const PendingOutputHook hook = g_pending_hook;
    g_pending_hook = nullptr;  // A failure inside the hook must not loop.
    hook(g_pending_context);
  }

  char report[32 + kMaxFrames * 12];
  char* out = AppendText(report, "Runtime error ");
  out = AppendDecimal(out, static_cast<unsigned>(number));
  out = AppendText(out, " at $");
  bool first = true;
  // The walk starts at our caller's frame: a sanitizer's backtrace() puts its
  // own frame before this function's. Every frame from there on is a return
  // address, so step back one byte to name the call instruction rather than
  // what follows it.
  const void* const caller = __builtin_return_address(0);
  int start = 1;
  for (int i = 0; i < frame_count; ++i) {
    if (frames[i] == caller) {
      start = i;
      break;
    }
  }
  for (int i = start; i < frame_count; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]) - 1;
    if (!InExecutable(address)) continue;
    if (!first) out = AppendText(out, "  $");
    out = AppendHex8(out, address - g_load_bias);
    *out++ = '\n';
    first = false;
  }
  if (first) {
    out = AppendHex8(out, 0);
    *out++ = '\n';
  }
  *out++ = '\n';
  WriteAll(STDERR_FILENO, report, static_cast<std::size_t>(out - report));
  _exit(number);
}

}  // namespace zeth2pas
