// What both programs do before their own work: the platform's start-up,
// the run-time report and the output that it delivers first, and the
// arguments. What a program does with them is its driver's.
#pragma once

#include <string>
#include <vector>

#include "output_writer.h"

namespace zeth2pas {

/// Starts a run whose output goes through `out`: failed writes and a reader
/// that went away become failures rather than signals, the run-time report
/// is prepared and delivers `out`'s output before its own, and `out`'s
/// flushes are sized to its pipe so that the reader drains one while the
/// next is filled. Returns the arguments after the program's name. Call
/// once, first. Fails only by running out of memory, which then ends the run
/// with kOutOfMemory.
std::vector<std::string> StartRun(int argc, char** argv, OutputWriter& out);

}  // namespace zeth2pas
