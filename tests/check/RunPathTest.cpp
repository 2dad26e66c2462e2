// What a mode costs when it reads the markers and the scopes with error rows
// once at its start and the bookings of a listing's scopes in one stream: a
// scope with nothing to change sends no statement of its own; a mode with
// more markers than it keeps in memory, or a listing with more bookings than
// a stream holds, serves them scope by scope as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "check/CheckFixture.h"
#include "check/Prf.h"
#include "check/PrfFast.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "support/TestData.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

class RunPathTest : public CheckTest {
 protected:
  void TearDown() override {
    PrfSetPath(PRF_PATH_RUN);
    CheckTest::TearDown();
  }

  // No bookings and no error rows but WP01's own closed pair on 2024-01-15.
  void workplaceAlone() {
    testExec(alias, "delete from Qvl560Mel");
    testExec(alias, "delete from Qvl554Err");
    testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115070000", "M03"});
    testInsBooking(alias, {2, "M__", "WP01", Z12, Z5, Z8, "20240115180000", "M04"});
  }

  // The statements of mode A on each path.
  struct PathCountsRec {
    uint64_t perScope;
    uint64_t run;
  };

  // Lays down the rows with prepare() and runs mode A per scope, then again
  // on the run path; both must leave the same bookings, error rows and
  // markers, log the same and count the same.
  template <typename Prepare>
  PathCountsRec modeAOnBothPaths(Prepare prepare) {
    return onBothPaths(prepare, [] { PrfAll("20240115"); });
  }

  // The same for the modes that modes() runs. The log holds what the run
  // path logged.
  template <typename Prepare, typename Modes>
  PathCountsRec onBothPaths(Prepare prepare, Modes modes) {
    std::remove(logPath.c_str());
    prepare();
    std::vector<int32_t> counted;
    const uint64_t perScope = statementsOf(PRF_PATH_SCOPE, modes, &counted);
    const auto rows = testDumpData(alias);
    const auto markers = testMarkers(alias);
    const auto logged = log();
    std::remove(logPath.c_str());
    prepare();
    std::vector<int32_t> countedRun;
    const uint64_t run = statementsOf(PRF_PATH_RUN, modes, &countedRun);
    EXPECT_EQ(testDumpData(alias), rows);
    EXPECT_EQ(testMarkers(alias), markers);
    EXPECT_EQ(log(), logged);
    EXPECT_EQ(countedRun, counted) << "scopes, walked, marked, markers served";
    return {perScope, run};
  }

  // The statements of modes() on path; *counted gets what the run's figures
  // gained (scopes checked, bookings walked and marked, markers served).
  template <typename Modes>
  uint64_t statementsOf(PrfPathId path, Modes modes, std::vector<int32_t>* counted) {
    PrfSetPath(path);
    const PrfCntRec c0 = *PrfCounters();
    const uint64_t before = sqlCounts().statements;
    modes();
    const uint64_t n = sqlCounts().statements - before;
    const PrfCntRec* c = PrfCounters();
    *counted = {c->Scopes - c0.Scopes, c->Walked - c0.Walked, c->Marked - c0.Marked,
                c->MrkServed - c0.MrkServed};
    return n;
  }
};

// Four workplaces with one closed pair each; the per-scope path asks the
// marker table and deletes the error rows of each (a savepoint, the delete
// and its commit or rollback: three statements), the run path only where the
// mode start found something. Both leave the same rows.
TEST_P(RunPathTest, AScopeWithNothingToChangeCostsNoMarkerOrErrorStatement) {
  struct Case {
    const char* name;
    bool marker;   // WP02 has a marker after the from-date
    bool errRows;  // WP03 has an error row of an earlier run in the window
    uint64_t saved;
  };
  const Case cases[] = {
      {"clean", false, false, 4 * (1 + 3)},
      {"one marker", true, false, 4 * (1 + 3)},  // its delete is sent on both paths
      {"one finding", false, true, 4 * (1 + 3) - 3},  // its delete stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testExec(alias, "delete from Qvl560Mel");
    testExec(alias, "delete from Qvl554Err");
    testExec(alias, "delete from Qvl563Mrk");
    for (int w = 1; w <= 4; ++w) {
      const std::string apl = "WP0" + std::to_string(w);
      testInsBooking(alias, {w * 10, "M__", apl, Z12, Z5, Z8, "20240115080000", "M03"});
      testInsBooking(alias, {w * 10 + 1, "M__", apl, Z12, Z5, Z8, "20240115090000", "M04"});
    }
    // Both paths start from the same rows: the marker comes back after the
    // first run has served it, the finding is one no walk makes again.
    auto prepare = [&] {
      testExec(alias, "delete from Qvl563Mrk");
      testExec(alias, "delete from Qvl554Err");
      if (c.marker) testInsMarker(alias, "M__", "WP02", Z12, Z5, Z8, "20240116000000");
      if (c.errRows)
        testInsErr(alias, "SFD", "PRF", "M__", "WP03", Z12, Z5, Z8, "20240115100000", 5011, 99);
    };
    const PathCountsRec n = modeAOnBothPaths(prepare);
    EXPECT_TRUE(testMarkers(alias).empty());
    // The run path's own reads: the marker cursor (open, a fetch per
    // marker and the end, close) and the error scopes (open, fetch per
    // scope and the end, close).
    const uint64_t own = (3 + (c.marker ? 1 : 0)) + (3 + (c.errRows ? 1 : 0));
    EXPECT_EQ(n.perScope + own - n.run, c.saved);
  }
  EXPECT_TRUE(log().empty());
}

// More markers than a mode keeps: it reads none of them into memory and asks
// the table scope by scope; the upkeep is the same.
TEST_P(RunPathTest, TooManyMarkersAreServedScopeByScope) {
  testExec(alias,
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4199) "
           "INSERT INTO Qvl563Mrk (MrkKng, MrkApl, MrkApk, MrkApp, MrkPnr, MrkBnr, MrkMdt, MrkObj) "
           "SELECT 'PRF', 'X' || i, '" + Z12 + "', '" + Z5 + "', '" + Z8 +
               "', 0, '2024-01-16 00:00:00', 'M__' FROM n");
  testInsMarker(alias, "M__", "WP01", Z12, Z5, Z8, "20240116000000");
  testInsMarker(alias, "M_A", "WP01", "H1", "00010", Z8, "20240115000000");
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsBooking(alias, {2, "M_A", "WP01", "H1", "00010", Z8, "20240115080000", "A01"});

  EXPECT_EQ(PrfApl("WP01", "20240115"), 2);
  const auto markers = testMarkers(alias);
  EXPECT_EQ(markers.size(), 4201u);  // WP01's own is served; the one at 00:00:00 stays
  EXPECT_EQ(std::count(markers.begin(), markers.end(),
                       "M_A WP01/H1/00010/" + Z8 + " 20240115000000"),
            1);
  EXPECT_EQ(std::count_if(markers.begin(), markers.end(),
                          [](const std::string& m) { return m.rfind("M__ WP01/", 0) == 0; }),
            0);
  EXPECT_EQ(testFnrs(alias).at(1), 5011);
  EXPECT_TRUE(log().empty());
}

// The order positions and persons of a workplace are walked from one stream
// per listing: a scope costs neither a walk cursor of its own nor a marker
// read or an error delete; the stream costs one open, a fetch per booking and
// the end, and one close, and it names the listing's scopes, so that the
// listing's cursor does not run.
TEST_P(RunPathTest, TheScopesOfAListingShareOneStream) {
  constexpr int kPositions = 5;
  auto prepare = [&] {
    workplaceAlone();
    for (int p = 0; p < kPositions; ++p) {
      const std::string app = "0001" + std::to_string(p);
      testInsBooking(alias, {10 + 2 * p, "M_A", "WP01", "H1", app, Z8, "20240115080000", "A01"});
      testInsBooking(alias, {11 + 2 * p, "M_A", "WP01", "H1", app, Z8, "20240115090000", "A05"});
    }
    testInsBooking(alias, {30, "MPA", "WP01", "H1", "00010", "N1", "20240115080000", "P05"});
    testInsBooking(alias, {31, "MPA", "WP01", "H1", "00010", "N1", "20240115090000", "P08"});
    testInsBooking(alias, {32, "MPA", "WP01", "H1", "00010", "N2", "20240115100000", "P05"});
    testInsBooking(alias, {33, "MPA", "WP01", "H1", "00010", "N2", "20240115110000", "P08"});
  };
  const PathCountsRec n = modeAOnBothPaths(prepare);
  EXPECT_EQ(testFnrs(alias).at(11), 5011);  // an A05 without its A04
  // Per scope the per-scope path sends a marker read, an error delete with
  // its savepoint and commit, and the open, end fetch and close of its walk;
  // the run path reads the markers and error scopes (3 + 3) and opens two
  // streams, each with an end fetch and a close, in place of the two
  // listings (an open, a fetch per scope and the end, a close).
  const uint64_t scopes = 1 + kPositions + 2;
  const uint64_t walksOfListings = kPositions + 2;
  const uint64_t listings = (kPositions + 3) + (2 + 3);
  EXPECT_EQ(n.perScope - n.run, scopes * (1 + 3) + 3 * walksOfListings - 6 - 2 * 3 + listings);
  EXPECT_TRUE(log().empty());
}

// A listing with more bookings than a stream holds: the rows read come in
// the engine's order, not by scope, so every scope walks its own cursor.
// Both paths store the same.
TEST_P(RunPathTest, AListingLargerThanAStreamWalksTheRestScopeByScope) {
  auto prepare = [&] {
    testExec(alias, "delete from Qvl560Mel");
    testExec(alias, "delete from Qvl554Err");
    testInsBooking(alias, {1, "M_A", "WP01", "H0", "00010", Z8, "20240115080000", "A01"});
    testInsBooking(alias, {2, "M_A", "WP01", "H0", "00010", Z8, "20240115090000", "A05"});
    // H1: as many A02 as a stream holds, each without its A01.
    testExec(alias, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(MEL_STREAM_ROWS - 1) +
                        ") INSERT INTO Qvl560Mel (KeyBnr, KeyLfn, ObjTyp, KeyPnr, KeyApl, KeyApk, "
                        "KeyApp, KeyDat, KeyUhr, KeySek, MelFcd, MelFnr) SELECT 100 + i, 1, 'M_A', '" +
                        Z8 + "', 'WP01', 'H1', '00010', '2024-01-15 10:00:00', "
                        "'2024-01-15 10:00:00', '00', 'A02', 0 FROM n");
    testInsBooking(alias, {3, "M_A", "WP01", "H2", "00010", Z8, "20240115080000", "A03"});
    testInsBooking(alias, {4, "M_A", "WP01", "H2", "00010", Z8, "20240115090000", "A02"});
    testInsMarker(alias, "M_A", "WP01", "H2", "00010", Z8, "20240115120000");
  };
  modeAOnBothPaths(prepare);
  EXPECT_EQ(testErrRows(alias).size(), static_cast<size_t>(MEL_STREAM_ROWS + 2));
  EXPECT_TRUE(testMarkers(alias).empty());
  EXPECT_TRUE(log().empty());
}

// Where a listing's stream cannot name the listing's scopes exactly, the
// listing's cursor runs and names them as the per-scope path does: rows whose
// key has an empty part (NULL and empty are two listing rows, told as such),
// keys longer than their field (listed cut, so that two keys name one scope
// twice), a stream whose read fails. Modes A, F and P store and log the same
// on both paths.
TEST_P(RunPathTest, AListingItsStreamCannotNameRunsItsCursor) {
  const bool sqliteOnly = !testEngineFacts(GetParam()).keepsTypes;
  struct Case {
    const char* name;
    bool anyEngine;  // else only where a column takes a value outside the job's fields
    std::vector<std::string> sql;  // run after the common bookings
  };
  const Case cases[] = {
      {"named by the stream", true, {}},
      {"an order head NULL in one booking and empty in another", true,
       {"update Qvl560Mel set KeyApk=NULL where KeyBnr=21",
        "update Qvl560Mel set KeyApk='' where KeyBnr=22"}},
      {"a person NULL", true, {"update Qvl560Mel set KeyPnr=NULL where KeyBnr=31"}},
      // Listed by their day, but met by no walk from 00:00:00: the scopes
      // are checked (with nothing to walk) and their markers served. A
      // booking of the day before is neither.
      {"bookings of the from-date without a time or KeySek", true,
       {"update Qvl560Mel set KeyApk='H4', KeyUhr=NULL where KeyBnr=22",
        "update Qvl560Mel set KeyUhr=TO_DATE('20240115000000','yyyymmddHH24MISS'), KeySek=NULL "
        "where KeyBnr=31",
        "update Qvl560Mel set KeyDat=TO_DATE('20240114230000','yyyymmddHH24MISS'), "
        "KeyUhr=TO_DATE('20240114230000','yyyymmddHH24MISS') where KeyBnr=23"}},
      // H1 at a workplace named only by a long key: listed cut, the scope of
      // the cut key (with its marker) is checked twice.
      {"keys longer than their fields", false,
       {"update Qvl560Mel set KeyApk='H3LONGLONGLOX' where KeyBnr=21",
        "update Qvl560Mel set KeyApk='H3LONGLONGLO' where KeyBnr=22",
        "update Qvl560Mel set KeyApl='WP02LONGLONG' where KeyBnr=23",
        "update Qvl560Mel set KeyPnr='N1LONGLONG' where KeyBnr=31"}},
      // MelFnr does not fit the 16 bits it travels in: the stream's read
      // fails, so does the walk of that scope.
      {"a booking the stream cannot read", false,
       {"update Qvl560Mel set MelFnr=40000 where KeyBnr=22"}},
  };
  for (const Case& c : cases) {
    if (!c.anyEngine && !sqliteOnly) continue;
    SCOPED_TRACE(c.name);
    auto prepare = [&] {
      testExec(alias, "delete from Qvl560Mel");
      testExec(alias, "delete from Qvl554Err");
      testExec(alias, "delete from Qvl563Mrk");
      testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115070000", "M03"});
      testInsBooking(alias, {10, "M_A", "WP01", "H1", "00010", Z8, "20240115080000", "A01"});
      testInsBooking(alias, {11, "M_A", "WP01", "H1", "00010", Z8, "20240115090000", "A05"});
      testInsBooking(alias, {12, "M_A", "WP02", "H1", "00010", Z8, "20240115090000", "A02"});
      testInsBooking(alias, {21, "M_A", "WP01", "H2", "00010", Z8, "20240115080000", "A02"});
      testInsBooking(alias, {22, "M_A", "WP01", "H3", "00010", Z8, "20240115080000", "A04"});
      testInsBooking(alias, {23, "M_A", "WP02", "H1", "00010", Z8, "20240115100000", "A02"});
      testInsBooking(alias, {30, "MPA", "WP01", "H1", "00010", "N1", "20240115080000", "P08"});
      testInsBooking(alias, {31, "MPA", "WP01", "H1", "00010", "N2", "20240115080000", "P07"});
      testInsBooking(alias, {32, "MPA", "WP02", "H1", "00010", "N1", "20240115080000", "P05"});
      for (const std::string& sql : c.sql) testExec(alias, sql);
      testInsMarker(alias, "M_A", "WP01", "H3LONGLONGLO", "00010", Z8, "20240115120000");
      testInsMarker(alias, "M_A", "WP02", "H1", "00010", Z8, "20240115120000");
      testInsMarker(alias, "M_A", "WP01", "H4", "00010", Z8, "20240115120000");
      testInsMarker(alias, "MPA", "WP01", "H1", "00010", "N1", "20240115120000");
      testInsErr(alias, "SFD", "PRF", "M_A", "WP01", "H2", "00010", Z8, "20240115080000", 5012, 21);
    };
    onBothPaths(prepare, [] {
      PrfAll("20240115");
      PrfApp("H1", "00010", "20240115");
      PrfPnr("N1", "20240115");
    });
    EXPECT_EQ(testFnrs(alias).at(11), 5011);  // the scopes the stream holds are still checked
  }
}

// A stream reads from the day before the from-date, so that it holds the
// from-date's bookings without a time; those of the day before name no scope
// and are walked by none, across a month's, a leap day's and a year's end. A
// from-date that is no date of the calendar has no day before: the listing's
// cursor names the scopes.
TEST_P(RunPathTest, TheStreamReadsFromTheDayBeforeTheFromDate) {
  struct Case {
    const char* dat;
    const char* before;  // a stamp on the day before, or just below dat
    const char* on;      // a stamp on or after dat
  };
  const Case cases[] = {
      {"20240115", "20240114235959", "20240115000001"},
      {"20240301", "20240229230000", "20240301080000"},
      {"20230301", "20230228230000", "20230301080000"},
      {"20240101", "20231231230000", "20240101080000"},
      {"20240230", "20240229230000", "20240301080000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dat);
    const std::string dat = c.dat;
    auto prepare = [&] {
      testExec(alias, "delete from Qvl560Mel");
      testExec(alias, "delete from Qvl554Err");
      testExec(alias, "delete from Qvl563Mrk");
      // H1: an A01 the day before, its A05 in the window (5011: the walk
      // starts at the from-date).
      testInsBooking(alias, {1, "M_A", "WP01", "H1", "00010", Z8, c.before, "A01"});
      testInsBooking(alias, {2, "M_A", "WP01", "H1", "00010", Z8, c.on, "A05"});
      // H2 only the day before; H3 on the from-date without a time.
      testInsBooking(alias, {3, "M_A", "WP01", "H2", "00010", Z8, c.before, "A02"});
      testInsBooking(alias, {4, "M_A", "WP01", "H3", "00010", Z8, c.on, "A02"});
      testExec(alias, "update Qvl560Mel set KeyUhr=NULL where KeyBnr=4");
      testInsBooking(alias, {5, "MPA", "WP01", "H1", "00010", "N1", c.before, "P08"});
      testInsBooking(alias, {6, "MPA", "WP01", "H1", "00010", "N2", c.on, "P08"});
      for (const char* apk : {"H1", "H2", "H3"})
        testInsMarker(alias, "M_A", "WP01", apk, "00010", Z8, std::string(c.on));
      testInsMarker(alias, "MPA", "WP01", "H1", "00010", "N1", std::string(c.on));
    };
    onBothPaths(prepare, [&] {
      PrfApl("WP01", dat.c_str());
      PrfApp("H1", "00010", dat.c_str());
      PrfPnr("N1", dat.c_str());
    });
    const auto fnrs = testFnrs(alias);
    EXPECT_EQ(fnrs.at(3), 0);
    EXPECT_EQ(fnrs.at(5), 0);
    EXPECT_EQ(fnrs.at(6), 5011);
  }
}

// The order positions of a workplace whose walks begin with a booking that
// needs its read-back: the read-backs are sent once the stream is read,
// ahead of what is told after it, so that on PostgreSQL they wait for the
// server once together, where each would wait on its own. A restart at a
// booking the stream holds (read from the day before) walks the stream's
// rows from there; one before the stream's first day, or in a scope whose
// rows a walk from the day before could order otherwise (a booking without
// a time on the day, or one of the day before without a KeySek), walks its
// own cursor. Whatever the walk takes, both paths store the same.
TEST_P(RunPathTest, ReadBacksWaitOnceTogetherAndRestartOnTheStream) {
  constexpr int kPositions = 4;
  struct Case {
    const char* name;
    const char* first;    // the code each walk begins with
    const char* opening;  // the stamp of an A01 before the day, or none
    const char* set;      // a change to a further A02 at 23:30 the day before, or none
    int32_t firstFnr;     // what the walk's first booking gets (-1: the engine's order decides)
    uint64_t walks;       // the restarts that open a cursor
  };
  const Case cases[] = {
      {"no read-back", "A01", nullptr, nullptr, 0, 0},
      {"read-backs that find nothing", "A02", nullptr, nullptr, 5011, 0},  // without its A01
      {"restarts on the day before", "A02", "20240114230000", nullptr, 0, 0},  // closes the A01
      {"restarts at its first second", "A02", "20240114000000", nullptr, 0, 0},
      {"restarts before the stream", "A02", "20240112230000", nullptr, 0, kPositions},
      // Moved to the day without a time: the engines order it first or last.
      {"a booking without a time", "A02", "20240114230000",
       "KeyDat=TO_DATE('20240115000000','yyyymmddHH24MISS'), KeyUhr=NULL", -1, kPositions},
      {"a booking of the day before without KeySek", "A02", "20240114230000", "KeySek=NULL", 5011,
       kPositions},
  };
  const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
  std::vector<uint64_t> trips(n);
  for (int i = 0; i < n; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto prepare = [&] {
      workplaceAlone();
      for (int p = 0; p < kPositions; ++p) {
        const std::string app = "0001" + std::to_string(p);
        if (c.opening) testInsBooking(alias, {5 + p, "M_A", "WP01", "H1", app, Z8, c.opening, "A01"});
        testInsBooking(alias, {10 + 2 * p, "M_A", "WP01", "H1", app, Z8, "20240115080000", c.first});
        testInsBooking(alias, {11 + 2 * p, "M_A", "WP01", "H1", app, Z8, "20240115090000", "A03"});
        if (c.set) {
          testInsBooking(alias, {30 + p, "M_A", "WP01", "H1", app, Z8, "20240114233000", "A02"});
          testExec(alias, std::string("update Qvl560Mel set ") + c.set + " where KeyBnr=" +
                              std::to_string(30 + p));
        }
      }
    };
    onBothPaths(prepare, [] { PrfApl("WP01", "20240115"); });
    const auto fnrs = testFnrs(alias);
    for (int p = 0; p < kPositions; ++p) {
      if (c.firstFnr >= 0) {
        EXPECT_EQ(fnrs.at(10 + 2 * p), c.firstFnr);
      }
      EXPECT_EQ(fnrs.at(11 + 2 * p), 0);
    }
    // Counted on a re-check, which writes nothing where nothing changed.
    const uint64_t before = sqlCounts().roundTrips;
    PrfApl("WP01", "20240115");
    trips[i] = sqlCounts().roundTrips - before;
  }
  // On the job's one session; a second one (SEQCHKRUN_PG_READER) takes its
  // rows only after the session's writes sent meanwhile are answered.
  const char* reader = std::getenv("SEQCHKRUN_PG_READER");
  if (GetParam() == "postgres" && (reader == nullptr || std::string(reader) != "1")) {
    for (int i = 1; i < n; ++i) EXPECT_EQ(trips[i], trips[0] + 1 + cases[i].walks) << cases[i].name;
  }
  EXPECT_TRUE(log().empty());
}

// A re-check that finds what the last check found writes nothing back: the
// bookings keep their change stamp and the error rows their insert time. A
// scope whose findings changed has its rows replaced, and a booking whose
// number no longer holds is reset, as before.
TEST_P(RunPathTest, AReCheckWritesOnlyWhatChanged) {
  testInsBooking(alias, {1, "M_A", "WP01", "H1", "00010", Z8, "20240115080000", "A02"});
  testInsBooking(alias, {2, "M_A", "WP01", "H2", "00010", Z8, "20240115080000", "A02"});
  testInsBooking(alias, {3, "MPA", "WP01", "H1", "00010", "N1", "20240115080000", "P05"});
  testInsBooking(alias, {4, "MPA", "WP01", "H1", "00010", "N1", "20240115200000", "P08"});
  PrfAll("20240115");
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}, {3, 0}, {4, 5014}}));
  const std::string old = "TO_DATE('20000101000000','yyyymmddHH24MISS')";
  testExec(alias, "update Qvl554Err set ErrDat=" + old);
  testExec(alias, "update Qvl560Mel set MelDat=" + old);
  // H2 gets its opening booking: its finding goes.
  testInsBooking(alias, {5, "M_A", "WP01", "H2", "00010", Z8, "20240115070000", "A01"});
  testExec(alias, "update Qvl560Mel set MelDat=" + old + " where KeyBnr=5");

  PrfAll("20240115");
  EXPECT_EQ(testFnrs(alias),
            (std::map<int32_t, int32_t>{{1, 5011}, {2, 0}, {3, 0}, {4, 5014}, {5, 0}}));
  EXPECT_EQ(testQuery(alias, "select ErrBnr, ErrFnr, TO_CHAR(ErrDat,'yyyymmdd') from Qvl554Err "
                             "order by ErrBnr"),
            (std::vector<std::vector<std::string>>{{"1", "5011", "20000101"}, {"4", "5014", "20000101"}}));
  EXPECT_EQ(testQuery(alias, "select KeyBnr from Qvl560Mel where TO_CHAR(MelDat,'yyyymmdd')<>'20000101' "
                             "order by KeyBnr"),
            (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_TRUE(log().empty());
}

// A re-check keeps a scope's error rows when the findings it would write
// have the digests of the rows the mode read: the digest of a row as the
// insert stores it (an empty text becomes NULL) must be the one the read
// gives back, and any other column value must change it.
TEST_P(RunPathTest, AFindingHasTheDigestOfTheRowTheTableGivesBack) {
  auto row = [](const char* obj, const char* pnr, const char* erf) {
    ErrRec e{};
    dbSetText(e.ErrBer, "SFD");
    dbSetText(e.ErrFun, "PRF");
    dbSetText(e.ErrEdt, "20240115080000");
    dbSetText(e.ErrPnr, pnr);
    dbSetText(e.ErrApk, "H1");
    dbSetText(e.ErrApp, "00010");
    dbSetText(e.ErrApl, "WP01");
    e.ErrBnr = 7;
    e.ErrFnr = 5011;
    dbSetText(e.ErrPgm, "SEQCHKRUN");
    dbSetText(e.ErrObj, obj);
    dbSetText(e.ErrErf, erf);
    return e;
  };
  struct Case {
    const char* name;
    ErrRec rec;
  };
  const Case cases[] = {
      {"as the checks write it: no recorder", row("MPA", "N1", "")},
      {"no column NULL", row("MPA", "N1", "REC")},
      {"two columns NULL", row("M_A", "", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testExec(alias, "delete from Qvl554Err");
    ASSERT_EQ(Err_PKeyIns(&c.rec), 0);
    ASSERT_EQ(Err_PRFRow_Open("20240115", "000000"), 0);
    ErrRec got{};
    uint64_t digest = 0;
    bool cut = true;
    ASSERT_EQ(Err_PRFRow_Read(&got, &digest, &cut), 0);
    Err_PRFRow_Close();
    EXPECT_FALSE(cut);
    EXPECT_EQ(digest, Err_PKeyInsDigest(&c.rec));
    ErrRec other = c.rec;
    other.ErrFnr = 5012;
    EXPECT_NE(Err_PKeyInsDigest(&other), digest);
  }
}

// The fast path keys a scope's error rows by the columns its deletes
// compare: two rows that one delete takes share a key, two it tells apart
// do not.
TEST_P(RunPathTest, TheScopeOfAnErrorRowIsWhatItsDeleteCompares) {
  struct Case {
    const char* obj;
    const char* apk[2];  // ErrApk of the two rows
    const char* pnr[2];  // ErrPnr of the two rows
    bool oneScope;       // the scope's delete takes both
  };
  const Case cases[] = {
      {"M__", {"H1", "H2"}, {"N1", "N2"}, true},
      {"M_A", {"H1", "H1"}, {"N1", "N2"}, true},
      {"M_A", {"H1", "H2"}, {"N1", "N1"}, false},
      {"MPA", {"H1", "H1"}, {"N1", "N2"}, false},
      {"MPA", {"H1", "H1"}, {"N1", "N1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.obj) + " " + c.apk[1] + " " + c.pnr[1]);
    testExec(alias, "delete from Qvl554Err");
    ErrRec scope[2];
    for (int i = 0; i < 2; ++i) {
      testInsErr(alias, "SFD", "PRF", c.obj, "WP01", c.apk[i], "00010", c.pnr[i], "20240115080000",
                 5011, i + 1);
      scope[i] = ErrRec{};
      dbSetText(scope[i].ErrObj, c.obj);
      dbSetText(scope[i].ErrApl, "WP01");
      dbSetText(scope[i].ErrApk, c.apk[i]);
      dbSetText(scope[i].ErrApp, "00010");
      dbSetText(scope[i].ErrPnr, c.pnr[i]);
      ASSERT_TRUE(Err_PRFDelScope(&scope[i]));
    }
    const std::string k0 = PrfScopeKey(scope[0].ErrObj, scope[0].ErrApl, scope[0].ErrApk,
                                       scope[0].ErrApp, scope[0].ErrPnr);
    const std::string k1 = PrfScopeKey(scope[1].ErrObj, scope[1].ErrApl, scope[1].ErrApk,
                                       scope[1].ErrApp, scope[1].ErrPnr);
    EXPECT_EQ(k0 == k1, c.oneScope);
    // The first row's scope deleted: the second goes with it only in one scope.
    const std::string obj = c.obj;
    if (obj == "M__") Err_PRFDelM("WP01", "20240115", "000000");
    if (obj == "M_A") Err_PRFDelMA("WP01", c.apk[0], "00010", "20240115", "000000");
    if (obj == "MPA") Err_PRFDelMPA("WP01", c.apk[0], "00010", c.pnr[0], "20240115", "000000");
    EXPECT_EQ(testErrRows(alias).size(), c.oneScope ? 0u : 1u);
  }
  ErrRec foreign{};
  dbSetText(foreign.ErrObj, "XYZ");
  EXPECT_FALSE(Err_PRFDelScope(&foreign));
}

INSTANTIATE_TEST_SUITE_P(Engines, RunPathTest, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
