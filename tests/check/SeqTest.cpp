// The sequence checks of the three scopes on real databases: which bookings
// each rule marks, the restart at an earlier opening booking, the reset of the
// job's own numbers, the error rows and what a failed read leaves behind.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/CheckFixture.h"
#include "support/TestData.h"
#include "check/Prf.h"

namespace {

// One booking of a scenario: its time, code, number before the check, the
// number expected after it, and its KeySek.
struct Bk {
  std::string stamp;
  const char* fcd;
  int32_t fnr;
  int32_t want;
  const char* sek = "00";
};

// scope: 'M' workplace, 'A' order position, 'P' person.
struct SeqCase {
  const char* name;
  char scope;
  std::string from;
  std::vector<Bk> bks;
  int32_t walked;
};

bool isMark(int32_t fnr) { return fnr == 5011 || fnr == 5012 || fnr == 5014 || fnr == 5015; }

std::vector<SeqCase> seqCases() {
  // Person bookings measured against this machine's clock.
  const std::string ago1h = testStampFromNow(-3600);
  const std::string in2d = testStampFromNow(2 * 86400);
  return {
      // Workplace: M03/M04, the remembered booking follows every booking.
      {"M04 without M03 is 5011", 'M', "20240115", {{"20240115080000", "M04", 0, 5011}}, 1},
      {"M03 M04 M03 M04 marks nothing", 'M', "20240115",
       {{"20240115080000", "M03", 0, 0}, {"20240115090000", "M04", 0, 0},
        {"20240115100000", "M03", 0, 0}, {"20240115110000", "M04", 0, 0}}, 4},
      {"M03 M03 marks the first", 'M', "20240115",
       {{"20240115080000", "M03", 0, 5012}, {"20240115090000", "M03", 0, 0}}, 2},
      {"M03 X M03 marks the booking before the second M03", 'M', "20240115",
       {{"20240115080000", "M03", 0, 0}, {"20240115083000", "M10", 0, 5012},
        {"20240115090000", "M03", 0, 0}}, 3},
      {"M04 first restarts at the M03 before the from-date", 'M', "20240115",
       {{"20240114220000", "M03", 0, 0}, {"20240114230000", "M10", 0, 0},
        {"20240115060000", "M04", 0, 0}}, 3},
      {"M04 first without any M03 before is 5011, later pairs fine", 'M', "20240115",
       {{"20240115060000", "M04", 0, 5011}, {"20240115070000", "M03", 0, 0},
        {"20240115080000", "M04", 0, 0}}, 3},
      {"M03 first: bookings before the from-date stay out", 'M', "20240115",
       {{"20240114220000", "M04", 0, 0}, {"20240115070000", "M03", 0, 0}}, 1},
      {"KeySek orders bookings of the same time", 'M', "20240115",
       {{"20240115080000", "M04", 0, 0, "02"}, {"20240115080000", "M03", 0, 0, "01"}}, 2},
      {"own numbers reset, 4999 kept", 'M', "20240115",
       {{"20240115080000", "M03", 5012, 0}, {"20240115090000", "M04", 4999, 4999},
        {"20240115100000", "M03", 5000, 0}, {"20240115110000", "M04", 5011, 0}}, 4},
      {"a reset booking is marked anew", 'M', "20240115",
       {{"20240115080000", "M04", 5011, 5011}}, 1},

      // Order position: A01/A02, A03/A07, A04/A05; A07 also ends A04/A05.
      {"A03 A04 A07 A05: A04 unclosed, A05 without A04", 'A', "20240115",
       {{"20240115080000", "A03", 0, 0}, {"20240115081000", "A04", 0, 5012},
        {"20240115082000", "A07", 0, 0}, {"20240115083000", "A05", 0, 5011}}, 4},
      {"all three pairs in order mark nothing", 'A', "20240115",
       {{"20240115080000", "A01", 0, 0}, {"20240115081000", "A03", 0, 0},
        {"20240115082000", "A04", 0, 0}, {"20240115083000", "A05", 0, 0},
        {"20240115084000", "A07", 0, 0}, {"20240115085000", "A02", 0, 0}}, 6},
      {"A01 A01 marks the first", 'A', "20240115",
       {{"20240115080000", "A01", 0, 5012}, {"20240115090000", "A01", 0, 0}}, 2},
      {"A02, A07 and A05 alone are 5011", 'A', "20240115",
       {{"20240115080000", "A02", 0, 5011}, {"20240115081000", "A07", 0, 5011},
        {"20240115082000", "A05", 0, 5011}}, 3},
      {"A01 first: no read-back", 'A', "20240115",
       {{"20240114080000", "A03", 0, 0}, {"20240115080000", "A01", 0, 0}}, 1},
      {"A03 first: no read-back", 'A', "20240115",
       {{"20240114080000", "A01", 0, 0}, {"20240115080000", "A03", 0, 0}}, 1},
      {"A07 first restarts at the newest of A01 and A03", 'A', "20240115",
       {{"20240113080000", "A01", 0, 0}, {"20240114080000", "A03", 0, 0},
        {"20240114090000", "A04", 0, 0}, {"20240114100000", "A05", 0, 0},
        {"20240115080000", "A07", 0, 0}}, 4},

      // Person: P05/P08 with the ten-hour limit, P06/P07.
      {"P08 36000 s after P05 is fine", 'P', "20240115",
       {{"20240115080000", "P05", 0, 0}, {"20240115180000", "P08", 0, 0}}, 2},
      {"P08 36001 s after P05 is 5014", 'P', "20240115",
       {{"20240115080000", "P05", 0, 0}, {"20240115180001", "P08", 0, 5014}}, 2},
      {"P08 across midnight within the limit", 'P', "20240115",
       {{"20240115200000", "P05", 0, 0}, {"20240116050000", "P08", 0, 0}}, 2},
      {"P08 alone is 5011", 'P', "20240115", {{"20240115080000", "P08", 0, 5011}}, 1},
      {"P08 first restarts at the P05 before the from-date", 'P', "20240115",
       {{"20240114230000", "P05", 0, 0}, {"20240115020000", "P08", 0, 0}}, 2},
      {"P06 P06 P07 marks the first P06, P07 alone 5011", 'P', "20240115",
       {{"20240115080000", "P06", 0, 5012}, {"20240115081000", "P06", 0, 0},
        {"20240115082000", "P07", 0, 0}, {"20240115083000", "P07", 0, 5011}}, 4},
      {"last P05 long past is 5015", 'P', "20240115",
       {{"20240115080000", "P05", 0, 0}, {"20240115090000", "P08", 0, 0},
        {"20240115100000", "P05", 0, 5015}}, 3},
      {"last P05 in the future is 5015", 'P', in2d.substr(0, 8), {{in2d, "P05", 0, 5015}}, 1},
      {"last P05 an hour ago stays open", 'P', ago1h.substr(0, 8), {{ago1h, "P05", 0, 0}}, 1},
      {"no P05 or P08: no end check", 'P', "20240115",
       {{"20240115080000", "P06", 0, 0}, {"20240115090000", "P07", 0, 0}}, 2},
  };
}

// The first n blank-separated words of s: "bnr fnr obj edt" of an error row.
std::string firstWords(const std::string& s, int n) {
  size_t end = 0;
  for (int i = 0; i < n; ++i) {
    end = s.find(' ', i == 0 ? 0 : end + 1);
    if (end == std::string::npos) return s;
  }
  return s.substr(0, end);
}

const char* objOf(char scope) { return scope == 'M' ? "M__" : scope == 'A' ? "M_A" : "MPA"; }

TEST_P(CheckTest, SequenceRulesOfEachScope) {
  const std::vector<SeqCase> cases = seqCases();
  // Every case has its own workplace, so the cases also show that scopes
  // do not see each other's bookings.
  for (size_t i = 0; i < cases.size(); ++i) {
    const SeqCase& c = cases[i];
    const std::string apl = "W" + std::to_string(i);
    const std::string apk = c.scope == 'M' ? "000000000000" : "H0001";
    const std::string app = c.scope == 'M' ? "00000" : "00010";
    const std::string pnr = c.scope == 'P' ? "N0001" : "00000000";
    for (size_t j = 0; j < c.bks.size(); ++j) {
      const Bk& b = c.bks[j];
      testInsBooking(alias, {static_cast<int32_t>((i + 1) * 100 + j), objOf(c.scope), apl, apk,
                             app, pnr, b.stamp, b.fcd, b.fnr, b.sek});
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const SeqCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string apl = "W" + std::to_string(i);
    const std::string from = c.from;
    int32_t walked = c.scope == 'M'   ? PrfSeqM(apl.c_str(), from.c_str())
                     : c.scope == 'A' ? PrfSeqMA(apl.c_str(), "H0001", "00010", from.c_str())
                                      : PrfSeqMPA(apl.c_str(), "H0001", "00010", "N0001",
                                                  from.c_str());
    EXPECT_EQ(walked, c.walked);
  }

  const std::map<int32_t, int32_t> fnrs = testFnrs(alias);
  std::multiset<std::string> rows;
  for (const std::string& r : testErrRows(alias)) rows.insert(firstWords(r, 4));
  for (size_t i = 0; i < cases.size(); ++i) {
    const SeqCase& c = cases[i];
    SCOPED_TRACE(c.name);
    for (size_t j = 0; j < c.bks.size(); ++j) {
      const int32_t bnr = static_cast<int32_t>((i + 1) * 100 + j);
      EXPECT_EQ(fnrs.at(bnr), c.bks[j].want) << "booking " << j << " " << c.bks[j].fcd;
      const std::string row = std::to_string(bnr) + " " + std::to_string(c.bks[j].want) + " " +
                              objOf(c.scope) + " " + c.bks[j].stamp;
      EXPECT_EQ(rows.count(row), isMark(c.bks[j].want) ? 1u : 0u) << row;
    }
  }
  size_t marked = 0;
  for (const SeqCase& c : cases) {
    for (const Bk& b : c.bks) marked += isMark(b.want) ? 1 : 0;
  }
  EXPECT_EQ(testErrRows(alias).size(), marked);
  EXPECT_TRUE(log().empty()) << log()[0];
}

// The road of one faulty booking, with every column of its error row.
TEST_P(CheckTest, ErrorRowCarriesTheMarkedBooking) {
  testInsBooking(alias, {7, "MPA", "WP01", "H0001", "00010", "N0001", "20240115080000", "P05"});
  testInsBooking(alias, {8, "MPA", "WP01", "H0001", "00010", "N0001", "20240115180001", "P08"});
  testInsBooking(alias, {9, "M__", "WP01", "000000000000", "00000", "00000000",
                         "20240115070000", "M03"});
  testInsBooking(alias, {10, "M__", "WP01", "000000000000", "00000", "00000000",
                         "20240115073000", "M05"});
  testInsBooking(alias, {11, "M__", "WP01", "000000000000", "00000", "00000000",
                         "20240115080000", "M03"});
  EXPECT_EQ(PrfSeqMPA("WP01", "H0001", "00010", "N0001", "20240115"), 2);
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 3);

  // ErrErf has no value of the check's own: the empty text is stored as NULL.
  auto rows = testQuery(alias,
                        "select ErrBer, ErrFun, TO_CHAR(ErrEdt,'yyyymmddHH24MISS'), ErrPnr, "
                        "ErrApk, ErrApp, ErrApl, ErrBnr, ErrFnr, ErrPgm, ErrObj, ErrErf "
                        "from Qvl554Err order by ErrBnr");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"SFD", "PRF", "20240115180001", "N0001", "H0001",
                                               "00010", "WP01", "8", "5014", "SEQCHKRUN", "MPA",
                                               "<NULL>"}));
  // The remembered booking (the M05 before the second M03) brings its own
  // key and time, not those of the M03 that found the pair open.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"SFD", "PRF", "20240115073000", "00000000",
                                               "000000000000", "00000", "WP01", "10", "5012",
                                               "SEQCHKRUN", "M__", "<NULL>"}));
  // The marked bookings were written back whole.
  auto mel = testQuery(alias,
                       "select MelFnr, MelFcd, KeyUbg, MelAwn, MelGum, KeyTnr, "
                       "TO_CHAR(KeyDat,'yyyymmdd'), TO_CHAR(KeyUhr,'HH24MISS'), MelErf "
                       "from Qvl560Mel where KeyBnr=10");
  ASSERT_EQ(mel.size(), 1u);
  EXPECT_EQ(mel[0], (std::vector<std::string>{"5012", "M05", "UBG01", "AWN00001", "1.5",
                                              "TNR-0000000000000001", "20240115", "073000",
                                              "ERF00001"}));
}

// The clearing of earlier findings starts at the booking the walk starts
// with, which after a restart lies before the from-date.
TEST_P(CheckTest, RestartClearsEarlierFindingsFromTheOpeningBooking) {
  const std::string z12 = "000000000000";
  testInsBooking(alias, {1, "M__", "WP01", z12, "00000", "00000000", "20240114220000", "M03"});
  testInsBooking(alias, {2, "M__", "WP01", z12, "00000", "00000000", "20240115060000", "M04"});
  testInsErr(alias, "SFD", "PRF", "M__", "WP01", z12, "00000", "00000000", "20240114215959", 5011, 90);
  testInsErr(alias, "SFD", "PRF", "M__", "WP01", z12, "00000", "00000000", "20240114220000", 5012, 91);
  testInsErr(alias, "SFD", "PRF", "M__", "WP01", z12, "00000", "00000000", "20240115070000", 5011, 92);
  testInsErr(alias, "SFD", "PRF", "M_A", "WP01", "H0001", "00010", "00000000", "20240115070000", 5011, 93);
  testInsErr(alias, "SFD", "XYZ", "M__", "WP01", z12, "00000", "00000000", "20240115070000", 5011, 94);
  testInsErr(alias, "SFD", "PRF", "M__", "WP02", z12, "00000", "00000000", "20240115070000", 5011, 95);

  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 2);

  std::set<std::string> left;
  for (const auto& r : testQuery(alias, "select ErrBnr from Qvl554Err")) left.insert(r[0]);
  EXPECT_EQ(left, (std::set<std::string>{"90", "93", "94", "95"}));
  EXPECT_TRUE(log().empty());
}

// A restart at a KeySek above "00" walks its second from that KeySek on.
// The bookings of the second before it are not walked, so their findings
// stay as a walk from an earlier day made them; those of the walked bookings
// of that second are replaced. Per scope and for a second at the end of a
// year: a closing booking (5011), an opening one (5012, left open by the
// next), the opening booking the restart finds, its closing booking carrying
// a stale finding of an earlier run, and on the next day a closing booking.
TEST_P(CheckTest, RestartInsideASecondKeepsTheFindingsBeforeIt) {
  struct {
    char scope;
    const char* open;
    const char* close;
    std::string day;   // the day of the second, and the next day
    std::string next;
    const char* hms;
  } const cases[] = {
      {'M', "M03", "M04", "20240115", "20240116", "080000"},
      {'A', "A01", "A02", "20240115", "20240116", "080000"},
      {'P', "P05", "P08", "20240115", "20240116", "080000"},
      {'M', "M03", "M04", "20241231", "20250101", "235959"},
      {'A', "A01", "A02", "20241231", "20250101", "235959"},
      {'P', "P05", "P08", "20241231", "20250101", "235959"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(1, c.scope) + " " + c.day + c.hms);
    const std::string apl = "R" + std::to_string(i);
    const std::string apk = c.scope == 'M' ? "000000000000" : "H0001";
    const std::string app = c.scope == 'M' ? "00000" : "00010";
    const std::string pnr = c.scope == 'P' ? "N0001" : "00000000";
    const std::string sec = c.day + c.hms;
    const int32_t b = static_cast<int32_t>(i + 1) * 10;
    auto book = [&](int32_t bnr, const std::string& stamp, const char* fcd, const char* sek) {
      testInsBooking(alias, {bnr, objOf(c.scope), apl, apk, app, pnr, stamp, fcd, 0, sek});
    };
    book(b + 1, sec, c.close, "00");
    book(b + 2, sec, c.open, "01");
    book(b + 3, sec, c.open, "02");
    book(b + 4, sec, c.close, "03");
    book(b + 5, c.next + "060000", c.close, "00");
    auto check = [&](const std::string& from) {
      return c.scope == 'M'   ? PrfSeqM(apl.c_str(), from.c_str())
             : c.scope == 'A' ? PrfSeqMA(apl.c_str(), apk.c_str(), app.c_str(), from.c_str())
                              : PrfSeqMPA(apl.c_str(), apk.c_str(), app.c_str(), pnr.c_str(),
                                          from.c_str());
    };
    auto scopeRows = [&] {
      std::vector<std::string> out;
      for (const std::string& r : testErrRows(alias)) {
        if (r.find(" " + apl + "/") != std::string::npos) out.push_back(firstWords(r, 2));
      }
      return out;
    };
    auto fnrs = [&] {
      const auto all = testFnrs(alias);
      std::vector<int32_t> out;
      for (int32_t k = 1; k <= 5; ++k) out.push_back(all.at(b + k));
      return out;
    };
    const std::vector<int32_t> wantFnr = {5011, 5012, 0, 0, 5011};
    const std::vector<std::string> wantRows = {std::to_string(b + 1) + " 5011",
                                               std::to_string(b + 2) + " 5012",
                                               std::to_string(b + 5) + " 5011"};

    // The reference: a walk from the day of the second.
    EXPECT_EQ(check(c.day), 5);
    EXPECT_EQ(fnrs(), wantFnr);
    EXPECT_EQ(scopeRows(), wantRows);

    // An earlier run left a finding on the closing booking of the second.
    testExec(alias, "update Qvl560Mel set MelFnr=5011 where KeyBnr=" + std::to_string(b + 4));
    testInsErr(alias, "SFD", "PRF", objOf(c.scope), apl, apk, app, pnr, sec, 5011, b + 4);

    // From the next day: the restart at KeySek "02" walks 3, 4 and 5 only.
    EXPECT_EQ(check(c.next), 3);
    EXPECT_EQ(fnrs(), wantFnr);
    EXPECT_EQ(scopeRows(), wantRows);
  }
  EXPECT_TRUE(log().empty());
}

// A scope without bookings in the window touches nothing.
TEST_P(CheckTest, EmptyWindowWalksNothingAndDeletesNothing) {
  testInsBooking(alias, {1, "M__", "WP01", "000000000000", "00000", "00000000",
                         "20240114080000", "M04"});
  testInsErr(alias, "SFD", "PRF", "M__", "WP01", "000000000000", "00000", "00000000",
             "20240116080000", 5011, 90);
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 0);
  EXPECT_EQ(PrfSeqMA("WP01", "H0001", "00010", "20240115"), 0);
  EXPECT_EQ(PrfSeqMPA("WP01", "H0001", "00010", "N0001", "20240115"), 0);
  EXPECT_EQ(testErrRows(alias).size(), 1u);
  EXPECT_EQ(testFnrs(alias).at(1), 0);
  EXPECT_TRUE(log().empty());
}

// A second check of the same scope replaces the findings of the first.
TEST_P(CheckTest, RepeatedCheckReplacesItsFindings) {
  const std::string z12 = "000000000000";
  testInsBooking(alias, {1, "M__", "WP01", z12, "00000", "00000000", "20240115060000", "M04"});
  testInsBooking(alias, {2, "M__", "WP01", z12, "00000", "00000000", "20240115070000", "M03"});
  testInsBooking(alias, {3, "M__", "WP01", z12, "00000", "00000000", "20240115080000", "M03"});
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 3);
  const auto first = testErrRows(alias);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 3);
  EXPECT_EQ(testErrRows(alias), first);

  // Once the fault is repaired, the next check clears its number and row.
  testExec(alias, "update Qvl560Mel set MelFcd='M03' where KeyBnr=1");
  testExec(alias, "update Qvl560Mel set MelFcd='M04' where KeyBnr=2");
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 3);
  EXPECT_EQ(testFnrs(alias), (std::map<int32_t, int32_t>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_TRUE(testErrRows(alias).empty());

  // The first booking of the window is faulty again, then moved later by
  // another program: its finding at the old time goes as well, though the
  // walk now begins after it.
  testExec(alias, "update Qvl560Mel set MelFcd='M04' where KeyBnr=1");
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 3);
  ASSERT_EQ(testErrRows(alias).size(), 2u);  // 06:00 and 07:00, both M04 without M03
  testExec(alias, "update Qvl560Mel set KeyDat=TO_DATE('20240115063000','yyyymmddHH24MISS'), "
                  "KeyUhr=TO_DATE('20240115063000','yyyymmddHH24MISS') where KeyBnr=1");
  EXPECT_EQ(PrfSeqM("WP01", "20240115"), 3);
  const std::string keys = " WP01/" + z12 + "/00000/00000000 SFD PRF SEQCHKRUN";
  EXPECT_EQ(testErrRows(alias), (std::vector<std::string>{"1 5011 M__ 20240115063000" + keys,
                                                          "2 5011 M__ 20240115070000" + keys}));
}

INSTANTIATE_TEST_SUITE_P(Engines, CheckTest, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
