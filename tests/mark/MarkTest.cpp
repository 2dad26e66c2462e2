// seqchk-mark on each engine (ODBC included), run as an operator runs it in the job's
// working directory: the request it writes is served by the next run of mode
// T for exactly its scope from its day; a second request moves or keeps the
// marker; a wrong command line writes nothing; and a marker another program
// writes between seqchk-mark's read and its write is never made later.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/Install.h"
#include "support/TestData.h"
#include "support/TestDb.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

// Every booking breaks its sequence, so a check marks whatever it reaches:
//   W1 M__          M04 on the 14th (1), M04 on the 15th (2)
//   W1 M_A H1/00010 A02 on the 14th (3), A02 on the 15th (4)
//   W1 MPA .../P1   P08 on the 14th (5), P08 on the 15th (6)
//   W1 MPA .../P2   P08 on the 15th (7)
//   W2 M__          M04 on the 15th (8)
class MarkTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    alias = testDbCreate(GetParam());
    ASSERT_TRUE(testInstallCreate(&ins, alias, SEQCHK_BIN_DIR));
    const std::vector<TestBookingRec> bookings = {
        {1, "M__", "W1", Z12, Z5, Z8, "20240114090000", "M04"},
        {2, "M__", "W1", Z12, Z5, Z8, "20240115090000", "M04"},
        {3, "M_A", "W1", "H1", "00010", Z8, "20240114100000", "A02"},
        {4, "M_A", "W1", "H1", "00010", Z8, "20240115100000", "A02"},
        {5, "MPA", "W1", "H1", "00010", "P1", "20240114110000", "P08"},
        {6, "MPA", "W1", "H1", "00010", "P1", "20240115110000", "P08"},
        {7, "MPA", "W1", "H1", "00010", "P2", "20240115110000", "P08"},
        {8, "M__", "W2", Z12, Z5, Z8, "20240115090000", "M04"},
    };
    for (const TestBookingRec& b : bookings) testInsBooking(alias, b);
    testInsNzp(alias, 0);
  }
  void TearDown() override { testInstallRemove(ins); }

  TestRunRec mark(const std::vector<std::string>& args) { return testInstallRun(ins, "seqchk-mark", args); }

  // The bookings whose MelFnr is set.
  std::vector<int32_t> marked() {
    std::vector<int32_t> v;
    for (const auto& [bnr, fnr] : testFnrs(alias))
      if (fnr != 0) v.push_back(bnr);
    return v;
  }

  std::string alias;
  TestInstallRec ins;
};

// Mode T after seqchk-mark checks the scope of the request from its day on
// (a position's request, as every marker, starts its workplace's check too):
// the bookings of other scopes and of earlier days are left as they were,
// and the marker is gone.
TEST_P(MarkTest, ModeTServesTheRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string marker;           // as testMarkers shows it
    std::vector<int32_t> marked;  // bookings marked by mode T
  } cases[] = {
      {{"--workplace", "W1", "--from", "20240115"}, "M__ W1/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240115000000", {2}},
      {{"--workplace", "W1", "--order-head", "H1", "--position", "00010", "--from", "20240115"},
       "M_A W1/H1/00010/" + Z8 + " 20240115000000", {2, 4}},
      {{"--workplace", "W1", "--order-head", "H1", "--position", "00010", "--person", "P1", "--from", "20240115"},
       "MPA W1/H1/00010/P1 20240115000000", {2, 4, 6}},
      {{"--workplace", "W1", "--order-head", "H1", "--position", "00010", "--person", "P1", "--from", "20240114"},
       "MPA W1/H1/00010/P1 20240114000000", {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    testExec(alias, "update Qvl560Mel set MelFnr=0");
    testExec(alias, "delete from Qvl554Err");
    TestRunRec r = mark(c.args);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("marker written\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(std::vector<std::string>{c.marker}, testMarkers(alias));
    auto rows = testQuery(alias, "select MrkEsb, MrkBnr from Qvl563Mrk where MrkDat is not null");
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"SEQMARK", "0"}}), rows);
    r = testInstallRun(ins, "SeqChkRun", {"T", "mark"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.marked, marked());
    EXPECT_TRUE(testMarkers(alias).empty());
  }
}

// A second request for the same scope: a later day keeps the marker (and
// records it again, so a run that read it before leaves it), an earlier one
// moves it there; a marker another program wrote with a time of
// day, or with no time (which asks mode T for nothing), is moved too.
TEST_P(MarkTest, MovedOrKept) {
  const std::string key = "M__ W1/" + Z12 + "/" + Z5 + "/" + Z8 + " ";
  struct Step {
    std::string from;
    std::string out;
    std::string mdt;  // the marker time afterwards
  } steps[] = {
      {"20240312", "marker written\n", "20240312000000"},
      {"20240310", "marker moved from 2024-03-12 to 2024-03-10\n", "20240310000000"},
      {"20240311", "marker kept: it already asks for 2024-03-10\n", "20240310000000"},
      {"20240310", "marker kept: it already asks for 2024-03-10\n", "20240310000000"},
      {"20240308", "marker moved from 2024-03-10 to 2024-03-08\n", "20240308000000"},
  };
  for (const Step& s : steps) {
    // Every request, a kept one too, stamps the marker's last write anew.
    testExec(alias, "update Qvl563Mrk set MrkDat=TO_DATE('20000101000000','yyyymmddHH24MISS')");
    TestRunRec r = mark({"--workplace", "W1", "--from", s.from});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(s.out, r.out) << s.from;
    EXPECT_EQ(std::vector<std::string>{key + s.mdt}, testMarkers(alias)) << s.from;
    EXPECT_TRUE(testQuery(alias, "select MrkBnr from Qvl563Mrk where MrkDat<TO_DATE('20010101000000',"
                                 "'yyyymmddHH24MISS')").empty()) << s.from;
  }

  testExec(alias, "delete from Qvl563Mrk");
  testInsMarker(alias, "M__", "W1", Z12, Z5, Z8, "20240308083000");
  TestRunRec r = mark({"--workplace", "W1", "--from", "20240308"});
  EXPECT_EQ("marker moved from 2024-03-08 08:30:00 to 2024-03-08\n", r.out) << r.err;
  testExec(alias, "update Qvl563Mrk set MrkMdt=NULL");
  r = mark({"--workplace", "W1", "--from", "20240309"});
  EXPECT_EQ("marker moved from no time to 2024-03-09\n", r.out) << r.err;
  EXPECT_EQ(std::vector<std::string>{key + "20240309000000"}, testMarkers(alias));
  // The other program's own fields stay.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"ESB00001"}}), testQuery(alias, "select MrkEsb from Qvl563Mrk"));
}

// A wrong command line, a scope without bookings and a login that cannot
// serve end before anything is written, with the reason on standard error;
// the logins that serve (the key as a credential, --db) write.
TEST_P(MarkTest, BadInputWritesNothing) {
  std::vector<std::string> noKey;
  for (const std::string& e : ins.env)
    if (e.rfind("SEQCHKRUN_KEY=", 0) != 0) noKey.push_back(e);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error
    bool withoutKey = false;
  } cases[] = {
      {{"--workplace", "W1", "--from", "20261399"}, 2, "seqchk-mark: --from 20261399 is not a date (yyyymmdd)\n"},
      {{"--workplace", "W1", "--from", "20230229"}, 2, "--from 20230229 is not a date"},
      {{"--workplace", "W1", "--from", "2024031"}, 2, "--from 2024031 is not a date"},
      {{"--workplace", "W1"}, 2, "seqchk-mark: --from is missing\n"},
      {{"--from", "20240115"}, 2, "seqchk-mark: --workplace is missing\n"},
      {{"--workplace", "--from", "20240115"}, 2, "--workplace needs a valid value"},
      {{"--workplace", "", "--from", "20240115"}, 2, "seqchk-mark: --workplace is empty\n"},
      {{"--workplace", "W1234567890", "--from", "20240115"}, 2, "--workplace W1234567890 is longer than 10 characters"},
      {{"--workplace", "W1", "--order-head", "H123456789012", "--position", "00010", "--from", "20240115"}, 2,
       "--order-head H123456789012 is longer than 12 characters"},
      {{"--workplace", "W1", "--order-head", "H1", "--position", "000100", "--from", "20240115"}, 2,
       "--position 000100 is longer than 5 characters"},
      {{"--workplace", "W1", "--order-head", "H1", "--position", "00010", "--person", "P12345678", "--from",
        "20240115"}, 2, "--person P12345678 is longer than 8 characters"},
      {{"--workplace", "W1", "--order-head", "H1", "--from", "20240115"}, 2, "give both"},
      {{"--workplace", "W1", "--position", "00010", "--from", "20240115"}, 2, "give both"},
      {{"--workplace", "W1", "--person", "P1", "--from", "20240115"}, 2,
       "a person is checked on an order position: give --order-head and --position too"},
      {{"--workplace", "W1", "--from", "20240115", "--force"}, 2, "seqchk-mark: unknown option --force"},
      {{"--workplace", "w1", "--from", "20240115"}, 2,
       "seqchk-mark: workplace w1 has no bookings (names are case-sensitive)\n"},
      {{"--workplace", "W1'or'1'", "--from", "20240115"}, 2, "has no bookings"},
      {{"--workplace", "W2", "--order-head", "H1", "--position", "00010", "--from", "20240115"}, 2,
       "seqchk-mark: order position H1 00010 has no bookings at workplace W2 (names are case-sensitive)\n"},
      {{"--workplace", "W1", "--order-head", "H1", "--position", "00010", "--person", "P3", "--from", "20240115"}, 2,
       "seqchk-mark: person P3 has no bookings on order position H1 00010 at workplace W1"},
      {{"--workplace", "W1", "--from", "20240115"}, 1,
       "seqchk-mark: cannot connect to the database: no key set (SEQCHKRUN_KEY is empty)\n", true},
      {{"--workplace", "W1", "--from", "20240115", "--db", "sqlite:/nonexistent/x.db"}, 1,
       "seqchk-mark: cannot connect to the database: the database file is missing or cannot be opened (status -1034)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " [" + a + "]";
    SCOPED_TRACE(line);
    TestInstallRec r = ins;
    if (c.withoutKey) r.env = noKey;
    TestRunRec out = testInstallRun(r, "seqchk-mark", c.args);
    EXPECT_EQ(c.exitCode, out.exitCode);
    EXPECT_NE(std::string::npos, out.err.find(c.err)) << out.err;
    EXPECT_EQ("", out.out);
    EXPECT_TRUE(testMarkers(alias).empty());
  }
  // The key from the service's credential where SEQCHKRUN_KEY is not set,
  // as the job takes it: refused while other accounts may read the file.
  std::string keyText;
  for (const std::string& e : ins.env)
    if (e.rfind("SEQCHKRUN_KEY=", 0) == 0) keyText = e.substr(14);
  const std::string cred = ins.root + "/cred";
  std::filesystem::create_directory(cred);
  std::ofstream(cred + "/seqchkrun-key") << keyText << "\n";
  TestInstallRec viaCred = ins;
  viaCred.env = noKey;
  viaCred.env.push_back("CREDENTIALS_DIRECTORY=" + cred);
  std::filesystem::permissions(cred + "/seqchkrun-key", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::others_read);
  TestRunRec out = testInstallRun(viaCred, "seqchk-mark", {"--workplace", "W1", "--from", "20240115"});
  EXPECT_EQ(1, out.exitCode);
  EXPECT_NE(std::string::npos, out.err.find("the credential seqchkrun-key is refused")) << out.err;
  EXPECT_TRUE(testMarkers(alias).empty());
  std::filesystem::permissions(cred + "/seqchkrun-key", std::filesystem::perms::owner_read);
  out = testInstallRun(viaCred, "seqchk-mark", {"--workplace", "W1", "--from", "20240115"});
  EXPECT_EQ(0, out.exitCode) << out.err;
  EXPECT_EQ("marker written\n", out.out);
  testExec(alias, "delete from Qvl563Mrk");

  // --db with the test's own alias reaches the same database, the password
  // (an ODBC source of the server takes the login apart) from the environment.
  const std::string login = testDbLogin(alias);
  const size_t slash = login.find('/');
  TestInstallRec db = ins;
  if (slash != std::string::npos) db.env.push_back("SEQCHK_DB_PASSWORD=" + login.substr(slash + 1));
  out = testInstallRun(db, "seqchk-mark", {"--db", alias, "--user", login.substr(0, slash), "--workplace",
                                                      "W2", "--from", "20240115"});
  EXPECT_EQ(0, out.exitCode) << out.err;
  EXPECT_EQ(std::vector<std::string>{"M__ W2/" + Z12 + "/" + Z5 + "/" + Z8 + " 20240115000000"}, testMarkers(alias));
}

// Another program writes the marker of the same scope while seqchk-mark is
// held right after its read: whatever it wrote asks for no less afterwards.
TEST_P(MarkTest, AnotherWriterBetweenReadAndWrite) {
  const std::string key = "M_A W1/H1/00010/" + Z8 + " ";
  auto other = [&](const std::string& mdt) { testInsMarker(alias, "M_A", "W1", "H1", "00010", Z8, mdt); };
  struct Case {
    const char* name;
    std::function<void()> before, meanwhile;
    std::string out;
    std::string mdt;  // "" when no marker is left
  } cases[] = {
      {"an earlier one inserted", nullptr, [&] { other("20240110000000"); },
       "marker kept: it already asks for 2024-01-10\n", "20240110000000"},
      {"a later one inserted", nullptr, [&] { other("20240120000000"); },
       "marker moved from 2024-01-20 to 2024-01-15\n", "20240115000000"},
      {"the one read moved earlier", [&] { other("20240120000000"); },
       [&] { testExec(alias, "update Qvl563Mrk set MrkMdt=TO_DATE('20240112000000','yyyymmddHH24MISS')"); },
       "marker kept: it already asks for 2024-01-12\n", "20240112000000"},
      {"the one read served", [&] { other("20240120000000"); },
       [&] { testExec(alias, "delete from Qvl563Mrk"); }, "marker written\n", "20240115000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testExec(alias, "delete from Qvl563Mrk");
    if (c.before) c.before();
    TestInstallRec r = ins;
    const std::string go = ins.root + "/.go";
    unlink(go.c_str());
    unlink((go + ".held").c_str());
    r.env.push_back("SEQCHK_HOLD_AFTER_TEXT=from Qvl563Mrk");
    r.env.push_back("SEQCHK_HOLD_FILE=" + go);
    TestRunRec out{};
    std::thread tool([&] {
      out = testInstallRun(r, "seqchk-mark-faults",
                           {"--workplace", "W1", "--order-head", "H1", "--position", "00010", "--from", "20240115"});
    });
    bool held = false;
    for (int i = 0; i < 3000 && !held; ++i) {
      held = access((go + ".held").c_str(), F_OK) == 0;
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(held) << "seqchk-mark never reached its hold";
    c.meanwhile();
    if (FILE* f = std::fopen(go.c_str(), "w")) std::fclose(f);
    tool.join();
    EXPECT_EQ(0, out.exitCode) << out.err;
    EXPECT_EQ(c.out, out.out);
    EXPECT_EQ(std::vector<std::string>{key + c.mdt}, testMarkers(alias));
  }
}

// Every statement of a run failed once, for a new marker and for a move:
// seqchk-mark either did its work (a failure it may pass over, as of a
// savepoint) or says so with exit code 1 and leaves the marker as it was.
TEST_P(MarkTest, FailedStatementLeavesTheMarkerAsItWas) {
  const std::string key = "M__ W1/" + Z12 + "/" + Z5 + "/" + Z8 + " ";
  const std::vector<std::string> args = {"--workplace", "W1", "--from", "20240115"};
  for (const std::string before : {"", "20240120000000"}) {
    SCOPED_TRACE(before.empty() ? "new marker" : "moved marker");
    auto reset = [&] {
      testExec(alias, "delete from Qvl563Mrk");
      if (!before.empty()) testInsMarker(alias, "M__", "W1", Z12, Z5, Z8, before);
    };
    const std::vector<std::string> was = before.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{key + before};
    reset();
    TestInstallRec r = ins;
    const std::string countPath = ins.root + "/count";
    r.env.push_back("SEQCHK_FAULT_COUNT=" + countPath);
    TestRunRec out = testInstallRun(r, "seqchk-mark-faults", args);
    ASSERT_EQ(0, out.exitCode) << out.err;
    const long statements = std::stol(testReadFile(countPath));
    ASSERT_GT(statements, 3);
    for (long n = 1; n <= statements; ++n) {
      SCOPED_TRACE("statement " + std::to_string(n));
      reset();
      TestInstallRec f = ins;
      f.env.push_back("SEQCHK_FAULT_STMT=" + std::to_string(n));
      out = testInstallRun(f, "seqchk-mark-faults", args);
      const std::vector<std::string> now = testMarkers(alias);
      if (out.exitCode == 0) {
        EXPECT_EQ(std::vector<std::string>{key + "20240115000000"}, now) << out.out;
      } else {
        EXPECT_EQ(1, out.exitCode) << out.err;
        EXPECT_NE(std::string::npos, out.err.find("status -1115")) << out.err;
        EXPECT_EQ(was, now);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, MarkTest, ::testing::ValuesIn(testEnginesWithOdbc()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
