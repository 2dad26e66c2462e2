// Scratch directories and files for the configuration tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A fresh directory under the temporary folder, removed with its contents
// when the test ends.
class IniScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/seqchk-ini-test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Writes text as the file name in the scratch directory; returns its path.
  std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
    }
    return path;
  }
  std::string dir_;
};
