// The platform layer on POSIX systems: descriptors, poll(2) for streams
// left non-blocking, the pipe's capacity, and the unwinder for the stack.
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <csignal>

#include "platform.h"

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
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return false;
  }
  *opened = fd;
  return true;
}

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
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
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
  (void)wanted;
  return std::size_t{64} * 1024;  // The smallest common default.
#endif
}

void PrepareForFilling(char* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  // madvise() takes whole pages: widened to them, the range still holds only
  // anonymous memory of the program's own. Kernels before 5.14 refuse the
  // advice with EINVAL; the pages then come one fault at a time.
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + size;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

// ---------------------------------------------------------------------------
// The stack walk

namespace {

struct Executable {
  std::uintptr_t* base;
  CodeRange* ranges;
  int max;
  int count;
};

int RecordExecutable(struct dl_phdr_info* info, size_t, void* argument) {
  // The first object listed is the executable itself; its load bias turns
  // an address into the offset that addr2line expects.
  auto* executable = static_cast<Executable*>(argument);
  *executable->base = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum && executable->count < executable->max; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    executable->ranges[executable->count++] = {begin, begin + header.p_memsz};
  }
  return 1;
}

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
  Executable executable = {base, ranges, max, 0};
  dl_iterate_phdr(RecordExecutable, &executable);
  // The first walk sets up the unwinder's tables; do it while memory is left.
  std::uintptr_t warm_up[4];
  CaptureStack(warm_up, 4);
  return executable.count;
}

int CaptureStack(std::uintptr_t* addresses, int max) {
  Walk walk = {addresses, max, 0};
  _Unwind_Backtrace(RecordFrame, &walk);
  return walk.count;
}

void ExitNow(int status) { _exit(status); }

}  // namespace zeth2pas::platform
