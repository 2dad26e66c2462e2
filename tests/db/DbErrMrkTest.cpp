// Marker and error tables: read, cursor and delete of markers; insert, scope
// deletes and count of error rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DbTest.h"

namespace {

class MrkTest : public DbTest {};
DB_ENGINE_SUITE(MrkTest);
class ErrTest : public DbTest {};
DB_ENGINE_SUITE(ErrTest);

// N is deduced from the destination array, so the bound follows the size of the record field.
// Longer text is cut and still terminated; a plain pointer as dst does not compile.
template <size_t N>
void put(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src);
}

// One marker row as plain text, in the column order of mrkInsert. mdt has fourteen digits, year
// first, as its TO_DATE format demands.
struct Mrk {
  const char* kng;
  const char* apl;
  const char* apk;
  const char* app;
  const char* pnr;
  int32_t bnr;
  const char* mdt;
  const char* obj;
  const char* esb;
};

// Inserts by plain SQL, so the tests of reading, walking and deleting do not rest on another
// function under test. MrkDat gets one fixed time, as no test here looks at it.
void mrkInsert(const std::string& alias, const Mrk& m) {
  testExec(alias, "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,"
                  "MrkEsb,MrkDat) values (" +
                      sqlText(m.kng) + "," + sqlText(m.apl) + "," + sqlText(m.apk) + "," +
                      sqlText(m.app) + "," + sqlText(m.pnr) + "," + std::to_string(m.bnr) +
                      ",TO_DATE('" + m.mdt + "','yyyymmddHH24MISS')," + sqlText(m.obj) + "," +
                      sqlText(m.esb) + ",TO_DATE('20000101000000','yyyymmddHH24MISS'))");
}

// Fills the six key fields and leaves the rest zeroed. In particular MrkMdt stays empty until a
// read fills it, which matters for Mrk_PKeyDel, as it compares that time too.
MrkRec mrkKey(const char* kng, const char* apl, const char* apk, const char* app, const char* pnr,
              int32_t bnr) {
  MrkRec r{};
  put(r.MrkKng, kng);
  put(r.MrkApl, apl);
  put(r.MrkApk, apk);
  put(r.MrkApp, app);
  put(r.MrkPnr, pnr);
  r.MrkBnr = bnr;
  return r;
}

// Joins the fields for comparison with one expected text. MrkObj comes before MrkMdt here, the
// reverse of their order in Mrk.
std::string mrkRow(const MrkRec& r) {
  return std::string(r.MrkKng) + "|" + r.MrkApl + "|" + r.MrkApk + "|" + r.MrkApp + "|" +
         r.MrkPnr + "|" + std::to_string(r.MrkBnr) + "|" + r.MrkObj + "|" + r.MrkMdt + "|" +
         r.MrkEsb;
}

// Zero texts that fill the key fields a marker does not use: "M__" rows have all three, "M_A" rows
// only Z8, "MPA" rows none.
const char* const Z12 = "000000000000";
const char* const Z5 = "00000";
const char* const Z8 = "00000000";

// Markers inserted out of their cursor order.
const Mrk kMarkers[] = {
    {"PRF", "W2", Z12, Z5, Z8, 0, "20240101000000", "M__", "E1"},
    {"PRF", "W1", "K1", "P1", "N2", 0, "20240115100000", "MPA", "E2"},
    {"PRF", "W1", "K1", "P1", "N1", 0, "20240115110000", "MPA", "E3"},
    {"PRF", "W1", "K1", "P1", "N3", 0, "20240114090000", "MPA", "E4"},
    {"PRF", "W1", Z12, Z5, Z8, 0, "20240120000000", "M__", "E5"},
    {"XYZ", "W1", Z12, Z5, Z8, 0, "20240101000000", "M__", "E6"},
    {"PRF", "W1", "K2", "P1", Z8, 0, "20240110000000", "M_A", "E7"},
    {"PRF", "W1", Z12, Z5, Z8, 1, "20240121000000", "M__", "E8"},
};

}  // namespace

// Six fields form the key. Two markers differ only in MrkBnr, and asking for 0 or 1 must bring the
// time of 20 or 21 January. Each key that misses departs from stored markers in a single field:
// W3, N4 or number 2.
TEST_P(MrkTest, ReadkFindsAMarkerByItsFullKeyAndLeavesMrkEsb) {
  for (const Mrk& m : kMarkers) mrkInsert(alias, m);
  struct {
    MrkRec key;
    int32_t status;
    const char* row;  // after the read; nullptr: the record is unchanged
  } const cases[] = {
      {mrkKey("PRF", "W1", Z12, Z5, Z8, 0), 0, "PRF|W1|000000000000|00000|00000000|0|M__|20240120000000|KEEP"},
      {mrkKey("PRF", "W1", Z12, Z5, Z8, 1), 0, "PRF|W1|000000000000|00000|00000000|1|M__|20240121000000|KEEP"},
      {mrkKey("PRF", "W1", "K1", "P1", "N3", 0), 0, "PRF|W1|K1|P1|N3|0|MPA|20240114090000|KEEP"},
      {mrkKey("XYZ", "W1", Z12, Z5, Z8, 0), 0, "XYZ|W1|000000000000|00000|00000000|0|M__|20240101000000|KEEP"},
      {mrkKey("PRF", "W3", Z12, Z5, Z8, 0), 1403, nullptr},
      {mrkKey("PRF", "W1", "K1", "P1", "N4", 0), 1403, nullptr},
      {mrkKey("PRF", "W1", Z12, Z5, Z8, 2), 1403, nullptr},
  };
  for (const auto& c : cases) {
    MrkRec rec = c.key;
    // These three values occur in no stored marker. A hit must replace MrkObj and MrkMdt but leave
    // "KEEP", and a miss must leave all three, so before is copied only after they are set.
    put(rec.MrkObj, "OBJ");
    put(rec.MrkMdt, "19990101000000");
    put(rec.MrkEsb, "KEEP");
    MrkRec before = rec;
    SCOPED_TRACE(mrkRow(before));
    EXPECT_EQ(c.status, Mrk_PKeyReadk(&rec));
    if (c.row != nullptr) {
      EXPECT_EQ(c.row, mrkRow(rec));
    } else {
      // Compares the whole record, so a change to any field on a miss is noticed, not just to
      // those in mrkRow.
      EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof rec));
    }
  }
}

// The rows go in as E1 to E8 and must come out as E5, E8, E4, E2, E3, E7, E1. E6 is of the kind
// "XYZ" and is left out. MrkEsb is delivered here, unlike by Mrk_PKeyReadk, so it can identify the
// rows.
TEST_P(MrkTest, CursorDeliversOneKindByWorkplaceOrderHeadPositionAndTime) {
  for (const Mrk& m : kMarkers) mrkInsert(alias, m);
  std::vector<std::string> got;
  MrkRec rec{};
  ASSERT_EQ(0, Mrk_MrkKng_Open("PRF"));
  // Declared outside the loop so that the final status can be checked: 1403 is the regular end,
  // while another non-zero value would be a database error that cut the walk short.
  int32_t status;
  while ((status = Mrk_MrkKng_Read(&rec)) == 0) got.push_back(mrkRow(rec));
  EXPECT_EQ(1403, status);
  EXPECT_EQ(0, Mrk_MrkKng_Close());
  // Within W1 / 000000000000 / 00000 the two markers differ in MrkBnr only
  // and come by their times; within W1 / K1 / P1 the person plays no part.
  EXPECT_EQ((std::vector<std::string>{
                "PRF|W1|000000000000|00000|00000000|0|M__|20240120000000|E5",
                "PRF|W1|000000000000|00000|00000000|1|M__|20240121000000|E8",
                "PRF|W1|K1|P1|N3|0|MPA|20240114090000|E4",
                "PRF|W1|K1|P1|N2|0|MPA|20240115100000|E2",
                "PRF|W1|K1|P1|N1|0|MPA|20240115110000|E3",
                "PRF|W1|K2|P1|00000000|0|M_A|20240110000000|E7",
                "PRF|W2|000000000000|00000|00000000|0|M__|20240101000000|E1",
            }),
            got);

  // A kind without markers: the first read ends the walk and leaves the record.
  MrkRec before = rec;
  // The cursor can be opened again after Close, with another kind. rec still holds E1 from the
  // first walk, so a record cleared by the failed read would show in the comparison.
  ASSERT_EQ(0, Mrk_MrkKng_Open("ABC"));
  EXPECT_EQ(1403, Mrk_MrkKng_Read(&rec));
  EXPECT_EQ(0, Mrk_MrkKng_Close());
  EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof rec));
}

// Mrk_PKeyDel commits while the cursor is still open, and the walk must survive that. The delete
// matches the six key fields and also MrkMdt as last read.
TEST_P(MrkTest, DeleteDuringTheWalkCommitsEachMarkerAndAMissOnlyReports1403) {
  for (const Mrk& m : kMarkers) mrkInsert(alias, m);
  MrkRec rec{};
  int served = 0;
  ASSERT_EQ(0, Mrk_MrkKng_Open("PRF"));
  while (Mrk_MrkKng_Read(&rec) == 0) {
    ++served;
    // A copy is changed, so rec keeps what the cursor delivered for the query below. MrkMdt must
    // stay in the copy, or the delete would miss.
    MrkRec key = rec;
    put(key.MrkObj, "");  // not part of the key
    EXPECT_EQ(0, Mrk_PKeyDel(&key));
    // Deleted and committed at once: gone for the other connection as well.
    EXPECT_EQ("0", value("select count(*) from Qvl563Mrk where MrkKng='PRF' and MrkApl='" +
                         std::string(rec.MrkApl) + "' and MrkApk='" + rec.MrkApk +
                         "' and MrkApp='" + rec.MrkApp + "' and MrkPnr='" + rec.MrkPnr +
                         "' and MrkBnr=" + std::to_string(rec.MrkBnr)));
  }
  EXPECT_EQ(0, Mrk_MrkKng_Close());
  // Eight markers less the one of kind "XYZ". A cursor closed by the commit would end the loop
  // early and give a smaller number.
  EXPECT_EQ(7, served);

  // A marker that is not there: 1403, and the session goes on as before.
  MrkRec gone = mrkKey("PRF", "W1", Z12, Z5, Z8, 0);
  EXPECT_EQ(1403, Mrk_PKeyDel(&gone));
  // The remaining row is the "XYZ" marker, which the walk did not visit.
  EXPECT_EQ("1", value("select count(*) from Qvl563Mrk"));
  // Another program moved the marker after the job read it: it asks for a
  // check the job has not made, so it stays (1403) until it is read again.
  MrkRec other = mrkKey("XYZ", "W1", Z12, Z5, Z8, 0);
  ASSERT_EQ(0, Mrk_PKeyReadk(&other));
  // other still holds 20240101000000 from the read, while the row now has 20240102120000, so the
  // delete finds no match.
  exec("update Qvl563Mrk set MrkMdt=TO_DATE('20240102120000','yyyymmddHH24MISS') where MrkKng='XYZ'");
  EXPECT_EQ(1403, Mrk_PKeyDel(&other));
  EXPECT_EQ("1", value("select count(*) from Qvl563Mrk"));
  // Reading again brings the new time into other, and the same delete call now succeeds.
  ASSERT_EQ(0, Mrk_PKeyReadk(&other));
  EXPECT_EQ(0, Mrk_PKeyDel(&other));
  EXPECT_EQ("0", value("select count(*) from Qvl563Mrk"));
}

namespace {

// Builds an error row with ErrBnr first, since the tests tell rows apart by it. ErrFnr and ErrPgm
// are the same for each row; a test that needs another value sets it afterwards. edt has fourteen
// digits, year first.
ErrRec errRec(int32_t bnr, const char* ber, const char* fun, const char* obj, const char* apl,
              const char* apk, const char* app, const char* pnr, const char* edt) {
  ErrRec r{};
  put(r.ErrBer, ber);
  put(r.ErrFun, fun);
  put(r.ErrEdt, edt);
  put(r.ErrPnr, pnr);
  put(r.ErrApk, apk);
  put(r.ErrApp, app);
  put(r.ErrApl, apl);
  r.ErrBnr = bnr;
  r.ErrFnr = 5011;
  put(r.ErrPgm, "SEQCHKRUN");
  put(r.ErrObj, obj);
  return r;
}

// Goes round Err_PKeyIns, so the delete and count tests do not depend on it. ErrErf is not named
// in the insert.
void errInsert(const std::string& alias, const ErrRec& r) {
  testExec(alias, "insert into Qvl554Err (ErrBer,ErrFun,ErrEdt,ErrPnr,ErrApk,ErrApp,ErrApl,ErrBnr,"
                  "ErrFnr,ErrPgm,ErrObj,ErrDat) values (" +
                      sqlText(r.ErrBer) + "," + sqlText(r.ErrFun) + ",TO_DATE('" + r.ErrEdt +
                      "','yyyymmddHH24MISS')," + sqlText(r.ErrPnr) + "," + sqlText(r.ErrApk) +
                      "," + sqlText(r.ErrApp) + "," + sqlText(r.ErrApl) + "," +
                      std::to_string(r.ErrBnr) + "," + std::to_string(r.ErrFnr) + "," +
                      sqlText(r.ErrPgm) + "," + sqlText(r.ErrObj) +
                      ",TO_DATE('20000101000000','yyyymmddHH24MISS'))");
}

// Error rows of several scopes around the bound 2024-01-15 08:30:00; ErrBnr
// names each row.
const ErrRec kErrRows[] = {
    errRec(1, "SFD", "PRF", "M__", "W1", Z12, Z5, Z8, "20240115083000"),
    errRec(2, "SFD", "PRF", "M__", "W1", Z12, Z5, Z8, "20240115082959"),
    errRec(3, "SFD", "PRF", "M__", "W1", Z12, Z5, Z8, "20240116000000"),
    errRec(4, "SFD", "PRF", "M_A", "W1", "K1", "P1", Z8, "20240115083000"),
    errRec(5, "XXX", "PRF", "M__", "W1", Z12, Z5, Z8, "20240115083000"),
    errRec(6, "SFD", "ABC", "M__", "W1", Z12, Z5, Z8, "20240115083000"),
    errRec(7, "SFD", "PRF", "M__", "W2", Z12, Z5, Z8, "20240115083000"),
    errRec(8, "SFD", "PRF", "M_A", "W1", "K1", "P2", Z8, "20240115083000"),
    errRec(9, "SFD", "PRF", "MPA", "W1", "K1", "P1", "N1", "20240115083000"),
    errRec(10, "SFD", "PRF", "MPA", "W1", "K1", "P1", "N2", "20240115083000"),
    errRec(11, "SFD", "PRF", "MPA", "W1", "K1", "P1", "N1", "20240115082959"),
    errRec(12, "SFD", "PRF", "M_A", "W1", "K1", "P1", Z8, "20240115082959"),
    errRec(13, "SFD", "PRF", "M_A", "W1", "K2", "P1", Z8, "20240115090000"),
};

}  // namespace

TEST_P(ErrTest, InsertStoresTheRecordWithErrDatFromTheDatabase) {
  melInsert(alias, melSample());  // a row to read the database clock through
  // Taken before the insert, from the database's clock and not the test machine's, so that the two
  // times can be compared.
  std::string stamp = dbNow("Qvl560Mel where KeyBnr=4711");
  ErrRec rec = errRec(4711, "SFD", "PRF", "MPA", "W1", "K1", "P1", "N1", "20240115083000");
  // Differs from the 5011 that errRec sets, so the 5014 read back must come from the record.
  rec.ErrFnr = 5014;
  ASSERT_EQ(0, Err_PKeyIns(&rec));

  auto rows = query("select ErrBer,ErrFun,TO_CHAR(ErrEdt,'yyyymmddHH24MISS'),ErrPnr,ErrApk,ErrApp,"
                    "ErrApl,ErrBnr,ErrFnr,ErrPgm,ErrObj,ErrErf from Qvl554Err");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"SFD", "PRF", "20240115083000", "N1", "K1", "P1", "W1",
                                      "4711", "5014", "SEQCHKRUN", "MPA", "<NULL>"}),
            rows[0]);
  // Fourteen digits with the year first sort as text just as they do by time. Equality is allowed
  // because both times may fall in the same second.
  EXPECT_GE(value("select TO_CHAR(ErrDat,'yyyymmddHH24MISS') from Qvl554Err"), stamp);

  // A time that is no time: nothing is stored, and the next insert works.
  ErrRec bad = rec;
  // 30 February does not exist, so the database refuses the conversion and the status is negative.
  put(bad.ErrEdt, "20240230083000");
  EXPECT_LT(Err_PKeyIns(&bad), 0);
  EXPECT_EQ("1", value("select count(*) from Qvl554Err"));
  rec.ErrBnr = 4712;
  EXPECT_EQ(0, Err_PKeyIns(&rec));
  EXPECT_EQ("2", value("select count(*) from Qvl554Err"));
}

// The bound is inclusive and compares date and time as one moment. For "M", W1 from 20240115
// 083000, row 1 lies exactly on it and goes, row 2 is a second earlier and stays, and row 3 goes
// although its time of day is 000000. Rows 5, 6 and 7 stay because ErrBer, ErrFun or ErrApl
// differs, and rows of the narrower scopes are not touched.
TEST_P(ErrTest, DeletesRemoveTheJobsRowsOfOneScopeFromTheTimeBoundOnOrOfOneBooking) {
  using V = std::vector<int32_t>;
  // args follow the parameter order of the function that op selects, with numbers as text. removed
  // lists the ErrBnr values that must disappear; where it is empty, the status is 1403.
  struct {
    const char* op;
    std::vector<const char*> args;
    int32_t status;
    V removed;
  } const cases[] = {
      {"M", {"W1", "20240115", "083000"}, 0, V{1, 3}},
      {"M", {"W2", "20240115", "083000"}, 0, V{7}},
      {"M", {"W1", "20240117", "000000"}, 1403, V{}},
      {"MA", {"W1", "K1", "P1", "20240115", "083000"}, 0, V{4}},
      {"MA", {"W1", "K1", "P1", "20240115", "082959"}, 0, V{4, 12}},
      {"MPA", {"W1", "K1", "P1", "N1", "20240115", "083000"}, 0, V{9}},
      {"MPA", {"W1", "K1", "P1", "N1", "20240101", "000000"}, 0, V{9, 11}},
      // One booking's rows: its number at exactly its time, in its scope.
      {"MBnr", {"W1", "1", "20240115", "083000"}, 0, V{1}},
      {"MBnr", {"W1", "1", "20240115", "083001"}, 1403, V{}},
      {"MBnr", {"W1", "2", "20240115", "083000"}, 1403, V{}},
      {"MABnr", {"W1", "K1", "P1", "4", "20240115", "083000"}, 0, V{4}},
      {"MABnr", {"W1", "K1", "P2", "4", "20240115", "083000"}, 1403, V{}},
      {"MPABnr", {"W1", "K1", "P1", "N1", "9", "20240115", "083000"}, 0, V{9}},
      {"MPABnr", {"W1", "K1", "P1", "N2", "9", "20240115", "083000"}, 1403, V{}},
  };
  for (const auto& c : cases) {
    std::string trace = c.op;
    for (const char* a : c.args) trace += std::string(" ") + a;
    SCOPED_TRACE(trace);
    // Each case starts from the full set of rows, since an earlier case has deleted some; the
    // result then does not depend on the order of the cases.
    exec("delete from Qvl554Err");
    for (const ErrRec& r : kErrRows) errInsert(alias, r);

    const auto& a = c.args;
    const std::string op = c.op;
    // The last branch takes whatever op is not named before it, so a new kind of delete needs its
    // own branch above it.
    int32_t status =
        op == "M"       ? Err_PRFDelM(a[0], a[1], a[2])
        : op == "MA"    ? Err_PRFDelMA(a[0], a[1], a[2], a[3], a[4])
        : op == "MPA"   ? Err_PRFDelMPA(a[0], a[1], a[2], a[3], a[4], a[5])
        : op == "MBnr"  ? Err_PRFDelMBnr(a[0], std::stoi(a[1]), a[2], a[3])
        : op == "MABnr" ? Err_PRFDelMABnr(a[0], a[1], a[2], std::stoi(a[3]), a[4], a[5])
                        : Err_PRFDelMPABnr(a[0], a[1], a[2], a[3], std::stoi(a[4]), a[5], a[6]);
    EXPECT_EQ(c.status, status);

    // Comparing all remaining rows catches a delete that takes too much as well as one that takes
    // too little. The vectors are compared in order, so kErrRows must stay sorted by ErrBnr, like
    // the query.
    std::vector<std::string> want;
    for (const ErrRec& r : kErrRows) {
      if (std::find(c.removed.begin(), c.removed.end(), r.ErrBnr) == c.removed.end()) {
        want.push_back(std::to_string(r.ErrBnr));
      }
    }
    std::vector<std::string> kept;
    for (const auto& row : query("select ErrBnr from Qvl554Err order by ErrBnr")) kept.push_back(row[0]);
    EXPECT_EQ(want, kept);
  }
}

TEST_P(ErrTest, CountCoversEveryRowOfTheFunctionCodeAndIsWrittenOnlyOnSuccess) {
  // 99 is a value no count here can give, so it shows whether count was written. An empty table is
  // a success with 0, not 1403.
  int32_t count = 99;
  EXPECT_EQ(0, Err_CountFcd("PRF", &count));
  EXPECT_EQ(0, count);

  for (const ErrRec& r : kErrRows) errInsert(alias, r);
  EXPECT_EQ(0, Err_CountFcd("PRF", &count));
  // Thirteen rows less row 6, whose ErrFun is "ABC". Row 5 counts although its ErrBer is "XXX".
  EXPECT_EQ(12, count);  // whatever area, scope or workplace
  EXPECT_EQ(0, Err_CountFcd("ABC", &count));
  EXPECT_EQ(1, count);

  // Without a connection the call has to fail. count is set back to 99 first, since the 1 from the
  // last call would not stand out as clearly.
  sqlDisconnect();
  count = 99;
  EXPECT_LT(Err_CountFcd("PRF", &count), 0);
  EXPECT_EQ(99, count);
}
