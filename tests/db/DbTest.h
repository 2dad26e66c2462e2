// Shared fixture of the table-access tests: a fresh database per test on each
// engine, the runtime connected to it, and small helpers to set up rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"

class DbTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    alias = testDbCreate(GetParam());
    ASSERT_EQ(0, testDbConnect(alias));
  }
  void TearDown() override { sqlDisconnect(); }

  // Runs one statement on the test's own connection.
  void exec(const std::string& sql) { testExec(alias, sql); }
  // Rows of a query on the test's own connection, every value as text.
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    return testQuery(alias, sql);
  }
  // The single value of a one-row, one-column query ("<none>" without a row).
  std::string value(const std::string& sql) {
    auto rows = query(sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }
  // The database's current date and time, yyyymmddHH24MISS, read through a
  // table that has at least one row ("Qvl560Mel where KeyBnr=1").
  std::string dbNow(const std::string& fromWhere) {
    return value("select TO_CHAR(sysdate,'yyyymmddHH24MISS') from " + fromWhere);
  }

  std::string alias;
};

// Literal of a text for the dialect ('' doubled quotes), or NULL for nullptr.
std::string sqlText(const char* s);

// A booking with every carried field set to a distinct, non-trivial value.
MelRec melSample();

// A booking of one scope at one position; the other fields as in melSample().
MelRec melAt(int32_t bnr, const char* obj, const char* apl, const char* apk, const char* app,
             const char* pnr, const char* dat, const char* uhr, const char* sek,
             const char* fcd);

// Inserts rec into Qvl560Mel: KeyDat as its date at 00:00:00, KeyUhr as its
// time on 1900-01-01 (as other writers of the table may store them), MelDat
// 2000-01-01 00:00:00.
void melInsert(const std::string& alias, const MelRec& rec);

#define DB_ENGINE_SUITE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(testEngines()), \
                           [](const ::testing::TestParamInfo<std::string>& i) { return i.param; })
