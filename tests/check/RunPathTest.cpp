// What a mode costs when it reads the markers and the scopes with error rows
// once at its start: a scope with nothing to change sends no marker read and
// no error delete; a mode with more markers than it keeps in memory serves
// them scope by scope as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/CheckFixture.h"
#include "check/Prf.h"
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

  // Statements of a run of mode A from 20240115 on the given path.
  uint64_t statementsOfModeA(PrfPathId path) {
    PrfSetPath(path);
    const uint64_t before = sqlCounts().statements;
    PrfAll("20240115");
    return sqlCounts().statements - before;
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
    prepare();
    const uint64_t perScope = statementsOfModeA(PRF_PATH_SCOPE);
    const auto rowsPerScope = testDumpData(alias);
    const auto markersPerScope = testMarkers(alias);
    prepare();
    const uint64_t run = statementsOfModeA(PRF_PATH_RUN);
    EXPECT_EQ(testDumpData(alias), rowsPerScope);
    EXPECT_EQ(testMarkers(alias), markersPerScope);
    EXPECT_TRUE(testMarkers(alias).empty());
    // The run path's own reads: the marker cursor (open, a fetch per
    // marker and the end, close) and the error scopes (open, fetch per
    // scope and the end, close).
    const uint64_t own = (3 + (c.marker ? 1 : 0)) + (3 + (c.errRows ? 1 : 0));
    EXPECT_EQ(perScope + own - run, c.saved);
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

INSTANTIATE_TEST_SUITE_P(Engines, RunPathTest, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
