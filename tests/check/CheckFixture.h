// Fixture of the check tests: a fresh database per test on each engine, the
// runtime session connected to it, and a log file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestDb.h"
#include "support/TestLog.h"
#include "log/Msg.h"
#include "platform/Sql.h"

class CheckTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    alias = testDbCreate(GetParam());
    ASSERT_EQ(testDbConnect(alias), 0) << alias;
    char dir[] = "/tmp/seqchk-check.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmpDir = dir;
    logPath = tmpDir + "/SeqChkRun.Txt";
    msgInit(7, logPath.c_str());
  }

  void TearDown() override {
    sqlDisconnect();
    std::string cmd = "rm -rf '" + tmpDir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }

  // The log entries so far, one "label|message|code" line each.
  std::vector<std::string> log() const { return testLogLines(logPath); }

  std::string alias;
  std::string tmpDir;
  std::string logPath;
};

inline std::string engineName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}
