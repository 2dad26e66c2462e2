// The position bound that the SQLite translation adds to the booking cursors'
// date/time/sequence condition: the same rows as the condition alone, for
// equal, differing and NULL values, and an index search that starts at the
// date instead of at the scope's oldest booking.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/SqlEngine.h"
#include "platform/SqlBoundCases.h"

namespace {

// The walk and read-back conditions as the job writes them.
const char* const kWalk =
    "select k from B where ((o=:b0) and ((TO_CHAR(d,'yyyymmdd')>:b1 or (TO_CHAR(d,'yyyymmdd')=:b1 and "
    "TO_CHAR(t,'HH24MISS')>:b3)) or ((TO_CHAR(d,'yyyymmdd')=:b1 and TO_CHAR(t,'HH24MISS')=:b3) and s>=:b6))) "
    "order by o,TO_CHAR(d,'yyyymmdd'),TO_CHAR(t,'HH24MISS'),s";
// Mirror image of kWalk for going backwards: each comparison is turned round and the date, time
// and sequence keys sort descending, so the bound has to cap the date from above instead of from
// below.
const char* const kRdBck =
    "select k from B where ((o=:b0) and ((TO_CHAR(d,'yyyymmdd')<:b1 or (TO_CHAR(d,'yyyymmdd')=:b1 and "
    "TO_CHAR(t,'HH24MISS')<:b3)) or ((TO_CHAR(d,'yyyymmdd')=:b1 and TO_CHAR(t,'HH24MISS')=:b3) and s<=:b6))) "
    "order by o,TO_CHAR(d,'yyyymmdd') desc,TO_CHAR(t,'HH24MISS') desc,s desc";

// A throwaway in-memory table of 32 bookings in one scope: 4 days by 4 times by 2 sequence values,
// with k counting from 1. Each case reads the same rows, as nothing changes them after the
// constructor.
struct Db {
  sqlite3* db = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    // The index columns are the very expressions of the translated condition, in the order of its
    // sort keys. SQLite uses an expression index only when the query's expression matches it once
    // parsed, so spaces may differ but the format strings may not.
    sqlite3_exec(db,
                 "create table B (k integer, o text, d text, t text, s text);"
                 "create index B_Pos on B (o, strftime('%Y%m%d', d), strftime('%H%M%S', t), s);",
                 nullptr, nullptr, nullptr);
    const char* days[] = {"2024-01-30", "2024-01-31", "2024-02-01", "2024-02-02"};
    // The repeated 08:30:00 gives rows equal in date, time and sequence, such as k 3 and 5, so
    // position ties are covered too.
    const char* times[] = {"07:00:00", "08:30:00", "08:30:00", "23:59:59"};
    int k = 0;
    for (const char* day : days)
      for (const char* tm : times)
        for (const char* s : {"00", "01"}) {
          std::string ins = "insert into B values (" + std::to_string(++k) + ",'M__','" + day + " 00:00:00','" +
                            day + " " + tm + "','" + s + "')";
          sqlite3_exec(db, ins.c_str(), nullptr, nullptr, nullptr);
        }
  }
  ~Db() { sqlite3_close(db); }

  // Keys of the rows of sql with the values bound to ?1..?n (nullptr: NULL).
  std::vector<int> rows(const std::string& sql, const std::vector<const char*>& vals) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr)) << sqlite3_errmsg(db);
    for (size_t i = 0; i < vals.size(); ++i) {
      // A parameter without a binding stays NULL in SQLite, which is how a nullptr value arrives
      // as NULL. SQLITE_STATIC makes no copy, so the texts must live until the statement is
      // finalized.
      if (vals[i]) sqlite3_bind_text(st, static_cast<int>(i + 1), vals[i], -1, SQLITE_STATIC);
    }
    std::vector<int> out;
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    return out;
  }

  std::string plan(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // EXPLAIN QUERY PLAN only describes the search, so no values need binding. Its fourth column
    // holds the readable detail.
    sqlite3_prepare_v2(db, ("explain query plan " + sql).c_str(), -1, &st, nullptr);
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
    sqlite3_finalize(st);
    return out;
  }
};

// The condition without the bound: the dialect text translated by hand.
std::string plain(const char* text) {
  std::string s = text;
  auto swap = [&s](const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement is never itself replaced.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  };
  swap("TO_CHAR(d,'yyyymmdd')", "strftime('%Y%m%d',d)");
  swap("TO_CHAR(t,'HH24MISS')", "strftime('%H%M%S',t)");
  int n = 0;
  // Numbers go by occurrence, not by name: in kWalk :b0, :b1, :b1, :b3, :b1, :b3, :b6 become ?1 to
  // ?7. A value used three times therefore has to be bound three times.
  for (size_t p = s.find(":b"); p != std::string::npos; p = s.find(":b", p)) {
    size_t e = p + 2;
    while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
    s.replace(p, e - p, "?" + std::to_string(++n));
  }
  return s;
}

TEST(SqlPosBound, SameRowsAsTheConditionAloneAndAnIndexRangeOnTheDate) {
  Db db;
  for (const char* text : {kWalk, kRdBck}) {
    SqlTrans t;
    ASSERT_EQ(0, sqlTranslate(SQLD_SQLITE, text, nullptr, &t));
    // A row that passes has a date beyond the first date value or equal to one of the other two,
    // so the smallest of the three bounds the walk and the largest the read-back. Comparing
    // pointers works because the loop holds the constants themselves.
    ASSERT_NE(std::string::npos, t.text.find(text == kWalk ? ">=min(" : "<=max(")) << t.text;
    // SQLite prints <expr> for an indexed expression used in the search. A search on the scope
    // alone would show only o.
    EXPECT_NE(std::string::npos, db.plan(t.text).find("<expr>")) << db.plan(t.text);
    for (const SqlBoundCase& c : sqlBoundCases()) {
      // One value per placeholder in order of occurrence. The three dates are separate so that
      // they can differ or be NULL independently.
      const std::vector<const char*> vals = {"M__", c.d1, c.d2, c.tm, c.d3, c.tm, c.s};
      EXPECT_EQ(db.rows(plain(text), vals), db.rows(t.text, vals)) << c.name << (text == kWalk ? " walk" : " read-back");
    }
  }
}

TEST(SqlPosBound, OtherConditionsAndPostgreSqlAreLeftAlone) {
  SqlTrans t;
  ASSERT_EQ(0, sqlTranslate(SQLD_SQLITE,
                            "select k from B where (TO_CHAR(d,'yyyymmdd')>:b1 or TO_CHAR(d,'yyyymmdd')=:b1)", nullptr,
                            &t));
  // Without the time and sequence parts this is no position condition, so the exact text is
  // expected, with no bound added.
  EXPECT_EQ("select k from B where (strftime('%Y%m%d',d)>?1 or strftime('%Y%m%d',d)=?2)", t.text);
  ASSERT_EQ(0, sqlTranslate(SQLD_PG, kWalk, "'UTC'", &t));
  EXPECT_EQ(std::string::npos, t.text.find("least(")) << t.text;
  EXPECT_EQ(std::string::npos, t.text.find("min(")) << t.text;
}

}  // namespace
