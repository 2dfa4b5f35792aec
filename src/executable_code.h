// Where the executable's own code sits, for the POSIX stack walk: found from
// the object format's list of loaded objects (stack_walk_elf.cpp), or not at
// all. The walk itself and the report are left to the platform file and the
// error reporter.
#pragma once

#include <cstdint>

#include "platform.h"

namespace zeth2pas::platform {

/// Fills `ranges` with at most `max` pieces of the executable's code and
/// returns how many; sets `*base` to the address its code offsets count
/// from. Where the system gives no list of loaded objects, one range covers
/// every address and `*base` is 0, so that each frame is reported at its
/// address. Cannot fail.
int FindExecutableCode(std::uintptr_t* base, CodeRange* ranges, int max);

}  // namespace zeth2pas::platform
