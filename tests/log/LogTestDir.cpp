/*
 * Makes scratch folders for log tests, removes them and looks at the files inside; when no folder
 * can be made, the running test fails.
 */
#include "LogTestDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "TestSys.h"

std::string logTestDir() {
  std::string dir = testMakeTempDir("/dev/shm/seqchk-log-");
  if (dir.empty()) {
    dir = testMakeTempDir(testTempBase() + "/seqchk-log-");
  }
  if (dir.empty()) {
    ADD_FAILURE() << "cannot create a scratch folder under " << testTempBase();
  }
  return dir;
}

void logTestDirRemove(const std::string& dir) {
  if (dir.empty()) {
    return;
  }
  // The error_code overload keeps a failed clean-up from throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::string logTestRead(const std::string& path) {
  // Binary mode, because the tests compare CR LF and raw bytes exactly.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool logTestExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}
