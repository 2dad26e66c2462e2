// The read-only session of the SQL runtime on each engine (ODBC too): a write fails
// on the engine and changes nothing, reads go on working.
#include <gtest/gtest.h>

#include <string>

#include "platform/Sql.h"
#include "support/TestDb.h"

namespace {

class ReadOnlyTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Runs after a failed ASSERT too, so the read-only setting cannot reach the next test, whose
  // testDbCreate has to write.
  void TearDown() override {
    sqlDisconnect();
    sqlSetReadOnly(false);
  }
};

TEST_P(ReadOnlyTest, WritesFailReadsWork) {
  const std::string alias = testDbCreate(GetParam());
  // Set after the database has been created and before the connect, so the session under test is
  // opened with it.
  sqlSetReadOnly(true);
  ASSERT_EQ(0, testDbConnect(alias));
  char kng[] = "PRF";
  SqlVar in{SQL_IN, kng, sizeof kng, SQLT_STR};
  SqlStmt ins{SQL_INSERT, nullptr,
              "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr) values (:b0,'A','B','C','D',0)",
              &in, 1, nullptr};
  EXPECT_LT(sqlExec(&ins), 0);
  SqlStmt sp{SQL_SAVEPOINT, nullptr, "savepoint Rpt_Sp", nullptr, 0, nullptr};
  // The result is ignored; what counts is that the insert after it still fails.
  sqlExec(&sp);
  EXPECT_LT(sqlExec(&ins), 0) << "inside a transaction too";
  SqlStmt commit{SQL_COMMIT, nullptr, nullptr, nullptr, 0, nullptr};
  sqlExec(&commit);
  // Starts at -1, so the 0 expected below must have come from the select.
  int32_t n = -1;
  SqlVar sel[2] = {{SQL_OUT, &n, sizeof n, SQLT_INT4}, in};
  SqlStmt cnt{SQL_SELECT, nullptr, "select count(*)  into :b0  from Qvl563Mrk where MrkKng=:b1", sel, 2, nullptr};
  EXPECT_EQ(0, sqlExec(&cnt));
  EXPECT_EQ(0, n);
  // Counts again through testQuery instead of sqlExec, and over all keys.
  EXPECT_EQ("0", testQuery(alias, "select count(*) from Qvl563Mrk")[0][0]);
}

INSTANTIATE_TEST_SUITE_P(Engines, ReadOnlyTest, ::testing::ValuesIn(testEnginesWithOdbc()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
