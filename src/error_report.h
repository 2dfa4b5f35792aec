// The run-time error report: the one place that ends a run on a read, write
// or memory failure. It knows nothing of the converter beyond one hook that
// delivers the output already produced.
#pragma once

#include <string_view>

namespace zeth2pas {

/// Error numbers of the run-time failure rule; each is also the exit status.
inline constexpr int kReadError = 100;    // reading or closing the input
inline constexpr int kWriteError = 101;   // writing standard output
inline constexpr int kOutOfMemory = 203;  // an allocation failed

/// Prepares everything the report needs (stack walker, load address) so that
/// it never allocates later, and makes failed allocations end the run with
/// kOutOfMemory. Call once at start-up. Cannot fail.
void InitRunErrorReport();

/// A function that writes out the complete lines produced so far; it must not
/// allocate and must not report further failures.
using PendingOutputHook = void (*)(void* context);

/// Registers the hook that RunError calls before it writes its diagnostic.
/// Passing nullptr removes it. Cannot fail.
void SetPendingOutputHook(PendingOutputHook hook, void* context);

/// Writes a message to standard error: `own` and `own_after`, the program's
/// own bytes, around `text`, which came from outside it (a file name, an
/// argument) and which a console shows as its characters. A failure to
/// write it ends the run with kWriteError.
void ReportMessage(std::string_view own, std::string_view text = {},
                   std::string_view own_after = {});

/// Delivers pending output through the hook, writes "Runtime error N at $..."
/// with the code locations of its callers to standard error, and exits with
/// status `number`. Never returns; never allocates.
#if defined(__clang__)
// Keeps clang from folding several calls into one, which would cost each
// its own code location.
[[noreturn, clang::nomerge]] void RunError(int number);
#else
[[noreturn]] void RunError(int number);
#endif

}  // namespace zeth2pas
