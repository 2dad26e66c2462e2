// Run statistics: which row of key 9 is read, and what its update changes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DbTest.h"
#include "db/Dbstd.h"

namespace {

// Checks Nzp_PKeyRead and Nzp_PKeyUpd against rows of key 9 in Qvl591Nzp whose periods are placed
// around the database's own date. day turns an offset into a date text, insertRow stores a period
// with known figures, and sentinel supplies a prefilled record that shows whether a read wrote
// into it. The first call of day also inserts the row of key 8, through which the clock is read,
// so a test must call it before reading the clock through that row.
class NzpTest : public DbTest {
 protected:
  // The database's today plus days, yyyymmdd. A row of key 8 that is always
  // valid lets the clock be read and must never be taken for key 9.
  std::string day(int n) {
    // The date is fetched once per test and then kept, so the row of key 8 is inserted only once
    // and all offsets count from the same day.
    if (today_.empty()) {
      exec("insert into Qvl591Nzp (NzpAkz,NzpGvn,NzpGbi,NzpAus) values "
           "(8,TO_DATE('19000101','yyyymmdd'),TO_DATE('29991231','yyyymmdd'),'KEY8')");
      today_ = value("select TO_CHAR(sysdate,'yyyymmdd') from Qvl591Nzp where NzpAkz=8");
    }
    namespace c = std::chrono;
    c::year_month_day t0{c::year{std::stoi(today_.substr(0, 4))},
                         c::month{static_cast<unsigned>(std::stoi(today_.substr(4, 2)))},
                         c::day{static_cast<unsigned>(std::stoi(today_.substr(6, 2)))}};
    // Going through sys_days makes the addition cross month and year ends correctly: 20240301 with
    // n = -1 gives 20240229.
    c::year_month_day t{c::sys_days{t0} + c::days{n}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(t.year()),
                  static_cast<unsigned>(t.month()), static_cast<unsigned>(t.day()));
    return buf;
  }

  // Inserts a row of key 9 with the period gvn..gbi and the figures 1..10.
  void insertRow(const std::string& gvn, const std::string& gbi) {
    exec("insert into Qvl591Nzp (NzpAkz,NzpGvn,NzpGbi,NzpAak,NzpAwt,NzpKjh,NzpKmn,NzpKwo,NzpKtg,"
         "NzpAan,NzpVfh,NzpNfh,NzpMrk,NzpAus,NzpAdt) values (9,TO_DATE('" + gvn +
         "','yyyymmdd'),TO_DATE('" + gbi + "','yyyymmdd'),1,2,3,4,5,6,7,8,9,10,'OLDP2',"
         "TO_DATE('20000101','yyyymmdd'))");
  }

 private:
  std::string today_;
};
DB_ENGINE_SUITE(NzpTest);

NzpRec sentinel() {
  NzpRec r;
  // Fills every byte, so the later memcmp over the whole record notices a change in any field, not
  // only in those set below.
  std::memset(&r, 0x5A, sizeof r);
  r.NzpAkz = 9;
  std::snprintf(r.NzpGvn, sizeof r.NzpGvn, "GVN");
  std::snprintf(r.NzpGbi, sizeof r.NzpGbi, "GBI");
  std::snprintf(r.NzpAus, sizeof r.NzpAus, "AUS");
  return r;
}

}  // namespace

TEST_P(NzpTest, ReadFindsTheRowWhosePeriodBeganBeforeTodayAndEndsAfterItsStart) {
  // Offsets in days from today. Both limits are exclusive: {0, 1} starts today and {-1, 0} ends
  // today, and neither may be found.
  struct {
    int from;
    int to;
    bool found;
  } const cases[] = {
      {-1, 1, true}, {-400, 400, true}, {0, 1, false}, {-1, 0, false}, {1, 2, false}, {-2, -1, false},
  };
  for (const auto& c : cases) {
    std::string gvn = day(c.from);
    std::string gbi = day(c.to);
    SCOPED_TRACE(gvn + ".." + gbi);
    // Removes the previous case's row, so at most one period can match; the row of key 8 stays.
    exec("delete from Qvl591Nzp where NzpAkz=9");
    insertRow(gvn, gbi);
    NzpRec rec = sentinel();
    NzpRec before = rec;
    int32_t status = Nzp_PKeyRead(&rec);
    if (c.found) {
      ASSERT_EQ(0, status);
      EXPECT_EQ(9, rec.NzpAkz);
      EXPECT_STREQ(gvn.c_str(), rec.NzpGvn);
      EXPECT_STREQ(gbi.c_str(), rec.NzpGbi);
      // Same order as the columns in insertRow, so element i must hold i + 1.
      const int32_t got[] = {rec.NzpAak, rec.NzpAwt, rec.NzpKjh, rec.NzpKmn, rec.NzpKwo,
                             rec.NzpKtg, rec.NzpAan, rec.NzpVfh, rec.NzpNfh, rec.NzpMrk};
      for (int i = 0; i < 10; ++i) EXPECT_EQ(i + 1, got[i]) << "figure " << i;
      EXPECT_STREQ("OLDP2", rec.NzpAus);
    } else {
      // 1403 is the "no data found" code, and the record must come back byte for byte as it went
      // in.
      EXPECT_EQ(1403, status);
      EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof rec));
    }
  }

  // Two valid rows are a database error, and the record stays as it was.
  exec("delete from Qvl591Nzp where NzpAkz=9");
  insertRow(day(-1), day(1));
  insertRow(day(-2), day(2));
  NzpRec rec = sentinel();
  NzpRec before = rec;
  EXPECT_LT(Nzp_PKeyRead(&rec), 0);
  EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof rec));
}

TEST_P(NzpTest, UpdateChangesOnlyItsFiveColumnsOfTheKeyedRow) {
  std::string gvn = day(-1);
  std::string gbi = day(1);
  insertRow(gvn, gbi);
  insertRow(day(-30), day(-2));  // the same key, another period
  NzpRec rec = sentinel();
  // The read picks the row valid today and fills rec with its period, which the update then uses
  // as its key.
  ASSERT_EQ(0, Nzp_PKeyRead(&rec));
  // Taken before the update, so the new NzpAdt can't be earlier; both are fixed-width digit texts,
  // for which text order equals time order.
  std::string stamp = dbNow("Qvl591Nzp where NzpAkz=8");

  // These fields are not among the updated columns, so 999 must not show up in the table; the row
  // still has 1 to 6 and 10 there.
  rec.NzpAak = rec.NzpAwt = rec.NzpKjh = rec.NzpKmn = rec.NzpKwo = rec.NzpKtg = rec.NzpMrk = 999;
  rec.NzpAan = 111;
  rec.NzpVfh = 222;
  rec.NzpNfh = 333;
  std::snprintf(rec.NzpAus, sizeof rec.NzpAus, "NEWP2");
  ASSERT_EQ(0, Nzp_PKeyUpd(&rec));

  // Ordering by NzpGvn puts the period from day -30 first, so rows[0] is the untouched row and
  // rows[1] the updated one.
  const std::string cols =
      "select TO_CHAR(NzpGvn,'yyyymmdd'),NzpAak,NzpAwt,NzpKjh,NzpKmn,NzpKwo,NzpKtg,NzpAan,NzpVfh,"
      "NzpNfh,NzpMrk,NzpAus from Qvl591Nzp where NzpAkz=9 order by NzpGvn";
  auto rows = query(cols);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ((std::vector<std::string>{day(-30), "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                                      "OLDP2"}),
            rows[0]);
  EXPECT_EQ((std::vector<std::string>{gvn, "1", "2", "3", "4", "5", "6", "111", "222", "333", "10",
                                      "NEWP2"}),
            rows[1]);
  EXPECT_GE(value("select TO_CHAR(NzpAdt,'yyyymmddHH24MISS') from Qvl591Nzp where NzpAkz=9 and "
                  "NzpAan=111"),
            stamp);
  // NzpAan = 7 now selects only the other row, whose stamp must still be the inserted one.
  EXPECT_EQ("20000101",
            value("select TO_CHAR(NzpAdt,'yyyymmdd') from Qvl591Nzp where NzpAkz=9 and NzpAan=7"));

  // A period that matches no row: 1403 and nothing changes.
  NzpRec other = rec;
  // Only the end differs, since the start still matches a row, so this shows that the end of the
  // period belongs to the key too.
  std::snprintf(other.NzpGbi, sizeof other.NzpGbi, "%s", day(2).c_str());
  other.NzpAan = 555;
  EXPECT_EQ(1403, Nzp_PKeyUpd(&other));
  EXPECT_EQ(rows, query(cols));
}
