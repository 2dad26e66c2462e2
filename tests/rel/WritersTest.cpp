// Another program writes while the job runs. The fault build holds the job
// right after it has read the bookings of an order position (its stream, or
// on the per-scope path its walk cursor) and the marker of the position
// (read before), the test changes the tables as a terminal or a supervisor
// would, and lets the job go on: whatever the other program committed
// stays, and a re-check request it made stays until a check served it.
// Each case on both paths and each engine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "rel/RelFixture.h"

namespace {

const std::string Z8 = "00000000";
const std::vector<std::string> kModeM = {"M", "m", "20240114", "W1", "-", "-", "-"};

class WritersTest : public RelInstallTest<std::tuple<std::string, bool>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RelInstallTest::SetUp());
    if (std::get<1>(GetParam())) ins.env.push_back("SEQCHKRUN_PATH=scope");
    testInsNzp(alias, 0);
    // Position H2/00001 at W1: A01, A02, A03, A07, then an A05 without its
    // A04, which every check marks 5011.
    const char* const codes[] = {"A01", "A02", "A03", "A07", "A05"};
    const char* const times[] = {"080000", "090000", "100000", "110000", "113000"};
    for (int i = 0; i < 5; ++i)
      testInsBooking(alias, {i + 1, "M_A", "W1", "H2", "00001", Z8, std::string("20240115") + times[i], codes[i]});
    // A quiet run leaves the findings as the job writes them.
    ASSERT_EQ(0, run(kModeM, {}).exitCode);
    ASSERT_EQ(5011, testFnrs(alias)[5]);
    testInsMarker(alias, "M_A", "W1", "H2", "00001", Z8, "20240115120000");
  }

  // Runs the fault build; with `change`, holds it right after it read the
  // position's bookings, runs change and lets it go on. With `terminal`, on
  // a pseudo-terminal, so that standard output holds its summary line.
  TestRunRec run(const std::vector<std::string>& args, const std::function<void()>& change,
                 bool terminal = false) {
    TestInstallRec r = ins;
    const std::string go = ins.root + "/.go";
    unlink(go.c_str());
    unlink((go + ".held").c_str());
    if (change) {
      r.env.push_back("SEQCHK_HOLD_AFTER_OPEN=Mel_Str_MA_APL,Mel_Prf_MA");
      r.env.push_back("SEQCHK_HOLD_FILE=" + go);
    }
    TestRunRec out{};
    std::thread job([&] {
      if (!terminal) {
        out = testInstallRun(r, "SeqChkRun-faults", args);
        return;
      }
      std::string line = ins.binDir + "/SeqChkRun-faults";
      for (const std::string& a : args) line += " " + a;
      out = testInstallRun(r, "/usr/bin/script", {"-qec", line, "/dev/null"});
    });
    if (change) {
      bool held = false;
      for (int i = 0; i < 3000 && !held; ++i) {
        held = access((go + ".held").c_str(), F_OK) == 0;
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(held) << "the job never reached its hold";
      change();
      FILE* f = std::fopen(go.c_str(), "w");
      if (f != nullptr) std::fclose(f);
    }
    job.join();
    EXPECT_EQ(0, out.exitCode) << out.err;
    // A write that finds its row changed is no failure: the log holds the
    // command line only.
    EXPECT_EQ(1u, testLogLines(ins.logPath).size()) << testReadFile(ins.logPath);
    unlink(ins.logPath.c_str());
    return out;
  }

  std::vector<std::string> booking(int bnr) {
    auto rows = testQuery(alias, "select MelFnr, TO_CHAR(KeyDat,'yyyymmdd'), TO_CHAR(KeyUhr,'HH24MISS'), MelAwn "
                                 "from Qvl560Mel where KeyBnr=" + std::to_string(bnr));
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
  std::vector<std::string> errRowsOf(int bnr) {
    std::vector<std::string> out;
    for (const std::string& e : testErrRows(alias))
      if (e.rfind(std::to_string(bnr) + " ", 0) == 0) out.push_back(e);
    return out;
  }

};

// A supervisor corrects a booking the job is about to reset: the booking
// keeps all of the correction, not half of it.
TEST_P(WritersTest, CorrectedBookingKeepsTheCorrection) {
  testExec(alias, "update Qvl560Mel set MelFnr=5012 where KeyBnr=3");
  testInsErr(alias, "SFD", "PRF", "M_A", "W1", "H2", "00001", Z8, "20240115100000", 5012, 3);
  TestRunRec r = run(kModeM, [&] {
    testExec(alias, "update Qvl560Mel set MelFnr=1234, MelAwn='FIXED', "
                    "KeyDat=TO_DATE('20240115103000','yyyymmddHH24MISS'), "
                    "KeyUhr=TO_DATE('20240115103000','yyyymmddHH24MISS') where KeyBnr=3");
  }, true);
  EXPECT_EQ((std::vector<std::string>{"1234", "20240115", "103000", "FIXED"}), booking(3));
  // The operator learns that a write was left to the other program.
  EXPECT_NE(r.out.find("; 1 writes skipped (rows changed meanwhile by another program); "), std::string::npos)
      << r.out;
  EXPECT_EQ("5011", booking(5)[0]);
}

// A re-check request moved before the from-date asks for more than the run
// checks: it stays, and the operator learns that its delete was left to the
// other program.
TEST_P(WritersTest, MarkerMovedBackStays) {
  TestRunRec r = run(kModeM, [&] {
    testExec(alias, "update Qvl563Mrk set MrkMdt=TO_DATE('20240113120000','yyyymmddHH24MISS')");
  }, true);
  EXPECT_EQ((std::vector<std::string>{"M_A W1/H2/00001/00000000 20240113120000"}), testMarkers(alias));
  // Its delete found it moved (on PostgreSQL its answer comes after it left).
  EXPECT_NE(r.out.find("; 1 writes skipped (rows changed meanwhile by another program); "), std::string::npos)
      << r.out;
}

// The same request recorded again after the job read the markers (a
// supervisor's correction of a scope the run may have walked before it): the
// marker stays for mode T, though its time still reads as the run read it.
TEST_P(WritersTest, MarkerRecordedAgainStays) {
  run({"T", "t"}, [&] {
    testExec(alias, "update Qvl563Mrk set MrkDat=TO_DATE('20300101000000','yyyymmddHH24MISS')");
  });
  EXPECT_EQ((std::vector<std::string>{"M_A W1/H2/00001/00000000 20240115120000"}), testMarkers(alias));
  run({"T", "t"}, {});
  EXPECT_TRUE(testMarkers(alias).empty());
}

// A booking recorded after the job read the position, and a request for it:
// the request stays, and mode T serves it.
TEST_P(WritersTest, RequestForABookingTheRunNeverSawStaysForModeT) {
  run(kModeM, [&] {
    testInsBooking(alias, {6, "M_A", "W1", "H2", "00001", Z8, "20240115123000", "A05"});
    testExec(alias, "update Qvl563Mrk set MrkMdt=TO_DATE('20240115123000','yyyymmddHH24MISS')");
  });
  EXPECT_EQ((std::vector<std::string>{"M_A W1/H2/00001/00000000 20240115123000"}), testMarkers(alias));
  run({"T", "t"}, {});
  EXPECT_EQ("5011", booking(6)[0]);
  EXPECT_EQ(1u, errRowsOf(6).size());
  EXPECT_TRUE(testMarkers(alias).empty());
}

// The stored findings the run finds again are deleted meanwhile: the run
// may keep the booking's number without its row, and the next check of the
// scope puts the row back.
TEST_P(WritersTest, DeletedFindingsComeBackWithTheNextCheck) {
  run(kModeM, [&] { testExec(alias, "delete from Qvl554Err"); });
  run(kModeM, {});
  EXPECT_EQ("5011", booking(5)[0]);
  EXPECT_EQ(1u, errRowsOf(5).size());
}

INSTANTIATE_TEST_SUITE_P(EnginesPaths, WritersTest,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, bool>>& i) {
                           return std::get<0>(i.param) + (std::get<1>(i.param) ? "_scope" : "_run");
                         });

}  // namespace
