// Scratch folders and file helpers for the log tests.
#pragma once

#include <string>

// Creates a fresh empty folder for one test, in /dev/shm when it can (every
// log entry is written through to disk, which costs little on a memory file
// system), else in $TMPDIR or /tmp. Fails the test and returns "" when it cannot.
std::string logTestDir();

// Removes the folder made by logTestDir with everything in it ("" does nothing).
void logTestDirRemove(const std::string& dir);

// Returns the whole content of path, or "<missing>" when it cannot be read.
std::string logTestRead(const std::string& path);

// True when path exists.
bool logTestExists(const std::string& path);
