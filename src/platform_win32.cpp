// The platform layer on Windows: handles, the wide command line, the console
// for messages, and the PE image for the stack walk. The C runtime's streams
// are never used: its text mode would turn CR LF into CR CR LF.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform.h"

namespace zeth2pas::platform {
namespace {

// A HANDLE travels as the integer that Stream is.
HANDLE Handle(Stream stream) {
  return reinterpret_cast<HANDLE>(stream);  // NOLINT(performance-no-int-to-ptr)
}

Stream FromHandle(HANDLE handle) { return reinterpret_cast<Stream>(handle); }

// ReadFile and WriteFile count in DWORDs; larger requests go in pieces.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD TransferSize(std::size_t size) { return static_cast<DWORD>(std::min(size, kMaxTransfer)); }

// A pipe set to PIPE_NOWAIT by whoever handed it over has no way to wait
// for it: give the other end a moment and try again.
void Pause() { Sleep(1); }

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD unless `strict`,
// when the result is empty.
std::wstring Widen(const char* data, std::size_t size, bool strict) {
  if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return {};
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int length = static_cast<int>(size);
  const int wide = MultiByteToWideChar(CP_UTF8, flags, data, length, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, data, length, text.data(), wide);
  return text;
}

std::string Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // The terminating NUL that the count included.
  return bytes;
}

}  // namespace

Stream StandardInput() { return FromHandle(GetStdHandle(STD_INPUT_HANDLE)); }
Stream StandardOutput() { return FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }
Stream StandardError() { return FromHandle(GetStdHandle(STD_ERROR_HANDLE)); }

void StartUp() {
  // No signals here: a closed pipe is already a failed write. A name on an
  // empty drive must fail to open rather than ask the user in a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Only when memory runs out; the narrow arguments are still there.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(static_cast<HLOCAL>(wide));
  return arguments;
}

bool OpenForReading(const std::string& name, Stream* opened) {
  // An empty result means a name that is not UTF-8, which names no file.
  const std::wstring wide = Widen(name.data(), name.size(), true);
  if (wide.empty()) return false;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open. Sharing
  // everything lets a file that others are writing be read all the same.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *opened = FromHandle(handle);
  return true;
}

std::ptrdiff_t ReadSome(Stream stream, char* buffer, std::size_t size) {
  for (;;) {
    DWORD got = 0;
    if (ReadFile(Handle(stream), buffer, TransferSize(size), &got, nullptr)) {
      // A zero-byte read is the end too: Wine ends a Unix pipe that way.
      return static_cast<std::ptrdiff_t>(got);
    }
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    if (error != ERROR_NO_DATA) return -1;
    Pause();
  }
}

bool WriteAll(Stream stream, const char* data, std::size_t size) {
  // A full PIPE_NOWAIT pipe takes nothing, and Wine's takes nothing unless
  // the whole piece fits: while nothing goes, offer smaller pieces.
  constexpr std::size_t kSmallestPiece = 512;
  std::size_t piece = kMaxTransfer;
  while (size > 0) {
    DWORD written = 0;
    // Any failure counts, a closed pipe's ERROR_NO_DATA included.
    if (!WriteFile(Handle(stream), data, TransferSize(std::min(size, piece)), &written, nullptr)) {
      return false;
    }
    if (written == 0) {
      piece = std::max(kSmallestPiece, std::min(size, piece) / 2);
      Pause();
      continue;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool WriteMessage(Stream stream, const char* data, std::size_t size) {
  DWORD mode = 0;
  if (!GetConsoleMode(Handle(stream), &mode)) return WriteAll(stream, data, size);
  // A console shows characters, whatever its code page: give it the
  // characters the UTF-8 bytes mean.
  const std::wstring text = Widen(data, size, false);
  const wchar_t* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(Handle(stream), next, TransferSize(left), &written, nullptr) ||
        written == 0) {
      return false;
    }
    next += written;
    left -= written;
  }
  return true;
}

bool Close(Stream stream) { return CloseHandle(Handle(stream)) != 0; }

bool MayWait(Stream stream) { return GetFileType(Handle(stream)) != FILE_TYPE_DISK; }

std::size_t WidenPipe(Stream stream, std::size_t) {
  // A pipe's buffer is fixed when it is made; only its size can be learnt.
  HANDLE handle = Handle(stream);
  DWORD out_size = 0;
  if (GetFileType(handle) != FILE_TYPE_PIPE ||
      !GetNamedPipeInfo(handle, nullptr, &out_size, nullptr, nullptr)) {
    return 0;
  }
  return out_size;
}

// Large pages need a privilege that users seldom hold: the C library's heap
// serves a line buffer.
char* GrowLineBuffer(char* buffer, std::size_t, std::size_t size) {
  return static_cast<char*>(std::realloc(buffer, size));
}

void FreeLineBuffer(char* buffer, std::size_t) { std::free(buffer); }

// Windows commits a page on first touch as Linux does, but offers no call
// that fills many at once; the pages come one fault at a time.
void PrepareForFilling(char*, std::size_t) {}

// ---------------------------------------------------------------------------
// The stack walk

int PrepareStackWalk(std::uintptr_t* base, CodeRange* ranges, int max) {
  // Offsets count from the image base; addr2line wants the file's preferred
  // base added back. The executable sections are our own code.
  const auto image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  *base = reinterpret_cast<std::uintptr_t>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  int count = 0;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections && count < max; ++i) {
    if ((section[i].Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
    const std::uintptr_t begin = *base + section[i].VirtualAddress;
    ranges[count++] = {begin, begin + section[i].Misc.VirtualSize};
  }
  return count;
}

int CaptureStack(std::uintptr_t* addresses, int max) {
  // The walk reads the image's unwind tables in place: it needs no memory.
  static_assert(sizeof(void*) == sizeof(std::uintptr_t));
  const auto frames = reinterpret_cast<void**>(addresses);
  return RtlCaptureStackBackTrace(0, static_cast<DWORD>(max), frames, nullptr);
}

void ExitNow(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace zeth2pas::platform
