// What the tests need of the operating system beyond the standard library:
// scratch folders, environment variables, running a built program, holding
// the log file the way another writer does, and child processes. One backend
// per platform (TestSysPosix.cpp, TestSysWin.cpp), so that the same tests
// build for POSIX and for Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Creates a fresh empty folder named prefix followed by a unique suffix
// (prefix may hold folders that exist). Returns its path, or "" on failure.
std::string testMakeTempDir(const std::string& prefix);

// The folder for scratch files: $TMPDIR when set, else the platform's own.
std::string testTempBase();

// Sets the environment variable name to value; a null value removes it.
void testSetEnv(const char* name, const char* value);

// The process id of the test program.
int testProcessId();

// The file name of the built program `name` in binDir (".exe" added on Windows).
std::string testProgramPath(const std::string& binDir, const std::string& name);

// Runs program with args in the folder cwd. env: NAME=VALUE entries set for
// the child on top of the test's own environment, or NAME alone to remove
// one. Standard input comes from the file inPath, standard output and error
// go to the files outPath and errPath. Returns the exit code, or -1 when the
// program could not be started or did not end normally.
int testSpawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env, const std::string& inPath, const std::string& outPath,
              const std::string& errPath);

// True when only the file's owner may read or write path: POSIX mode 0600;
// Windows: a protected access list with one entry, for the test's account.
bool testOwnerOnly(const std::string& path);

// Another writer of the log file: holds path open the way the log's writer
// does (POSIX: the writer's lock; Windows: the file open for writing, shared
// for reading and renaming only) until testReleaseFile.
struct TestHeldFile {
  intptr_t handle;  // -1 when nothing is held
};
bool testHoldFile(const std::string& path, TestHeldFile* held);
void testReleaseFile(TestHeldFile* held);

// Runs body(i) for i = 0..n-1 in n child processes started together, and
// returns true when every child ended with exit code 0. POSIX only: returns
// false on platforms without fork.
bool testForkEach(int n, const std::function<int(int)>& body);
