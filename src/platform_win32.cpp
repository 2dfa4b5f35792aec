// The platform layer on Windows: handles, the wide command line, the console
// as characters, and the PE image for the stack walk. The C runtime's streams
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
#include <string_view>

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
// A console shows characters, not bytes: node texts and the file name are
// handed to it as the characters they mean, a text that is UTF-8 as UTF-8
// and any other from the ANSI code page. Files and pipes get the bytes.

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

// True if `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate and nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    const unsigned lead = *p++;
    if (lead < 0x80) continue;
    std::size_t more = 0;
    unsigned low = 0x80, high = 0xBF;  // The range of the second byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < more || *p < low || *p > high) return false;
    for (std::size_t i = 1; i < more; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += more;
  }
  return true;
}

// How many bytes the character at the start of `rest` takes.
std::size_t CharacterSize(std::string_view rest, bool utf8) {
  const auto lead = static_cast<unsigned char>(rest.front());
  std::size_t size = 1;
  if (utf8) {
    size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  } else if (IsDBCSLeadByteEx(CP_ACP, lead)) {
    size = 2;
  }
  return std::min(size, rest.size());
}

// The break that the translator puts into a long literal, as the console
// shows it.
constexpr std::wstring_view kBreak = L"' + \n    '";

// Appends the characters of `text` to `chars`. For a literal (`literal`),
// apostrophes are doubled again and a break goes before the character at
// each offset of `breaks` (ascending), or after the character that offset
// falls within, so that no character is split.
void AppendText(std::wstring& chars, std::string_view text, const std::vector<std::size_t>& breaks,
                bool literal) {
  const bool utf8 = IsUtf8(text);
  const UINT code_page = utf8 ? CP_UTF8 : CP_ACP;
  auto next_break = breaks.begin();
  for (std::size_t at = 0; at < text.size();) {
    for (; next_break != breaks.end() && *next_break <= at; ++next_break) chars += kBreak;
    const std::size_t size = CharacterSize(text.substr(at), utf8);
    wchar_t decoded[2];
    const int count =
        MultiByteToWideChar(code_page, 0, text.data() + at, static_cast<int>(size), decoded, 2);
    if (count > 0) {
      chars.append(decoded, static_cast<std::size_t>(count));
    } else {
      chars += L'\uFFFD';
    }
    if (literal && text[at] == '\'') chars += L'\'';
    at += size;
  }
  for (; next_break != breaks.end(); ++next_break) chars += kBreak;
}

// Writes all of `chars` to the console.
bool WriteChars(HANDLE handle, std::wstring_view chars) {
  // Small pieces, as a console may refuse a large one, never splitting a
  // surrogate pair.
  constexpr std::size_t kPiece = 8192;
  while (!chars.empty()) {
    std::size_t piece = std::min(chars.size(), kPiece);
    if (piece < chars.size() && IS_HIGH_SURROGATE(chars[piece - 1])) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(handle, chars.data(), static_cast<DWORD>(piece), &written, nullptr) ||
        written == 0) {
      return false;
    }
    chars.remove_prefix(written);
  }
  return true;
}

// The statements on their way to a console. Each node text stands in an add
// line's literal, its apostrophes doubled and broken by "' + " LF "    '"
// into pieces, so the text and its breaks can be read back from the bytes.
// A text is held until its literal ends, however many writes bring it: how
// to decode it depends on all of it, not on the piece at hand.
class ConsoleStatements {
 public:
  bool Write(HANDLE handle, const char* data, std::size_t size) {
    // Another stream's text is delivered as far as it came first.
    if (handle != handle_ && !Deliver()) return false;
    handle_ = handle;
    std::wstring chars;
    for (const char c : std::string_view(data, size)) Take(c, chars);
    return WriteChars(handle, chars);
  }

  // Writes out a text that is held, as far as it came. False if that failed.
  bool Deliver() {
    if (state_ == State::kOutside) return true;
    std::wstring chars;
    EndText(chars);
    if (state_ == State::kQuote) chars += L'\'';
    state_ = State::kOutside;
    return WriteChars(handle_, chars);
  }

 private:
  enum class State { kOutside, kText, kQuote, kInBreak };
  static constexpr std::string_view kOpening = "AddStr('";

  void Take(char c, std::wstring& chars) {
    switch (state_) {
      case State::kOutside:
        // The fixed texts are ASCII.
        chars += static_cast<wchar_t>(static_cast<unsigned char>(c));
        matched_ = c == kOpening[matched_] ? matched_ + 1 : c == kOpening[0] ? 1 : 0;
        if (matched_ == kOpening.size()) {
          matched_ = 0;
          state_ = State::kText;
        }
        break;
      case State::kText:
        if (c == '\'') {
          state_ = State::kQuote;
        } else {
          text_ += c;
        }
        break;
      case State::kQuote:
        if (c == '\'') {  // A doubled apostrophe: one of the text's.
          text_ += c;
          state_ = State::kText;
        } else if (c == ' ') {  // A break: the text goes on after its apostrophe.
          breaks_.push_back(text_.size());
          state_ = State::kInBreak;
        } else {  // The literal's end.
          EndText(chars);
          chars += L'\'';
          state_ = State::kOutside;
          Take(c, chars);
        }
        break;
      case State::kInBreak:
        if (c == '\'') state_ = State::kText;
        break;
    }
  }

  void EndText(std::wstring& chars) {
    AppendText(chars, text_, breaks_, true);
    text_.clear();
    breaks_.clear();
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  State state_ = State::kOutside;
  std::size_t matched_ = 0;
  std::string text_;
  std::vector<std::size_t> breaks_;
};

ConsoleStatements g_console;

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
  const std::wstring wide = Widen(name);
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
  HANDLE handle = Handle(stream);
  if (IsConsole(handle)) return g_console.Write(handle, data, size);
  return WriteBytes(handle, data, size);
}

bool WriteMessage(Stream stream, const char* data, std::size_t size) {
  HANDLE handle = Handle(stream);
  if (!IsConsole(handle)) return WriteBytes(handle, data, size);
  // The name is the message's only text from outside; the rest is ASCII,
  // which reads the same whichever way the name is decoded.
  if (!g_console.Deliver()) return false;
  std::wstring chars;
  AppendText(chars, std::string_view(data, size), {}, false);
  return WriteChars(handle, chars);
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
