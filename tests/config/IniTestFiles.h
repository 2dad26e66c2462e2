// Scratch directories and files for the configuration tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSys.h"

// A fresh directory under the temporary folder, removed with its contents
// when the test ends.
class IniScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testMakeTempDir(testTempBase() + "/seqchk-ini-test.");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    EXPECT_FALSE(ec) << ec.message();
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
