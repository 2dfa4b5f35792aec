// Runs a program with a console as standard output that takes no write (the
// console's screen opened for reading only, so that it is still a console)
// and the console itself as standard error, then prints "status=N" with the
// program's exit code. Run at a terminal, Wine's console, what the program
// wrote to standard error shows there.
//   unwritable_console_win32 PROGRAM [ARGUMENT...]
// Arguments are passed on in quotes, and so may not hold quotes themselves.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 2) {
    std::fputs("usage: unwritable_console_win32 PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  std::wstring command;
  for (int i = 1; i < count; ++i)
    command += (i > 1 ? L" \"" : L"\"") + std::wstring(args[i]) + L'"';

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE unwritable = CreateFileW(L"CONOUT$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  DWORD written = 0;
  // The test means nothing unless the program sees a console it cannot write.
  if (unwritable == INVALID_HANDLE_VALUE || console == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(unwritable, &mode) || WriteConsoleW(unwritable, L"x", 1, &written, nullptr)) {
    std::fputs("unwritable_console_win32: no console that refuses writes\n", stderr);
    return 2;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = unwritable;
  startup.hStdError = console;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "unwritable_console_win32: cannot start it (error %lu)\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("status=%lu\n", status);
  return 0;
}
