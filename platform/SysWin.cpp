// Process services on Windows: console handles and modes, SecureZeroMemory.
#include "platform/Sys.h"

#include <windows.h>

namespace {

DWORD gSavedMode = 0;

HANDLE sysStdHandle(int stream) {
  switch (stream) {
    case SYS_STDIN: return GetStdHandle(STD_INPUT_HANDLE);
    case SYS_STDOUT: return GetStdHandle(STD_OUTPUT_HANDLE);
    case SYS_STDERR: return GetStdHandle(STD_ERROR_HANDLE);
    default: return INVALID_HANDLE_VALUE;
  }
}

}  // namespace

// A console is the only terminal on Windows; GetConsoleMode fails for files
// and pipes, which a scheduled task's streams are.
bool sysIsTerminal(int stream) {
  HANDLE h = sysStdHandle(stream);
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode) != 0;
}

bool sysEchoOff() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (!sysIsTerminal(SYS_STDIN) || GetConsoleMode(h, &gSavedMode) == 0) {
    return false;
  }
  return SetConsoleMode(h, gSavedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

void sysEchoOn() {
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), gSavedMode);
}

void sysWipe(void* data, size_t size) {
  SecureZeroMemory(data, size);
}
