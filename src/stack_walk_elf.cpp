// The executable's code on an ELF system, from dl_iterate_phdr(3): its
// executable segments and its load bias. Built only where
// platform_features.h has ZETH2PAS_HAVE_DL_ITERATE_PHDR.
#include <link.h>

#include <cstddef>
#include <cstdint>

#include "executable_code.h"

namespace zeth2pas::platform {
namespace {

struct Executable {
  std::uintptr_t* base;
  CodeRange* ranges;
  int max;
  int count;
};

int RecordExecutable(struct dl_phdr_info* info, std::size_t, void* argument) {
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

}  // namespace

int FindExecutableCode(std::uintptr_t* base, CodeRange* ranges, int max) {
  Executable executable = {base, ranges, max, 0};
  dl_iterate_phdr(RecordExecutable, &executable);
  return executable.count;
}

}  // namespace zeth2pas::platform
