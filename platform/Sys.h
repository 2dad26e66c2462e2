// Process services of the programs beyond the standard library: whether a
// standard stream is a terminal, the terminal's echo, and wiping secrets.
// One backend file per platform (SysPosix.cpp, SysWin.cpp).
#pragma once

#include <cstddef>

// The standard streams, by their usual numbers.
enum SysStream : int { SYS_STDIN = 0, SYS_STDOUT = 1, SYS_STDERR = 2 };

// True when the standard stream is an interactive terminal (a console
// window on Windows); false for files, pipes and a closed stream.
bool sysIsTerminal(int stream);

// Switches off the echo of the terminal on standard input. Returns true when
// the echo was off afterwards and sysEchoOn must restore it; false when
// standard input is no terminal or its mode cannot be changed.
bool sysEchoOff();

// Restores the echo that sysEchoOff switched off.
void sysEchoOn();

// Overwrites size bytes at data with zeros in a way the compiler cannot
// leave out, for buffers that held a secret.
void sysWipe(void* data, size_t size);
