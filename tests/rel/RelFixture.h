// Fixture of the reliability tests: a small scenario with every rule and mode,
// saved in the database so that each faulty run starts from it again, a
// comparable dump of bookings and error rows, and runs of the built job
// (SeqChkRun, or SeqChkRun-faults with the fault seam) in an installation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "support/Install.h"
#include "support/TestData.h"
#include "support/TestDb.h"
#include "support/TestLog.h"

// The engine a test's parameter names: the parameter itself, or the first
// element of a tuple.
inline const std::string& relEngineOf(const std::string& param) { return param; }
template <typename... Rest>
const std::string& relEngineOf(const std::tuple<std::string, Rest...>& param) {
  return std::get<0>(param);
}

// A fresh database of the parameter's engine and an installation of the
// built job on it, for each test; the installation is removed after it. A
// fixture with set-up of its own calls RelInstallTest::SetUp first.
template <typename Param>
class RelInstallTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    alias = testDbCreate(relEngineOf(this->GetParam()));
    ASSERT_TRUE(testInstallCreate(&ins, alias, SEQCHK_BIN_DIR));
  }
  void TearDown() override { testInstallRemove(ins); }

  std::string alias;
  TestInstallRec ins;
};

// Fills the database with the scenario: two workplaces with workplace,
// order-position and person bookings that break every rule (5011, 5012 in
// each scope, the A07 rule, 5014, 5015), bookings carrying numbers of earlier
// runs (5011, 5012, and 4999 that stays), error rows of an earlier run and of
// another program, markers for mode T and for the upkeep, a restart inside a
// second (KeySek above "00"), the statistics row.
// Its first booking day is relFirstDay.
void relScenario(const std::string& alias);
extern const char* const relFirstDay;

// The command lines of the scenario: every mode once, with scopes that exist.
std::vector<std::vector<std::string>> relModes();

// Saves the four tables of the job into copies beside them / puts the copies
// back (all rows replaced).
void relSave(const std::string& alias);
void relRestore(const std::string& alias);

// Every column of the bookings and the error rows except the change stamps
// MelDat and ErrDat; error rows sorted.
std::vector<std::vector<std::string>> relDump(const std::string& alias);

// The statistics row's NzpAus (the P2 of the last run that wrote it).
std::string relNzpAus(const std::string& alias);

// SQLite only: the answer of PRAGMA integrity_check ("ok" when sound).
std::string relIntegrity(const std::string& alias);

// One statement of a run as the seam traced it.
struct RelStmtRec {
  int kind;            // SqlKind
  std::string cursor;  // cursor name or ""
  int32_t status;
  std::string text;    // statement text, flattened and cut
};

// What a run of the fault build made: its statements and commits.
struct RelTraceRec {
  std::vector<RelStmtRec> stmts;
  long commits = 0;
};

// Runs the fault build in ins with the extra environment and reads its trace
// and count back (trace empty when the run left none).
TestRunRec relRunFaults(const TestInstallRec& ins, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, RelTraceRec* trace);

// The entry a failure of statement n (0-based) of a run prescribes, found
// from the statements around it in the clean run's trace. logged false: the
// failure is silent. code: the status the entry carries (the injected one,
// or that of a later statement that the failure leads to).
struct RelExpectRec {
  bool logged;
  std::string label;
  std::string message;
  int32_t code;
  bool endsRun;  // the run ends before its statistics update
};
RelExpectRec relExpect(const std::vector<RelStmtRec>& clean, size_t n, bool modeT,
                       int32_t injected);

// True when SEQCHK_LONG_TESTS=1: run every case instead of a stride.
bool relLong();
