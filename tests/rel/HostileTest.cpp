// Hostile and broken input: command lines and database rows that no sane
// caller would give. Every run ends with exit code 0 and nothing on its
// outputs, the tables keep their rows, values only ever travel bound, texts
// are cut to the job's widths, and a bad row fails only the statement that
// meets it, with the entry the rules give. The sanitizer build of the same
// tests catches any overflow.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "rel/RelFixture.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

class HostileTest : public RelInstallTest<std::string> {
 protected:
  // Runs the job with a fresh log and returns the log's lines.
  std::vector<std::string> run(const std::vector<std::string>& args) {
    unlink(ins.logPath.c_str());
    TestRunRec r = testInstallRun(ins, "SeqChkRun", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    return testLogLines(ins.logPath);
  }

  // Rows in each of the job's tables.
  std::vector<std::string> counts() {
    std::vector<std::string> out;
    for (const char* t : {"Qvl560Mel", "Qvl554Err", "Qvl563Mrk", "Qvl591Nzp"})
      out.push_back(testQuery(alias, std::string("select count(*) from ") + t)[0][0]);
    return out;
  }

};

std::string paramEntry(const std::vector<std::string>& a) {
  auto p = [&a](size_t i) { return i < a.size() ? a[i] : std::string(); };
  return "main|P1:" + p(0) + " P2:" + p(1) + " P3:" + p(2) + " P4:" + p(3) + " P5" + p(4) +
         " P6:" + p(5) + " P7" + p(6) + "|-999";
}

// Parameters: empty, 10 kB long, dates that are none, quotes, semicolons and
// SQL. The parameter entry shows each command line whole; the keys reach the
// database cut to their widths and bound, so they match nothing and change
// nothing; P2 is stored exactly as cut.
TEST_P(HostileTest, ParametersNeverReachTheSqlText) {
  relScenario(alias);
  const auto before = counts();
  const std::string big(10240, 'Q');
  const std::string sql = "x'; drop table Qvl560Mel; --";
  struct Case {
    std::vector<std::string> args;
    std::string aus;  // NzpAus afterwards
  };
  const std::vector<Case> cases = {
      {{"M", "", "", "", "", "", ""}, "<NULL>"},  // an empty text is stored as NULL
      {{"M", big, big, big, big, big, big}, "QQQQQQQQ"},
      {{"K", "x", "20240230", "-", big, "-", "-"}, "x"},
      {{"P", "x", "abcdefgh", "-", "-", "-", "N0001"}, "x"},
      {{"F", "x", "99999999", "-", "H0001", "00010", "-"}, "x"},
      {{"M", "a'b;c--", sql, sql, sql, sql, sql}, "a'b;c--"},
      {{"K", "' or 1=1", "20240115' or '1'='1", "-", "' or ''='", "-", "-"}, "' or 1=1"},
      {{"P", "%s%n%x", "%s%s%s%s", "%n", "%n", "%n", "%s%n"}, "%s%n%x"},
      {{"T", "\"; --", sql}, "\"; --"},
  };
  for (const Case& c : cases) {
    const std::string what = c.args[0] + " " + c.args[1].substr(0, 20) + " " + c.args[2].substr(0, 20);
    EXPECT_EQ(run(c.args), (std::vector<std::string>{paramEntry(c.args)})) << what;
    EXPECT_EQ(relNzpAus(alias), c.aus) << what;
  }
  // The statement texts themselves, as the fault build traces them, never
  // hold a parameter.
  RelTraceRec trace;
  relRunFaults(ins, {"M", "a'b;c--", sql, sql, sql, sql, sql}, {}, &trace);
  ASSERT_FALSE(trace.stmts.empty());
  for (const RelStmtRec& s : trace.stmts) {
    EXPECT_EQ(s.text.find("drop"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("a'b"), std::string::npos) << s.text;
  }
  // The modes ran for nothing but T: the markers it served are gone, the
  // bookings are all there.
  auto after = counts();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[3], before[3]);
}

// Rows the job's fields cannot hold: every column of a booking NULL but its
// key, a NULL workplace, texts longer than the fields, dates that are none,
// and scopes without any opening code.
TEST_P(HostileTest, BrokenRowsFailOnlyTheirStatement) {
  const bool keepsTypes = testEngineFacts(GetParam()).keepsTypes;
  if (keepsTypes) {
    // PostgreSQL keeps to the widths of the fields; wider columns let it
    // deliver the longer texts too.
    testExec(alias, "alter table Qvl560Mel alter column KeyApl type varchar(40), alter column "
                    "MelFcd type varchar(40), alter column KeyTnr type varchar(400), alter column "
                    "MelErf type varchar(40), alter column KeyPnr type varchar(40)");
    testExec(alias, "alter table Qvl563Mrk alter column MrkApl type varchar(40), alter column "
                    "MrkObj type varchar(40)");
  }
  testInsNzp(alias, 0);
  // Workplace WP01: only closing codes (each 5011); one booking with nothing
  // but its key, scope, workplace, time and code, marked and written back.
  testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
  testInsBooking(alias, {2, "M__", "WP01", Z12, Z5, Z8, "20240115090000", "M04"});
  testInsBooking(alias, {3, "M__", "WP01", Z12, Z5, Z8, "20240115100000", "M04"});
  testExec(alias,
           "update Qvl560Mel set KeyPnr=NULL, KeyApk=NULL, KeyApp=NULL, Sts00E=NULL, Sts00R=NULL, "
           "Sts00A=NULL, Sts00U=NULL, Sts00S=NULL, Sts006=NULL, Sts007=NULL, Sts008=NULL, "
           "Sts009=NULL, Sts010=NULL, Sts011=NULL, Sts012=NULL, Sts013=NULL, Sts014=NULL, "
           "Sts015=NULL, Sts016=NULL, KeySek=NULL, KeyUbg=NULL, KeyAug=NULL, MelMsk=NULL, "
           "MelAwn=NULL, MelTrm=NULL, MelOff=NULL, MelFnr=NULL, MelGum=NULL, MelFam=NULL, "
           "MelMam=NULL, MelNam=NULL, MelMee=NULL, MelZt1=NULL, MelZt2=NULL, MelZt3=NULL, "
           "MelAec=NULL, MelTrc=NULL, MelKsb=NULL, MelKdt=NULL, MelKfc=NULL, MelKgm=NULL, "
           "MelKfm=NULL, MelKmm=NULL, MelKnm=NULL, KeyTnr=NULL, MelDat=NULL, MelErf=NULL "
           "where KeyBnr=2");
  // Order position at WP01 without any opening code: A02, A05, A07 -> 5011, 5011, 5011.
  testInsBooking(alias, {10, "M_A", "WP01", "H0001", "00010", Z8, "20240115080000", "A02"});
  testInsBooking(alias, {11, "M_A", "WP01", "H0001", "00010", Z8, "20240115090000", "A05"});
  testInsBooking(alias, {12, "M_A", "WP01", "H0001", "00010", Z8, "20240115100000", "A07"});
  // An order position's booking with a person longer than its field: the
  // person is no key of the scope, so the booking is walked (A02 -> 5011).
  testInsBooking(alias, {13, "M_A", "WP01", "H0002", "00020", Z8, "20240115080000", "A02"});
  testExec(alias, "update Qvl560Mel set KeyPnr='N" + std::string(30, 'p') + "' where KeyBnr=13");
  // Texts longer than the fields: cut on the way in, matching nothing.
  testInsBooking(alias, {20, "M__", "WP02", Z12, Z5, Z8, "20240115080000", "M04"});
  testExec(alias, "update Qvl560Mel set KeyApl='WP02" + std::string(30, 'w') + "', MelFcd='M04" +
                      std::string(30, 'f') + "', KeyTnr='" + std::string(390, 't') + "', MelErf='" +
                      std::string(40, 'e') + "' where KeyBnr=20");
  // A booking of WP03 whose code is too long for its field: walked, cut to "M04", marked.
  testInsBooking(alias, {21, "M__", "WP03", Z12, Z5, Z8, "20240115080000", "M04"});
  testExec(alias, "update Qvl560Mel set MelFcd='M04" + std::string(30, 'f') + "', KeyTnr='" +
                      std::string(390, 't') + "' where KeyBnr=21");
  if (!keepsTypes) {
    // SQLite stores any text in a date column: such a row is in no window.
    testInsBooking(alias, {30, "M__", "WP01", Z12, Z5, Z8, "20240115110000", "M04"});
    testExec(alias, "update Qvl560Mel set KeyDat='garbage', KeyUhr='garbage' where KeyBnr=30");
    // ... and any text in a number column: a marker and an error row of a
    // scope the run does not check, which its checks never ask for.
    testInsMarker(alias, "M__", "WP09", Z12, Z5, Z8, "20240115120000");
    testExec(alias, "update Qvl563Mrk set MrkBnr='abc' where MrkApl='WP09'");
    testInsErr(alias, "SFD", "PRF", "M__", "WP09", Z12, Z5, Z8, "20240115120000", 5011, 1);
    testExec(alias, "update Qvl554Err set ErrBnr='x' where ErrApl='WP09'");
  }
  // A marker with NULLs where it may have them, and one with long texts.
  testInsMarker(alias, "M__", "WP01", Z12, Z5, Z8, "20240115120000");
  testExec(alias, "update Qvl563Mrk set MrkMdt=NULL, MrkObj=NULL, MrkEsb=NULL, MrkDat=NULL");
  testInsMarker(alias, "MPA" + std::string(30, 'o'), "WP04" + std::string(30, 'w'), "H0001", "00010",
                "N0001", "20240115120000");

  EXPECT_EQ(run({"A", "all", "20240115", "-", "-", "-", "-"}),
            (std::vector<std::string>{"main|P1:A P2:all P3:20240115 P4:- P5- P6:- P7-|-999"}));
  const auto fnr = testFnrs(alias);
  EXPECT_EQ(fnr.at(1), 5011);
  EXPECT_EQ(fnr.at(2), 5011);
  EXPECT_EQ(fnr.at(3), 5011);
  EXPECT_EQ(fnr.at(10), 5011);
  EXPECT_EQ(fnr.at(11), 5011);
  EXPECT_EQ(fnr.at(12), 5011);
  EXPECT_EQ(fnr.at(13), 5011);
  EXPECT_EQ(fnr.at(20), 0);  // its workplace, cut to ten characters, names no booking
  EXPECT_EQ(fnr.at(21), 5011);
  if (!keepsTypes) {
    EXPECT_EQ(fnr.at(30), 0);
  }
  // Written back: the booking of NULLs keeps its key and time and its NULLs,
  // the long texts stay whole; only the number and the dates are written.
  auto row2 = testQuery(alias, "select KeyApl, TO_CHAR(KeyDat,'yyyymmddHH24MISS'), MelFcd, "
                               "MelGum, KeyTnr from Qvl560Mel where KeyBnr=2");
  EXPECT_EQ(row2, (std::vector<std::vector<std::string>>{
                      {"WP01", "20240115090000", "M04", "<NULL>", "<NULL>"}}));
  auto row21 = testQuery(alias, "select MelFcd, KeyTnr from Qvl560Mel where KeyBnr=21");
  EXPECT_EQ(row21, (std::vector<std::vector<std::string>>{
                       {"M04" + std::string(30, 'f'), std::string(390, 't')}}));
  EXPECT_EQ(testErrRows(alias).size(), keepsTypes ? 8u : 9u);
  // Mode T reads every marker and would tell the one it cannot read.
  testExec(alias, "delete from Qvl563Mrk where MrkApl='WP09'");

  // Mode T with the broken markers: served, no entry. The one with NULLs is
  // deleted; the one whose workplace is wider than the field cannot be: its
  // key comes back cut and names no marker.
  EXPECT_EQ(run({"T", "t"}), (std::vector<std::string>{"main|P1:T P2:t P3: P4: P5 P6: P7|-999"}));
  auto left = testMarkers(alias);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].substr(0, 4), "MPA" + std::string(1, 'o'));

  // A NULL workplace: the listing of all workplaces passes over that row
  // and tells it once; the other workplaces are still checked.
  testExec(alias, "update Qvl560Mel set KeyApl=NULL where KeyBnr=3");
  testExec(alias, "update Qvl560Mel set MelFnr=0 where KeyBnr=1");
  auto lines = run({"A", "all", "20240115", "-", "-", "-", "-"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Mel_PRFALL_Read|Zeilen ohne Schluessel uebersprungen|1");
  EXPECT_EQ(testFnrs(alias).at(1), 5011);
  EXPECT_EQ(relNzpAus(alias), "all");
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileTest, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
