// What the checks do when the database fails them: the exact log entries,
// what they return, and what stays stored. Rows that cannot be read are made
// with values the engine stores but the job's fields cannot hold (SQLite
// keeps any integer in MelFnr; PostgreSQL's smallint does not, so those
// cases run on SQLite only).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "check/CheckFixture.h"
#include "check/Prf.h"
#include "support/TestData.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

using FailTest = CheckTest;

// MelFnr of 40000 does not fit the 16 bits it travels in: its read fails.
void makeUnreadable(const std::string& alias, int32_t bnr) {
  testExec(alias, "update Qvl560Mel set MelFnr=40000 where KeyBnr=" + std::to_string(bnr));
}

TEST_P(FailTest, WalkEndingOnAReadFailureKeepsWhatItDid) {
  if (testEngineFacts(GetParam()).keepsTypes) {
    GTEST_SKIP() << "needs a value the column type refuses";
  }
  // Person scope: P07 alone (5011), an old P05 still open, then a row that
  // cannot be read: the walk returns what it walked and runs no end check.
  testInsBooking(alias, {1, "MPA", "WP01", "H0001", "00010", "N0001", "20240115080000", "P07"});
  testInsBooking(alias, {2, "MPA", "WP01", "H0001", "00010", "N0001", "20240115090000", "P05"});
  testInsBooking(alias, {3, "MPA", "WP01", "H0001", "00010", "N0001", "20240115100000", "P06"});
  makeUnreadable(alias, 3);
  // Workplace scope: its own message for a failure during the walk.
  testInsBooking(alias, {4, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsBooking(alias, {5, "M__", "WP01", Z12, Z5, Z8, "20240115090000", "M03"});
  makeUnreadable(alias, 5);

  EXPECT_EQ(PrfSeqMPA("WP01", "H0001", "00010", "N0001", "20240115"), 2);
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 1);
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{
                                 {1, 5011}, {2, 0}, {3, 40000}, {4, 5011}, {5, 40000}}));
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Mel_Prf_MPA_Read|Cursor-Read fehlgeschlagen |-1455",
                       "Mel_Prf_M_Read|2. Cursor-Read fehlgeschlagen |-1455"}));
}

TEST_P(FailTest, FailedFirstReadChecksNothing) {
  if (testEngineFacts(GetParam()).keepsTypes) {
    GTEST_SKIP() << "needs a value the column type refuses";
  }
  testInsBooking(alias, {1, "M_A", "WP01", "H0001", "00010", Z8, "20240115080000", "A02"});
  makeUnreadable(alias, 1);
  testInsErr(alias, "SFD", "PRF", "M_A", "WP01", "H0001", "00010", Z8, "20240115080000", 5011, 1);
  EXPECT_EQ(PrfSeqMA("WP01", "H0001", "00010", "20240115"), 0);
  EXPECT_EQ(testErrRows(alias).size(), 1u);  // findings are cleared only by a walk
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Mel_Prf_MA_Read|1. Cursor-Read fehlgeschlagen |-1455"}));
}

// A read-back that fails is told, and the check goes on from the first
// booking of the window without a restart.
TEST_P(FailTest, FailedReadBackChecksTheWindowAlone) {
  if (testEngineFacts(GetParam()).keepsTypes) {
    GTEST_SKIP() << "needs a value the column type refuses";
  }
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240114220000", "M03"});
  testInsBooking(alias, {2, "M__", "WP01", Z12, Z5, Z8, "20240115060000", "M04"});
  makeUnreadable(alias, 1);
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 1);
  EXPECT_EQ(testFnrs(alias).at(2), 5011);
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Mel_PrfRdBck_M_Read|Cursor-Read fehlgeschlagen |-1455"}));
}

// MelFnr of 40000 fails a walk's read on either engine: PostgreSQL's
// smallint is widened first, as an installation's own DDL may have it.
void makeUnreadableAnywhere(const std::string& alias, const std::string& engine,
                            const std::vector<int32_t>& bnrs) {
  if (engine != "sqlite") testExec(alias, "alter table Qvl560Mel alter column MelFnr type integer");
  for (int32_t bnr : bnrs) makeUnreadable(alias, bnr);
}

// A check that could not walk its scope to the end has not served the
// scope's re-check request: the upkeep leaves the marker, and only the read
// failure is told. The position check that did run to its end still
// removes its marker.
TEST_P(FailTest, ModeMKeepsTheMarkerOfAScopeItCouldNotWalk) {
  testInsBooking(alias, {1, "M__", "W1", Z12, Z5, Z8, "20240111080000", "M03"});
  testInsBooking(alias, {2, "M__", "W1", Z12, Z5, Z8, "20240111090000", "M04"});
  testInsBooking(alias, {3, "M__", "W1", Z12, Z5, Z8, "20240111100000", "M04"});
  testInsBooking(alias, {4, "M_A", "W1", "H1", "00010", Z8, "20240111080000", "A01"});
  testInsBooking(alias, {5, "M_A", "W1", "H1", "00010", Z8, "20240111090000", "A02"});
  makeUnreadableAnywhere(alias, GetParam(), {2});
  testInsMarker(alias, "M__", "W1", Z12, Z5, Z8, "20240111120000");
  testInsMarker(alias, "M_A", "W1", "H1", "00010", Z8, "20240111120000");

  EXPECT_EQ(PrfApl("W1", "20240111"), 3);
  EXPECT_EQ(testFnrs(alias).at(3), 0);  // never reached
  EXPECT_EQ(testMarkers(alias),
            (std::vector<std::string>{"M__ W1/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240111120000"}));
  EXPECT_EQ(log(), (std::vector<std::string>{"Mel_Prf_M_Read|2. Cursor-Read fehlgeschlagen |-1455"}));
}

// Mode T deletes a marker only when the checks covering its scope walked to
// the end: a failed workplace check keeps every marker of the workplace, a
// failed position check those of the position. The next run serves them.
TEST_P(FailTest, ModeTKeepsTheMarkersOfScopesItCouldNotWalk) {
  testInsBooking(alias, {1, "M__", "W1", Z12, Z5, Z8, "20240111130000", "M04"});
  testInsBooking(alias, {2, "M__", "W1", Z12, Z5, Z8, "20240111150000", "M04"});
  testInsBooking(alias, {3, "M_A", "W2", "H2", "00020", Z8, "20240111080000", "A02"});
  testInsBooking(alias, {4, "M__", "W2", Z12, Z5, Z8, "20240111080000", "M04"});
  testInsBooking(alias, {5, "MPA", "W1", "H1", "00010", "N1", "20240111090000", "P08"});
  makeUnreadableAnywhere(alias, GetParam(), {1, 3});
  testInsMarker(alias, "M__", "W1", Z12, Z5, Z8, "20240111120000");
  testInsMarker(alias, "MPA", "W1", "H1", "00010", "N1", "20240111000000");
  testInsMarker(alias, "M__", "W2", Z12, Z5, Z8, "20240111000000");
  testInsMarker(alias, "M_A", "W2", "H2", "00020", Z8, "20240111000000");

  EXPECT_EQ(PrfMrk(), 2);
  EXPECT_EQ(testFnrs(alias),
            (std::map<int32_t, int32_t>{{1, 40000}, {2, 0}, {3, 40000}, {4, 5011}, {5, 5011}}));
  EXPECT_EQ(testMarkers(alias),
            (std::vector<std::string>{"MPA W1/H1/00010/N1 20240111000000",
                                      "M_A W2/H2/00020/" + Z8 + " 20240111000000",
                                      "M__ W1/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240111120000"}));
  EXPECT_EQ(log(), (std::vector<std::string>{"Mel_Prf_M_Read|1. Cursor-Read fehlgeschlagen |-1455",
                                             "Mel_Prf_MA_Read|1. Cursor-Read fehlgeschlagen |-1455"}));

  testExec(alias, "update Qvl560Mel set MelFnr=0 where KeyBnr in (1, 3)");
  EXPECT_EQ(PrfMrk(), 5);  // the position marker, now first of W2, checks W2 again
  EXPECT_EQ(testFnrs(alias),
            (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}, {3, 5011}, {4, 5011}, {5, 5011}}));
  EXPECT_TRUE(testMarkers(alias).empty());
  EXPECT_EQ(log().size(), 2u);
}

// An error row that cannot be inserted is told once; the booking keeps its
// number and the walk goes on. The first insert of a session waits for the
// server; on PostgreSQL the second is sent without waiting, and its failure
// is told when the session hears of it, in the same words.
TEST_P(FailTest, FailedErrorInsertIsToldAndTheWalkGoesOn) {
  if (GetParam() == "sqlite") {
    testExec(alias,
             "create trigger NoFnr5011 before insert on Qvl554Err when new.ErrFnr in (5011, 5012) "
             "begin select raise(abort, 'refused'); end");
  } else {
    testExec(alias, "alter table Qvl554Err add constraint NoFnr5011 check (ErrFnr not in (5011, 5012))");
  }
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115060000", "M04"});
  testInsBooking(alias, {2, "M__", "WP01", Z12, Z5, Z8, "20240115070000", "M03"});
  testInsBooking(alias, {3, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M03"});
  testInsBooking(alias, {4, "M__", "WP01", Z12, Z5, Z8, "20240115090000", "M04"});
  testInsBooking(alias, {5, "M__", "WP01", Z12, Z5, Z8, "20240115100000", "M04"});
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 5);
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 5011}, {2, 5012}, {3, 0}, {4, 0}, {5, 5011}}));
  EXPECT_TRUE(testErrRows(alias).empty());
  auto entries = testLogEntries(logPath);
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.label, "Err_PKeyIns");
    EXPECT_EQ(e.message, "Fehler beim Insert");
    EXPECT_EQ(e.kinds, "FMSG ");
    EXPECT_LT(e.code, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, FailTest, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
