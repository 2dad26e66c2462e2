// The built SeqChkRun program in a throwaway installation on each engine:
// what a run leaves in the tables and in its log, the statistics row, the
// early ends of the run driver, and a second run over unchanged bookings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/Install.h"
#include "support/TestData.h"
#include "support/TestDb.h"
#include "support/TestLog.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

class RunTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    alias = testDbCreate(GetParam());
    ASSERT_TRUE(testInstallCreate(&ins, alias, SEQCHK_BIN_DIR));
  }
  void TearDown() override { testInstallRemove(ins); }

  // Runs the job; every run of it must end with exit code 0 and say nothing
  // on standard output, nor on standard error when that is no terminal.
  void run(const std::vector<std::string>& args) {
    TestRunRec r = testInstallRun(ins, "SeqChkRun", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }

  std::vector<std::string> log() const { return testLogLines(ins.logPath); }

  // The statistics row: NzpAan, NzpVfh, NzpNfh, NzpAus and the carried
  // fields NzpAak..NzpKtg, NzpMrk.
  std::vector<std::string> nzp() const {
    auto rows = testQuery(alias,
                          "select NzpAan, NzpVfh, NzpNfh, NzpAus, NzpAak, NzpAwt, NzpKjh, "
                          "NzpKmn, NzpKwo, NzpKtg, NzpMrk from Qvl591Nzp where NzpAkz=9");
    return rows.size() == 1 ? rows[0] : std::vector<std::string>{"rows: " + std::to_string(rows.size())};
  }

  std::string alias;
  TestInstallRec ins;
};

// A statistics row as testInsNzp leaves it, with the previous fault count.
std::vector<std::string> nzpUntouched(int nfh) {
  return {"0", "0", std::to_string(nfh), "old", "1", "2", "3", "4", "5", "6", "7"};
}

// The road of one faulty booking through the whole program.
TEST_P(RunTest, RoadOfOneFaultyBooking) {
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsNzp(alias, 4);
  run({"M", "manual", "20240115", "WP01", "-", "-", "-"});

  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 5011}}));
  EXPECT_EQ(testErrRows(alias),
            (std::vector<std::string>{"1 5011 M__ 20240115080000 WP01/" + Z12 + "/" + Z5 + "/" +
                                      Z8 + " SFD PRF SEQCHKRUN"}));
  EXPECT_EQ(nzp(), (std::vector<std::string>{"1", "4", "1", "manual", "1", "2", "3", "4", "5",
                                             "6", "7"}));
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "main|P1:M P2:manual P3:20240115 P4:WP01 P5- P6:- P7-|-999"}));
}

// NzpAan is the walk total of the mode, NzpVfh the previous NzpNfh, NzpNfh
// every error row of function PRF (also of other programs), NzpAus P2 cut to
// eight characters.
TEST_P(RunTest, StatisticsRowTakesTheRunsFigures) {
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M03"});
  testInsBooking(alias, {2, "M__", "WP01", Z12, Z5, Z8, "20240115090000", "M03"});
  testInsBooking(alias, {3, "M_A", "WP02", "H0001", "00010", Z8, "20240115080000", "A05"});
  testInsBooking(alias, {4, "MPA", "WP02", "H0001", "00010", "N0001", "20240115080000", "P05"});
  testInsBooking(alias, {5, "MPA", "WP02", "H0001", "00010", "N0001", "20240115190000", "P08"});
  testInsErr(alias, "XYZ", "PRF", "M__", "WP09", Z12, Z5, Z8, "20240101000000", 17, 99);
  testInsNzp(alias, 9);

  run({"A", "nightly-run-42", "20240115", "-", "-", "-", "-"});
  EXPECT_EQ(nzp(), (std::vector<std::string>{"5", "9", "4", "nightly-", "1", "2", "3", "4", "5",
                                             "6", "7"}));
  // A second run finds the same faults: the previous count is the new one.
  run({"A", "again", "20240115", "-", "-", "-", "-"});
  EXPECT_EQ(nzp(), (std::vector<std::string>{"5", "4", "4", "again", "1", "2", "3", "4", "5",
                                             "6", "7"}));
  EXPECT_EQ(log().size(), 2u);
}

// Parameters cut to their widths, the mode letter is the first character,
// and the parameter entry shows the command line as given.
TEST_P(RunTest, ParametersAreCutToTheirWidths) {
  testInsBooking(alias, {1, "M__", "WP01234567", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsNzp(alias, 0);
  run({"MX", "p2", "20240115", "WP01234567XYZW"});
  EXPECT_EQ(testFnrs(alias).at(1), 5011);
  EXPECT_EQ(nzp()[0], "1");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "main|P1:MX P2:p2 P3:20240115 P4:WP01234567XYZW P5 P6: P7|-999"}));
}

// Mode T through the program: the scopes of the markers are checked and the
// markers are gone.
TEST_P(RunTest, ModeTServesTheMarkers) {
  testInsBooking(alias, {1, "M_A", "WP01", "H0001", "00010", Z8, "20240115080000", "A02"});
  testInsMarker(alias, "M_A", "WP01", "H0001", "00010", Z8, "20240115103000");
  testInsNzp(alias, 0);
  run({"T", "markers"});
  EXPECT_EQ(testFnrs(alias).at(1), 5011);
  EXPECT_TRUE(testMarkers(alias).empty());
  EXPECT_EQ(nzp()[0], "1");
  EXPECT_EQ(nzp()[2], "1");
}

// The early ends: each with its exact entries, exit code 0, and nothing
// changed in the database.
TEST_P(RunTest, EarlyEndsOfTheRunDriver) {
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsNzp(alias, 3);

  run({"M"});
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "main|P1:M P2: P3: P4: P5 P6: P7|-999",
                       "Main()|Mindestanzahl Parameter unterschritten|2"}));
  unlink(ins.logPath.c_str());

  run({});
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "main|P1: P2: P3: P4: P5 P6: P7|-999",
                       "Main()|Mindestanzahl Parameter unterschritten|1"}));
  unlink(ins.logPath.c_str());

  run({"m", "x", "20240115", "WP01"});
  EXPECT_EQ(log(), (std::vector<std::string>{"main|P1:m P2:x P3:20240115 P4:WP01 P5 P6: P7|-999",
                                             "Main|Unbekannte Pruefkennung: m|-1"}));
  unlink(ins.logPath.c_str());

  run({"", "x", "20240115", "WP01"});
  EXPECT_EQ(log().back(), "Main|Unbekannte Pruefkennung: |-1");
  unlink(ins.logPath.c_str());

  EXPECT_EQ(testFnrs(alias).at(1), 0);
  EXPECT_TRUE(testErrRows(alias).empty());
  EXPECT_EQ(nzp(), nzpUntouched(3));

  // A login that reaches no database: one entry, no parameter entry, and
  // never the password.
  // Through ODBC: the server's data source with the wrong password, or a
  // data source the driver manager does not know.
  const std::map<std::string, std::pair<std::string, int>> wrong{
      {"sqlite", {"sqlite:../../../../none.db", -1034}},  // cannot open database
      {"postgres", {"seqchk", -1017}},                    // invalid login
      {"odbc_sqlite", {"odbc:seqchk_none", -12154}},      // no such data source
      {"odbc_postgres", {alias, -1017}},
  };
  ASSERT_TRUE(testInstallWriteIni(ins, "seqchk", "wrong-secret", wrong.at(GetParam()).first));
  std::string traceDir;
  if (testIsOdbc(GetParam())) {
    // The driver manager's trace and psqlODBC's own log on, for this run.
    traceDir = ins.root + "/trace";
    std::filesystem::create_directories(traceDir);
    const char* sysIni = std::getenv("ODBCSYSINI");
    std::ifstream in(std::string(sysIni ? sysIni : ".") + "/odbcinst.ini");
    std::string drivers((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string pgDriver = "[SeqChk PostgreSQL]\n";
    size_t at = drivers.find(pgDriver);
    ASSERT_NE(at, std::string::npos);
    drivers.insert(at + pgDriver.size(), "Debug=1\nCommLog=1\nLogdir=" + traceDir + "\n");
    std::ofstream out(traceDir + "/odbcinst.ini");
    out << drivers << "\n[ODBC]\nTrace=Yes\nTraceFile=" << traceDir << "/trace.log\n";
    ins.env.push_back("ODBCSYSINI=" + traceDir);
  }
  run({"M", "x", "20240115", "WP01"});
  auto entries = testLogEntries(ins.logPath);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "dbConnect");
  EXPECT_EQ(entries[0].message, "Fehlerhafter Connect mit der DB ");
  EXPECT_EQ(entries[0].code, wrong.at(GetParam()).second);
  std::ifstream logFile(ins.logPath, std::ios::binary);
  std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logText.find("wrong-secret"), std::string::npos);
  if (!traceDir.empty()) {
    EXPECT_TRUE(std::filesystem::exists(traceDir + "/trace.log"));
    for (const auto& f : std::filesystem::directory_iterator(traceDir)) {
      std::ifstream t(f.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find("wrong-secret"), std::string::npos) << f.path();
    }
  }
  EXPECT_EQ(testFnrs(alias).at(1), 0);

#ifdef SEQCHK_OTHER_DB_DRIVER
  // A data source of a database the job was never run on: refused, and the
  // log says which database it is.
  if (GetParam() != "odbc_sqlite") return;
  unlink(ins.logPath.c_str());
  ASSERT_TRUE(testInstallWriteIni(ins, "seqchk", "x",
                                  testOdbcDsn(std::string("Driver=") + SEQCHK_OTHER_DB_DRIVER + "\n")));
  run({"M", "x", "20240115", "WP01"});
  EXPECT_EQ(log(), (std::vector<std::string>{"dbConnect|Fehlerhafter Connect mit der DB |-28500",
                                             "dbConnect|Datenbank nicht unterstuetzt: Nonesuch DB|-28500"}));
#endif
}

// Without a statistics row valid today the checks still run and stay stored.
TEST_P(RunTest, NoStatisticsRowEndsAfterTheChecks) {
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  run({"M", "x", "20240115", "WP01"});
  EXPECT_EQ(testFnrs(alias).at(1), 5011);
  EXPECT_EQ(testErrRows(alias).size(), 1u);
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "main|P1:M P2:x P3:20240115 P4:WP01 P5 P6: P7|-999",
                       "Nzp_PKeyRead()|Fehler bei ReadKey Qvl591Nzp|1403"}));
}

// On a terminal the operator sees one closing line: the summary of the run,
// or why it ended early and where the log is.
TEST_P(RunTest, TerminalShowsTheSummaryOrTheEarlyEnd) {
  const std::string script = "/usr/bin/script";  // runs a command on a pseudo-terminal
  if (!std::filesystem::exists(script)) GTEST_SKIP() << "no " << script;
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsNzp(alias, 0);
  const std::string job = ins.binDir + "/SeqChkRun";
  TestRunRec r = testInstallRun(ins, script, {"-qec", job + " M x 20240115 WP01", "/dev/null"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("SeqChkRun: mode M: 1 scopes checked, 1 bookings walked, 1 marked; "
                       "1 error rows of PRF (before: 0); log " + ins.logPath),
            std::string::npos)
      << r.out;

  r = testInstallRun(ins, script, {"-qec", job + " M", "/dev/null"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("SeqChkRun: ended early: too few parameters"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("see the log " + ins.logPath), std::string::npos) << r.out;
}

// A database whose error table refuses some rows only when they are
// committed: a unique constraint checked at commit, and a constraint trigger
// that runs at commit. Each refused row is that insert's failure, logged as
// any failed insert; every workplace is still checked and the statistics row
// written.
TEST_P(RunTest, RowsRefusedAtCommitAreTheirInsertsFailures) {
  if (!testEngineFacts(GetParam()).hasDeferredConstraints) GTEST_SKIP() << "no constraints checked at commit";
  // Four workplaces with M04 (5011), M03, M04; an earlier finding of W1's
  // first M04 before the from-date, which the run's delete leaves.
  for (int w = 1; w <= 4; ++w) {
    const std::string apl = "W" + std::to_string(w);
    testInsBooking(alias, {10 * w + 1, "M__", apl, Z12, Z5, Z8, "20240115080000", "M04"});
    testInsBooking(alias, {10 * w + 2, "M__", apl, Z12, Z5, Z8, "20240115090000", "M03"});
    testInsBooking(alias, {10 * w + 3, "M__", apl, Z12, Z5, Z8, "20240115100000", "M04"});
  }
  testInsErr(alias, "SFD", "PRF", "M__", "W1", Z12, Z5, Z8, "20240114080000", 5011, 11);
  testInsNzp(alias, 0);
  testExec(alias, "alter table Qvl554Err add constraint err_once unique (ErrApl, ErrObj, ErrBnr, ErrFnr) "
                  "deferrable initially deferred");
  testExec(alias, "create function seqchk_refuse_w3() returns trigger language plpgsql as "
                  "'begin if new.errapl = ''W3'' then raise exception ''refused''; end if; return null; end'");
  testExec(alias, "create constraint trigger err_refuse after insert on Qvl554Err deferrable initially "
                  "deferred for each row execute function seqchk_refuse_w3()");
  // The metrics file counts these failures too, though the run learnt of
  // them only at its commits.
  const std::string metrics = ins.root + "/seqchkrun.prom";
  ins.env.push_back("SEQCHKRUN_METRICS=" + metrics);
  run({"A", "refused", "20240115", "-", "-", "-", "-"});
  const std::string figures = testReadFile(metrics);
  EXPECT_NE(figures.find("\nseqchkrun_last_run_failure_log_entries{mode=\"A\",p2=\"refused\"} 2\n"),
            std::string::npos) << figures;
  EXPECT_NE(figures.find("\nseqchkrun_last_run_success{mode=\"A\",p2=\"refused\"} 0\n"), std::string::npos);

  const auto lines = log();
  ASSERT_EQ(lines.size(), 3u) << testReadFile(ins.logPath);
  EXPECT_EQ(lines[1], "Err_PKeyIns|Fehler beim Insert|-1");  // W1's row is there already
  EXPECT_EQ(lines[2].rfind("Err_PKeyIns|Fehler beim Insert|-", 0), 0u) << lines[2];
  // Every workplace walked and marked; the rows of W2 and W4 recorded.
  for (int w = 1; w <= 4; ++w) EXPECT_EQ(testFnrs(alias).at(10 * w + 1), 5011) << "W" << w;
  EXPECT_EQ(testErrRows(alias).size(), 3u);
  EXPECT_EQ(nzp(), (std::vector<std::string>{"12", "0", "3", "refused", "1", "2", "3", "4", "5", "6", "7"}));
}

// Generated bookings with faults of every kind: mode A finds each injected
// fault once, and a second run over the unchanged bookings leaves bookings
// and error rows exactly as the first left them.
TEST_P(RunTest, SecondRunOfModeALeavesTheSameResult) {
  const std::string faults = ins.root + "/faults.csv";
  std::vector<std::string> genArgs{"--db", alias, "--seed", "7", "--workplaces", "4", "--days", "3",
                                   "--last-day", "20240117", "--history-days", "1", "--faults", "5",
                                   "--markers", "0", "--no-stats", "--faults-out", faults};
  TestInstallRec genIns = ins;
  const std::string login = testDbLogin(alias);  // an ODBC data source of the server needs one
  if (!login.empty()) {
    genArgs.insert(genArgs.end(), {"--user", login.substr(0, login.find('/'))});
    genIns.env.push_back("SEQCHK_DB_PASSWORD=" + login.substr(login.find('/') + 1));
  }
  TestRunRec gen = testInstallRun(genIns, "seqchk-gen", genArgs);
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  testInsNzp(alias, 0);

  run({"A", "first", "20240115", "-", "-", "-", "-"});
  const auto first = testDumpData(alias);
  const auto firstStats = nzp();
  run({"A", "second", "20240115", "-", "-", "-", "-"});
  EXPECT_EQ(testDumpData(alias), first);
  EXPECT_EQ(nzp()[0], firstStats[0]);
  EXPECT_EQ(nzp()[1], firstStats[2]);
  EXPECT_EQ(nzp()[2], firstStats[2]);
  EXPECT_EQ(log().size(), 2u);  // the two parameter entries

  // Each injected fault is found as listed: "KeyBnr,error number,...".
  std::vector<std::string> want;
  std::ifstream in(faults);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    size_t c1 = line.find(',');
    size_t c2 = line.find(',', c1 + 1);
    want.push_back(line.substr(0, c1) + " " + line.substr(c1 + 1, c2 - c1 - 1));
  }
  std::vector<std::string> got;
  for (const auto& r : testQuery(alias, "select ErrBnr, ErrFnr from Qvl554Err")) {
    got.push_back(r[0] + " " + r[1]);
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Engines, RunTest, ::testing::ValuesIn(testEnginesWithOdbc()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
