// Process services on POSIX: isatty, termios, explicit_bzero.
#include "platform/Sys.h"

#include <cstring>

#include <termios.h>
#include <unistd.h>

namespace {

// Filled by sysEchoOff and written back by sysEchoOn, which therefore needs a successful
// sysEchoOff first.
struct termios gSavedTerm = {};

}  // namespace

bool sysIsTerminal(int stream) {
  return isatty(stream) == 1;
}

bool sysEchoOff() {
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &gSavedTerm) != 0) {
    return false;
  }
  struct termios quiet = gSavedTerm;
  // Clears one flag only, so line input and signal keys stay as they were.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
}

void sysEchoOn() {
  tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerm);
}

void sysWipe(void* data, size_t size) {
  // The compiler may drop a plain memset on a buffer not read again.
  explicit_bzero(data, size);
}
