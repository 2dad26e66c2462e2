// seqchk-report on each engine: on a small installation whose findings and
// open pairs are known, the CSV files
// and the JSON hold exactly those rows, the page is well formed, holds one
// timeline per finding up to the limit and shows a booking text "<script>"
// as text; the narrowing options and the window choose the rows.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Install.h"
#include "support/TestData.h"
#include "support/TestDb.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";
const std::string kNow = "20240312120000";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The fixture: one workplace WP1 with its three kinds of scope, and a
// workplace named "<script>", checked by the job in mode A from 20240310.
//   M__ WP1:   M03 M04 | M04 (5011) | M03 open since 2024-03-11 08:00 (28 h)
//   M_A WP1:   A01 A02 A03 A04 (5012) A07 | A03 open since 2024-03-11 11:00 (25 h)
//   MPA WP1:   P05, P08 eleven hours later (5014) | P05 open since 2024-03-12 06:00 (6 h; 5015 for the job)
//              and a second person, P05 P08 eight hours apart
//   M__ <script>: M04 alone (5011)
class ReportTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    alias = testDbCreate(GetParam());
    ASSERT_TRUE(testInstallCreate(&ins, alias, SEQCHK_BIN_DIR));
    out = ins.root + "/out";
    const std::string apk = "APK000000001", app = "00010";
    const std::vector<TestBookingRec> bookings = {
        {1, "M__", "WP1", Z12, Z5, Z8, "20240310060000", "M03"},
        {2, "M__", "WP1", Z12, Z5, Z8, "20240310180000", "M04"},
        {3, "M__", "WP1", Z12, Z5, Z8, "20240311070000", "M04"},
        {4, "M__", "WP1", Z12, Z5, Z8, "20240311080000", "M03"},
        {5, "M_A", "WP1", apk, app, Z8, "20240310070000", "A01"},
        {6, "M_A", "WP1", apk, app, Z8, "20240310073000", "A02"},
        {7, "M_A", "WP1", apk, app, Z8, "20240310080000", "A03"},
        {8, "M_A", "WP1", apk, app, Z8, "20240310100000", "A04"},
        {9, "M_A", "WP1", apk, app, Z8, "20240310120000", "A07"},
        {10, "M_A", "WP1", apk, app, Z8, "20240311110000", "A03"},
        {11, "MPA", "WP1", apk, app, "PNR1", "20240310080000", "P05"},
        {12, "MPA", "WP1", apk, app, "PNR1", "20240310190000", "P08"},
        {13, "MPA", "WP1", apk, app, "PNR1", "20240312060000", "P05"},
        {14, "MPA", "WP1", apk, app, "PNR2", "20240310090000", "P05"},
        {15, "MPA", "WP1", apk, app, "PNR2", "20240310170000", "P08"},
        {20, "M__", "<script>", Z12, Z5, Z8, "20240311090000", "M04"},
    };
    for (const TestBookingRec& b : bookings) testInsBooking(alias, b);
    testInsNzp(alias, 0);
    testInsMarker(alias, "M__", "WP1", Z12, Z5, Z8, "20240311000000");
    TestRunRec r = testInstallRun(ins, "SeqChkRun", {"A", "fixture", "20240310", "-", "-", "-", "-"});
    ASSERT_EQ(0, r.exitCode) << r.err;
  }
  void TearDown() override { testInstallRemove(ins); }

  // Runs the report in the job's working directory with the fixture's window and time.
  TestRunRec report(std::vector<std::string> args) {
    args.insert(args.end(), {"--now", kNow});
    return testInstallRun(ins, "seqchk-report", args);
  }

  // One column of a CSV file without its header (cells hold no comma here).
  static std::vector<std::string> column(const std::string& path, size_t col) {
    std::vector<std::string> v;
    auto ls = testLines(testReadFile(path));
    for (size_t i = 1; i < ls.size(); ++i) {
      std::vector<std::string> f;
      std::stringstream ss(ls[i]);
      for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
      v.push_back(f.at(col));
    }
    return v;
  }

  // A workplace's M03 (opening, never closed) at stamp.
  void openM03(int32_t bnr, const std::string& apl, const std::string& stamp) {
    testInsBooking(alias, {bnr, "M__", apl, Z12, Z5, Z8, stamp, "M03"});
  }

  // The checker's verdict on a page: "ok TIMELINES SCRIPTS FINDINGROWS OPENROWS".
  std::string checkHtml(const std::string& path) {
    const std::string cmd = "python3 " + std::string(SEQCHK_SOURCE_DIR) + "/tests/report/check_html.py " + path;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "cannot run " + cmd;
    char buf[512] = {};
    std::string verdict = std::fgets(buf, sizeof buf, p) ? buf : "";
    pclose(p);
    while (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
    return verdict;
  }

  std::string alias, out;
  TestInstallRec ins;
};

const std::vector<std::string> kFindings = {
    "ObjTyp,KeyApl,KeyApk,KeyApp,KeyPnr,ErrEdt,ErrFnr,ErrBnr,MelFcd,AgeSec",
    "M_A,WP1,APK000000001,00010,00000000,20240310100000,5012,8,A04,180000",
    "MPA,WP1,APK000000001,00010,PNR1,20240310190000,5014,12,P08,147600",
    "M__,WP1,000000000000,00000,00000000,20240311070000,5011,3,M04,104400",
    "M__,<script>,000000000000,00000,00000000,20240311090000,5011,20,M04,97200",
    "MPA,WP1,APK000000001,00010,PNR1,20240312060000,5015,13,P05,21600",
};

const std::vector<std::string> kOpen = {
    "ObjTyp,KeyApl,KeyApk,KeyApp,KeyPnr,OpenFcd,CloseFcd,KeyBnr,Stamp,AgeSec",
    "M__,WP1,000000000000,00000,00000000,M03,M04,4,20240311080000,100800",
    "M_A,WP1,APK000000001,00010,00000000,A03,A07,10,20240311110000,90000",
    "MPA,WP1,APK000000001,00010,PNR1,P05,P08,13,20240312060000,21600",
};

TEST_P(ReportTest, CsvJsonAndPageHoldTheKnownRows) {
  TestRunRec r = report({"--from", "20240310", "--csv", out, "--json", out + ".json", "--html", out + ".html"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(kFindings, testLines(testReadFile(out + "/findings.csv")));
  EXPECT_EQ(kOpen, testLines(testReadFile(out + "/open-pairs.csv")));

  // The JSON: loaded by a strict parser, the same rows as the CSV files.
  const std::string cmd =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(\";\".join(\"%s %s %s %s\" % (f[\"KeyApl\"], f[\"ErrFnr\"], f[\"ErrBnr\"], f[\"AgeSec\"]) "
      "for f in d[\"findings\"])); "
      "print(\";\".join(\"%s %s %s %s\" % (o[\"ObjTyp\"], o[\"OpenFcd\"], o[\"KeyBnr\"], o[\"AgeSec\"]) "
      "for o in d[\"openPairs\"]))' " + out + ".json > " + out + ".txt";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  EXPECT_EQ((std::vector<std::string>{
                "WP1 5012 8 180000;WP1 5014 12 147600;WP1 5011 3 104400;<script> 5011 20 97200;WP1 5015 13 21600",
                "M__ M03 4 100800;M_A A03 10 90000;MPA P05 13 21600"}),
            testLines(testReadFile(out + ".txt")));

  const std::string html = testReadFile(out + ".html");
  // Five findings and three open pairs; the P05 open since 06:00 carries the
  // 5015 and shares its timeline.
  EXPECT_EQ("ok 7 1 5 3", checkHtml(out + ".html"));
  EXPECT_EQ(1u, count(html, "<script"));
  EXPECT_EQ(3u, count(html, "&lt;script&gt;")) << "in the list, its re-check command and its timeline's heading";
  EXPECT_EQ(2u, count(html, "<tr class=\"long\">")) << "the two pairs open for ten hours or more";
  EXPECT_NE(std::string::npos, html.find("<b>fixture</b>")) << "the last run's second parameter";
  EXPECT_EQ(0u, count(html, "http")) << "no network resource";
}

// The re-check command beside each finding and open pair, pasted into a
// shell as the page shows it, asks for the re-check of that row's scope from
// that row's day, whatever the names hold: quotes, $( ) and markup stay
// values and run nothing.
TEST_P(ReportTest, RecheckCommandsRunAsShown) {
  const std::string odd = "q'$(id)`";  // eight characters: a workplace of the field's width
  testInsBooking(alias, {30, "M__", "ODD", Z12, Z5, Z8, "20240311100000", "M04"});
  testExec(alias, "update Qvl560Mel set KeyApl='q''$(id)`' where KeyBnr=30");
  TestRunRec r = testInstallRun(ins, "SeqChkRun", {"M", "odd", "20240311", odd, "-", "-", "-"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  testExec(alias, "delete from Qvl563Mrk");
  r = report({"--from", "20240310", "--html", out + ".html"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  // The rows written with the page, before its script.
  std::string html = testReadFile(out + ".html");
  html = html.substr(0, html.find("<script>"));
  std::vector<std::string> cmds;
  const std::string open = "<summary>re-check</summary><div class=\"rcbox\"><code>";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const size_t b = at + open.size(), e = html.find("</code>", b);
    std::string c = html.substr(b, e - b);
    for (const auto& [ent, ch] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
      for (size_t p = c.find(ent); p != std::string::npos; p = c.find(ent, p)) c.replace(p, ent.size(), ch);
    cmds.push_back(c);
  }
  // Six findings and three open pairs, each with its command.
  ASSERT_EQ(9u, cmds.size()) << html;
  EXPECT_NE(cmds.end(), std::find(cmds.begin(), cmds.end(),
                                  "seqchk-mark --workplace WP1 --order-head APK000000001 --position 00010 "
                                  "--person PNR1 --from 20240312"));
  EXPECT_NE(cmds.end(), std::find(cmds.begin(), cmds.end(), "seqchk-mark --workplace '<script>' --from 20240311"));
  EXPECT_NE(cmds.end(), std::find(cmds.begin(), cmds.end(), "seqchk-mark --workplace 'q'\\''$(id)`' --from 20240311"));
  for (const std::string& c : cmds) {
    r = testInstallRun(ins, "/bin/sh", {"-c", "PATH=" + ins.binDir + ":$PATH; " + c});
    EXPECT_EQ(0, r.exitCode) << c << ": " << r.err;
  }
  // One marker per scope, from the earliest day of its rows.
  EXPECT_EQ((std::vector<std::string>{
                "MPA WP1/APK000000001/00010/PNR1 20240310000000",
                "M_A WP1/APK000000001/00010/" + Z8 + " 20240310000000",
                "M__ <script>/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240311000000",
                "M__ WP1/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240311000000",
                "M__ " + odd + "/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240311000000",
            }),
            testMarkers(alias));
}

// Chunks smaller than a scope, and chunk ends inside and between scopes,
// give the same open pairs as one chunk.
TEST_P(ReportTest, OpenPairsWhateverTheChunk) {
  for (const char* chunk : {"1", "2", "3", "4", "5"}) {
    TestRunRec r = report({"--from", "20240310", "--chunk", chunk, "--csv", out});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(kOpen, testLines(testReadFile(out + "/open-pairs.csv"))) << "chunk " << chunk;
  }
  // The line a benchmark reads: with chunks larger than a workplace, every
  // booking of the lookback once.
  TestRunRec r = report({"--from", "20240310", "--csv", out, "--verbose"});
  EXPECT_NE(std::string::npos, r.err.find("seqchk-report: open pairs: 16 bookings read in ")) << r.err;
}

TEST_P(ReportTest, TimelinesUpToTheLimit) {
  TestRunRec r = report({"--from", "20240310", "--timelines", "2", "--html", out + ".html"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("ok 2 1 5 3", checkHtml(out + ".html"));
  // One for the longest open pair, the M03 at WP1: its scope's four bookings,
  // the M03 ringed; the other for the newest finding, the 5015 on the P05.
  const std::string html = testReadFile(out + ".html");
  size_t a = html.find("id=\"tl-1\""), b = html.find("id=\"tl-2\"");
  ASSERT_NE(std::string::npos, a);
  const std::string first = html.substr(a, b - a);
  EXPECT_EQ(3u, count(first, "<circle cx=\"") - 1) << "four marks, one of them ringed: " << first;
  EXPECT_NE(std::string::npos, html.find("5015", b)) << html.substr(b);
}

TEST_P(ReportTest, NarrowingAndWindowChooseTheRows) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> findings;  // KeyBnr of the findings
    std::vector<std::string> open;      // KeyBnr of the open pairs
  } cases[] = {
      {{"--from", "20240311"}, {"3", "20", "13"}, {"4", "10", "13"}},
      {{"--from", "20240310", "--workplace", "<script>"}, {"20"}, {}},
      {{"--from", "20240310", "--person", "PNR1"}, {"12", "13"}, {"13"}},
      // Pairs open now whatever the window.
      {{"--from", "20240313"}, {}, {"4", "10", "13"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", out});
    TestRunRec r = report(args);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.findings, column(out + "/findings.csv", 7)) << c.args[1] << " " << c.args.size();
    EXPECT_EQ(c.open, column(out + "/open-pairs.csv", 7)) << c.args[1] << " " << c.args.size();
  }
}

TEST_P(ReportTest, WrongCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // part of stderr
  } cases[] = {
      {{}, "give at least one of"},
      {{"--from", "2024031"}, "--from 2024031 is not a date (yyyymmdd)"},
      {{"--from", "20230229"}, "--from 20230229 is not a date (yyyymmdd)"},
      {{"--from", "20241301"}, "--from 20241301 is not a date"},
      {{"--now", "20240312240000"}, "--now 20240312240000 is not a time (yyyymmddHHMMSS)"},
      {{"--now", "20240431120000"}, "--now 20240431120000 is not a time"},
      {{"--now", "20240312125960"}, "--now 20240312125960 is not a time"},
      {{"--open-days", "0"}, "--open-days needs a valid value"},
      {{"--open-days", "3661"}, "--open-days needs a valid value"},
      {{"--timelines", "x"}, "--timelines needs a valid value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (!args.empty()) args.insert(args.end(), {"--csv", out});
    TestRunRec r = testInstallRun(ins, "seqchk-report", args);
    EXPECT_EQ(2, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
  TestRunRec r = report({"--csv", out, "--from", "20240229", "--open-days", "3660"});
  EXPECT_EQ(0, r.exitCode) << "a leap day, the longest lookback: " << r.err;
}

// Why the database could not be reached, in words, before anything is read.
TEST_P(ReportTest, ConnectionFailuresInWords) {
  const std::string ini = ins.root + "/files/quarvelin.ini";
  const std::string empty = ins.root + "/empty.db";
  std::ofstream(empty).close();
  struct Case {
    std::string name;
    std::vector<std::string> env;  // replaces the installation's
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"no key", {"SEQCHKRUN_KEY="}, {}, "no key set (SEQCHKRUN_KEY is empty)"},
      {"wrong key", {"SEQCHKRUN_KEY=OTHER"}, {}, "is not readable with this key"},
      {"key too long", {"SEQCHKRUN_KEY=TOOLONGKEY"}, {}, "longer than 7 characters"},
      {"no database file", {}, {"--db", "sqlite:" + ins.root + "/nonexistent/x.db"},
       "the database file is missing or cannot be opened (status -1034)"},
      {"no tables", {}, {"--db", "sqlite:" + empty}, "the job's tables are missing in this database (status -942)"},
  };
  for (const Case& c : cases) {
    TestInstallRec in = ins;
    for (const std::string& e : c.env)
      for (std::string& have : in.env)
        if (have.substr(0, have.find('=')) == e.substr(0, e.find('='))) have = e;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", out});
    TestRunRec r = testInstallRun(in, "seqchk-report", args);
    EXPECT_EQ(1, r.exitCode) << c.name;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.name << ": " << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("TESTKEY")) << "never the key: " << r.err;
  }
  ASSERT_EQ(0, std::remove(ini.c_str()));
  TestRunRec r = report({"--csv", out});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("no login file " + std::filesystem::canonical(ins.root).string() +
                                          "/files/quarvelin.ini"))
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(out)) << "no output on a failed connect";
}

// The open pairs look back --open-days from the report time, whatever the
// window, and know nothing of bookings after it.
TEST_P(ReportTest, OpenPairsOverTheLookback) {
  openM03(30, "WP2", "20240201080000");  // 40 days before the report time
  openM03(31, "WP3", "20240305080000");  // before the window's first day
  testInsBooking(alias, {32, "M__", "WP1", Z12, Z5, Z8, "20240312130000", "M04"});  // after the report time
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> findings, open;  // KeyBnr
    std::vector<std::string> ages;            // of the open pairs, when given
  } cases[] = {
      {{"--now", kNow}, {"8", "12", "3", "20", "13"}, {"31", "4", "10", "13"}},
      {{"--now", kNow, "--open-days", "60"}, {"8", "12", "3", "20", "13"}, {"30", "31", "4", "10", "13"}},
      {{"--now", kNow, "--open-days", "7"}, {"8", "12", "3", "20", "13"}, {"4", "10", "13"}},
      // Ten o'clock the day before: the P05 of the 12th, the A03 of 11:00 and
      // the 5015 have not happened; the M04 of the 12th closes the M03 later.
      {{"--now", "20240311100000"}, {"8", "12", "3", "20"}, {"31", "4"}, {"525600", "7200"}},
      {{"--now", "20240312130000"}, {"8", "12", "3", "20", "13"}, {"31", "10", "13"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--from", "20240310", "--csv", out, "--json", out + ".json"});
    TestRunRec r = testInstallRun(ins, "seqchk-report", args);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.findings, column(out + "/findings.csv", 7)) << c.args.back();
    EXPECT_EQ(c.open, column(out + "/open-pairs.csv", 7)) << c.args.back();
    if (!c.ages.empty()) {
      EXPECT_EQ(c.ages, column(out + "/open-pairs.csv", 9));
    }
    const size_t before = static_cast<size_t>(std::count_if(
        c.open.begin(), c.open.end(), [](const std::string& bnr) { return bnr == "30" || bnr == "31"; }));
    EXPECT_EQ(before, count(testReadFile(out + ".json"), "\"BeforeFrom\":true")) << "WP2's and WP3's";
  }
}

// Against the JSON of a report of the evening before: the findings and pairs
// since then are new, the pair closed since is gone; the history gains one
// line per report and keeps a malformed one as it was.
TEST_P(ReportTest, PreviousReportAndHistory) {
  testInsBooking(alias, {33, "M__", "WP1", Z12, Z5, Z8, "20240312090000", "M04"});  // closes the M03 of bnr 4
  const std::string prev = ins.root + "/prev.json", hist = ins.root + "/history.txt";
  TestRunRec r = testInstallRun(ins, "seqchk-report", {"--from", "20240310", "--now", "20240311100000", "--json",
                                                       prev, "--history", hist});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(std::string::npos, testReadFile(prev).find("\"New\"")) << "no previous, no marks";
  {
    std::ofstream h(hist, std::ios::app);
    h << "garbage line\n20240311 findings=x\n";
  }
  r = report({"--from", "20240310", "--json", out + ".json", "--previous", prev, "--history", hist, "--html",
              out + ".html"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("since 2024-03-11 10:00: 1 findings and 2 open pairs new, 0 findings and 1 open pairs gone"))
      << r.out;
  const std::string cmd =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(\" \".join(\"%s:%s\" % (f[\"ErrBnr\"], f[\"New\"]) for f in d[\"findings\"])); "
      "print(\" \".join(\"%s:%s\" % (o[\"KeyBnr\"], o[\"New\"]) for o in d[\"openPairs\"]))' " +
      out + ".json > " + out + ".txt";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  EXPECT_EQ((std::vector<std::string>{"8:False 12:False 3:False 20:False 13:True", "10:True 13:True"}),
            testLines(testReadFile(out + ".txt")));
  EXPECT_EQ((std::vector<std::string>{
                "20240311100000 findings=4 open=1 long=0 5011=2/0/0 5012=0/1/0 5014=0/0/1 5015=0/0/0 other=0/0/0",
                "garbage line", "20240311 findings=x",
                "20240312120000 findings=5 open=2 long=1 5011=2/0/0 5012=0/1/0 5014=0/0/1 5015=0/0/1 other=0/0/0"}),
            testLines(testReadFile(hist)));

  // A file that is no report's JSON stops the report before any output.
  for (const std::string& bad : {std::string("{\"now\":\"20240311100000\",\"findings\":[{\"ObjTyp\":1"),
                                 std::string("[]"), std::string("")}) {
    std::ofstream(prev, std::ios::trunc) << bad;
    r = report({"--json", out + ".bad.json", "--previous", prev});
    EXPECT_EQ(1, r.exitCode) << bad;
    EXPECT_NE(std::string::npos, r.err.find("--previous " + prev + " is not the JSON of a report")) << r.err;
  }
  r = report({"--json", out + ".bad.json", "--previous", ins.root + "/none.json"});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("none.json cannot be read: No such file or directory")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out + ".bad.json"));
}

// Names in files that spreadsheets would run as formulas stay texts in the
// CSV files, and stay exact in the JSON.
TEST_P(ReportTest, CsvCellsNeverFormulas) {
  openM03(40, "=1+2", "20240312070000");
  openM03(41, "-3,@A", "20240312070100");
  openM03(42, "\tTAB", "20240312070200");
  TestRunRec r = report({"--from", "20240310", "--csv", out, "--json", out + ".json"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  const std::vector<std::string> rows = testLines(testReadFile(out + "/open-pairs.csv"));
  ASSERT_EQ(7u, rows.size());
  EXPECT_EQ("M__,'=1+2,000000000000,00000,00000000,M03,M04,40,20240312070000,18000", rows[4]);
  EXPECT_EQ("M__,\"'-3,@A\",000000000000,00000,00000000,M03,M04,41,20240312070100,17940", rows[5]);
  EXPECT_EQ("M__,'\tTAB,000000000000,00000,00000000,M03,M04,42,20240312070200,17880", rows[6]);
  const std::string json = testReadFile(out + ".json");
  for (const char* exact : {"\"KeyApl\":\"=1+2\"", "\"KeyApl\":\"-3,@A\"", "\"KeyApl\":\"\\u0009TAB\""})
    EXPECT_NE(std::string::npos, json.find(exact)) << exact;
}

// A --workplace or --person that names nothing in the window is most likely
// mistyped: said on stderr, and still a report.
TEST_P(ReportTest, NamesWithNothingInTheWindow) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // "" when the name is there
  } cases[] = {
      {{"--workplace", "wp1"}, "workplace wp1 has no bookings or findings from 2024-03-10 (names are case-sensitive)"},
      {{"--person", "PNR9"}, "person PNR9 has no bookings or findings from 2024-03-10"},
      {{"--workplace", "WP1", "--person", "PNR2"}, ""},  // bookings, no finding
      {{"--workplace", "WP1", "--from", "20240313"}, "workplace WP1 has no bookings or findings from 2024-03-13"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args.size() < 3 || args[2] != "--from") args.insert(args.end(), {"--from", "20240310"});
    args.insert(args.end(), {"--csv", out});
    TestRunRec r = report(args);
    EXPECT_EQ(0, r.exitCode) << r.err;
    if (c.message.empty())
      EXPECT_EQ(std::string::npos, r.err.find("has no bookings")) << r.err;
    else
      EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
}

// Files in a folder, by name, and their texts.
std::vector<std::pair<std::string, std::string>> folderFiles(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> v;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) v.emplace_back(e.path().string(), testReadFile(e.path().string()));
  std::sort(v.begin(), v.end());
  return v;
}

// A write that fails leaves every earlier output as it was, byte for byte,
// and no temporary behind; the message names the file and the reason.
TEST_P(ReportTest, FailedWriteLeavesEarlierFiles) {
  const std::string dir = ins.root + "/outs";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  const std::vector<std::string> outputs = {"--html", dir + "/r.html", "--json", dir + "/r.json",
                                            "--csv",  dir + "/csv",    "--history", dir + "/h.txt"};
  std::vector<std::string> args = outputs;
  args.insert(args.end(), {"--from", "20240311"});
  TestRunRec r = report(args);
  ASSERT_EQ(0, r.exitCode) << r.err;
  const auto before = folderFiles(dir);
  ASSERT_EQ(5u, before.size());

  // A folder where the last output goes: found before anything is renamed.
  ASSERT_EQ(0, std::remove((dir + "/csv/open-pairs.csv").c_str()));
  std::filesystem::create_directory(dir + "/csv/open-pairs.csv");
  args = outputs;
  args.insert(args.end(), {"--from", "20240310"});
  r = report(args);
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("writing " + dir + "/csv/open-pairs.csv failed: Is a directory")) << r.err;
  auto after = folderFiles(dir);
  auto expected = before;
  std::erase_if(expected, [](const auto& f) { return f.first.ends_with("open-pairs.csv"); });
  EXPECT_EQ(expected, after);
  std::filesystem::remove(dir + "/csv/open-pairs.csv");

  // A folder that is not there fails before the database is read.
  r = report({"--html", dir + "/r.html", "--json", ins.root + "/gone/r.json"});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("--json " + ins.root + "/gone/r.json: cannot write in " + ins.root +
                                          "/gone: No such file or directory"))
      << r.err;
  EXPECT_EQ(expected, folderFiles(dir));

  // A device that fills up: a small file system of its own, where we may mount one.
#ifdef __linux__
  const std::string mnt = ins.root + "/full";
  std::filesystem::create_directory(mnt);
  if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no small file system to fill here";
  args = {"--html", mnt + "/r.html", "--json", mnt + "/r.json", "--csv", mnt + "/csv"};
  r = report(args);
  EXPECT_EQ(0, r.exitCode) << r.err;
  const auto full = folderFiles(mnt);
  {
    std::ofstream fill(mnt + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 128 && fill.write(block.data(), block.size()); ++i) fill.flush();
  }
  r = report(args);
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("failed: No space left on device")) << r.err;
  auto now = folderFiles(mnt);
  std::erase_if(now, [](const auto& f) { return f.first.ends_with("filler"); });
  EXPECT_EQ(full, now);
  umount(mnt.c_str());
#endif
}

// --check, the monitoring plugin: each exit code with its status line and
// performance data, on the fixture with its last run three hours before the
// report time. The findings of the last run are the statistics row's NzpNfh
// (5); two pairs are open ten hours and more (M03 28 h, A03 25 h). It writes
// no file.
TEST_P(ReportTest, CheckGivesEachExitCode) {
  testExec(alias, "update Qvl591Nzp set NzpAdt='2024-03-12 09:00:00' where NzpAkz=9");
  auto files = [this] {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::recursive_directory_iterator(ins.root))
      names.push_back(f.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = files();
  const std::string perf = "| age=10800s;;93600 findings=5";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string line;  // the start of the status line
  };
  const std::vector<Case> cases{
      {{"--check"}, 0,
       "SEQCHKRUN OK - last run 3 h ago: 5 findings, 2 pairs open ten hours and more " + perf +
           " open_long=2 open=3 walked="},
      {{"--check", "--warn", "5"}, 0, "SEQCHKRUN OK - last run 3 h ago: 5 findings, 2 pairs open ten hours and more " +
                                          perf + ";5 open_long=2;5 open=3 walked="},
      {{"--check", "--warn", "4"}, 1,
       "SEQCHKRUN WARNING - last run 3 h ago: 5 findings of the last run exceed 4 " + perf + ";4 open_long=2;4"},
      {{"--check", "--warn", "1"}, 1,
       "SEQCHKRUN WARNING - last run 3 h ago: 5 findings of the last run exceed 1, 2 pairs open ten hours and more "
       "exceed 1 |"},
      {{"--check", "--max-age", "2", "--warn", "1"}, 2,
       "SEQCHKRUN CRITICAL - last run 3 h ago, older than 2 h | age=10800s;;7200 findings=5;1"},
      {{"--check", "--html", out + ".html"}, 3, "SEQCHKRUN UNKNOWN - wrong command line for --check"},
      {{"--check", "--warn", "-1"}, 3, "SEQCHKRUN UNKNOWN - wrong command line for --check"},
      {{"--check", "--max-age"}, 3, "SEQCHKRUN UNKNOWN - wrong command line for --check"},
      {{"--check", "--db", ins.root + "/none.db"}, 3,
       "SEQCHKRUN UNKNOWN - cannot connect to the database: the alias names no database"},
      {{"--check", "--db", "sqlite:" + ins.root + "/none.db"}, 3,
       "SEQCHKRUN UNKNOWN - cannot connect to the database: the database file is missing or cannot be opened "
       "(status -1034)"},
  };
  for (const Case& c : cases) {
    TestRunRec r = report(c.args);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(r.exitCode, c.code) << what << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << what << "\n" << r.out;
    EXPECT_EQ(count(r.out, "\n"), 1u) << what << r.out;
  }
  EXPECT_EQ(files(), before);

  // The open pairs look back two days unless --open-days says more: a
  // workplace open since three days counts only then.
  openM03(30, "WP3", "20240309110000");
  EXPECT_NE(report({"--check"}).out.find("open_long=2 "), std::string::npos);
  EXPECT_NE(report({"--check", "--open-days", "31"}).out.find("open_long=3 "), std::string::npos);

  // A last run too long ago, and none in this period.
  testExec(alias, "update Qvl591Nzp set NzpAdt='2024-03-11 09:00:00' where NzpAkz=9");
  TestRunRec r = report({"--check"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out.rfind("SEQCHKRUN CRITICAL - last run 27 h ago, older than 26 h | age=97200s;;93600", 0), 0u) << r.out;
  testExec(alias, "delete from Qvl591Nzp");
  r = report({"--check"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "SEQCHKRUN CRITICAL - no statistics row of the job is valid today (NzpAkz 9) | open_long=2 open=3\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportTest, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
