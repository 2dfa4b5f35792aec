/*
 * Runs a program as a child process with chosen standard streams, limits and pauses, and gathers
 * its output, exit status and resource use. RunChild() has StartChild() make the pipes and fork;
 * in the child, ExecChild() sets limits, directory and descriptors and then execs, while the
 * parent keeps the opposite pipe ends. A poll loop feeds and drains those ends, and WaitForChild()
 * reaps the child only after it. A limit, redirection or exec that fails in the child shows as
 * exit status 127; a failed pipe or fork is a test failure in the parent.
 */
#include "child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "emulator_words.h"
#include "platform_features.h"

namespace zeth2pas::testing {
namespace {

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void ExecChild(char* const* argv, const Streams& streams, int in_read, int out_write,
                            int err_write) {
  signal(SIGPIPE, SIG_DFL);  // The test may ignore it; the program must not inherit that.
  // Soft and hard limit are set alike, so an unprivileged program cannot raise its own again.
  // Failures here leave through _exit(), because exit() would run the parent's exit handlers and
  // flush its copied stdio buffers a second time.
  if (streams.stack_limit != 0) {
    const struct rlimit limit = {streams.stack_limit, streams.stack_limit};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(127);
  }
  if (streams.file_size_limit != 0) {
    const struct rlimit limit = {streams.file_size_limit, streams.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  // Set before the open() calls below, which therefore need a free descriptor number under this
  // limit too.
  if (streams.open_files_limit != 0) {
    const struct rlimit limit = {streams.open_files_limit, streams.open_files_limit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
  }
  // Comes before the opens and the exec, so relative in_path, out_path and program paths are
  // resolved in the new directory. RunChild() reads out_path back from the parent's own directory,
  // so with cwd set that path must be absolute.
  if (!streams.cwd.empty() && chdir(streams.cwd.c_str()) != 0) _exit(127);
  if (streams.in == In::kClosed) {
    close(STDIN_FILENO);
  } else {
    int in = in_read;
    if (streams.in == In::kFile) in = open(streams.in_path.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(127);
  }
  switch (streams.out) {
    case Out::kPipe:
    case Out::kPipeClosedEarly:
      if (dup2(out_write, STDOUT_FILENO) < 0) _exit(127);
      break;
    case Out::kFile:
    case Out::kDevFull: {
      // Opening /dev/full succeeds, but writes to it fail with ENOSPC, as on a full disk.
      const char* path = streams.out == Out::kFile ? streams.out_path.c_str() : "/dev/full";
      const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
      break;
    }
    case Out::kClosed:
      close(STDOUT_FILENO);
      break;
  }
  // Must follow the switch: with err_to_out it copies whatever standard output has become, and
  // both then share one open file and its offset, which keeps the order of writes.
  if (dup2(streams.err_to_out ? STDOUT_FILENO : err_write, STDERR_FILENO) < 0) _exit(127);
  // The flag belongs to the open file, which the program shares with us.
  if (streams.in_nonblocking && fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK) != 0) _exit(127);
  if (streams.out_nonblocking && fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK) != 0) _exit(127);
  execv(argv[0], argv);
  // Reached only when execv() fails, since on success it does not return.
  _exit(127);
}

// `args`, behind the emulator when they start the converter or the checker
// of a cross build: nothing may be left to binfmt_misc, which a chroot may
// lack.
std::vector<std::string> WithEmulator(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != ZETH2PAS_EXE && args[0] != ZETHCHECK_EXE)) return args;
  std::vector<std::string> command = {ZETH2PAS_EMULATOR_WORDS};
  // Without emulator words the list is empty, and the command runs as given.
  if (command.empty()) return args;
  command.insert(command.end(), args.begin(), args.end());
  // execv() does not search PATH, so a bare emulator name needs its full path here. If FindTool()
  // returns "", the exec fails and the child ends with 127.
  if (command[0].find('/') == std::string::npos) command[0] = FindTool(command[0]);
  return command;
}

// A pipe whose ends close on exec, so that a child holds only the ends it
// was given. Without pipe2 the flags are set just after: a fork in another
// thread in between would hold the ends too, and no helper forks from
// another thread.
bool MakePipe(int ends[2]) {
#if ZETH2PAS_HAVE_PIPE2
  return pipe2(ends, O_CLOEXEC) == 0;
#else
  if (pipe(ends) != 0) return false;
  if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0) {
    return true;
  }
  // close() may overwrite errno, which the caller prints as the reason.
  const int error = errno;
  close(ends[0]);
  close(ends[1]);
  ends[0] = ends[1] = -1;
  errno = error;
  return false;
#endif
}

}  // namespace

std::vector<std::string> ProgramCommand(const std::string& program) {
  return WithEmulator({program});
}

std::string ShellCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += '\'';
    // Nothing can be escaped inside single quotes, so an apostrophe closes the quotes, adds an
    // escaped one and reopens them: it's becomes 'it'\''s'. An empty word still yields '' and so
    // keeps its place.
    for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

Child StartChild(const std::vector<std::string>& args, const Streams& streams) {
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (!MakePipe(err_pipe) || (streams.in == In::kPipe && !MakePipe(in_pipe)) ||
      ((streams.out == Out::kPipe || streams.out == Out::kPipeClosedEarly) &&
       !MakePipe(out_pipe))) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  if (streams.out_pipe_size != 0 && out_pipe[0] >= 0) {
#if ZETH2PAS_HAVE_PIPE_CAPACITY
    // Done before the fork, so the capacity holds from the child's first write. A failure is
    // reported, but the child is still started.
    if (fcntl(out_pipe[0], F_SETPIPE_SZ, streams.out_pipe_size) < 0) {
      ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
    }
#else
    ADD_FAILURE() << "out_pipe_size: this build cannot size a pipe (no F_SETPIPE_SZ)";
#endif
  }
  // Built before the fork, because allocating memory in the child of a threaded process is not
  // safe. The argv pointers refer into these strings, which must stay unchanged until the exec.
  std::vector<std::string> copies = WithEmulator(args);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) ExecChild(argv.data(), streams, in_pipe[0], out_pipe[1], err_pipe[1]);
  // The parent must drop the child's ends: holding a write end, it would never read end of file,
  // and holding the read end of the feed, it would never get EPIPE.
  for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]}) {
      if (fd >= 0) close(fd);
    }
    return {};
  }
  return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

int WaitForChild(pid_t pid, long* max_rss_kib, double* cpu_seconds) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (max_rss_kib != nullptr) *max_rss_kib = usage.ru_maxrss;
  if (cpu_seconds != nullptr) {
    *cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  // An exit status of 3 gives 3; death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `when`, at least 0.
int MillisecondsUntil(Clock::time_point when) {
  // Rounded up, since 0.4 ms cut to 0 would make poll() return at once and the loop spin until the
  // time came.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Result RunChild(const std::vector<std::string>& args, const Streams& streams) {
  // A child that stops reading must show up here as EPIPE, not end the test.
  signal(SIGPIPE, SIG_IGN);
  Result result;
  const Child child = StartChild(args, streams);
  if (child.pid < 0) return result;

  // Feed, drain and close in one loop so that no pipe can fill up and stall,
  // but for the pauses and the late read that the streams ask for.
  int feed_fd = child.in;
  int out_fd = child.out;
  int err_fd = child.err;
  // A blocking write larger than the room in the pipe could wait on a child that is itself waiting
  // for its output to be read. The child's end is a separate open file and stays blocking.
  if (feed_fd >= 0) fcntl(feed_fd, F_SETFL, O_NONBLOCK);
  std::size_t fed = 0;
  const std::size_t feed_total = streams.feed.size() + streams.filler;
  const std::string filler_chunk(64 * 1024, 'x');
  char buffer[64 * 1024];
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(streams.timeout_s);
  Clock::time_point feed_resume = start;
  Clock::time_point read_resume = start;
  std::size_t fed_in_piece = 0;
  bool killed = false;
  // With a late read, standard output waits until standard error has
  // closed, which the child's exit does.
  const auto reading_out = [&] { return out_fd >= 0 && !(streams.read_after_exit && err_fd >= 0); };
  while (feed_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    const Clock::time_point now = Clock::now();
    // -1 waits without limit; wake_at() keeps the nearest time, so a pause ending in 50 ms and a
    // deadline in 20 ms give 20.
    int timeout = -1;
    const auto wake_at = [&](Clock::time_point when) {
      const int ms = MillisecondsUntil(when);
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (feed_fd >= 0) {
      if (now >= feed_resume) {
        fds[count++] = {feed_fd, POLLOUT, 0};
      } else {
        // A pausing descriptor is left out of the poll, as its readiness would wake the loop at
        // once. With no descriptor listed, poll() just sleeps until the timeout.
        wake_at(feed_resume);
      }
    }
    if (reading_out()) {
      if (now >= read_resume) {
        fds[count++] = {out_fd, POLLIN, 0};
      } else {
        wake_at(read_resume);
      }
    }
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    // Once the child is killed the past deadline no longer counts; it would turn each timeout into
    // 0 while the remaining output is drained.
    if (streams.timeout_s != 0 && !killed) wake_at(deadline);
    if (poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    if (streams.timeout_s != 0 && !killed && Clock::now() >= deadline) {
      kill(child.pid, SIGKILL);
      killed = true;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Any event will do, including a bare POLLHUP or POLLERR: the write or read below then
      // reports the closed end.
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == feed_fd) {
        const char* data;
        std::size_t size;
        if (fed < streams.feed.size()) {
          data = streams.feed.data() + fed;
          size = streams.feed.size() - fed;
        } else {
          data = filler_chunk.data();
          size = std::min(filler_chunk.size(), feed_total - fed);
        }
        // A short write leaves the piece unfinished: with pieces of 10 and 6 bytes taken, the next
        // write offers at most 4, and only then does the pause start.
        if (streams.feed_piece != 0) size = std::min(size, streams.feed_piece - fed_in_piece);
        const ssize_t written = size == 0 ? 0 : write(fd, data, size);
        if (written > 0) {
          fed += static_cast<std::size_t>(written);
          fed_in_piece += static_cast<std::size_t>(written);
          if (fed_in_piece == streams.feed_piece) {
            fed_in_piece = 0;
            feed_resume = Clock::now() + std::chrono::milliseconds(streams.feed_pause_ms);
          }
        }
        // A size of 0 means there was nothing to feed; closing gives the child its end of file.
        // EAGAIN and EINTR keep the pipe open for another try.
        if (size == 0 || fed == feed_total || (written < 0 && errno != EAGAIN && errno != EINTR)) {
          close(fd);  // Done, or the child stopped reading (EPIPE).
          feed_fd = -1;
        }
        continue;
      }
      const std::size_t want =
          fd == out_fd && streams.read_piece != 0 ? streams.read_piece : sizeof buffer;
      const ssize_t got = read(fd, buffer, std::min(want, sizeof buffer));
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
#if ZETH2PAS_HAVE_PIPE_CAPACITY
        // Asked before the close, while the descriptor still refers to the pipe.
        if (fd == out_fd && streams.out_pipe_size != 0) {
          result.out_pipe_size_after = fcntl(fd, F_GETPIPE_SZ);
        }
#endif
        close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
        continue;
      }
      if (fd == err_fd) {
        result.err.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      result.out.append(buffer, static_cast<std::size_t>(got));
      if (streams.read_pause_ms != 0) {
        read_resume = Clock::now() + std::chrono::milliseconds(streams.read_pause_ms);
      }
      // Checked after a read, so at least one byte is taken even when read_before_close is 0, and
      // the output kept may exceed that count by the rest of the last read.
      if (streams.out == Out::kPipeClosedEarly && result.out.size() >= streams.read_before_close) {
        close(fd);  // The reader goes away in the middle of the output.
        out_fd = -1;
      }
    }
  }
  result.status = WaitForChild(child.pid, &result.max_rss_kib, &result.cpu_seconds);
  if (streams.out == Out::kFile) result.out = ReadFile(streams.out_path);
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // An empty file and one that could not be opened both add nothing, so the caller gets "" for
  // either.
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << data;
  // Flushing first brings out errors of buffered writes; a failed open is caught here as well.
  if (!file.flush()) ADD_FAILURE() << "cannot write " << path;
}

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory, so the middle one in /usr/bin::/bin is
    // searched as "." here.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string NotInstalled(const std::string& tool, const std::string& package) {
  return tool + " is not installed: install the Debian package " + package +
         ", or run tools/setup test";
}

bool InCi() {
  const char* ci = std::getenv("CI");
  // The null test must come first, as a string_view cannot be made from a null pointer. Other
  // values, such as "1", count as false.
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace zeth2pas::testing
