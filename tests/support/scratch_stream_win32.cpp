// The scratch stream on Windows: a temporary file that the system deletes
// when its handle closes, read back through the same handle.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "support/scratch_stream.h"

namespace zeth2pas::testing {
namespace {

HANDLE Handle(platform::Stream stream) { return reinterpret_cast<HANDLE>(stream); }

HANDLE CreateScratchFile() {
  wchar_t dir[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  // Given 0 as its number, GetTempFileNameW creates the file to reserve the name, so the open
  // below must accept an existing file.
  if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"z2p", 0, path) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  // Share mode 0 refuses a second open while this handle lives, so Contents has to read through
  // the same handle.
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

ScratchStream::ScratchStream() : stream_(reinterpret_cast<platform::Stream>(CreateScratchFile())) {}

bool ScratchStream::Valid() const { return Handle(stream_) != INVALID_HANDLE_VALUE; }

ScratchStream::~ScratchStream() {
  if (Valid()) CloseHandle(Handle(stream_));
}

std::string ScratchStream::Contents() const {
  std::string text;
  LARGE_INTEGER start = {};
  // Writes and reads share one file position: without the rewind nothing written would be seen,
  // and reading to the end leaves later writes appending.
  bool read = SetFilePointerEx(Handle(stream_), start, nullptr, FILE_BEGIN) != 0;
  char buffer[65536];
  // The 1 only lets the loop start; a successful read of 0 bytes is the end of the file.
  for (DWORD got = 1; read && got > 0;) {
    read = ReadFile(Handle(stream_), buffer, sizeof buffer, &got, nullptr) != 0;
    if (read) text.append(buffer, got);
  }
  if (!read) {
    std::fprintf(stderr, "ScratchStream: reading back failed, error %lu\n", GetLastError());
    std::abort();
  }
  return text;
}

}  // namespace zeth2pas::testing
