// The check modes on real databases: which scopes each mode visits, the sums
// it returns, the marker upkeep after each check, and mode T.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "check/CheckFixture.h"
#include "support/TestData.h"
#include "check/Prf.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

using ModeTest = CheckTest;

// Adds one booking per code, one minute apart from `start` (HHMM) on `day`.
void book(const std::string& alias, int32_t* bnr, const std::string& obj, const std::string& apl,
          const std::string& apk, const std::string& app, const std::string& pnr,
          const std::string& day, int start, const std::vector<const char*>& codes) {
  for (size_t i = 0; i < codes.size(); ++i) {
    int minute = start % 100 + static_cast<int>(i);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s%02d%02d00", day.c_str(), start / 100 + minute / 60,
                  minute % 60);
    testInsBooking(alias, {(*bnr)++, obj, apl, apk, app, pnr, stamp, codes[i]});
  }
}

// Mode M: the workplace, its order positions and its persons, and the sum of
// their walks; markers of the scopes it covered are gone afterwards.
TEST_P(ModeTest, ModeMSumsWorkplacePositionAndPerson) {
  int32_t bnr = 1;
  book(alias, &bnr, "M__", "WP01", Z12, Z5, Z8, "20240115", 800,
       {"M03", "M04", "M03", "M04", "M03"});
  book(alias, &bnr, "M_A", "WP01", "H0001", "00010", Z8, "20240115", 900, {"A01", "A02", "A03"});
  book(alias, &bnr, "MPA", "WP01", "H0001", "00010", "N0001", "20240115", 1000,
       {"P06", "P07", "P06", "P07"});
  book(alias, &bnr, "M__", "WP02", Z12, Z5, Z8, "20240115", 800, {"M04"});
  // Markers after the from-date are covered; one at 00:00:00 of it is not.
  testInsMarker(alias, "M__", "WP01", Z12, Z5, Z8, "20240115000001");
  testInsMarker(alias, "M_A", "WP01", "H0001", "00010", Z8, "20240116000000");
  testInsMarker(alias, "MPA", "WP01", "H0001", "00010", "N0001", "20240115000000");
  testInsMarker(alias, "M__", "WP02", Z12, Z5, Z8, "20240116000000");

  EXPECT_EQ(PrfApl("WP01", "20240115"), 12);
  EXPECT_EQ(testFnrs(alias).at(bnr - 1), 0);  // WP02 untouched
  EXPECT_EQ(testMarkers(alias),
            (std::vector<std::string>{"MPA WP01/H0001/00010/N0001 20240115000000",
                                      "M__ WP02/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240116000000"}));
  EXPECT_TRUE(log().empty());
}

// Mode M for a workplace without bookings still keeps its marker up to date.
TEST_P(ModeTest, ModeMWithoutBookingsStillRunsTheUpkeep) {
  testInsMarker(alias, "M__", "WP09", Z12, Z5, Z8, "20240115000001");
  EXPECT_EQ(PrfApl("WP09", "20240115"), 0);
  EXPECT_TRUE(testMarkers(alias).empty());
  EXPECT_TRUE(log().empty());
}

// Mode A visits workplaces with workplace or order-position bookings since
// the from-date, and there checks the persons too.
TEST_P(ModeTest, ModeAVisitsWorkplacesWithOwnOrPositionBookings) {
  int32_t bnr = 1;
  book(alias, &bnr, "M__", "WP01", Z12, Z5, Z8, "20240115", 800, {"M04"});          // 1: 5011
  book(alias, &bnr, "MPA", "WP01", "H0001", "00010", "N0001", "20240115", 900, {"P08"});  // 2: 5011
  book(alias, &bnr, "M_A", "WP02", "H0002", "00020", Z8, "20240115", 800, {"A02"});  // 3: 5011
  book(alias, &bnr, "MPA", "WP03", "H0003", "00030", "N0003", "20240115", 800, {"P08"});  // 4: only persons
  book(alias, &bnr, "M__", "WP04", Z12, Z5, Z8, "20240114", 800, {"M04"});          // 5: too early
  EXPECT_EQ(PrfAll("20240115"), 3);
  EXPECT_EQ(testFnrs(alias),
            (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}, {3, 5011}, {4, 0}, {5, 0}}));
  EXPECT_TRUE(log().empty());
}

// Mode K checks the positions of an order head that have position bookings;
// mode F checks one position at every workplace, persons without position
// bookings included.
TEST_P(ModeTest, ModesKAndFCheckOrderPositions) {
  int32_t bnr = 1;
  book(alias, &bnr, "M_A", "WP01", "H0001", "00010", Z8, "20240115", 800, {"A02"});   // 1
  book(alias, &bnr, "M_A", "WP02", "H0001", "00010", Z8, "20240115", 800, {"A05"});   // 2
  book(alias, &bnr, "MPA", "WP01", "H0001", "00010", "N0001", "20240115", 900, {"P07"});  // 3
  book(alias, &bnr, "MPA", "WP01", "H0001", "00020", "N0001", "20240115", 900, {"P08"});  // 4
  book(alias, &bnr, "M_A", "WP01", "H0002", "00010", Z8, "20240115", 800, {"A07"});   // 5
  testInsMarker(alias, "M_A", "WP02", "H0001", "00010", Z8, "20240115120000");

  EXPECT_EQ(PrfApk("H0001", "20240115"), 3);
  EXPECT_EQ(testFnrs(alias),
            (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}, {3, 5011}, {4, 0}, {5, 0}}));
  EXPECT_TRUE(testMarkers(alias).empty());

  EXPECT_EQ(PrfApp("H0001", "00020", "20240115"), 1);
  EXPECT_EQ(testFnrs(alias).at(4), 5011);
  EXPECT_TRUE(log().empty());
}

// Mode P checks every position of one person, at every workplace.
TEST_P(ModeTest, ModePChecksOnePerson) {
  int32_t bnr = 1;
  book(alias, &bnr, "MPA", "WP01", "H0001", "00010", "N0001", "20240115", 800, {"P05", "P08"});
  book(alias, &bnr, "MPA", "WP02", "H0002", "00020", "N0001", "20240115", 900, {"P07"});  // 3
  book(alias, &bnr, "MPA", "WP01", "H0001", "00010", "N0002", "20240115", 900, {"P07"});  // 4
  EXPECT_EQ(PrfPnr("N0001", "20240115"), 3);
  EXPECT_EQ(testFnrs(alias),
            (std::map<int32_t, int32_t>{{1, 0}, {2, 0}, {3, 5011}, {4, 0}}));
  EXPECT_TRUE(log().empty());
}

// A listing row without a key names no scope a walk could find: it is
// passed over, the run checks every other scope, and each listing that met
// any tells how many in one entry.
TEST_P(ModeTest, ModeAPassesOverListingRowsWithoutAKey) {
  const std::string skip = "|Zeilen ohne Schluessel uebersprungen|";
  int32_t bnr = 1;
  book(alias, &bnr, "M__", "W1", Z12, Z5, Z8, "20240115", 800, {"M04"});              // 1
  book(alias, &bnr, "M__", "W2", Z12, Z5, Z8, "20240115", 800, {"M04"});              // 2
  book(alias, &bnr, "M__", "WX", Z12, Z5, Z8, "20240115", 700, {"M03"});              // 3
  book(alias, &bnr, "M_A", "W1", "H1", "00010", Z8, "20240115", 900, {"A02"});        // 4
  book(alias, &bnr, "M_A", "W1", "H1", "00020", Z8, "20240115", 900, {"A02"});        // 5
  book(alias, &bnr, "M_A", "W1", "H2", "00020", Z8, "20240115", 900, {"A02"});        // 6
  book(alias, &bnr, "MPA", "W1", "H1", "00010", "N1", "20240115", 1000, {"P08"});     // 7
  book(alias, &bnr, "MPA", "W1", "H1", "00010", "", "20240115", 1000, {"P08"});       // 8
  testExec(alias, "update Qvl560Mel set KeyApl=NULL where KeyBnr=3");
  testExec(alias, "update Qvl560Mel set KeyApp=NULL where KeyBnr in (5, 6)");

  EXPECT_EQ(PrfAll("20240115"), 4);
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}, {3, 0}, {4, 5011},
                                                         {5, 0}, {6, 0}, {7, 5011}, {8, 0}}));
  EXPECT_EQ(log(), (std::vector<std::string>{"Mel_MA_PRFAPL_Read" + skip + "2",
                                             "Mel_MPA_PRFAPL_Read" + skip + "1",
                                             "Mel_PRFALL_Read" + skip + "1"}));
}

TEST_P(ModeTest, ModesKAndPPassOverListingRowsWithoutAKey) {
  const std::string skip = "|Zeilen ohne Schluessel uebersprungen|";
  int32_t bnr = 1;
  book(alias, &bnr, "M_A", "W1", "H1", "00010", Z8, "20240115", 800, {"A02"});        // 1
  book(alias, &bnr, "M_A", "W1", "H1", "00020", Z8, "20240115", 800, {"A02"});        // 2
  book(alias, &bnr, "M_A", "W2", "H1", "00010", Z8, "20240115", 800, {"A02"});        // 3
  book(alias, &bnr, "MPA", "W1", "H1", "00010", "N1", "20240115", 900, {"P08"});      // 4
  book(alias, &bnr, "MPA", "W1", "H1", "00010", "N2", "20240115", 900, {"P08"});      // 5
  book(alias, &bnr, "MPA", "W1", "H3", "00010", "N1", "20240115", 900, {"P08"});      // 6
  testExec(alias, "update Qvl560Mel set KeyApp=NULL where KeyBnr=2");
  testExec(alias, "update Qvl560Mel set KeyApl=NULL where KeyBnr=3");
  testExec(alias, "update Qvl560Mel set KeyPnr=NULL where KeyBnr=5");
  testExec(alias, "update Qvl560Mel set KeyApk=NULL where KeyBnr=6");

  EXPECT_EQ(PrfApk("H1", "20240115"), 2);
  EXPECT_EQ(PrfPnr("N1", "20240115"), 1);
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 5011}, {2, 0}, {3, 0}, {4, 5011},
                                                         {5, 0}, {6, 0}}));
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Mel_MA_PRFAPP_Read" + skip + "1", "Mel_MPA_PRFAPP_Read" + skip + "1",
                       "Mel_MA_PRFAPK_Read" + skip + "1", "Mel_MPA_PRFPNR_Read" + skip + "1"}));
}

// The upkeep deletes a scope's marker only when the check's from-date, at
// 00:00:00, lies before the marker time.
TEST_P(ModeTest, UpkeepKeepsMarkersAtTheStartOfTheFromDate) {
  testInsMarker(alias, "M_A", "WP01", "H0001", "00010", Z8, "20030415000000");
  testInsMarker(alias, "M_A", "WP01", "H0001", "00011", Z8, "20030415000001");
  PrfMrkClr("WP01", "H0001", "00010", Z8.c_str(), "20030415");
  PrfMrkClr("WP01", "H0001", "00011", Z8.c_str(), "20030415");
  PrfMrkClr("WP01", "H0001", "00012", Z8.c_str(), "20030415");  // none: nothing happens
  EXPECT_EQ(testMarkers(alias),
            (std::vector<std::string>{"M_A WP01/H0001/00010/" + Z8 + " 20030415000000"}));
  EXPECT_TRUE(log().empty());
}

TEST_P(ModeTest, ModeTWithoutMarkersWalksNothing) {
  int32_t bnr = 1;
  book(alias, &bnr, "M__", "WP01", Z12, Z5, Z8, "20240115", 800, {"M04"});
  EXPECT_EQ(PrfMrk(), 0);
  EXPECT_EQ(testFnrs(alias).at(1), 0);
  EXPECT_TRUE(log().empty());
}

// Only the first marker of a workplace starts its workplace check, from its
// own day; every marker is deleted once served.
TEST_P(ModeTest, ModeTChecksEachWorkplaceOnceFromItsFirstMarker) {
  int32_t bnr = 1;
  book(alias, &bnr, "M__", "WP01", Z12, Z5, Z8, "20240114", 800, {"M04"});            // 1
  book(alias, &bnr, "M__", "WP01", Z12, Z5, Z8, "20240116", 800, {"M04"});            // 2
  book(alias, &bnr, "M_A", "WP01", "H0001", "00010", Z8, "20240114", 800, {"A02"});  // 3
  // Cursor order: the workplace marker (order head of zeros) comes first.
  testInsMarker(alias, "M__", "WP01", Z12, Z5, Z8, "20240116120000");
  testInsMarker(alias, "M_A", "WP01", "H0001", "00010", Z8, "20240114120000");
  EXPECT_EQ(PrfMrk(), 2);
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 0}, {2, 5011}, {3, 5011}}));
  EXPECT_TRUE(testMarkers(alias).empty());
  EXPECT_TRUE(log().empty());
}

// A person marker of a new workplace runs the workplace, the position and
// the person check; a position marker whose position is "00000" under a new
// order head runs no position check.
TEST_P(ModeTest, ModeTRunsTheChecksAMarkerNames) {
  int32_t bnr = 1;
  book(alias, &bnr, "M__", "WP01", Z12, Z5, Z8, "20240115", 800, {"M04"});                 // 1
  book(alias, &bnr, "M_A", "WP01", "H0001", "00010", Z8, "20240115", 800, {"A02"});       // 2
  book(alias, &bnr, "MPA", "WP01", "H0001", "00010", "N0001", "20240115", 800, {"P08"});  // 3
  book(alias, &bnr, "M_A", "WP02", "H0002", Z5, Z8, "20240115", 800, {"A02"});             // 4
  book(alias, &bnr, "MPA", "WP01", "H0001", "00010", "N0001", "20240114", 800, {"P07"});  // 5
  testInsMarker(alias, "MPA", "WP01", "H0001", "00010", "N0001", "20240115000000");
  testInsMarker(alias, "M_A", "WP02", "H0002", Z5, Z8, "20240115000000");
  EXPECT_EQ(PrfMrk(), 3);
  EXPECT_EQ(testFnrs(alias),
            (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}, {3, 5011}, {4, 0}, {5, 0}}));
  EXPECT_TRUE(testMarkers(alias).empty());
  EXPECT_TRUE(log().empty());
}

// The same order head and position at the next workplace is a different
// scope: its marker starts its own position check.
TEST_P(ModeTest, ModeTChecksTheSamePositionAtEachWorkplace) {
  int32_t bnr = 1;
  book(alias, &bnr, "M_A", "WP01", "H0001", "00010", Z8, "20240115", 800, {"A02"});  // 1
  book(alias, &bnr, "M_A", "WP02", "H0001", "00010", Z8, "20240115", 800, {"A02"});  // 2
  testInsMarker(alias, "M_A", "WP01", "H0001", "00010", Z8, "20240115000000");
  testInsMarker(alias, "M_A", "WP02", "H0001", "00010", Z8, "20240115000000");
  EXPECT_EQ(PrfMrk(), 2);
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 5011}, {2, 5011}}));
  EXPECT_TRUE(testMarkers(alias).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, ModeTest, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
