// Every call into the operating system: the standard streams, opening,
// reading, writing and closing them, start-up, the stack walk and exit. One
// file per system implements it; callers see no system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zeth2pas::platform {

/// A stream as the system names it: a file descriptor on POSIX, a HANDLE
/// on Windows.
using Stream = std::intptr_t;

Stream StandardInput();
Stream StandardOutput();
Stream StandardError();

/// Makes a reader that went away and a file-size limit show up as failed
/// writes instead of signals that end the process. Call once, first.
/// Cannot fail.
void StartUp();

/// The arguments after the program's name, as bytes: on POSIX as given, on
/// Windows taken from the wide command line as UTF-8. Fails only by running
/// out of memory.
std::vector<std::string> Arguments(int argc, char** argv);

/// Opens the named file for reading; returns false, with nothing left open,
/// if it cannot be opened or is a directory.
bool OpenForReading(const std::string& name, Stream* opened);

/// Why the last OpenForReading() failed, in the system's words ("No such
/// file or directory"). Fails only by running out of memory.
std::string OpenFailureReason();

/// Reads up to `size` (at least 1) bytes; returns how many, 0 only at the
/// end of data, or -1 if the read failed. Retries interrupted reads, and
/// waits for data on a stream left non-blocking by whoever handed it over.
std::ptrdiff_t ReadSome(Stream stream, char* buffer, std::size_t size);

/// Writes all `size` bytes; returns false if a write failed. Loops over
/// short writes, retries interrupted ones, and waits for room on a stream
/// left non-blocking. To a Windows console, statements go as characters: a
/// node text is held back until its encoding is known, in bounded memory.
bool WriteAll(Stream stream, const char* data, std::size_t size);

/// Writes one message whole (the open-failure line, the run-time report),
/// any of whose bytes may be text from outside the program: to a Windows
/// console after the text held there, as the characters the bytes mean
/// (UTF-8 where they are), elsewhere as the bytes stand. Never allocates.
/// Returns false if the write failed.
bool WriteMessage(Stream stream, const char* data, std::size_t size);

/// Closes a stream that OpenForReading() opened; returns false if the close
/// failed. An interrupted close is no failure: the stream is gone.
bool Close(Stream stream);

/// True if a read may wait for a writer (a pipe, a terminal, a socket):
/// anything but a regular file. Cannot fail.
bool MayWait(Stream stream);

/// For a pipe, asks for a capacity of at least `wanted` bytes where the
/// system allows it, never making it smaller than it was, and returns the
/// capacity it then has. Returns 0 for anything else, when the capacity
/// cannot be known, or where it bounds no write (Windows). Cannot fail.
std::size_t WidenPipe(Stream stream, std::size_t wanted);

/// Memory for a line that runs across the end of the reader's block, however
/// short: returns a buffer of `size` bytes holding the `old_size` bytes of
/// `buffer` (nullptr, with `old_size` 0, for none yet), which is then no
/// longer valid. A large buffer is one the system may back with large pages,
/// which cost far less to fill. Returns nullptr, with `buffer` left as it
/// was, when the memory cannot be had.
char* GrowLineBuffer(char* buffer, std::size_t old_size, std::size_t size);

/// Frees a buffer of `size` bytes from GrowLineBuffer(); nullptr is none.
/// Cannot fail.
void FreeLineBuffer(char* buffer, std::size_t size);

/// A piece of the executable's own code, as addresses in memory.
struct CodeRange {
  std::uintptr_t begin;
  std::uintptr_t end;
};

/// Records where the executable's code sits: fills `ranges` with at most
/// `max` pieces, returns how many, and sets `*base` to the address that
/// code offsets count from. Also prepares the stack walk, so that
/// CaptureStack() needs no memory later. Call once at start-up. Cannot fail.
int PrepareStackWalk(std::uintptr_t* base, CodeRange* ranges, int max);

/// Fills `addresses` with the return addresses on the stack, innermost
/// first: the first lies in CaptureStack itself, the next in its caller, and
/// so on outward. Returns how many, at most `max`. Never allocates; cannot
/// fail.
int CaptureStack(std::uintptr_t* addresses, int max);

/// Ends the process at once with `status`, without running destructors or
/// flushing anything. Never returns.
[[noreturn]] void ExitNow(int status);

}  // namespace zeth2pas::platform
