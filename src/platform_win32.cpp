// The platform layer on Windows: handles, the wide command line, a
// console's code pages and writes, and the PE image for the stack walk. The
// C runtime's streams are never used: its text mode would turn CR LF into
// CR CR LF.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "console_text.h"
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

// UTF-8 to UTF-16; empty if the bytes are not UTF-8.
std::wstring Widen(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(bytes.size());
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, text.data(), wide);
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

// Writes all `size` bytes as they stand.
bool WriteBytes(HANDLE handle, const char* data, std::size_t size) {
  // A full PIPE_NOWAIT pipe takes nothing, and Wine's takes nothing unless
  // the whole piece fits: while nothing goes, offer smaller pieces.
  constexpr std::size_t kSmallestPiece = 512;
  std::size_t piece = kMaxTransfer;
  while (size > 0) {
    DWORD written = 0;
    // Any failure counts, a closed pipe's ERROR_NO_DATA included.
    if (!WriteFile(handle, data, TransferSize(std::min(size, piece)), &written, nullptr)) {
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

// ---------------------------------------------------------------------------
// The console
//
// A console shows characters, not bytes: what the statements' and
// messages' bytes mean is the console text's business (console_text.h).
// Here: which handles are consoles, the code pages, and the writes. Files
// and pipes get the bytes.

// Whether `handle` is a console, asked again only when another handle is
// written than last time: the standard streams are the only ones written,
// and stay what they are for the run.
bool IsConsole(HANDLE handle) {
  static HANDLE known = INVALID_HANDLE_VALUE;
  static bool console = false;
  if (handle != known) {
    DWORD mode = 0;
    console = GetConsoleMode(handle, &mode) != 0;
    known = handle;
  }
  return console;
}

char16_t DecodePair(const CodePage& page, unsigned char lead, unsigned char trail) {
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t decoded[2];
  const int count = MultiByteToWideChar(page.id, 0, bytes, 2, decoded, 2);
  return count == 1 ? static_cast<char16_t>(decoded[0]) : u'\uFFFD';
}

// Reads code page `id`'s one-byte characters and lead bytes from the system.
void ReadCodePage(UINT id, CodePage* page) {
  *page = CodePage{};
  page->id = id;
  page->utf8 = id == CP_UTF8;
  CPINFO info;
  if (!page->utf8 && GetCPInfo(id, &info)) {
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) {
        page->lead[byte] = true;
        page->pair = DecodePair;
      }
    }
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char narrow = static_cast<char>(byte);
    wchar_t decoded[2];
    const bool single =
        !page->lead[byte] && MultiByteToWideChar(id, 0, &narrow, 1, decoded, 2) == 1;
    page->single[byte] = single ? static_cast<char16_t>(decoded[0]) : u'\uFFFD';
  }
}

// The console that the text below goes to; the sink's context.
HANDLE g_console = INVALID_HANDLE_VALUE;

bool WriteUnits(const char16_t* units, std::size_t count, void* context) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "a console takes UTF-16");
  HANDLE handle = *static_cast<HANDLE*>(context);
  const auto* chars = reinterpret_cast<const wchar_t*>(units);
  while (count > 0) {
    DWORD written = 0;
    // At most ConsoleText::kPieceUnits: a console may refuse a large piece.
    if (!WriteConsoleW(handle, chars, static_cast<DWORD>(count), &written, nullptr) ||
        written == 0) {
      return false;
    }
    chars += written;
    count -= written;
  }
  return true;
}

ConsoleText g_console_text(WriteUnits, static_cast<void*>(&g_console));

// The code page of the text that was typed at a console, read from it; 0
// while the input is no console.
UINT g_typed_code_page = 0;
bool g_encoding_known = false;

// Text read from a file or pipe is UTF-8 where it is, else in the ANSI
// code page; text typed at a console is in the console's input code page.
void KnowEncoding() {
  if (g_encoding_known) return;
  static TextEncoding encoding;
  encoding.detect_utf8 = g_typed_code_page == 0;
  ReadCodePage(g_typed_code_page != 0 ? g_typed_code_page : GetACP(), &encoding.page);
  g_console_text.SetEncoding(encoding);
  g_encoding_known = true;
}

// Makes `handle` the console that the text goes to. A text held for another
// is delivered there first, as far as it came: a failure there is that
// console's, whose writer has met it already or meets it on its next write.
void UseConsole(HANDLE handle) {
  KnowEncoding();
  if (handle == g_console) return;
  if (g_console != INVALID_HANDLE_VALUE) g_console_text.Deliver();
  g_console_text.Reset();
  g_console = handle;
}

// Notes whether the input read from `handle` is typed at a console.
void NoteInput(HANDLE handle) {
  static HANDLE known = INVALID_HANDLE_VALUE;
  if (handle == known) return;
  known = handle;
  DWORD mode = 0;
  const UINT typed = GetConsoleMode(handle, &mode) ? GetConsoleCP() : 0;
  if (typed != g_typed_code_page) {
    g_typed_code_page = typed;
    g_encoding_known = false;
  }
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

namespace {
// The error of the last open that failed, for OpenFailureReason().
DWORD g_open_error = 0;
}  // namespace

bool OpenForReading(const std::string& name, Stream* opened) {
  // An empty result means a name that is not UTF-8, which names no file.
  const std::wstring wide = Widen(name);
  if (wide.empty()) {
    g_open_error = ERROR_INVALID_NAME;
    return false;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open. Sharing
  // everything lets a file that others are writing be read all the same.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    g_open_error = GetLastError();
    return false;
  }
  *opened = FromHandle(handle);
  return true;
}

std::string OpenFailureReason() {
  char text[512];
  DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              g_open_error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text,
                              sizeof text, nullptr);
  if (size == 0) {
    size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                          g_open_error, 0, text, sizeof text, nullptr);
  }
  if (size == 0) return "error " + std::to_string(g_open_error);
  // The system's text ends in a full stop and CR LF.
  while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r' || text[size - 1] == '.' ||
                      text[size - 1] == ' ')) {
    --size;
  }
  return std::string(text, size);
}

std::ptrdiff_t ReadSome(Stream stream, char* buffer, std::size_t size) {
  NoteInput(Handle(stream));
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
  HANDLE handle = Handle(stream);
  if (!IsConsole(handle)) return WriteBytes(handle, data, size);
  UseConsole(handle);
  return g_console_text.WriteStatements(data, size);
}

bool WriteMessage(Stream stream, const char* data, std::size_t size) {
  HANDLE handle = Handle(stream);
  if (!IsConsole(handle)) return WriteBytes(handle, data, size);
  UseConsole(handle);
  return g_console_text.WriteMessage(data, size);
}

bool Close(Stream stream) { return CloseHandle(Handle(stream)) != 0; }

bool MayWait(Stream stream) { return GetFileType(Handle(stream)) != FILE_TYPE_DISK; }

// A pipe's buffer is fixed when it is made, and bounds no write: a WriteFile
// larger than it waits until the reader has taken the rest, which costs far
// less than many writes of its size (CreatePipe's default is 4 KiB). So no
// pipe offers a flush size, and the writer keeps its own.
std::size_t WidenPipe(Stream, std::size_t) { return 0; }

// Large pages need a privilege that users seldom hold: the C library's heap
// serves a line buffer.
char* GrowLineBuffer(char* buffer, std::size_t, std::size_t size) {
  return static_cast<char*>(std::realloc(buffer, size));
}

void FreeLineBuffer(char* buffer, std::size_t) { std::free(buffer); }

// ---------------------------------------------------------------------------
// The stack walk

// The entry point: Wine's walk ends with its address, where the thread's
// start keeps it, as if it were a return address. Being the first byte of
// a function, it is none.
std::uintptr_t g_entry_point = 0;

int PrepareStackWalk(std::uintptr_t* base, CodeRange* ranges, int max) {
  // Offsets count from the image base; addr2line wants the file's preferred
  // base added back. The executable sections are our own code.
  const auto image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  *base = reinterpret_cast<std::uintptr_t>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  g_entry_point = *base + nt->OptionalHeader.AddressOfEntryPoint;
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
  const int count = RtlCaptureStackBackTrace(0, static_cast<DWORD>(max), frames, nullptr);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (addresses[i] != g_entry_point) addresses[kept++] = addresses[i];
  }
  return kept;
}

void ExitNow(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace zeth2pas::platform
