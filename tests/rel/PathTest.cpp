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

#include <string>
#include <tuple>
#include <vector>

#include "rel/RelFixture.h"

namespace {

class PathTest : public ::testing::TestWithParam<std::tuple<std::string, int>> {
 protected:
  void SetUp() override {
    alias = testDbCreate(std::get<0>(GetParam()));
    ASSERT_TRUE(testInstallCreate(&ins, alias, SEQCHK_BIN_DIR));
  }
  void TearDown() override { testInstallRemove(ins); }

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

  std::string alias;
  TestInstallRec ins;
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

  const std::string apl = first("select min(KeyApl) from Qvl560Mel where ObjTyp='M_A'");
  const std::string apk = first("select min(KeyApk) from Qvl560Mel where ObjTyp='M_A'");
  const std::string app =
      first("select min(KeyApp) from Qvl560Mel where ObjTyp='M_A' and KeyApk='" + apk + "'");
  const std::string pnr = first("select min(KeyPnr) from Qvl560Mel where ObjTyp='MPA'");
  // From-dates inside the window, so that walks restart at bookings before
  // them, and the first day of the history.
  const std::vector<std::vector<std::string>> modes = {
      {"A", "a", "20240116", "-", "-", "-", "-"},   {"A", "a0", "20240113", "-", "-", "-", "-"},
      {"M", "m", "20240117", apl, "-", "-", "-"},   {"K", "k", "20240116", "-", apk, "-", "-"},
      {"F", "f", "20240116", "-", apk, app, "-"},   {"P", "p", "20240117", "-", "-", "-", pnr},
      {"T", "t"}};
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

INSTANTIATE_TEST_SUITE_P(EnginesSeeds, PathTest,
                         ::testing::Combine(::testing::ValuesIn(testEngines()),
                                            ::testing::Values(3, 8, 21)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& i) {
                           return std::get<0>(i.param) + "_seed" + std::to_string(std::get<1>(i.param));
                         });

}  // namespace
