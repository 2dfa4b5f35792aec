// The platform layer on POSIX systems: descriptors, poll(2) for streams
// left non-blocking, the pipe's capacity, mapped line buffers, and the
// unwinder for the stack. Linux's extensions are used where
// platform_features.h says the build has them; where the executable's code
// sits is left to stack_walk_elf.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "executable_code.h"
#include "platform.h"
#include "platform_features.h"

namespace zeth2pas::platform {
namespace {

int Descriptor(Stream stream) { return static_cast<int>(stream); }

// Waits until `fd` can be read or written without EAGAIN; returns false if
// poll(2) itself failed. An error or hang-up on the stream also ends the
// wait: the read or write that follows then reports it.
bool WaitFor(int fd, short events) {
  pollfd request = {fd, events, 0};
  for (;;) {
    if (poll(&request, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The error of the last open that failed, for OpenFailureReason().
int g_open_error = 0;

}  // namespace

Stream StandardInput() { return STDIN_FILENO; }
Stream StandardOutput() { return STDOUT_FILENO; }
Stream StandardError() { return STDERR_FILENO; }

void StartUp() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool OpenForReading(const std::string& name, Stream* opened) {
  int fd;
  do {
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    g_open_error = errno;
    return false;
  }
  struct stat status;
  const bool status_known = fstat(fd, &status) == 0;
  if (!status_known || S_ISDIR(status.st_mode)) {
    g_open_error = status_known ? EISDIR : errno;
    close(fd);
    return false;
  }
  *opened = fd;
  return true;
}

std::string OpenFailureReason() { return std::strerror(g_open_error); }

std::ptrdiff_t ReadSome(Stream stream, char* buffer, std::size_t size) {
  const int fd = Descriptor(stream);
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (!IsWouldBlock(errno) || !WaitFor(fd, POLLIN)) return -1;
  }
}

bool WriteAll(Stream stream, const char* data, std::size_t size) {
  const int fd = Descriptor(stream);
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (IsWouldBlock(errno) && WaitFor(fd, POLLOUT)) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteMessage(Stream stream, const char* data, std::size_t size) {
  return WriteAll(stream, data, size);
}

bool Close(Stream stream) { return close(Descriptor(stream)) == 0 || errno == EINTR; }

bool MayWait(Stream stream) {
  struct stat status;
  return fstat(Descriptor(stream), &status) != 0 || !S_ISREG(status.st_mode);
}

std::size_t WidenPipe(Stream stream, std::size_t wanted) {
  const int fd = Descriptor(stream);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return 0;
#if ZETH2PAS_HAVE_PIPE_CAPACITY
  const int before = fcntl(fd, F_GETPIPE_SZ);
  if (before <= 0) return 0;
  // The pipe may be shared with the caller and others: only ever grow it.
  // Beyond the system's limit for unprivileged users a size is refused;
  // then a smaller step up may still be granted.
  for (auto size = static_cast<long>(wanted); size > before; size /= 2) {
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) break;
  }
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  return capacity > 0 ? static_cast<std::size_t>(capacity) : static_cast<std::size_t>(before);
#else
  // No way to ask: the capacity is unknown, and bounds no write.
  (void)wanted;
  return 0;
#endif
}

namespace {

// From this size on a line buffer asks for large pages. They are filled a
// whole one at a time, so the last may be mostly unused: at most an eighth
// of the buffer, which doubling leaves up to half unused anyway.
constexpr std::size_t kLargeBuffer = std::size_t{16} << 20;

char* MapAnonymous(std::size_t size) {
  void* const mapped =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
}

// Grows `buffer` wherever the system finds room; nullptr, with nothing
// changed, when it finds none.
char* GrowAnywhere(char* buffer, std::size_t old_size, std::size_t size) {
  if (buffer == nullptr) return MapAnonymous(size);
#if ZETH2PAS_HAVE_MREMAP
  // The pages move to the new place without being copied.
  void* const moved = mremap(buffer, old_size, size, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : static_cast<char*>(moved);
#else
  char* const grown = MapAnonymous(size);
  if (grown != nullptr) {
    std::memcpy(grown, buffer, old_size);
    munmap(buffer, old_size);
  }
  return grown;
#endif
}

}  // namespace

char* GrowLineBuffer(char* buffer, std::size_t old_size, std::size_t size) {
  char* const grown = GrowAnywhere(buffer, old_size, size);
#if ZETH2PAS_HAVE_MADV_HUGEPAGE
  // Only a hint: where large pages are off, small ones back the buffer.
  if (grown != nullptr && size >= kLargeBuffer) madvise(grown, size, MADV_HUGEPAGE);
#endif
  return grown;
}

void FreeLineBuffer(char* buffer, std::size_t size) {
  if (buffer != nullptr) munmap(buffer, size);
}

// ---------------------------------------------------------------------------
// The stack walk

namespace {

struct Walk {
  std::uintptr_t* addresses;
  int max;
  int count;
};

// The unwinder linked into the program, not backtrace(3): that one loads
// the unwinder on first use, which needs memory that may no longer exist.
_Unwind_Reason_Code RecordFrame(struct _Unwind_Context* context, void* argument) {
  auto* walk = static_cast<Walk*>(argument);
  if (walk->count == walk->max) return _URC_END_OF_STACK;
  int before_instruction = 0;
  const std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
  if (address == 0) return _URC_END_OF_STACK;
  walk->addresses[walk->count++] = address;
  return _URC_NO_REASON;
}

}  // namespace

int PrepareStackWalk(std::uintptr_t* base, CodeRange* ranges, int max) {
  const int count = FindExecutableCode(base, ranges, max);
  // The first walk sets up the unwinder's tables; do it while memory is left.
  std::uintptr_t warm_up[4];
  CaptureStack(warm_up, 4);
  return count;
}

int CaptureStack(std::uintptr_t* addresses, int max) {
  Walk walk = {addresses, max, 0};
  _Unwind_Backtrace(RecordFrame, &walk);
  return walk.count;
}

#if !ZETH2PAS_HAVE_DL_ITERATE_PHDR
int FindExecutableCode(std::uintptr_t* base, CodeRange* ranges, int max) {
  // Without a list of the loaded objects, no frame can be told apart: all
  // count as the executable's, at their addresses.
  *base = 0;
  if (max < 1) return 0;
  ranges[0] = {0, UINTPTR_MAX};
  return 1;
}
#endif

void ExitNow(int status) { _exit(status); }

}  // namespace zeth2pas::platform
