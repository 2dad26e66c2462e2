// Translation of the job's dialect into each engine's SQL, and the date check
// that TO_DATE inputs pass through. No database needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/SqlEngine.h"

namespace {

// One statement and what both engines should make of it. The two masks at the end default to 0, so
// a row that leaves them out also asserts that PostgreSQL gets no ISO column.
struct XlateCase {
  // Becomes the last part of the gtest name, so it has to be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  const char* text;
  const char* sqlite;  // expected SQLite text
  const char* pg;      // expected PostgreSQL text (zone 'Europe/Berlin')
  // Counts the host variables of the into list without their indicators: "into :b0:b1,:b2:b3"
  // gives 2.
  int nout;
  // Counts occurrences, not distinct names: a=:b0 and b=:b0 and c=:b7 gives 3, numbered in the
  // order they stand in the text.
  int nin;
  // PostgreSQL's columns in ISO form (SqlTrans::isoDate, isoTime)
  uint64_t isoDate = 0;
  // Bit k stands for select-list item k, counted from zero. With KeyBnr, KeyDat, KeyUhr in front,
  // the date is item 1 (mask 1 << 1) and the time item 2 (mask 1 << 2).
  uint64_t isoTime = 0;
};

// A select-list item TO_CHAR(column, date or time format) on PostgreSQL.
#define ISO_DATE(c) \
  "CASE WHEN " c ">='0001-01-01' AND " c "<'10000-01-01' THEN " c "::date::text ELSE to_char(" c ",'YYYYMMDD') END"
// The range keeps the ISO form to years of four digits. A NULL column makes the test NULL, so it
// takes the ELSE branch and stays NULL. The argument must be a string literal, because it is
// joined with its neighbours at compile time.
#define ISO_TIME(c) \
  "CASE WHEN " c ">='0001-01-01' AND " c "<'10000-01-01' THEN " c "::time::text ELSE to_char(" c ",'HH24MISS') END"

// Expected texts are compared whole, blanks included. Cutting out an into list leaves blanks from
// both sides of it, hence the runs of blanks before "from" in some rows.
const XlateCase kXlate[] = {
    {"PlaceholdersByOccurrence", "delete from T where a=:b0 and b=:b0 and c=:b7",
     "delete from T where a=?1 and b=?2 and c=?3", "delete from T where a=$1 and b=$2 and c=$3", 0, 3},
    {"LiteralIsNoPlaceholder", "select x from T where a=':b0' and b=:b1 and c='it''s :b2'",
     "select x from T where a=':b0' and b=?1 and c='it''s :b2'",
     "select x from T where a=':b0' and b=$1 and c='it''s :b2'", 0, 1},
    {"IntoListGivesOutputs", "select count(*)  into :b0  from Qvl554Err where ErrFun=:b1",
     "select count(*)   from Qvl554Err where ErrFun=?1", "select count(*)   from Qvl554Err where ErrFun=$1", 1, 1},
    {"IntoListWithIndicators", "select a ,b into :b0:b1,:b2:b3 from T where k=:b0",
     "select a ,b  from T where k=?1", "select a ,b  from T where k=$1", 2, 1},
    {"ToCharFormatsAnyCase", "select TO_CHAR(KeyDat,'yyyymmdd'),to_char(KeyUhr,'hh24miss'),TO_CHAR(MelKdt,'YYYYMMDDHH24MISS') from T",
     "select strftime('%Y%m%d',KeyDat),strftime('%H%M%S',KeyUhr),strftime('%Y%m%d%H%M%S',MelKdt) from T",
     "select " ISO_DATE("KeyDat") "," ISO_TIME("KeyUhr") ",to_char(MelKdt,'YYYYMMDDHH24MISS') from T", 0, 0, 1, 2},
    // Only in the select list, only of a column; the into list leaves the
    // places of the items as they are.
    {"ToCharOfAColumnInTheSelectListGoesAsIso",
     "select KeyBnr ,TO_CHAR(KeyDat,'yyyymmdd') , TO_CHAR( KeyUhr , 'HH24MISS' ) ,TO_CHAR(trunc(KeyDat),'yyyymmdd') ,"
     "max(KeySek) into :b0,:b1,:b2,:b3,:b4 from T where TO_CHAR(KeyDat,'yyyymmdd')<>:b5 group by KeyBnr "
     "order by TO_CHAR(KeyUhr,'HH24MISS')",
     "select KeyBnr ,strftime('%Y%m%d',KeyDat) , strftime('%H%M%S',KeyUhr) ,strftime('%Y%m%d',datetime(KeyDat,'start of day')) ,"
     "max(KeySek)  from T where strftime('%Y%m%d',KeyDat)<>?1 group by KeyBnr order by strftime('%H%M%S',KeyUhr)",
     "select KeyBnr ," ISO_DATE("KeyDat") " , " ISO_TIME("KeyUhr") " ,to_char(date_trunc('day',KeyDat),'YYYYMMDD') ,"
     "max(KeySek)  from T where to_char(KeyDat,'YYYYMMDD')<>$1 group by KeyBnr order by to_char(KeyUhr,'HH24MISS')",
     5, 1, 1 << 1, 1 << 2},
    {"ToDateOfPlaceholderIsCheckedByRuntime", "update T  set d=TO_DATE(:b23,'yyyymmddHH24MISS'),x=:b1",
     "update T  set d=?1,x=?2", "update T  set d=$1::timestamp(0),x=$2", 0, 2},
    {"ToDateOfLiteral", "insert into T (d) values (TO_DATE('20240115083000','yyyymmddHH24MISS'))",
     "insert into T (d) values ('2024-01-15 08:30:00')",
     "insert into T (d) values ('2024-01-15 08:30:00'::timestamp(0))", 0, 0},
    {"ToDateOfColumn", "select TO_DATE(c, 'yyyymmdd') from T", "select seqchk_to_date(c,1) from T",
     "select to_timestamp(c,'YYYYMMDD')::timestamp(0) from T", 0, 0},
    {"SysdateAndTrunc", "update N set a=sysdate where g<trunc(SYSDATE) and h>trunc( sysdate )",
     "update N set a=datetime('now','localtime') where g<datetime('now','localtime','start of day') and "
     "h>datetime('now','localtime','start of day')",
     "update N set a=date_trunc('second',statement_timestamp() AT TIME ZONE 'Europe/Berlin') where "
     "g<date_trunc('day',statement_timestamp() AT TIME ZONE 'Europe/Berlin') and "
     "h>date_trunc('day',statement_timestamp() AT TIME ZONE 'Europe/Berlin')",
     0, 0},
    {"CollateCIsBinaryOnSqlite", "select a from T order by a collate \"C\",b COLLATE  \"C\",c collate \"de_DE\"",
     "select a from T order by a collate binary,b collate binary,c collate \"de_DE\"",
     "select a from T order by a collate \"C\",b COLLATE  \"C\",c collate \"de_DE\"", 0, 0},
    {"NestedCallsKeepOrder", "select TO_CHAR(TO_DATE(:b0,'yyyymmdd'),'yyyymmdd') from T where a=:b1",
     "select strftime('%Y%m%d',?1) from T where a=?2", "select to_char($1::timestamp(0),'YYYYMMDD') from T where a=$2",
     0, 2},
};

class XlateTest : public ::testing::TestWithParam<XlateCase> {};

// Translates the same text for both engines and compares the text, the counts and the masks.
// ASSERT on the status stops a row whose translation failed, so its output is never compared.
TEST_P(XlateTest, EachEngine) {
  const XlateCase& c = GetParam();
  SqlTrans lite, pg;
  ASSERT_EQ(0, sqlTranslate(SQLD_SQLITE, c.text, nullptr, &lite));
  // The zone goes in as a quoted SQL literal, since it appears unchanged after AT TIME ZONE.
  // SQLite's expected texts use 'localtime' instead, so that call passes nullptr.
  ASSERT_EQ(0, sqlTranslate(SQLD_PG, c.text, "'Europe/Berlin'", &pg));
  EXPECT_EQ(c.sqlite, lite.text);
  EXPECT_EQ(c.pg, pg.text);
  EXPECT_EQ(c.nout, lite.nout);
  EXPECT_EQ(c.nin, static_cast<int>(lite.inFmt.size()));
  // A TO_DATE around an input vanishes from the SQLite text (d=?1), so its format has to survive
  // here, and both engines must agree on it input by input.
  EXPECT_EQ(lite.inFmt, pg.inFmt);
  // SQLite's strftime already yields the plain digits, so neither mask may have a bit set.
  EXPECT_EQ(0u, lite.isoDate | lite.isoTime);
  EXPECT_EQ(c.isoDate, pg.isoDate);
  EXPECT_EQ(c.isoTime, pg.isoTime);
}

// What the runtime makes of a cell of such a column: the ISO forms become the
// format's digits (a time's fraction cut off, as the format does); the text
// to_char gives for any other value stays.
TEST(Xlate, IsoCellsBecomeTheFormatsDigits) {
  struct Case {
    bool date;
    const char* cell;
    // "100000101" is a day in year 10000 as to_char writes it: nine digits without dashes, hence
    // not an ISO cell.
    const char* digits;  // nullptr: left as it is
  } cases[] = {
      {true, "2024-02-29", "20240229"}, {true, "0001-01-01", "00010101"}, {true, "100000101", nullptr},
      {true, "20240229", nullptr},      {false, "23:59:58", "235958"},   {false, "08:30:00.5", "083000"},
      {false, "235958", nullptr},       {false, "", nullptr},
  };
  for (const Case& c : cases) {
    // Eight bytes hold the longest result, the digits of a date, with no room for a terminator.
    // The result is therefore read by its length.
    char out[8];
    int32_t len = 0;
    const bool turned = sqlIsoCell(c.date, c.cell, static_cast<int32_t>(std::strlen(c.cell)), out, &len);
    EXPECT_EQ(c.digits != nullptr, turned) << c.cell;
    // EXPECT does not stop the test, so this also keeps a null digits pointer out of the
    // comparison when a cell was turned unexpectedly.
    if (turned && c.digits) {
      EXPECT_EQ(c.digits, std::string(out, static_cast<size_t>(len))) << c.cell;
    }
  }
}

// Without this function gtest would number the rows, and a failure would not show which case it
// was.
std::string xlateName(const ::testing::TestParamInfo<XlateCase>& p) {
  return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(Dialect, XlateTest, ::testing::ValuesIn(kXlate), xlateName);

// The statuses tell the reasons apart: a format with no translation, a literal of seven digits
// where eight are due, a day that does not exist, and for -900 an unclosed literal or an into list
// without a host variable. TO_DATE literals are checked during translation, before a server sees
// them.
TEST(Xlate, RefusesWhatItCannotCarry) {
  SqlTrans t;
  EXPECT_EQ(-1821, sqlTranslate(SQLD_SQLITE, "select TO_CHAR(d,'dd.mm.yyyy') from T", nullptr, &t));
  EXPECT_EQ(-1861, sqlTranslate(SQLD_PG, "select TO_DATE('2024011','yyyymmdd') from T", "'UTC'", &t));
  EXPECT_EQ(-1843, sqlTranslate(SQLD_PG, "select TO_DATE('20240230','yyyymmdd') from T", "'UTC'", &t));
  EXPECT_EQ(-900, sqlTranslate(SQLD_SQLITE, "select a from T where b='open", nullptr, &t));
  EXPECT_EQ(-900, sqlTranslate(SQLD_SQLITE, "select a into b from T", nullptr, &t));
}

struct DateCase {
  const char* text;
  int fmt;
  int32_t status;
  // Null where the text is refused; the output buffer is then not looked at.
  const char* iso;
};

// Shape and calendar fail differently. A wrong length or a character that is no digit gives -1861,
// as in "-2024011", which has the right length but a sign. Eight or fourteen digits that name no
// real moment give -1843: 1900 is no leap year while 2000 is, and minute 60 or hour 24 does not
// exist.
const DateCase kDates[] = {
    {"20240115", SQLF_DATE, 0, "2024-01-15 00:00:00"},
    {"20240229", SQLF_DATE, 0, "2024-02-29 00:00:00"},
    {"20000229235959", SQLF_STAMP, 0, "2000-02-29 23:59:59"},
    {"20230229", SQLF_DATE, -1843, nullptr},
    {"19000229", SQLF_DATE, -1843, nullptr},
    {"20240230", SQLF_DATE, -1843, nullptr},
    {"20241301", SQLF_DATE, -1843, nullptr},
    {"20240100", SQLF_DATE, -1843, nullptr},
    {"00000101", SQLF_DATE, -1843, nullptr},
    {"20240115240000", SQLF_STAMP, -1843, nullptr},
    {"20240115236000", SQLF_STAMP, -1843, nullptr},
    {"2024011", SQLF_DATE, -1861, nullptr},
    {"202401150", SQLF_DATE, -1861, nullptr},
    {"2024O115", SQLF_DATE, -1861, nullptr},
    {"20240115 83000", SQLF_STAMP, -1861, nullptr},
    {"-2024011", SQLF_DATE, -1861, nullptr},
};

TEST(DateToIso, Table) {
  for (const DateCase& c : kDates) {
    // Nineteen characters of "yyyy-mm-dd hh:mm:ss" and the terminator.
    char iso[20] = "";
    EXPECT_EQ(c.status, sqlDateToIso(c.text, static_cast<int32_t>(strlen(c.text)), c.fmt, iso)) << c.text;
    if (c.iso) {
      EXPECT_STREQ(c.iso, iso) << c.text;
    }
  }
  char iso[20] = "";
  ASSERT_EQ(0, sqlDateToIso("083000", 6, SQLF_TIME, iso));  // first of the current month
  // Skips the seven characters of year and month, which change with the day of the run. What is
  // left, "-01 08:30:00", is the same in every month.
  EXPECT_STREQ("-01 08:30:00", iso + 7);
}

}  // namespace
