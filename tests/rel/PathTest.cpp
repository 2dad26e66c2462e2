// The two ways the modes serve the marker upkeep and the error deletes store
// the same results: read once when a mode starts, or asked scope by scope
// (SEQCHKRUN_PATH=scope). Generated bookings with every fault kind, markers
// before and after the from-date, findings of an earlier run that the
// re-check must partly take back, and restarts before the from-date; every
// mode, several seeds, each engine. Compared: every booking (its MelFnr
// above all), the error rows but their ErrDat, the markers, the statistics
// row and the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "rel/RelFixture.h"

namespace {

class PathTest : public RelInstallTest<std::tuple<std::string, int>> {
 protected:
  TestRunRec run(const std::vector<std::string>& args, bool perScope) {
    TestInstallRec r = ins;
    if (perScope) r.env.push_back("SEQCHKRUN_PATH=scope");
    unlink(ins.logPath.c_str());
    TestRunRec out = testInstallRun(r, "SeqChkRun", args);
    EXPECT_EQ(out.exitCode, 0) << out.err;
    return out;
  }

  // The bookings, error rows (but ErrDat) and markers.
  std::vector<std::vector<std::string>> tables() {
    auto rows = testDumpData(alias);
    for (const std::string& m : testMarkers(alias)) rows.push_back({"marker", m});
    return rows;
  }

  // Everything a run stores but the times the database stamps, and its log.
  std::vector<std::vector<std::string>> stored() {
    auto rows = tables();
    auto nzp = testQuery(alias, "select NzpAan, NzpVfh, NzpNfh, NzpAus from Qvl591Nzp");
    rows.insert(rows.end(), nzp.begin(), nzp.end());
    for (const std::string& l : testLogLines(ins.logPath)) rows.push_back({"log", l});
    return rows;
  }

  // A key of the generated data for the modes that take one.
  std::string first(const std::string& sql) {
    auto rows = testQuery(alias, sql);
    return rows.empty() || rows[0].empty() ? "-" : rows[0][0];
  }

  // The modes that take a key, with keys of the generated data: M and P
  // from the 17th, K and F from the 16th (walks restart at bookings before).
  std::vector<std::vector<std::string>> keyedModes() {
    const std::string apl = first("select min(KeyApl) from Qvl560Mel where ObjTyp='M_A'");
    const std::string apk = first("select min(KeyApk) from Qvl560Mel where ObjTyp='M_A'");
    const std::string app =
        first("select min(KeyApp) from Qvl560Mel where ObjTyp='M_A' and KeyApk='" + apk + "'");
    const std::string pnr = first("select min(KeyPnr) from Qvl560Mel where ObjTyp='MPA'");
    return {{"M", "m", "20240117", apl, "-", "-", "-"}, {"K", "k", "20240116", "-", apk, "-", "-"},
            {"F", "f", "20240116", "-", apk, app, "-"}, {"P", "p", "20240117", "-", "-", "-", pnr}};
  }

};

TEST_P(PathTest, BothPathsStoreTheSame) {
  const std::string seed = std::to_string(std::get<1>(GetParam()));
  TestRunRec gen = testInstallRun(
      ins, "seqchk-gen",
      {"--db", alias, "--seed", seed, "--workplaces", "5", "--positions", "12", "--persons", "8",
       "--days", "4", "--history-days", "2", "--last-day", "20240118", "--faults", "6",
       "--markers", "25"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;

  // An earlier run's findings from the first day on (the markers of the
  // history stay for mode T), then bookings changed since:
  // some findings must go, others come, on both sides of the from-date.
  run({"A", "before", "20240115", "-", "-", "-", "-"}, true);
  testExec(alias,
           "update Qvl560Mel set MelFcd = case MelFcd when 'M03' then 'M04' when 'M04' then 'M03' "
           "when 'A01' then 'A02' when 'A02' then 'A01' when 'P05' then 'P08' when 'P08' then 'P05' "
           "else MelFcd end where KeyBnr % 17 = 3");
  // A foreign finding that no delete touches.
  testInsErr(alias, "SFD", "XYZ", "M__", first("select min(KeyApl) from Qvl560Mel"),
             "000000000000", "00000", "00000000", "20240117080000", 4711, 1);
  relSave(alias);

  // From-dates inside the window, so that walks restart at bookings before
  // them, and the first day of the history.
  std::vector<std::vector<std::string>> modes = {{"A", "a", "20240116", "-", "-", "-", "-"},
                                                 {"A", "a0", "20240113", "-", "-", "-", "-"}};
  for (const auto& mode : keyedModes()) modes.push_back(mode);
  modes.push_back({"T", "t"});
  std::string unchanged;
  for (const auto& mode : modes) {
    relRestore(alias);
    const auto before = tables();
    run(mode, true);
    const auto perScope = stored();
    if (tables() == before) unchanged += mode[0] + (mode.size() > 2 ? mode[2] : "") + " ";
    relRestore(alias);
    run(mode, false);
    EXPECT_EQ(stored(), perScope) << "mode " << mode[0] << " from " << (mode.size() > 2 ? mode[2] : "");
  }
  // The comparison means something only where the runs changed the tables.
  EXPECT_EQ(unchanged, "");
}

// More scopes with findings than a mode keeps by number and digest
// (16,384): the rest are known to have rows, not which, and a scope with no
// rows must still be told apart from them. A first run that finds them all,
// then a re-check of changed bookings that starts with all of them.
class PathManyTest : public PathTest {
 protected:
  // What the walks write at this size: every booking's number, the error
  // rows (but ErrDat), the statistics row and the log.
  std::vector<std::string> written() {
    std::vector<std::string> out;
    for (const auto& r : testQuery(alias, "select KeyBnr, KeyLfn, MelFnr from Qvl560Mel order by KeyBnr, KeyLfn"))
      out.push_back(r[0] + "/" + r[1] + " " + r[2]);
    for (const std::string& e : testErrRows(alias)) out.push_back(e);
    for (const auto& r : testQuery(alias, "select NzpAan, NzpVfh, NzpNfh, NzpAus from Qvl591Nzp"))
      out.push_back(r[0] + " " + r[1] + " " + r[2] + " " + r[3]);
    for (const std::string& l : testLogLines(ins.logPath)) out.push_back(l);
    return out;
  }
};

TEST_P(PathManyTest, MoreScopesWithFindingsThanAModeKeeps) {
  // About 25,000 findings a run, four runs: about a minute on each engine.
  if (!relLong()) GTEST_SKIP() << "runs with SEQCHK_LONG_TESTS=1";
  TestRunRec gen = testInstallRun(
      ins, "seqchk-gen",
      {"--db", alias, "--seed", std::to_string(std::get<1>(GetParam())), "--workplaces", "150", "--positions",
       "3000", "--persons", "600", "--bookings", "100000", "--days", "2", "--last-day", "20240118",
       "--faults", "25", "--markers", "0"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  const std::vector<std::string> mode = {"A", "a", "20240117", "-", "-", "-", "-"};
  relSave(alias);
  run(mode, true);
  const auto perScope = written();
  const std::string scopes =
      first("select count(*) from (select distinct ErrObj, ErrApl, ErrApk, ErrApp, ErrPnr from Qvl554Err) s");
  ASSERT_GT(std::stoi(scopes), 16384) << "the data must hold more scopes with findings than a mode keeps";
  relRestore(alias);
  run(mode, false);
  EXPECT_EQ(written(), perScope) << "first run";

  testExec(alias,
           "update Qvl560Mel set MelFcd = case MelFcd when 'M03' then 'M04' when 'M04' then 'M03' "
           "when 'A01' then 'A02' when 'A02' then 'A01' when 'P05' then 'P08' when 'P08' then 'P05' "
           "else MelFcd end where KeyBnr % 7 = 3");
  relSave(alias);
  run(mode, true);
  const auto recheck = written();
  relRestore(alias);
  run(mode, false);
  EXPECT_EQ(written(), recheck) << "re-check";
}

// A mode whose read of the markers or of the error rows at its start fails
// asks scope by scope instead and says nothing of the failed read: its log
// and what it stores are those of the per-scope path, which meets the
// missing table scope by scope. The table is renamed away for each run and
// back for the comparison.
class PathReadFailTest : public PathTest {
 protected:
  void away(const std::string& table, bool gone) {
    if (gone) {
      testExec(alias, "alter table " + table + " rename to " + table + "Away");
    } else {
      testExec(alias, "alter table " + table + "Away rename to " + table);
    }
  }
};

TEST_P(PathReadFailTest, AFailedReadAtTheModeStartLogsWhatThePerScopePathLogs) {
  TestRunRec gen = testInstallRun(
      ins, "seqchk-gen",
      {"--db", alias, "--seed", std::to_string(std::get<1>(GetParam())), "--workplaces", "3",
       "--positions", "6", "--persons", "4", "--days", "3", "--last-day", "20240118", "--faults",
       "6", "--markers", "10"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  run({"A", "before", "20240116", "-", "-", "-", "-"}, true);  // findings to delete
  testExec(alias, "update Qvl560Mel set MelFcd = case MelFcd when 'M03' then 'M04' when 'M04' then 'M03' "
                  "else MelFcd end where KeyBnr % 13 = 3");
  relSave(alias);
  std::vector<std::vector<std::string>> modes = {{"A", "a", "20240117", "-", "-", "-", "-"}};
  for (const auto& mode : keyedModes()) modes.push_back(mode);
  for (const std::string table : {"Qvl563Mrk", "Qvl554Err"}) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(table + " missing, mode " + mode[0]);
      std::vector<std::vector<std::string>> perScope;
      for (bool scope : {true, false}) {
        relRestore(alias);
        away(table, true);
        run(mode, scope);
        away(table, false);
        if (scope) perScope = stored();
      }
      EXPECT_EQ(stored(), perScope);
      // The per-scope path tells the missing table: the comparison covers a log.
      EXPECT_FALSE(testLogLines(ins.logPath).empty());
    }
  }
}

// Two bookings of one person that share date, time and KeySek: every walk
// and stream takes them in the order of their booking number, so both paths,
// and every run of either, judge the same booking. Recorded in the other
// order, so that an engine's order of storage cannot stand in for it.
class PathTieTest : public PathTest {};

TEST_P(PathTieTest, BookingsOfOneSecondWalkInBookingNumberOrder) {
  testInsNzp(alias, 0);
  testInsBooking(alias, {2, "MPA", "W1", "H1", "00001", "N1", "20240115160726", "P06"});
  testInsBooking(alias, {1, "MPA", "W1", "H1", "00001", "N1", "20240115160726", "P07"});
  relSave(alias);
  for (bool perScope : {true, false, false}) {
    relRestore(alias);
    run({"M", "tie", "20240115", "W1", "-", "-", "-"}, perScope);
    // P07 first: a closing booking without its P06.
    EXPECT_EQ((std::map<int32_t, int32_t>{{1, 5011}, {2, 0}}), testFnrs(alias)) << (perScope ? "scope" : "run");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PathTieTest,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Values(0)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& i) {
                           return std::get<0>(i.param);
                         });

INSTANTIATE_TEST_SUITE_P(Engines, PathReadFailTest,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Values(4)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& i) {
                           return std::get<0>(i.param);
                         });

INSTANTIATE_TEST_SUITE_P(Engines, PathManyTest,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Values(5)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& i) {
                           return std::get<0>(i.param);
                         });

INSTANTIATE_TEST_SUITE_P(EnginesSeeds, PathTest,
                         ::testing::Combine(::testing::ValuesIn(testEngines()),
                                            ::testing::Values(3, 8, 21)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& i) {
                           return std::get<0>(i.param) + "_seed" + std::to_string(std::get<1>(i.param));
                         });

}  // namespace
