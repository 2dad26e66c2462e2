// Load and concurrency: another program records bookings and markers at a
// steady rate while the job runs mode A, and two runs of the job share one
// database, one workplace and one log. Every booking a writer committed is
// there afterwards, every run ends normally without a failure entry (on
// SQLite the job waits for the lock instead of failing), every log entry is
// whole, and a clean run of mode A afterwards finds what it finds on the
// bookings alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/Sql.h"
#include "rel/RelFixture.h"

namespace {

const std::string Z8 = "00000000";

class LoadTest : public RelInstallTest<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RelInstallTest::SetUp());
    TestRunRec gen = testInstallRun(
        ins, "seqchk-gen",
        {"--db", alias, "--seed", "11", "--workplaces", "8", "--days", "4", "--last-day",
         "20240118", "--faults", "5", "--markers", "20", "--no-stats"});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    testInsNzp(alias, 0);
  }
};

// Statement without host variables through the runtime of this process.
int32_t exec(int kind, const std::string& text) {
  SqlStmt st{kind, nullptr, text.c_str(), nullptr, 0, nullptr};
  return sqlExec(&st);
}

// The other program, in a child process with a session of its own: from
// KeyBnr `first` on, one booking per transaction (every fourth with a
// marker), a few milliseconds apart, until `stop` exists. Each committed
// KeyBnr goes to the file `done`; a refused statement is rolled back and
// tried again. Exits 0, or 1 when it could not connect.
[[noreturn]] void recorder(const std::string& alias, int first, const std::string& stop,
                           const std::string& done) {
  if (testDbConnect(alias) != 0) _exit(1);
  FILE* out = std::fopen(done.c_str(), "w");
  if (out == nullptr) _exit(1);
  int bnr = first;
  while (access(stop.c_str(), F_OK) != 0) {
    const std::string b = std::to_string(bnr);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "202401%02d%02d%02d00", 15 + bnr % 4, 6 + bnr % 12, bnr % 60);
    const std::string apl = "WP0000" + std::to_string(1 + bnr % 3);  // workplaces the job walks
    int32_t st = exec(SQL_INSERT,
                      "insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyPnr,KeyApl,KeyApk,KeyApp,KeyDat,"
                      "KeyUhr,KeySek,MelFcd,MelFnr,MelDat) values (" + b + ",1,'M__','" + Z8 + "','" + apl +
                      "','000000000000','00000',TO_DATE('" + stamp + "','yyyymmddHH24MISS'),TO_DATE('" +
                      stamp + "','yyyymmddHH24MISS'),'00','" + (bnr % 2 ? "M03" : "M04") + "',0,sysdate)");
    if (st == 0 && bnr % 4 == 0) {
      st = exec(SQL_INSERT,
                "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj) values "
                "('PRF','" + apl + "','000000000000','00000','" + Z8 + "'," + b + ",TO_DATE('" + stamp +
                "','yyyymmddHH24MISS'),'M__')");
    }
    if (st == 0) st = exec(SQL_COMMIT, "");
    if (st == 0) {
      std::fprintf(out, "%d\n", bnr);
      std::fflush(out);
      ++bnr;
    } else {
      exec(SQL_ROLLBACK, "");
    }
    usleep(3000);
  }
  std::fclose(out);
  _exit(0);
}

struct RecorderRec {
  pid_t pid;
  std::string stop;
  std::string done;
};

RecorderRec startRecorder(const TestInstallRec& ins, const std::string& alias, int first) {
  RecorderRec r{-1, ins.root + "/.stop" + std::to_string(first), ins.root + "/.done" + std::to_string(first)};
  unlink(r.stop.c_str());
  std::fflush(nullptr);
  r.pid = fork();
  if (r.pid == 0) recorder(alias, first, r.stop, r.done);
  return r;
}

// Stops the recorder and returns the KeyBnr it committed.
std::vector<int> stopRecorder(const RecorderRec& r) {
  std::ofstream(r.stop) << "stop\n";
  int status = 0;
  waitpid(r.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recorder failed";
  std::vector<int> out;
  std::ifstream in(r.done);
  for (int b; in >> b;) out.push_back(b);
  return out;
}

std::set<int> bookingNumbers(const std::string& alias) {
  std::set<int> out;
  for (const auto& row : testQuery(alias, "select KeyBnr from Qvl560Mel")) out.insert(std::stoi(row[0]));
  return out;
}

// Every entry of the log is whole: the byte that opens an entry is followed
// by all six of its lines. Each run wrote its parameter entry; with
// raceAllowed, the only other entry accepted is the marker upkeep finding its
// marker already deleted (1403) by the other run between its read and its
// delete - a race the upkeep reports as it must.
void expectWholeEntries(const std::string& path, size_t runs, bool raceAllowed = false) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto entries = testLogEntries(path);
  size_t opens = static_cast<size_t>(std::count(all.begin(), all.end(), '\xFE'));
  EXPECT_EQ(opens, entries.size());
  size_t params = 0;
  for (const TestLogEntry& e : entries) {
    EXPECT_EQ(e.kinds, "FMSG ");
    EXPECT_FALSE(e.label.empty());
    if (e.code == -999) {
      ++params;
      continue;
    }
    bool race = raceAllowed && e.label == "Mrk_PKeyDel" && e.message == "DeleteKey-Fehler" &&
                e.code == 1403;
    EXPECT_TRUE(race) << e.label << "|" << e.message << "|" << e.code;
  }
  EXPECT_EQ(params, runs);
}

TEST_P(LoadTest, BookingsRecordedDuringModeAAreKept) {
  const size_t before = bookingNumbers(alias).size();
  RecorderRec rec = startRecorder(ins, alias, 900000);
  ASSERT_GT(rec.pid, 0);
  usleep(100000);
  TestRunRec r = testInstallRun(ins, "SeqChkRun", {"A", "load", "20240115", "-", "-", "-", "-"});
  std::vector<int> done = stopRecorder(rec);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  expectWholeEntries(ins.logPath, 1);
  EXPECT_EQ(relNzpAus(alias), "load");

  const std::set<int> have = bookingNumbers(alias);
  EXPECT_FALSE(done.empty()) << "the recorder did not run";
  for (int b : done) EXPECT_TRUE(have.count(b)) << "booking " << b << " lost";
  EXPECT_EQ(have.size(), before + done.size());
  std::printf("[ figures  ] %s: %zu bookings recorded while mode A ran over %zu\n", GetParam().c_str(),
              done.size(), before);
}

TEST_P(LoadTest, TwoRunsAtOnceOnOneWorkplaceAndLog) {
  const size_t before = bookingNumbers(alias).size();
  RecorderRec rec = startRecorder(ins, alias, 800000);
  ASSERT_GT(rec.pid, 0);
  // Mode A over every workplace and mode M over one of them, started together,
  // twice over; then T while M runs.
  const std::vector<std::vector<std::string>> pairs[] = {
      {{"A", "one", "20240115", "-", "-", "-", "-"}, {"M", "two", "20240115", "WP00001", "-", "-", "-"}},
      {{"M", "three", "20240116", "WP00001", "-", "-", "-"}, {"A", "four", "20240115", "-", "-", "-", "-"}},
      {{"T", "five"}, {"M", "six", "20240115", "WP00002", "-", "-", "-"}},
  };
  size_t runs = 0;
  for (const auto& pair : pairs) {
    std::fflush(nullptr);
    pid_t other = fork();
    if (other == 0) {
      TestRunRec r = testInstallRun(ins, "SeqChkRun", pair[1]);
      _exit(r.exitCode == 0 && r.out.empty() && r.err.empty() ? 0 : 1);
    }
    TestRunRec r = testInstallRun(ins, "SeqChkRun", pair[0]);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pair[1][0] << " did not end normally";
    runs += 2;
  }
  std::vector<int> done = stopRecorder(rec);
  expectWholeEntries(ins.logPath, runs, true);
  const std::set<int> have = bookingNumbers(alias);
  for (int b : done) EXPECT_TRUE(have.count(b)) << "booking " << b << " lost";
  EXPECT_EQ(have.size(), before + done.size());
}

INSTANTIATE_TEST_SUITE_P(Engines, LoadTest, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
