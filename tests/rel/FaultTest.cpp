// Faults at every statement and a crash after every commit, on the scenario
// run in every mode: each run ends with exit code 0 and the log entry its
// failure calls for (none where the failure is silent), later statements
// still work, and a clean run of mode A from the first day afterwards leaves
// bookings and error rows exactly as on the untouched scenario. A crash after
// any commit loses nothing that a re-run does not restore, and the SQLite
// file stays sound.
//
// By default a stride of the statements and commits runs; SEQCHK_LONG_TESTS=1
// runs every one (scripts/test.sh does so in its normal build, where the whole
// sweep takes about a minute). The figures are printed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Sql.h"
#include "rel/RelFixture.h"

namespace {

constexpr int32_t kInjected = -1115;  // an I/O error, a status the scenario never meets itself
constexpr long kShortCases = 120;     // cases per engine and sweep in the short variant
constexpr int kMaxReported = 15;      // failing cases told in full before the sweep stops

class FaultTest : public RelInstallTest<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RelInstallTest::SetUp());
    ASSERT_EQ(access((ins.binDir + "/SeqChkRun-faults").c_str(), X_OK), 0)
        << "the fault build of the job is not built";
    relScenario(alias);
    relSave(alias);
    relRestore(alias);
    runJob({"A", "ref", relFirstDay, "-", "-", "-", "-"});
    reference = relDump(alias);
    for (const auto& mode : relModes()) {
      relRestore(alias);
      RelTraceRec t;
      TestRunRec r = relRunFaults(ins, mode, {}, &t);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      ASSERT_GT(t.stmts.size(), 10u) << "mode " << mode[0] << " made no trace";
      clean.push_back(t);
      cleanDump.push_back(relDump(alias));
    }
  }

  // A clean run of the job itself; it must end normally and silently.
  void runJob(const std::vector<std::string>& args) {
    TestRunRec r = testInstallRun(ins, "SeqChkRun", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
  }

  // The steps to take through n cases: all of them, or about kShortCases.
  static long stride(long n) { return relLong() || n <= kShortCases ? 1 : (n + kShortCases - 1) / kShortCases; }

  std::vector<std::vector<std::string>> reference;  // mode A from the first day, untouched scenario
  std::vector<RelTraceRec> clean;                   // per mode: its clean run
  std::vector<std::vector<std::vector<std::string>>> cleanDump;
};

std::string describe(const std::vector<std::string>& mode, size_t n, const RelStmtRec& s) {
  char head[64];
  std::snprintf(head, sizeof head, "mode %s, statement %zu (kind %d", mode[0].c_str(), n + 1, s.kind);
  return std::string(head) + (s.cursor.empty() ? "" : ", cursor " + s.cursor) +
         (s.text.empty() ? "" : ", " + s.text.substr(0, 60)) + ")";
}

TEST_P(FaultTest, EveryStatementFailsOnce) {
  const auto modes = relModes();
  long total = 0;
  for (const RelTraceRec& t : clean) total += static_cast<long>(t.stmts.size());
  const long step = stride(total);
  long failed = 0, bad = 0, logged = 0;
  long global = 0;
  for (size_t m = 0; m < modes.size() && bad < kMaxReported; ++m) {
    const std::vector<RelStmtRec>& t = clean[m].stmts;
    for (size_t n = 0; n < t.size() && bad < kMaxReported; ++n, ++global) {
      if (global % step != 0) continue;
      const std::string what = describe(modes[m], n, t[n]);
      const RelExpectRec want = relExpect(t, n, modes[m][0] == "T", kInjected);
      relRestore(alias);
      unlink(ins.logPath.c_str());
      std::vector<std::string> args = modes[m];
      args[1] = "n" + std::to_string(global);
      RelTraceRec ft;
      TestRunRec r = relRunFaults(ins, args,
                                  {"SEQCHK_FAULT_STMT=" + std::to_string(n + 1),
                                   "SEQCHK_FAULT_STATUS=" + std::to_string(kInjected)},
                                  &ft);
      ++failed;
      std::string problems;
      auto check = [&problems](bool ok, const std::string& why) {
        if (!ok) problems += "\n  " + why;
      };
      check(r.exitCode == 0, "exit code " + std::to_string(r.exitCode));
      check(r.out + r.err == "", "output: " + r.out + r.err);
      // The runs agree up to the failed statement, and that one failed.
      check(ft.stmts.size() > n && ft.stmts[n].kind == t[n].kind && ft.stmts[n].cursor == t[n].cursor &&
                ft.stmts[n].status == kInjected,
            "the faulty run did not fail the same statement");

      const auto entries = testLogEntries(ins.logPath);
      size_t withCode = 0;
      bool found = false;
      for (const TestLogEntry& e : entries) {
        if (e.code == kInjected) ++withCode;
        if (want.logged && e.label == want.label && e.message == want.message && e.code == want.code)
          found = true;
      }
      if (want.logged) ++logged;
      const std::string wanted = want.logged ? want.label + "|" + want.message + "|" + std::to_string(want.code)
                                             : std::string("no entry");
      check(found == want.logged && withCode == (want.logged && want.code == kInjected ? 1u : 0u),
            "wants " + wanted + "; log: " + ::testing::PrintToString(testLogLines(ins.logPath)));
      if (t[n].kind == SQL_CONNECT) {
        check(entries.size() == 1, "more than the connect entry");
      } else {
        check(!entries.empty() && entries[0].label == "main", "no parameter entry first");
      }
      // Not poisoned: the run still reached its statistics update.
      if (!want.endsRun) check(relNzpAus(alias) == args[1], "statistics row not updated");

      runJob({"A", "clean", relFirstDay, "-", "-", "-", "-"});
      check(relDump(alias) == reference, "a clean run of mode A does not restore the result");
      if (!problems.empty()) {
        ADD_FAILURE() << what << problems;
        ++bad;
      }
    }
  }
  std::printf("[ figures  ] %s: %ld statements in a clean pass of the six modes; %ld failed one at "
              "a time (stride %ld), %ld of them with a prescribed log entry\n",
              GetParam().c_str(), total, failed, step, logged);
}

TEST_P(FaultTest, CrashAfterEveryCommit) {
  const auto modes = relModes();
  long total = 0;
  for (const RelTraceRec& t : clean) total += t.commits;
  const long step = stride(total);
  long crashes = 0, bad = 0, global = 0;
  const bool checkFile = testEngineFacts(GetParam()).hasIntegrityCheck;
  for (size_t m = 0; m < modes.size() && bad < kMaxReported; ++m) {
    for (long k = 1; k <= clean[m].commits && bad < kMaxReported; ++k, ++global) {
      if (global % step != 0) continue;
      const std::string what = "mode " + modes[m][0] + ", killed after commit " + std::to_string(k);
      std::string problems;
      auto check = [&problems](bool ok, const std::string& why) {
        if (!ok) problems += "\n  " + why;
      };
      relRestore(alias);
      TestRunRec r = relRunFaults(ins, modes[m], {"SEQCHK_KILL_AFTER_COMMIT=" + std::to_string(k)}, nullptr);
      ++crashes;
      check(r.exitCode == -1, "the run was not killed: " + r.err);
      if (checkFile) check(relIntegrity(alias) == "ok", "integrity check after the crash");
      // The re-run of the same mode converges to what a run without the crash
      // stores. Mode T is the exception by design: the markers served before
      // the crash are gone, and the rest start their checks from their own days.
      runJob(modes[m]);
      if (modes[m][0] != "T") check(relDump(alias) == cleanDump[m], "the re-run differs from a clean run");
      runJob({"A", "clean", relFirstDay, "-", "-", "-", "-"});
      check(relDump(alias) == reference, "a clean run of mode A does not restore the result");
      if (checkFile) check(relIntegrity(alias) == "ok", "integrity check at the end");
      if (!problems.empty()) {
        ADD_FAILURE() << what << problems;
        ++bad;
      }
    }
  }
  std::printf("[ figures  ] %s: %ld commits in a clean pass of the six modes; %ld crashes injected "
              "(stride %ld)\n",
              GetParam().c_str(), total, crashes, step);
}

INSTANTIATE_TEST_SUITE_P(Engines, FaultTest, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
