// Starts programs with CreateProcessW on pipes from CreatePipe, feeding and
// draining each pipe on its own thread so that none can fill up and stall.
#include "child_process_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace zeth2pas::testing {
namespace {

constexpr std::size_t kFeedPiece = std::size_t{64} * 1024;
constexpr std::size_t kDrainPiece = std::size_t{1024} * 1024;

// The quoting that CommandLineToArgvW undoes: backslashes count only
// before a quote.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L'"';
}

std::wstring CommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const std::wstring& arg : args) line += (line.empty() ? L"" : L" ") + Quoted(arg);
  return line;
}

// A pipe whose end `child_end` (0 read, 1 write) the child inherits.
bool MakePipe(HANDLE ends[2], int child_end) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&ends[0], &ends[1], &inherit, 0)) return false;
  return SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0) != 0;
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// Reads far more than a pipe's buffer at a time, so that a read can take
// all of a large pending write; `*largest` is the most one read took.
std::string Drain(HANDLE pipe, std::size_t* largest) {
  std::string text;
  std::vector<char> buffer(kDrainPiece);
  for (DWORD got = 0;
       ReadFile(pipe, buffer.data(), static_cast<DWORD>(kDrainPiece), &got, nullptr) && got > 0;) {
    text.append(buffer.data(), got);
    *largest = std::max<std::size_t>(*largest, got);
  }
  return text;
}

// Starts the command with the given standard handles; returns the process
// or nullptr.
HANDLE Launch(const std::vector<std::wstring>& args, HANDLE in, HANDLE out, HANDLE err) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::wstring line = CommandLine(args);
  // Wine now and then refuses a start under load with ERROR_INTERNAL_ERROR
  // (once in a whole CI run); nothing has started then, so it is tried
  // again, a few times at most.
  for (int tries = 1;; ++tries) {
    if (CreateProcessW(args.front().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process)) {
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || tries == 3) {
      ADD_FAILURE() << "CreateProcessW failed: error " << error;
      return nullptr;
    }
    Sleep(100);
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

unsigned long WaitForExit(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD status = ~DWORD{0};
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return status;
}

}  // namespace

WinResult RunWinChild(const std::vector<std::wstring>& args, const WinStreams& streams) {
  WinResult result;
  HANDLE in[2] = {nullptr, nullptr}, out[2] = {nullptr, nullptr}, err[2] = {nullptr, nullptr};
  HANDLE child_in = nullptr, child_out = nullptr;
  bool made = MakePipe(err, 1);
  if (streams.in == WinIn::kPipe) {
    made = made && MakePipe(in, 0);
    child_in = in[0];
  } else if (streams.in == WinIn::kFile) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    child_in = CreateFileW(streams.in_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    made = made && child_in != INVALID_HANDLE_VALUE;
  }
  if (streams.out == WinOut::kFile) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    child_out = CreateFileW(streams.out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    made = made && child_out != INVALID_HANDLE_VALUE;
  } else if (streams.out != WinOut::kMissing) {
    made = made && MakePipe(out, 1);
    child_out = out[1];
    // A reader that is gone before the first write.
    if (streams.out == WinOut::kPipeClosedFirst) CloseIfOpen(out[0]);
  }
  if (streams.no_wait) {
    // The mode belongs to the child's end: reads and writes there return at
    // once, while the test's ends still wait.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    for (HANDLE end : {child_in, child_out}) {
      made = made && (end == nullptr || SetNamedPipeHandleState(end, &mode, nullptr, nullptr));
    }
  }
  if (!made) {
    ADD_FAILURE() << "cannot make the child's streams: error " << GetLastError();
    return result;
  }
  const HANDLE process = Launch(args, child_in, child_out, err[1]);
  // Only the child may hold its ends now, so that the pipes end with it.
  CloseIfOpen(child_in);
  CloseIfOpen(child_out);
  CloseIfOpen(err[1]);
  std::thread feeder;
  if (streams.in == WinIn::kPipe) {
    feeder = std::thread([&] {
      // A failed write means that the child stopped reading.
      for (std::size_t done = 0; done < streams.feed.size(); done += kFeedPiece) {
        Sleep(streams.feed_pause_ms);
        if (!WriteToPipe(in[1], streams.feed.substr(done, kFeedPiece))) break;
      }
      CloseIfOpen(in[1]);
    });
  }
  std::thread error_reader([&] {
    std::size_t largest = 0;
    result.err = Drain(err[0], &largest);
  });
  if (out[0] != nullptr) {
    if (streams.out == WinOut::kPipeClosedEarly) {
      result.out = ReadAtLeast(out[0], streams.read_before_close);
      CloseIfOpen(out[0]);  // The reader goes away in the middle of the output.
    } else {
      result.out = Drain(out[0], &result.largest_read);
    }
  }
  if (feeder.joinable()) feeder.join();
  error_reader.join();
  CloseIfOpen(out[0]);
  CloseIfOpen(err[0]);
  if (process != nullptr) result.status = WaitForExit(process);
  return result;
}

WinChild StartWinChild(const std::vector<std::wstring>& args) {
  WinChild child;
  HANDLE in[2] = {nullptr, nullptr}, out[2] = {nullptr, nullptr};
  if (!MakePipe(in, 0) || !MakePipe(out, 1)) {
    ADD_FAILURE() << "cannot make pipes: error " << GetLastError();
    return child;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  child.process = Launch(args, in[0], out[1], nul);
  CloseIfOpen(in[0]);
  CloseIfOpen(out[1]);
  CloseIfOpen(nul);
  child.in = in[1];
  child.out = out[0];
  return child;
}

std::string ReadAtLeast(void* pipe, std::size_t want) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text.size() < want && std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;  // Ended.
    if (available == 0) {
      Sleep(10);
      continue;
    }
    char buffer[4096];
    DWORD got = 0;
    const DWORD size = std::min<DWORD>(sizeof buffer, available);
    if (!ReadFile(pipe, buffer, size, &got, nullptr) || got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

bool WriteToPipe(void* pipe, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 16));
    if (!WriteFile(pipe, data.data() + done, size, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

unsigned long FinishWinChild(WinChild& child) {
  HANDLE in = child.in, out = child.out;
  CloseIfOpen(in);
  CloseIfOpen(out);
  child.in = child.out = nullptr;
  if (child.process == nullptr) return ~0ul;
  const unsigned long status = WaitForExit(child.process);
  child.process = nullptr;
  return status;
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), wide);
  return result;
}

}  // namespace zeth2pas::testing
