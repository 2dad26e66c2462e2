// The job's metrics file (SEQCHKRUN_METRICS) on each engine: the figures of a
// known run, read back by a real parser of the format; the figures of every
// early end; a failed error insert clearing the success gauge; and a file
// that cannot be written costing one log entry and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Install.h"
#include "support/TestData.h"
#include "support/TestDb.h"
#include "support/TestLog.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

// The samples of a metrics file, 'name{k="v",...}' with the labels sorted by
// name (their values as the file escapes them) -> value. A line that does not
// read so is kept under "?" with the line as its text, which no test expects.
using Samples = std::map<std::string, double>;

Samples readSamples(const std::string& text) {
  Samples out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t open = line.find('{');
    std::vector<std::string> labels;
    size_t i = open + 1;
    bool ok = open != std::string::npos;
    while (ok && i < line.size() && line[i] != '}') {
      const size_t eq = line.find("=\"", i);
      ok = eq != std::string::npos;
      if (!ok) break;
      size_t j = eq + 2;
      while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
      ok = j < line.size();
      if (!ok) break;
      labels.push_back(line.substr(i, j + 1 - i));
      i = j + 1;
      if (i < line.size() && line[i] == ',') ++i;
    }
    ok = ok && i + 1 < line.size() && line[i] == '}' && line[i + 1] == ' ';
    if (!ok) {
      out["?" + line] = 0;
      continue;
    }
    std::sort(labels.begin(), labels.end());
    std::string key = line.substr(0, open) + "{";
    for (size_t k = 0; k < labels.size(); ++k) key += (k ? "," : "") + labels[k];
    out[key + "}"] = std::strtod(line.c_str() + i + 2, nullptr);
  }
  return out;
}

double nowUnix() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class MetricsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    alias = testDbCreate(GetParam());
    ASSERT_TRUE(testInstallCreate(&ins, alias, SEQCHK_BIN_DIR));
    metrics = ins.root + "/seqchkrun-test.prom";
    ins.env.push_back("SEQCHKRUN_METRICS=" + metrics);
  }
  void TearDown() override { testInstallRemove(ins); }

  // Runs a program of the job; it must end with exit code 0 and say nothing.
  void run(const std::vector<std::string>& args, const std::string& program = "SeqChkRun") {
    TestRunRec r = testInstallRun(ins, program, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
  }

  Samples samples() const { return readSamples(testReadFile(metrics)); }

  // One booking of each kind that the checks mark, a marker the upkeep
  // serves, a statistics row that the previous run left at 9.
  void faultyBookings() {
    testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});             // 5011 M__
    testInsBooking(alias, {2, "M_A", "WP01", "H0001", "00010", Z8, "20240115080000", "A05"});    // 5011 M_A
    testInsBooking(alias, {3, "MPA", "WP01", "H0001", "00010", "N0001", "20240115080000", "P05"});
    testInsBooking(alias, {4, "MPA", "WP01", "H0001", "00010", "N0001", "20240115190000", "P08"});  // 5014
    testInsMarker(alias, "M__", "WP01", Z12, Z5, Z8, "20240115103000");
    testInsNzp(alias, 9);
  }

  std::string alias;
  std::string metrics;
  TestInstallRec ins;
};

// The sample key of name with the run's labels and any further ones.
std::string key(const std::string& name, const std::string& mode, const std::string& p2,
                const std::string& more = "") {
  std::string labels = more.empty() ? "" : more + ",";
  return name + "{" + labels + "mode=\"" + mode + "\",p2=\"" + p2 + "\"}";
}

std::string findings(const std::string& mode, const std::string& p2, int fnr, const std::string& scope) {
  return "seqchkrun_last_run_findings{error=\"" + std::to_string(fnr) + "\",mode=\"" + mode + "\",p2=\"" + p2 +
         "\",scope=\"" + scope + "\"}";
}

// A known run of mode A: every figure as the fixture calls for, the labels
// escaped, and the times those of this run.
TEST_P(MetricsTest, FileHoldsTheFiguresOfTheRun) {
  faultyBookings();
  // P2 as kept: its first eight characters.
#ifdef _WIN32
  const std::string p2 = "a\"b\\c-xy";  // a line break does not survive Windows' command line
  const std::string p2File = "a\\\"b\\\\c-xy";
#else
  const std::string p2 = "a\"b\\c\nd-";
  const std::string p2File = "a\\\"b\\\\c\\nd-";
#endif
  const double before = nowUnix();
  run({"A", p2 + "cut", "20240115", "-", "-", "-", "-"});
  const double after = nowUnix();

  Samples s = samples();
  auto at = [&s](const std::string& k) {
    EXPECT_EQ(s.count(k), 1u) << k << " not in\n" << [&s] {
      std::string all;
      for (const auto& [n, v] : s) all += n + "\n";
      return all;
    }();
    return s[k];
  };
  const double end = at(key("seqchkrun_last_run_end_timestamp_seconds", "A", p2File));
  EXPECT_GE(end, before - 1);
  EXPECT_LE(end, after + 1);
  const double took = at(key("seqchkrun_last_run_duration_seconds", "A", p2File));
  EXPECT_GE(took, 0);
  EXPECT_LE(took, after - before + 1);
  const std::vector<std::pair<std::string, double>> want{
      {key("seqchkrun_last_run_success", "A", p2File), 1},
      {key("seqchkrun_last_run_failure_log_entries", "A", p2File), 0},
      {key("seqchkrun_last_run_completed", "A", p2File), 1},
      {key("seqchkrun_last_run_bookings_walked", "A", p2File), 4},
      {key("seqchkrun_last_run_markers_served", "A", p2File), 1},
      {key("seqchkrun_last_run_error_rows_before", "A", p2File), 9},
      {key("seqchkrun_last_run_error_rows_after", "A", p2File), 3},
      {findings("A", p2File, 5011, "M__"), 1},
      {findings("A", p2File, 5011, "M_A"), 1},
      {findings("A", p2File, 5011, "MPA"), 0},
      {findings("A", p2File, 5012, "M__"), 0},
      {findings("A", p2File, 5012, "M_A"), 0},
      {findings("A", p2File, 5012, "MPA"), 0},
      {findings("A", p2File, 5014, "MPA"), 1},
      {findings("A", p2File, 5015, "MPA"), 0},
  };
  for (const auto& [k, v] : want) EXPECT_EQ(at(k), v) << k;
  EXPECT_EQ(s.size(), want.size() + 2) << testReadFile(metrics);
  // No temporary is left beside the file.
  for (const auto& f : std::filesystem::directory_iterator(ins.root))
    EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << f.path();

  // The statistics row agrees: walked, before, after.
  auto row = testQuery(alias, "select NzpAan, NzpVfh, NzpNfh from Qvl591Nzp where NzpAkz=9");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], (std::vector<std::string>{"4", "9", "3"}));

  // The per-scope statements count the same as the walk streams do.
  testExec(alias, "delete from Qvl554Err");
  testExec(alias, "update Qvl560Mel set MelFnr=0");
  testExec(alias, "update Qvl591Nzp set NzpNfh=9");
  testInsMarker(alias, "M__", "WP01", Z12, Z5, Z8, "20240115103000");
  ins.env.push_back("SEQCHKRUN_PATH=scope");
  run({"A", p2 + "cut", "20240115", "-", "-", "-", "-"});
  ins.env.pop_back();
  Samples scoped = samples();
  for (const char* name : {"seqchkrun_last_run_end_timestamp_seconds", "seqchkrun_last_run_duration_seconds"}) {
    scoped.erase(key(name, "A", p2File));
    s.erase(key(name, "A", p2File));
  }
  EXPECT_EQ(scoped, s);

  // A second run over the same bookings finds the same and replaces the file.
  run({"T", "markers"});
  s = samples();
  EXPECT_EQ(s.count(key("seqchkrun_last_run_success", "A", p2File)), 0u);
  EXPECT_EQ(s.at(key("seqchkrun_last_run_error_rows_before", "T", "markers")), 3);
  EXPECT_EQ(s.at(key("seqchkrun_last_run_markers_served", "T", "markers")), 0);
}

// The file as the Prometheus client's own parser reads it: every family a
// gauge with its help text, and the same samples the test reads itself.
TEST_P(MetricsTest, FileParsesWithThePrometheusParser) {
  const std::string python = "/usr/bin/python3";
  const std::string script = std::string(SEQCHK_SOURCE_DIR) + "/tests/e2e/prom_samples.py";
  const bool ci = std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true";
  if (!std::filesystem::exists(python)) {
    if (ci) FAIL() << "no " << python << " (scripts/install-deps.sh installs it)";
    GTEST_SKIP() << "SKIPPED LOUDLY: no " << python << ": the metrics file is not checked by a real parser";
  }
  faultyBookings();
  run({"A", "x\"y\\z", "20240115", "-", "-", "-", "-"});
  TestRunRec r = testInstallRun(ins, python, {script, metrics});
  if (r.exitCode == 3) {
    if (ci) FAIL() << r.out;
    GTEST_SKIP() << "SKIPPED LOUDLY: " << r.out;
  }
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  Samples parsed;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t sp = line.rfind(' ');
    parsed[line.substr(0, sp)] = std::strtod(line.c_str() + sp + 1, nullptr);
  }
  EXPECT_EQ(parsed, samples());
  EXPECT_EQ(parsed.size(), 17u);
}

// Every early end still writes the file: its labels, success 0, one failure
// entry, completed 0; the figures the run never learnt are left out. A run
// without a statistics row has checked, so its walk and findings are there.
TEST_P(MetricsTest, EarlyEndsWriteTheirFigures) {
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  struct Case {
    std::vector<std::string> args;
    std::string mode, p2;
    double walked, found;
  };
  const std::vector<Case> cases{
      {{"M"}, "M", "", 0, 0},                             // too few parameters
      {{"m", "lower", "20240115", "WP01"}, "m", "lower", 0, 0},  // unknown mode
      {{"M", "nostats", "20240115", "WP01"}, "M", "nostats", 1, 1},  // no statistics row
  };
  for (const Case& c : cases) {
    std::filesystem::remove(metrics);
    run(c.args);
    const Samples s = samples();
    const std::string what = c.mode + "/" + c.p2;
    EXPECT_EQ(s.at(key("seqchkrun_last_run_success", c.mode, c.p2)), 0) << what;
    EXPECT_EQ(s.at(key("seqchkrun_last_run_failure_log_entries", c.mode, c.p2)), 1) << what;
    EXPECT_EQ(s.at(key("seqchkrun_last_run_completed", c.mode, c.p2)), 0) << what;
    EXPECT_EQ(s.at(key("seqchkrun_last_run_bookings_walked", c.mode, c.p2)), c.walked) << what;
    EXPECT_EQ(s.at(findings(c.mode, c.p2, 5011, "M__")), c.found) << what;
    EXPECT_EQ(s.count(key("seqchkrun_last_run_error_rows_before", c.mode, c.p2)), 0u) << what;
    EXPECT_EQ(s.count(key("seqchkrun_last_run_error_rows_after", c.mode, c.p2)), 0u) << what;
    EXPECT_GT(s.at(key("seqchkrun_last_run_end_timestamp_seconds", c.mode, c.p2)), 1.7e9) << what;
  }

  // No database: the labels come from the command line all the same.
  ASSERT_TRUE(testInstallWriteIni(ins, "seqchk", "x", "sqlite:../../../../none.db"));
  std::filesystem::remove(metrics);
  run({"A", "noconn", "20240115", "-", "-", "-", "-"});
  const Samples s = samples();
  EXPECT_EQ(s.at(key("seqchkrun_last_run_success", "A", "noconn")), 0);
  EXPECT_EQ(s.at(key("seqchkrun_last_run_failure_log_entries", "A", "noconn")), 1);
  EXPECT_EQ(s.at(key("seqchkrun_last_run_completed", "A", "noconn")), 0);
  EXPECT_EQ(s.count(key("seqchkrun_last_run_error_rows_before", "A", "noconn")), 0u);
}

// The test build fails the run's one error insert: the failure is logged,
// and the success gauge says so; everything else of the run goes on.
TEST_P(MetricsTest, FailedErrorInsertClearsTheSuccessGauge) {
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsNzp(alias, 0);
  // A clean run of the test build tells which statement is the insert.
  const std::string trace = ins.root + "/trace.txt";
  ins.env.push_back("SEQCHK_FAULT_TRACE=" + trace);
  run({"M", "clean", "20240115", "WP01"}, "SeqChkRun-faults");
  ASSERT_EQ(samples().at(key("seqchkrun_last_run_success", "M", "clean")), 1);
  std::string insertAt;
  std::istringstream lines(testReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("insert into qvl554err") != std::string::npos) {
      insertAt = line.substr(0, line.find('\t'));
      break;
    }
  }
  ASSERT_FALSE(insertAt.empty()) << testReadFile(trace);
  ins.env.pop_back();
  // The same start again: the finding and the booking's number cleared.
  testExec(alias, "delete from Qvl554Err");
  testExec(alias, "update Qvl560Mel set MelFnr=0");
  ins.env.push_back("SEQCHK_FAULT_STMT=" + insertAt);
  run({"M", "faulty", "20240115", "WP01"}, "SeqChkRun-faults");

  EXPECT_EQ(testLogLines(ins.logPath).back(), "Err_PKeyIns|Fehler beim Insert|-1115");
  const Samples s = samples();
  EXPECT_EQ(s.at(key("seqchkrun_last_run_success", "M", "faulty")), 0);
  EXPECT_EQ(s.at(key("seqchkrun_last_run_failure_log_entries", "M", "faulty")), 1);
  EXPECT_EQ(s.at(key("seqchkrun_last_run_completed", "M", "faulty")), 1);
  EXPECT_EQ(s.at(findings("M", "faulty", 5011, "M__")), 1);  // marked, only its row is missing
  EXPECT_EQ(s.at(key("seqchkrun_last_run_error_rows_after", "M", "faulty")), 0);
}

// A metrics file in a folder that cannot be written: one log entry "Metrics"
// with the system's error number, and the run as it would be without it.
TEST_P(MetricsTest, UnwritableFileCostsOneLogEntryAndNothingElse) {
  faultyBookings();
  const std::string nowhere = ins.root + "/no-such-folder/seqchkrun.prom";
  ins.env.back() = "SEQCHKRUN_METRICS=" + nowhere;
  run({"A", "nowhere", "20240115", "-", "-", "-", "-"});
  const auto entries = testLogEntries(ins.logPath);
  ASSERT_EQ(entries.size(), 2u) << testReadFile(ins.logPath);
  EXPECT_EQ(entries[0].label, "main");
  EXPECT_EQ(entries[1].label, "Metrics");
  EXPECT_EQ(entries[1].message, "Kennzahlendatei nicht geschrieben: " + nowhere);
  EXPECT_GT(entries[1].code, 0);  // ENOENT, or Windows' ERROR_PATH_NOT_FOUND
  EXPECT_FALSE(std::filesystem::exists(ins.root + "/no-such-folder"));
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}, {3, 0}, {4, 5014}}));
  EXPECT_TRUE(testMarkers(alias).empty());
  auto row = testQuery(alias, "select NzpAan, NzpVfh, NzpNfh, NzpAus from Qvl591Nzp where NzpAkz=9");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], (std::vector<std::string>{"4", "9", "3", "nowhere"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, MetricsTest, ::testing::ValuesIn(testEnginesWithOdbc()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
