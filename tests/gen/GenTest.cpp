// Tests of the data generator seqchk-gen: the same seed gives the same rows,
// the faults it lists are the ones it made, its CSV files load to the same
// rows as its inserts, and the job finds exactly the faults it injected.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Install.h"
#include "support/TestData.h"
#include "support/TestDb.h"
#include "platform/Sql.h"

namespace {

const std::string kBin = SEQCHK_BIN_DIR;
const std::string kSrc = SEQCHK_SOURCE_DIR;
// A last day well in the past: the rows then depend on the options alone.
const char* const kLast = "20240315";

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command line; returns its exit code (-1 when it did not exit).
int run(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  for (std::string f; std::getline(ss, f, sep);) out.push_back(f);
  return out;
}

// A fresh directory of its own for one test.
std::string tempDir() {
  char tmpl[] = "/tmp/seqchk-gen-test.XXXXXX";
  const char* d = mkdtemp(tmpl);
  EXPECT_NE(nullptr, d);
  return d ? d : "/tmp";
}

// The number that the summary line "  <label>  N ..." gives, or -1.
long summaryCount(const std::string& summary, const std::string& label) {
  for (const std::string& l : testLines(summary)) {
    const size_t at = l.find(label);
    if (at != 2) continue;
    return std::strtol(l.c_str() + at + label.size(), nullptr, 10);
  }
  return -1;
}

// Runs seqchk-gen with args writing CSV files into dir; returns the summary.
std::string genCsv(const std::string& dir, const std::string& args) {
  const std::string cmd = quote(kBin + "/seqchk-gen") + " --csv " + quote(dir) + " --last-day " +
                          kLast + " --faults-out " + quote(dir + "/faults.csv") + " " + args +
                          " > " + quote(dir + "/summary.txt");
  EXPECT_EQ(0, run(cmd)) << cmd;
  return testReadFile(dir + "/summary.txt");
}

TEST(GenCsv, SameSeedGivesTheSameRowsAnotherSeedOthers) {
  const std::string a = tempDir(), b = tempDir(), c = tempDir();
  const std::string opts = "--workplaces 4 --days 5 --history-days 2 --faults 3 --markers 7";
  genCsv(a, "--seed 5 " + opts);
  genCsv(b, "--seed 5 " + opts);
  genCsv(c, "--seed 6 " + opts);
  for (const char* f : {"Qvl560Mel.csv", "Qvl563Mrk.csv", "Qvl591Nzp.csv", "faults.csv", "summary.txt"}) {
    EXPECT_FALSE(testReadFile(a + "/" + f).empty()) << f;
    EXPECT_EQ(testReadFile(a + "/" + f), testReadFile(b + "/" + f)) << f;
  }
  EXPECT_NE(testReadFile(a + "/Qvl560Mel.csv"), testReadFile(c + "/Qvl560Mel.csv"));
  run("rm -rf " + quote(a) + " " + quote(b) + " " + quote(c));
}

// A day's bookings depend on the seed, the workplace and the date only, so a
// database holding one day and one holding years around it agree on that day.
TEST(GenCsv, ADayIsTheSameWhateverRangeSurroundsIt) {
  const std::string one = tempDir(), many = tempDir();
  genCsv(one, "--seed 9 --workplaces 3 --days 1 --faults 0");
  genCsv(many, "--seed 9 --workplaces 3 --days 2 --history-days 30 --faults 0");
  // Compare the bookings of the last day without KeyBnr and KeyTnr (numbering).
  auto lastDay = [](const std::string& csv) {
    std::multiset<std::string> rows;
    for (const std::string& l : testLines(csv)) {
      if (l.find(",2024-03-15 00:00:00,") == std::string::npos) continue;
      std::vector<std::string> f = split(l, ',');
      f[0] = f[51] = "";
      std::string key;
      for (const std::string& x : f) key += x + ",";
      rows.insert(key);
    }
    return rows;
  };
  const auto a = lastDay(testReadFile(one + "/Qvl560Mel.csv"));
  EXPECT_GT(a.size(), 50u);
  EXPECT_EQ(a, lastDay(testReadFile(many + "/Qvl560Mel.csv")));
  run("rm -rf " + quote(one) + " " + quote(many));
}

// Every listed fault is a booking of the code that its number belongs to, the
// summary counts them per kind, and a booking that lost its partner really
// lacks it in the rows.
TEST(GenCsv, ListedFaultsAreTheBookingsTheSummaryCounts) {
  const std::string d = tempDir();
  const std::string summary =
      genCsv(d, "--seed 11 --workplaces 6 --days 6 --faults 4 --markers 9 --history-days 1");
  std::map<std::string, std::vector<std::string>> byBnr;  // KeyBnr -> columns
  const std::vector<std::string> rows = testLines(testReadFile(d + "/Qvl560Mel.csv"));
  for (const std::string& l : rows) {
    std::vector<std::string> f = split(l, ',');
    ASSERT_EQ(54u, f.size()) << l;
    byBnr[f[0]] = f;
  }
  EXPECT_EQ(static_cast<long>(rows.size()), summaryCount(summary, "bookings"));
  EXPECT_EQ(static_cast<long>(testLines(testReadFile(d + "/Qvl563Mrk.csv")).size()), summaryCount(summary, "markers"));
  EXPECT_EQ(1u, testLines(testReadFile(d + "/Qvl591Nzp.csv")).size());

  // Which codes each number may land on.
  const std::map<std::string, std::set<std::string>> codes = {
      {"5011", {"\"M04\"", "\"A02\"", "\"A07\"", "\"A05\"", "\"P08\"", "\"P07\""}},
      {"5012", {"\"M03\"", "\"A01\"", "\"A03\"", "\"A04\"", "\"P05\"", "\"P06\""}},
      {"5014", {"\"P08\""}},
      {"5015", {"\"P05\""}}};
  long window = 0;
  for (const auto& e : byBnr) window += e.second[23] >= "2024-03-10" ? 1 : 0;
  std::map<std::string, long> perKind;
  long total = 0;
  for (const std::string& l : testLines(testReadFile(d + "/faults.csv"))) {
    const std::vector<std::string> f = split(l, ',');
    ASSERT_EQ(8u, f.size()) << l;
    ASSERT_TRUE(byBnr.count(f[0])) << l;
    const std::vector<std::string>& b = byBnr[f[0]];
    EXPECT_TRUE(codes.at(f[1]).count(b[29])) << l << " is a " << b[29];
    EXPECT_EQ("\"" + f[2] + "\"", b[2]) << l;
    EXPECT_GE(b[23].substr(0, 10), "2024-03-10") << "no fault in the clean history: " << l;
    perKind[f[1]]++;
    total++;
  }
  for (const char* k : {"5011", "5012", "5014", "5015"}) {
    EXPECT_GT(perKind[k], 0) << k;
    EXPECT_EQ(perKind[k], summaryCount(summary, std::string("fault ") + k)) << k;
  }
  EXPECT_EQ(total, summaryCount(summary, "faults"));
  // About 4% of the bookings of the checked days, as asked.
  EXPECT_NEAR(0.04 * static_cast<double>(window), static_cast<double>(total), 4.0);
  run("rm -rf " + quote(d));
}

TEST(GenCsv, RejectsWrongCommandLines) {
  const std::string d = tempDir();
  const std::string gen = quote(kBin + "/seqchk-gen") + " ";
  const char* cases[] = {
      "",                                      // neither --db nor --csv
      "--csv /tmp --db sqlite:x.db",           // both
      "--csv /tmp --days 0",                   // no day
      "--csv /tmp --last-day 20240230",        // no such date
      "--csv /tmp --faults 1x",                // not a number
      "--csv /tmp --fault-5013 1",             // no such kind
      "--csv /tmp --workplaces",               // value missing
  };
  for (const char* c : cases) EXPECT_EQ(2, run(gen + c + " > /dev/null 2>&1")) << c;
  EXPECT_EQ(1, run(gen + "--csv " + quote(d + "/missing") + " > /dev/null 2>&1"));
  run("rm -rf " + quote(d));
}

// ------------------------------------------------------------------------
// The job against the generator: run SeqChkRun on generated bookings.

// (KeyBnr, error number) pairs as "bnr:fnr" texts of a query's two columns.
std::multiset<std::string> pairs(const std::string& alias, const std::string& sql) {
  std::multiset<std::string> out;
  for (const auto& r : testQuery(alias, sql)) out.insert(r.at(0) + ":" + r.at(1));
  return out;
}

std::string one(const std::string& alias, const std::string& sql) {
  const auto rows = testQuery(alias, sql);
  return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

class GenJob : public ::testing::TestWithParam<std::string> {};

// Fields of one CSV line; a quoted field may hold commas and doubled quotes.
size_t csvFields(const std::string& line) {
  size_t n = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) n++;
  }
  return n;
}


// The two ways out of the generator agree: its CSV files, loaded with the
// engine's own bulk loader, give the same rows as its inserts through the
// runtime (columns in table order, dates and empty texts read alike).
TEST_P(GenJob, CsvFilesLoadToTheRowsOfTheInserts) {
  const std::string viaDb = testDbCreate(GetParam()), viaCsv = testDbCreate(GetParam());
  const std::string dir = tempDir();
  const std::string opts = " --seed 4 --workplaces 3 --days 3 --history-days 1 --faults 5 --markers 5";
  ASSERT_EQ(0, run(quote(kBin + "/seqchk-gen") + " --db " + quote(viaDb) + opts + " > /dev/null"));
  ASSERT_EQ(0, run(quote(kBin + "/seqchk-gen") + " --csv " + quote(dir) + opts + " > /dev/null"));
  const char* const tables[] = {"Qvl560Mel", "Qvl563Mrk", "Qvl591Nzp"};
  for (const char* t : tables) {
    const std::string file = dir + "/" + t + ".csv";
    // Every line carries one field per column of the schema's table: SQLite's
    // loader would fill a missing last column with NULL and load no error.
    const size_t columns = testQuery(viaDb, std::string("select * from ") + t).at(0).size();
    for (const std::string& line : testLines(testReadFile(file))) {
      ASSERT_EQ(csvFields(line), columns) << t << ": " << line;
    }
    const std::string load =
        GetParam() == "sqlite"
            ? "sqlite3 " + quote(viaCsv.substr(7)) + " -cmd '.mode csv' " + quote(std::string(".import ") + file + " " + t)
            : "psql -q -v ON_ERROR_STOP=1 " + quote(viaCsv) + " -c " + quote(std::string("\\copy ") + t + " from '" + file + "' csv");
    ASSERT_EQ(0, run(load + " > /dev/null")) << load;
  }
  const char* const dumps[] = {
      "select * from Qvl560Mel order by KeyBnr, KeyLfn",
      "select * from Qvl563Mrk order by MrkApl, MrkApk, MrkApp, MrkPnr",
      "select * from Qvl591Nzp",
  };
  for (const char* q : dumps) {
    const auto a = testQuery(viaDb, q);
    EXPECT_GT(a.size(), 0u) << q;
    EXPECT_EQ(a, testQuery(viaCsv, q)) << q;
  }
  run("rm -rf " + quote(dir));
}

// The road of the generator's promise: checked from the first day, the job
// marks exactly the injected bookings with their numbers; mode T then serves
// the markers that mode A left (those dated before the first day) and finds
// the same faults again; the log holds nothing but the parameter entries.
TEST_P(GenJob, JobFindsExactlyTheInjectedFaults) {
  const std::string alias = testDbCreate(GetParam());
  TestInstallRec in;
  ASSERT_TRUE(testInstallCreate(&in, alias, kBin));
  const std::string faultsFile = in.root + "/faults.csv";
  const TestRunRec gen = testInstallRun(
      in, "seqchk-gen",
      {"--db", alias, "--seed", "3", "--workplaces", "4", "--positions", "20", "--persons", "12",
       "--days", "6", "--history-days", "2", "--faults", "3", "--markers", "8", "--faults-out",
       faultsFile});
  ASSERT_EQ(0, gen.exitCode) << gen.err;
  const std::string& summary = gen.out;
  const size_t at = summary.find("  days");
  ASSERT_NE(std::string::npos, at) << summary;
  const std::string first = summary.substr(summary.find_first_of("0123456789", at), 8);

  std::multiset<std::string> injected;
  std::map<std::string, long> perKind;
  for (const std::string& l : testLines(testReadFile(faultsFile))) {
    const std::vector<std::string> f = split(l, ',');
    injected.insert(f.at(0) + ":" + f.at(1));
    perKind[f.at(1)]++;
  }
  for (const char* k : {"5011", "5012", "5014", "5015"}) {
    EXPECT_GT(perKind[k], 0) << k;
    EXPECT_EQ(perKind[k], summaryCount(summary, std::string("fault ") + k)) << k;
  }
  // "markers  N (...; K dated before FIRST)": K markers lie before the checked days.
  const long kept = std::strtol(summary.c_str() + summary.rfind(';', summary.find("dated before")) + 1, nullptr, 10);
  EXPECT_EQ(std::to_string(summaryCount(summary, "bookings")), one(alias, "select count(*) from Qvl560Mel"));
  EXPECT_EQ(std::to_string(summaryCount(summary, "markers")), one(alias, "select count(*) from Qvl563Mrk"));

  const std::string errors = "select ErrBnr, ErrFnr from Qvl554Err where ErrFun='PRF'";
  const std::string marked = "select KeyBnr, MelFnr from Qvl560Mel where MelFnr<>0";
  const std::string nzp = "select NzpVfh, NzpNfh from Qvl591Nzp where NzpAkz=9";

  EXPECT_EQ(0, testInstallRun(in, "SeqChkRun", {"A", "gen", first, "-", "-", "-", "-"}).exitCode);
  EXPECT_EQ(injected, pairs(alias, errors));
  EXPECT_EQ(injected, pairs(alias, marked));
  EXPECT_EQ(std::to_string(injected.size()), testQuery(alias, nzp).at(0).at(1));
  EXPECT_GT(kept, 0) << "some markers reach back before the first day";
  EXPECT_EQ(std::to_string(kept), one(alias, "select count(*) from Qvl563Mrk"));

  EXPECT_EQ(0, testInstallRun(in, "SeqChkRun", {"T", "gen"}).exitCode);
  EXPECT_EQ(injected, pairs(alias, errors));
  EXPECT_EQ(injected, pairs(alias, marked));
  EXPECT_EQ("0", one(alias, "select count(*) from Qvl563Mrk"));
  const auto stats = testQuery(alias, nzp).at(0);
  EXPECT_EQ(std::to_string(injected.size()), stats.at(0));
  EXPECT_EQ(std::to_string(injected.size()), stats.at(1));

  // Two runs, two parameter entries, and no failure entry.
  const std::string log = testReadFile(in.logPath);
  size_t entries = 0;
  for (size_t p = log.find("Funktion___: "); p != std::string::npos; p = log.find("Funktion___: ", p + 1)) {
    entries++;
    EXPECT_EQ(0, log.compare(p, 19, "Funktion___: main\r\n")) << log.substr(p, 60);
  }
  EXPECT_EQ(2u, entries) << log;
  testInstallRemove(in);
}

INSTANTIATE_TEST_SUITE_P(Engines, GenJob, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
