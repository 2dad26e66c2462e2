// The date bound that the PostgreSQL translation adds to the booking cursors'
// position condition and to the listings' "from this day" condition: the same
// rows as the condition alone for valid, odd, early and NULL date texts and
// for stored dates past year 9999, and an index search that starts at the day
// instead of at the scope's oldest booking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Sql.h"
#include "platform/SqlEngine.h"
#include "platform/SqlBoundCases.h"
#include "support/TestDb.h"

namespace {

// The walk and the listing as the job writes them (one scope: ObjTyp, KeyApl).
const char* const kWalk =
    "select KeyBnr from Qvl560Mel where ((ObjTyp=:b0 and KeyApl=:b1) and "
    "((TO_CHAR(KeyDat,'yyyymmdd')>:b2 or (TO_CHAR(KeyDat,'yyyymmdd')=:b3 and TO_CHAR(KeyUhr,'HH24MISS')>:b4)) or "
    "((TO_CHAR(KeyDat,'yyyymmdd')=:b5 and TO_CHAR(KeyUhr,'HH24MISS')=:b6) and KeySek>=:b7))) "
    "order by ObjTyp,KeyApl,TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek,KeyBnr";
const char* const kListing =
    "select KeyBnr from Qvl560Mel where ((ObjTyp=:b0 and KeyApl=:b1) and TO_CHAR(KeyDat,'yyyymmdd')>=:b2) "
    "order by KeyBnr";

// text with each :bN replaced by the literal of vals (nullptr: NULL), in order.
std::string withLiterals(const char* text, const std::vector<const char*>& vals) {
  std::string s = text;
  size_t k = 0;
  for (size_t p = s.find(":b"); p != std::string::npos; p = s.find(":b", p)) {
    size_t e = p + 2;
    while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
    std::string lit = vals[k] ? "'" + std::string(vals[k]) + "'" : "NULL";
    ++k;
    s.replace(p, e - p, lit);
    p += lit.size();
  }
  return s;
}

class SqlPgBound : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> engines = testEngines();  // fails on CI without a server
    if (std::find(engines.begin(), engines.end(), "postgres") == engines.end())
      GTEST_SKIP() << "SEQCHK_TEST_PG not set: PostgreSQL bound cases SKIPPED";
    alias_ = testDbCreate("postgres");
    ASSERT_FALSE(alias_.empty());
    // One scope's bookings over four days, two at the same second, and the
    // odd ones: no date, one past year 9999 (its text sorts among today's).
    const char* rows[][4] = {
        {"1", "2024-01-30", "07:00:00", "00"}, {"2", "2024-01-31", "08:30:00", "00"},
        {"3", "2024-01-31", "08:30:00", "01"}, {"4", "2024-01-31", "23:59:59", "00"},
        {"5", "2024-02-01", "00:00:00", "00"}, {"6", "2024-02-01", "08:30:00", "01"},
        {"7", "2024-02-02", "12:00:00", "00"}, {"10", "29999-03-01", "08:00:00", "00"},
    };
    for (const auto& r : rows)
      testExec(alias_, std::string("insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyApl,KeyDat,KeyUhr,KeySek) values (") +
                           r[0] + ",1,'M__','WP01',timestamp '" + r[1] + "',timestamp '2024-01-01 " + r[2] + "','" +
                           r[3] + "')");
    testExec(alias_, "insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyApl,KeyUhr,KeySek) values "
                     "(11,1,'M__','WP01',timestamp '2024-01-01 08:00:00','00')");
    // Many other bookings, so that the planner searches the index.
    testExec(alias_, "insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyApl,KeyDat,KeyUhr,KeySek) "
                     "select 100+g,1,'M__','WP'||(g%200),timestamp '2024-02-02 00:00:00'-(g%700)*interval '1 day',"
                     "timestamp '2024-01-01 08:00:00','00' from generate_series(1,20000) g");
    testExec(alias_, "analyze Qvl560Mel");
    ASSERT_EQ(0, testDbConnect(alias_));
  }
  void TearDown() override { sqlDisconnect(); }

  // Keys from the runtime, the text with host variables.
  std::vector<std::string> viaRuntime(const char* text, const std::vector<const char*>& vals) {
    std::vector<SqlVar> vars;
    for (const char* v : vals) vars.push_back({SQL_IN, const_cast<char*>(v ? v : ""), static_cast<int32_t>(v ? std::strlen(v) + 1 : 1), SQLT_STR});
    SqlStmt open{SQL_OPEN, "Bound_Cur", text, vars.data(), static_cast<int>(vars.size()), nullptr};
    std::vector<std::string> keys;
    EXPECT_EQ(0, sqlExec(&open));
    char key[16];
    SqlVar out{SQL_OUT, key, sizeof key, SQLT_STR};
    SqlStmt fetch{SQL_FETCH, "Bound_Cur", nullptr, &out, 1, nullptr};
    while (sqlExec(&fetch) == 0) keys.push_back(key);
    SqlStmt close{SQL_CLOSE, "Bound_Cur", nullptr, nullptr, 0, nullptr};
    sqlExec(&close);
    return keys;
  }

  // Keys of the condition alone: literals leave the translation unbounded.
  std::vector<std::string> plain(const char* text, const std::vector<const char*>& vals) {
    std::vector<std::string> keys;
    for (const auto& row : testQuery(alias_, withLiterals(text, vals))) keys.push_back(row[0]);
    return keys;
  }

  std::string alias_;
};

TEST_F(SqlPgBound, SameRowsAsTheConditionAlone) {
  for (const SqlBoundCase& c : sqlBoundCases()) {
    const std::vector<const char*> walk = {"M__", "WP01", c.d1, c.d2, c.tm, c.d3, c.tm, c.s};
    EXPECT_EQ(plain(kWalk, walk), viaRuntime(kWalk, walk)) << c.name << " walk";
    const std::vector<const char*> listing = {"M__", "WP01", c.d1};
    EXPECT_EQ(plain(kListing, listing), viaRuntime(kListing, listing)) << c.name << " listing";
  }
  EXPECT_EQ((std::vector<std::string>{"5", "6", "7", "10"}), viaRuntime(kListing, {"M__", "WP01", "20240201"}));
}

TEST_F(SqlPgBound, IndexSearchStartsAtTheDay) {
  for (const char* text : {kWalk, kListing}) {
    SqlTrans t;
    ASSERT_EQ(0, sqlTranslate(SQLD_PG, text, "'UTC'", &t));
    ASSERT_EQ(1u, t.lowBounds.size()) << t.text;
    // The translation with the inputs as literals, the bound as the runtime fills it.
    std::string s = t.text;
    const char* vals[] = {"'M__'", "'WP01'", "'20240201'", "'20240201'", "'000000'", "'20240201'", "'000000'", "'00'"};
    size_t nin = t.inFmt.size();
    std::string bound = "$" + std::to_string(nin + 1) + "::timestamp(0)";
    size_t p = s.find(bound);
    ASSERT_NE(std::string::npos, p) << s;
    s.replace(p, bound.size(), "TO_DATE('20240201','yyyymmdd')");
    for (size_t k = nin; k >= 1; --k) {
      std::string ph = "$" + std::to_string(k);
      for (size_t q = s.find(ph); q != std::string::npos; q = s.find(ph, q)) s.replace(q, ph.size(), vals[k - 1]);
    }
    std::string plan, cond;
    for (const auto& row : testQuery(alias_, "explain " + s)) {
      plan += row[0] + "\n";
      if (row[0].find("Index Cond") != std::string::npos) cond += row[0];
    }
    EXPECT_NE(std::string::npos, cond.find("keydat >= '2024-02-01 00:00:00'")) << plan;
  }
}

}  // namespace
