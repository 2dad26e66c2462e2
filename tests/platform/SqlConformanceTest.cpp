// Conformance of the SQL runtime: the same cases on every engine (SQLite
// file, PostgreSQL server): status codes, NULLs, texts, dates, transactions
// and savepoints, writes refused at their commit, sessions the server ends,
// cursors that outlive commits, and the statement cache.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <string>
#include <vector>

#include "support/TestDb.h"
#include "support/TestSys.h"
#include "db/DbDb.h"
#include "platform/Sql.h"

namespace {

SqlVar inS(const char* s) {
  return {SQL_IN, const_cast<char*>(s), static_cast<int32_t>(std::strlen(s) + 1), SQLT_STR};
}
SqlVar inI(const int32_t* v) {
  return {SQL_IN, const_cast<int32_t*>(v), 4, SQLT_INT4};
}
SqlVar inH(const int16_t* v) {
  return {SQL_IN, const_cast<int16_t*>(v), 2, SQLT_INT2};
}
SqlVar inD(const double* v) {
  return {SQL_IN, const_cast<double*>(v), 8, SQLT_FLT8};
}
SqlVar outS(char* buf, int32_t len) {
  return {SQL_OUT, buf, len, SQLT_STR};
}
SqlVar outI(int32_t* v) {
  return {SQL_OUT, v, 4, SQLT_INT4};
}
SqlVar outH(int16_t* v) {
  return {SQL_OUT, v, 2, SQLT_INT2};
}
SqlVar outD(double* v) {
  return {SQL_OUT, v, 8, SQLT_FLT8};
}

int32_t run(int kind, const char* text, std::vector<SqlVar> vars = {}, int16_t* ind = nullptr,
            const char* cursor = nullptr) {
  SqlStmt st{kind, cursor, text, vars.data(), static_cast<int>(vars.size()), ind};
  return sqlExec(&st);
}

int32_t commit() {
  return run(SQL_COMMIT, nullptr);
}

// The table modules' write (sqlWrite) under the savepoint W_Sp.
int32_t write(int kind, const char* text, std::vector<SqlVar> vars, int flags = SQLW_WAIT,
              SqlFailFn onFail = nullptr) {
  SqlStmt st{kind, nullptr, text, vars.data(), static_cast<int>(vars.size()), nullptr};
  return sqlWrite("W_Sp", &st, flags, onFail);
}

int32_t fetch(const char* cursor, std::vector<SqlVar> vars, int16_t* ind = nullptr) {
  return run(SQL_FETCH, nullptr, std::move(vars), ind, cursor);
}

int32_t closeCur(const char* cursor) {
  return run(SQL_CLOSE, nullptr, {}, nullptr, cursor);
}

// Local date and time of this machine as yyyymmddHHMMSS, days from today.
std::string localStamp(int days = 0) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm lt{};
  localtime_r(&t, &lt);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &lt);
  return buf;
}

const char* kMrkIns =
    "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,MrkEsb) "
    "values (:b0,:b1,:b2,:b3,:b4,:b5,TO_DATE(:b6,'yyyymmddHH24MISS'),:b7,:b8)";

class SqlConf : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    alias_ = testDbCreate(GetParam());
    ASSERT_FALSE(alias_.empty());
    ASSERT_EQ(0, testDbConnect(alias_));
  }
  void TearDown() override { sqlDisconnect(); }

  // A marker row through the runtime, committed unless told otherwise.
  int32_t insMrk(const char* apl, int32_t bnr, const char* mdt, const char* esb = "E", bool doCommit = true) {
    int32_t r = run(SQL_INSERT, kMrkIns,
                    {inS("PRF"), inS(apl), inS("000000000000"), inS("00000"), inS("00000000"), inI(&bnr),
                     inS(mdt), inS("M__"), inS(esb)});
    if (r == 0 && doCommit) commit();
    return r;
  }

  std::vector<std::vector<std::string>> q(const std::string& sql) { return testQuery(alias_, sql); }

  void cursorOpenedAhead(bool ahead, bool onReader);

  std::string alias_;
};

// ------------------------------------------------------------ status codes

TEST_P(SqlConf, StatusOfWrites) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000"));
  struct {
    const char* what;
    int kind;
    const char* text;
    int32_t status;
  } cases[] = {
      {"duplicate key", SQL_INSERT,
       "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr) values ('PRF','APL1','000000000000','00000','00000000',1)",
       -1},
      {"not null", SQL_INSERT, "insert into Qvl563Mrk (MrkApl,MrkBnr) values ('X',1)", -1400},
      {"update without row", SQL_UPDATE, "update Qvl563Mrk  set MrkEsb='Z' where MrkApl='NONE'", 1403},
      {"delete without row", SQL_DELETE, "delete from Qvl563Mrk where MrkApl='NONE'", 1403},
      {"insert of no row", SQL_INSERT, "insert into Qvl554Err (ErrBer) select MrkEsb from Qvl563Mrk where MrkBnr=99", 1403},
      {"table missing", SQL_UPDATE, "update Qvl999Xyz set a=1", -942},
      {"column missing", SQL_UPDATE, "update Qvl563Mrk set MrkXyz=1", -904},
      {"syntax", SQL_DELETE, "delete Qvl563Mrk frm where", -900},
      {"update", SQL_UPDATE, "update Qvl563Mrk  set MrkEsb='Z' where MrkApl='APL1'", 0},
      {"delete", SQL_DELETE, "delete from Qvl563Mrk where MrkApl='APL1'", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, run(c.kind, c.text)) << c.what;
  EXPECT_EQ(0, commit());
  EXPECT_TRUE(q("select MrkApl from Qvl563Mrk").empty());
}

TEST_P(SqlConf, SingleRowSelect) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", "ESB1"));
  ASSERT_EQ(0, insMrk("APL1", 2, "20240116083000", "ESB2"));
  const char* sel = "select MrkEsb ,TO_CHAR(MrkMdt,'yyyymmddHH24MISS') ,MrkBnr into :b0,:b1,:b2  from Qvl563Mrk where MrkBnr=:b3";
  char esb[9] = "old", mdt[15] = "old";
  int32_t bnr = 2, got = -7;
  EXPECT_EQ(0, run(SQL_SELECT, sel, {outS(esb, 9), outS(mdt, 15), outI(&got), inI(&bnr)}));
  EXPECT_STREQ("ESB2", esb);
  EXPECT_STREQ("20240116083000", mdt);
  EXPECT_EQ(2, got);

  bnr = 3;
  EXPECT_EQ(1403, run(SQL_SELECT, sel, {outS(esb, 9), outS(mdt, 15), outI(&got), inI(&bnr)}));
  EXPECT_EQ(-1422, run(SQL_SELECT, "select MrkEsb into :b0 from Qvl563Mrk where MrkApl=:b1", {outS(esb, 9), inS("APL1")}));

  int32_t count = -1;
  EXPECT_EQ(0, run(SQL_SELECT, "select count(*)  into :b0  from Qvl554Err where ErrFun=:b1", {outI(&count), inS("PRF")}));
  EXPECT_EQ(0, count);
}

TEST_P(SqlConf, NullsAndEmptyTexts) {
  // An empty text goes in as NULL, so a row read and written back stays as it was.
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", ""));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"<NULL>"}}), q("select MrkEsb from Qvl563Mrk"));
  testExec(alias_, "insert into Qvl554Err (ErrBer,ErrFnr,ErrEdt) values ('SFD',NULL,NULL)");

  const char* sel = "select ErrBer ,ErrFnr ,ErrEdt ,ErrPgm into :b0,:b1,:b2,:b3 from Qvl554Err";
  char ber[4] = "xx", edt[15] = "stale", pgm[11] = "stale";
  int32_t fnr = 77;
  int16_t ind = 5;
  EXPECT_EQ(0, run(SQL_SELECT, sel, {outS(ber, 4), outI(&fnr), outS(edt, 15), outS(pgm, 11)}, &ind));
  EXPECT_STREQ("SFD", ber);
  EXPECT_EQ(0, fnr);  // never the value an earlier row left behind
  EXPECT_STREQ("", edt);
  EXPECT_STREQ("", pgm);
  EXPECT_EQ(-1, ind);

  std::strcpy(pgm, "keep");
  EXPECT_EQ(-1405, run(SQL_SELECT, sel, {outS(ber, 4), outI(&fnr), outS(edt, 15), outS(pgm, 11)}));
  EXPECT_STREQ("keep", pgm);

  // The indicator reads 0 again on a row without NULL.
  EXPECT_EQ(0, run(SQL_SELECT, "select ErrBer into :b0 from Qvl554Err", {outS(ber, 4)}, &ind));
  EXPECT_EQ(0, ind);
}

TEST_P(SqlConf, NumbersAndTruncatedTexts) {
  testExec(alias_,
           "insert into Qvl560Mel (KeyBnr,KeyLfn,MelFnr,MelGum,KeyTnr) values (1,2,-5011,1234.5625,'ABCDEFGHIJKLMNOPQRST')");
  const char* sel = "select MelFnr ,MelGum ,KeyTnr ,KeyBnr into :b0,:b1,:b2,:b3 from Qvl560Mel where KeyLfn=:b4";
  int16_t fnr = 0;
  double gum = 0;
  char tnr[6] = "";
  char bnr[12] = "";  // an integer column into a text
  int32_t lfn = 2;
  EXPECT_EQ(0, run(SQL_SELECT, sel, {outH(&fnr), outD(&gum), outS(tnr, 6), outS(bnr, 12), inI(&lfn)}));
  EXPECT_EQ(-5011, fnr);
  EXPECT_EQ(1234.5625, gum);
  EXPECT_STREQ("ABCDE", tnr);  // cut to the buffer and terminated
  EXPECT_STREQ("1", bnr);

  int16_t f2 = 32767;
  double g2 = -0.1;
  int32_t one = 1;
  EXPECT_EQ(0, run(SQL_UPDATE, "update Qvl560Mel  set MelFnr=:b0,MelGum=:b1 where (KeyBnr=:b2 and KeyLfn=:b3)",
                   {inH(&f2), inD(&g2), inI(&one), inI(&lfn)}));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"32767", "-0.1"}}), q("select MelFnr,MelGum from Qvl560Mel"));
}

// ------------------------------------------------------------------ dates

TEST_P(SqlConf, DateFormatsRoundTrip) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240229235958"));
  ASSERT_EQ(0, run(SQL_UPDATE, "update Qvl563Mrk set MrkDat=TO_DATE(:b0,'yyyymmdd') where MrkBnr=1", {inS("19991231")}));
  ASSERT_EQ(0, commit());
  char d[9], t[7], s[15], k[9];
  EXPECT_EQ(0, run(SQL_SELECT,
                   "select TO_CHAR(MrkMdt,'yyyymmdd') ,TO_CHAR(MrkMdt,'HH24MISS') ,TO_CHAR(MrkMdt,'yyyymmddHH24MISS') ,"
                   "TO_CHAR(MrkDat,'YYYYMMDD') into :b0,:b1,:b2,:b3 from Qvl563Mrk",
                   {outS(d, 9), outS(t, 7), outS(s, 15), outS(k, 9)}));
  EXPECT_STREQ("20240229", d);
  EXPECT_STREQ("235958", t);
  EXPECT_STREQ("20240229235958", s);
  EXPECT_STREQ("19991231", k);
  // The engine's own form of a date column.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"2024-02-29 23:59:58", "1999-12-31 00:00:00"}}),
            q("select MrkMdt, MrkDat from Qvl563Mrk"));
  // Comparing formatted dates with bound texts is comparing times.
  int32_t n = -1;
  EXPECT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl563Mrk where TO_CHAR(MrkMdt,'yyyymmddHH24MISS')>=:b1",
                   {outI(&n), inS("20240229235958")}));
  EXPECT_EQ(1, n);
}

// A date or time column formatted in the select list reads as the engine's
// own formatting of it does, through a cursor and a single-row select,
// whatever it holds: the first and last second of the years 1 to 9999, a
// fraction of a second, a year past 9999, one before the era, infinity and
// NULL (which PostgreSQL gets in its ISO form or through to_char). The
// expected texts are the engine's, asked for in a form the runtime leaves
// alone.
TEST_P(SqlConf, DateAndTimeColumnsReadAsTheEngineFormatsThem) {
  const bool pg = testEngineFacts(GetParam()).hasServer;
  testExec(alias_, pg ? "create table IsoT (k integer, d timestamp)" : "create table IsoT (k integer, d text)");
  const std::vector<const char*> values =
      pg ? std::vector<const char*>{"'2024-02-29 23:59:58'", "'0001-01-01 00:00:00'", "'9999-12-31 23:59:59'",
                                    "'2024-01-15 08:30:00.75'", "'10000-01-01 12:00:00'",
                                    "'0044-03-15 10:00:00 BC'", "'infinity'", "'-infinity'", "NULL"}
         : std::vector<const char*>{"'2024-02-29 23:59:58'", "'0001-01-01 00:00:00'", "'9999-12-31 23:59:59'",
                                    "'2024-01-15 08:30:00.75'", "NULL"};
  for (size_t i = 0; i < values.size(); ++i)
    testExec(alias_, "insert into IsoT values (" + std::to_string(i) + "," + values[i] + ")");
  const auto want = q("select TO_CHAR((d),'yyyymmdd') ,TO_CHAR((d),'HH24MISS') from IsoT order by k");
  ASSERT_EQ(values.size(), want.size());
  auto text = [](const char* buf, int16_t ind) { return ind < 0 ? std::string("<NULL>") : std::string(buf); };
  ASSERT_EQ(0, run(SQL_OPEN, "select TO_CHAR(d,'yyyymmdd') ,TO_CHAR(d,'HH24MISS') ,k from IsoT order by k", {},
                   nullptr, "C"));
  for (size_t i = 0; i < values.size(); ++i) {
    char d[12] = "", t[12] = "";
    int32_t k = -1;
    int16_t ind = 0;
    ASSERT_EQ(0, fetch("C", {outS(d, 12), outS(t, 12), outI(&k)}, &ind)) << values[i];
    EXPECT_EQ(want[i][0], text(d, ind)) << values[i];
    EXPECT_EQ(want[i][1], text(t, ind)) << values[i];
    char d1[12] = "", t1[12] = "";
    int16_t ind1 = 0;
    int32_t key = static_cast<int32_t>(i);
    ASSERT_EQ(0, run(SQL_SELECT, "select TO_CHAR(d,'yyyymmdd') ,TO_CHAR(d,'HH24MISS') into :b0,:b1 from IsoT where k=:b2",
                     {outS(d1, 12), outS(t1, 12), inI(&key)}, &ind1))
        << values[i];
    EXPECT_EQ(want[i][0], text(d1, ind1)) << values[i];
    EXPECT_EQ(want[i][1], text(t1, ind1)) << values[i];
  }
  EXPECT_EQ(1403, fetch("C", {}));
  EXPECT_EQ(0, closeCur("C"));
}

TEST_P(SqlConf, DateTextsThatAreNoDates) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000"));
  const char* upd = "update Qvl563Mrk  set MrkMdt=TO_DATE(:b0,'yyyymmddHH24MISS') where MrkBnr=1";
  struct {
    const char* text;
    int32_t status;
  } cases[] = {{"20240230083000", -1843}, {"20241301083000", -1843}, {"20240115250000", -1843},
               {"2024011508300", -1861},  {"2024011508300X", -1861}, {"20240115 83000", -1861},
               {"20240116083000", 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, run(SQL_SAVEPOINT, "Upd_Sp"));
    EXPECT_EQ(c.status, run(SQL_UPDATE, upd, {inS(c.text)})) << c.text;
    EXPECT_EQ(0, c.status == 0 ? commit() : run(SQL_ROLLBACK_TO, "Upd_Sp")) << c.text;
  }
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"20240116083000"}}),
            q("select TO_CHAR(MrkMdt,'yyyymmddHH24MISS') from Qvl563Mrk"));
}

TEST_P(SqlConf, SysdateIsLocalTimeOfTheStatement) {
  std::string before = localStamp();
  ASSERT_EQ(0, run(SQL_INSERT,
                   "insert into Qvl554Err (ErrBer,ErrFun,ErrDat,ErrEdt) values (:b0,:b1,sysdate,TO_DATE(:b2,'yyyymmdd'))",
                   {inS("SFD"), inS("PRF"), inS("20240101")}));
  ASSERT_EQ(0, commit());
  std::string after = localStamp();
  char dat[15], today[15];
  ASSERT_EQ(0, run(SQL_SELECT,
                   "select TO_CHAR(ErrDat,'yyyymmddHH24MISS') ,TO_CHAR(trunc(sysdate),'yyyymmddHH24MISS') into :b0,:b1 "
                   "from Qvl554Err",
                   {outS(dat, 15), outS(today, 15)}));
  EXPECT_LE(before, std::string(dat));
  EXPECT_GE(after, std::string(dat));
  EXPECT_EQ(after.substr(0, 8) + "000000", std::string(today));
}

TEST_P(SqlConf, TruncSysdateBoundsTheStatisticsRow) {
  std::string yesterday = localStamp(-1).substr(0, 8), today = localStamp().substr(0, 8),
              tomorrow = localStamp(1).substr(0, 8);
  auto row = [&](int akz, const std::string& gvn, const std::string& gbi) {
    testExec(alias_, "insert into Qvl591Nzp (NzpAkz,NzpGvn,NzpGbi,NzpNfh) values (" + std::to_string(akz) + ",TO_DATE('" +
                         gvn + "','yyyymmdd'),TO_DATE('" + gbi + "','yyyymmdd')," + std::to_string(akz) + ")");
  };
  row(9, yesterday, tomorrow);
  row(8, today, tomorrow);
  row(7, yesterday, today);
  const char* sel =
      "select NzpNfh ,TO_CHAR(NzpGvn,'yyyymmdd') into :b0,:b1 from QVL591Nzp where ((NzpAkz=:b2 and "
      "NzpGvn<trunc(sysdate)) and NzpGbi>trunc(sysdate))";
  for (int32_t akz : {9, 8, 7}) {
    int32_t nfh = 0;
    char gvn[9] = "";
    EXPECT_EQ(akz == 9 ? 0 : 1403, run(SQL_SELECT, sel, {outI(&nfh), outS(gvn, 9), inI(&akz)})) << akz;
  }
}

// ------------------------------------------- transactions and savepoints

TEST_P(SqlConf, FailedStatementUndoesOnlyItself) {
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "A_Sp"));
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", "E", false));  // not committed yet
  // The job's pattern around a write that fails.
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Mrk_Ins_Sp"));
  EXPECT_EQ(-1, insMrk("APL1", 1, "20240115083000", "E", false));
  EXPECT_EQ(0, run(SQL_ROLLBACK_TO, "Mrk_Ins_Sp"));
  // The session goes on, and the earlier write is still in the transaction.
  EXPECT_EQ(-1843, insMrk("APL2", 2, "20241315083000", "E", false));
  // A text the server cannot parse, twice: neither time may it take the
  // transaction with it.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(-900, run(SQL_UPDATE, "update Qvl563Mrk set set MrkEsb='X'")) << i;
  EXPECT_EQ(0, insMrk("APL3", 3, "20240115083000", "E", false));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"APL1"}, {"APL3"}}), q("select MrkApl from Qvl563Mrk order by MrkApl"));
}

TEST_P(SqlConf, RollbackToSavepointAndRollback) {
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "First_Sp"));
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", "E", false));
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Second_Sp"));
  ASSERT_EQ(0, insMrk("APL2", 2, "20240115083000", "E", false));
  EXPECT_EQ(0, run(SQL_ROLLBACK_TO, "second_sp"));  // names in any case
  EXPECT_EQ(-1086, run(SQL_ROLLBACK_TO, "Never_Sp"));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"APL1"}}), q("select MrkApl from Qvl563Mrk"));

  // A rollback ends the transaction; its writes are gone.
  ASSERT_EQ(0, insMrk("APL4", 4, "20240115083000", "E", false));
  EXPECT_EQ(0, run(SQL_ROLLBACK, nullptr));
  EXPECT_EQ(-1086, run(SQL_ROLLBACK_TO, "First_Sp"));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"APL1"}}), q("select MrkApl from Qvl563Mrk"));

  // A savepoint rolled back to after its transaction ended without writes
  // still undoes everything written since.
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Clean_Sp"));
  EXPECT_EQ(1403, run(SQL_DELETE, "delete from Qvl563Mrk where MrkApl='NONE'"));
  EXPECT_EQ(0, run(SQL_ROLLBACK_TO, "Clean_Sp"));
  ASSERT_EQ(0, insMrk("APL5", 5, "20240115083000", "E", false));
  EXPECT_EQ(0, run(SQL_ROLLBACK_TO, "Clean_Sp"));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"APL1"}}), q("select MrkApl from Qvl563Mrk"));
}

// Savepoints set and rolled back to with no statement in between, nested
// with ones that were followed by writes: each rollback undoes exactly what
// came after its savepoint.
TEST_P(SqlConf, SavepointsWithoutStatementsBetween) {
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Outer_Sp"));
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", "E", false));
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Inner_Sp"));
  EXPECT_EQ(0, run(SQL_ROLLBACK_TO, "Inner_Sp"));  // nothing after it
  ASSERT_EQ(0, insMrk("APL2", 2, "20240115083000", "E", false));
  EXPECT_EQ(0, run(SQL_ROLLBACK_TO, "Inner_Sp"));  // the same savepoint again: APL2 goes
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Last_Sp"));
  EXPECT_EQ(0, run(SQL_ROLLBACK_TO, "Outer_Sp"));  // APL1 goes, Last_Sp with it
  EXPECT_EQ(-1086, run(SQL_ROLLBACK_TO, "Last_Sp"));
  ASSERT_EQ(0, insMrk("APL3", 3, "20240115083000", "E", false));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"APL3"}}), q("select MrkApl from Qvl563Mrk order by MrkApl"));
  // A savepoint alone, then commit: nothing to commit, nothing left open.
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Alone_Sp"));
  EXPECT_EQ(0, commit());
  testExec(alias_, "delete from Qvl563Mrk");
  EXPECT_TRUE(q("select MrkApl from Qvl563Mrk").empty());
}

TEST_P(SqlConf, UncommittedWritesStayInvisibleToOthers) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", "E", false));
  EXPECT_TRUE(q("select MrkApl from Qvl563Mrk").empty());
  // ... but the session itself sees them.
  int32_t n = 0;
  EXPECT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl563Mrk", {outI(&n)}));
  EXPECT_EQ(1, n);
  EXPECT_EQ(0, commit());
  EXPECT_EQ(1u, q("select MrkApl from Qvl563Mrk").size());
}

// ---------------------------------------------------------------- cursors

const char* kMrkCur =
    "select MrkApl ,MrkBnr ,MrkEsb  from Qvl563Mrk where MrkKng=:b0 order by MrkApl,MrkApk,MrkApp,MrkMdt";

TEST_P(SqlConf, CursorSurvivesCommitsAndRollbackToSavepoint) {
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(0, insMrk(("APL" + std::to_string(i)).c_str(), i, "20240115083000"));
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "Mrk_Cur"));
  char apl[11], esb[9];
  int32_t bnr = 0;
  auto next = [&]() { return fetch("Mrk_Cur", {outS(apl, 11), outI(&bnr), outS(esb, 9)}); };
  for (int32_t i = 1; i <= 5; ++i) {
    ASSERT_EQ(0, next()) << i;
    EXPECT_EQ(i, bnr);
    EXPECT_STREQ("E", esb);  // as of the open, whatever the session wrote since
    // Write and commit, as the checks do within a walk ...
    ASSERT_EQ(0, run(SQL_SAVEPOINT, "Mrk_Upd_Sp"));
    ASSERT_EQ(0, run(SQL_UPDATE, "update Qvl563Mrk  set MrkEsb=:b0 where MrkBnr>=:b1", {inS("W"), inI(&bnr)}));
    ASSERT_EQ(0, commit());
    // ... and fail a write, rolled back to a savepoint set after the open.
    ASSERT_EQ(0, run(SQL_SAVEPOINT, "Mrk_Del_Sp"));
    ASSERT_EQ(0, run(SQL_DELETE, "delete from Qvl563Mrk where MrkBnr>=:b0", {inI(&bnr)}));
    ASSERT_EQ(0, run(SQL_ROLLBACK_TO, "Mrk_Del_Sp"));
  }
  EXPECT_EQ(1403, next());
  EXPECT_EQ(1403, next());  // stays at the end until closed
  EXPECT_EQ(0, closeCur("Mrk_Cur"));
  EXPECT_EQ(-1001, next());
  EXPECT_EQ(-1001, closeCur("Mrk_Cur"));
  EXPECT_EQ(5u, q("select MrkApl from Qvl563Mrk where MrkEsb='W'").size());
}

TEST_P(SqlConf, CursorOpenTakesInputsAndReopenStartsOver) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000"));
  ASSERT_EQ(0, insMrk("APL2", 2, "20240115083000"));
  char kng[4] = "PRF", apl[11], esb[9];
  int32_t bnr;
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS(kng)}, nullptr, "C"));
  std::strcpy(kng, "XXX");  // the cursor keeps the value it was opened with
  EXPECT_EQ(0, fetch("C", {outS(apl, 11), outI(&bnr), outS(esb, 9)}));
  EXPECT_STREQ("APL1", apl);
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  EXPECT_EQ(0, fetch("C", {outS(apl, 11), outI(&bnr), outS(esb, 9)}));
  EXPECT_STREQ("APL1", apl);
  EXPECT_EQ(0, closeCur("C"));
  // A kind without rows: the open succeeds, the first fetch ends.
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("XXX")}, nullptr, "C"));
  EXPECT_EQ(1403, fetch("C", {outS(apl, 11), outI(&bnr), outS(esb, 9)}));
  EXPECT_STREQ("APL1", apl);  // outputs untouched
  EXPECT_EQ(0, closeCur("C"));
}

TEST_P(SqlConf, CursorNullWithoutIndicatorFailsTheFetch) {
  testExec(alias_, "insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyApl,KeyDat) values (1,1,'M__',NULL,TO_DATE('20240115','yyyymmdd'))");
  const char* list =
      "select KeyApl  from Qvl560Mel where ((ObjTyp=:b0 or ObjTyp=:b1) and TO_CHAR(KeyDat,'yyyymmdd')>=:b2) group by KeyApl";
  char apl[11] = "before";
  ASSERT_EQ(0, run(SQL_OPEN, list, {inS("M_A"), inS("M__"), inS("20240101")}, nullptr, "Mel_PRFALL"));
  EXPECT_EQ(-1405, fetch("Mel_PRFALL", {outS(apl, 11)}));
  EXPECT_EQ(0, closeCur("Mel_PRFALL"));
  int16_t ind = 0;
  ASSERT_EQ(0, run(SQL_OPEN, list, {inS("M_A"), inS("M__"), inS("20240101")}, nullptr, "Mel_PRFALL"));
  EXPECT_EQ(0, fetch("Mel_PRFALL", {outS(apl, 11)}, &ind));
  EXPECT_STREQ("", apl);
  EXPECT_EQ(-1, ind);
  EXPECT_EQ(0, closeCur("Mel_PRFALL"));
}

// A cursor's rows carry every kind of cell as a single-row select does:
// integers of the narrow output's whole range, doubles, an integer into a
// text, texts cut to their outputs, an empty text that is no NULL, NULLs.
TEST_P(SqlConf, CursorCellsOfEveryKind) {
  testExec(alias_,
           "insert into Qvl560Mel (KeyBnr,KeyLfn,MelFnr,MelGum,KeyTnr,KeyApl) values "
           "(1,1,-32768,1234.5625,'ABCDEFGHIJKLMNOPQRST',''),(1,2,NULL,NULL,NULL,NULL),(1,3,32767,-0.1,'X','APL1')");
  struct {
    int16_t fnr;
    double gum;
    const char* tnr;
    const char* apl;
    const char* lfn;
    int16_t ind;
  } want[] = {
      {-32768, 1234.5625, "ABCDEFGHIJKL", "", "1", 0},
      {0, 0.0, "", "", "2", -1},
      {32767, -0.1, "X", "APL1", "3", 0},
  };
  const char* cur = "select MelFnr ,MelGum ,KeyTnr ,KeyApl ,KeyLfn  from Qvl560Mel where KeyBnr=:b0 order by KeyLfn";
  const char* sel = "select MelFnr ,MelGum ,KeyTnr ,KeyApl ,KeyLfn into :b0,:b1,:b2,:b3,:b4 from Qvl560Mel where "
                    "(KeyBnr=:b5 and KeyLfn=:b6)";
  int32_t one = 1;
  ASSERT_EQ(0, run(SQL_OPEN, cur, {inI(&one)}, nullptr, "Cells_Cur"));
  for (int32_t k = 0; k < 3; ++k) {
    const auto& w = want[k];
    for (bool viaCursor : {true, false}) {
      int16_t fnr = 99, ind = 5;
      double gum = 99;
      char tnr[13] = "stale", apl[11] = "stale", lfn[12] = "stale";
      int32_t lfnIn = k + 1;
      std::vector<SqlVar> outs{outH(&fnr), outD(&gum), outS(tnr, 13), outS(apl, 11), outS(lfn, 12)};
      if (viaCursor) {
        ASSERT_EQ(0, fetch("Cells_Cur", outs, &ind)) << k;
      } else {
        outs.push_back(inI(&one));
        outs.push_back(inI(&lfnIn));
        ASSERT_EQ(0, run(SQL_SELECT, sel, outs, &ind)) << k;
      }
      const char* how = viaCursor ? "fetch" : "select";
      EXPECT_EQ(w.fnr, fnr) << how << k;
      EXPECT_EQ(w.gum, gum) << how << k;
      EXPECT_STREQ(w.tnr, tnr) << how << k;
      EXPECT_STREQ(w.apl, apl) << how << k;
      EXPECT_STREQ(w.lfn, lfn) << how << k;
      EXPECT_EQ(w.ind, ind) << how << k;
    }
  }
  EXPECT_EQ(1403, fetch("Cells_Cur", {outI(&one)}));
  EXPECT_EQ(0, closeCur("Cells_Cur"));
}

TEST_P(SqlConf, FourCursorsAtOnce) {
  for (int32_t i = 1; i <= 6; ++i) ASSERT_EQ(0, insMrk(("APL" + std::to_string(i)).c_str(), i, "20240115083000"));
  const char* byBnr = "select MrkBnr  from Qvl563Mrk where MrkBnr>=:b0 order by MrkBnr";
  const char* names[] = {"Listing", "Nested", "Walk", "ReadBack"};
  int32_t from[] = {1, 2, 3, 4};
  for (int c = 0; c < 4; ++c) ASSERT_EQ(0, run(SQL_OPEN, byBnr, {inI(&from[c])}, nullptr, names[c]));
  // Interleaved reads: each cursor keeps its own position.
  for (int step = 0; step < 7; ++step) {
    for (int c = 0; c < 4; ++c) {
      int32_t bnr = 0;
      int32_t want = from[c] + step;
      EXPECT_EQ(want <= 6 ? 0 : 1403, fetch(names[c], {outI(&bnr)})) << names[c] << step;
      if (want <= 6) {
        EXPECT_EQ(want, bnr);
      }
    }
    ASSERT_EQ(0, insMrk(("NEW" + std::to_string(step)).c_str(), 100 + step, "20240115083000"));
  }
  for (const char* n : names) EXPECT_EQ(0, closeCur(n));
}

// A row wider than the fetch unpacks at once comes whole, by the same rules
// as a narrow one: numbers of the whole range, a NULL told by the
// indicator or failing the fetch without one, more outputs than columns
// refused. A cursor closed while its slot serves another is gone.
TEST_P(SqlConf, CursorRowsWideAndNarrow) {
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  ASSERT_EQ(0, insMrk("APL1", lo, "20240115083000"));
  ASSERT_EQ(0, insMrk("APL2", hi, "20240115083000"));
  for (int cols : {3, 70, 130}) {
    SCOPED_TRACE(std::to_string(cols) + " columns");
    // MrkBnr, then MrkBnr/2 + k, then MrkApl or, for the lowest number, NULL.
    std::string sel = "select MrkBnr";
    for (int k = 1; k < cols - 1; ++k) sel += " ,MrkBnr/2+" + std::to_string(k);
    sel += " ,case when MrkBnr<0 then NULL else MrkApl end from Qvl563Mrk where MrkKng=:b0 order by MrkBnr";
    std::vector<int32_t> nums(static_cast<size_t>(cols - 1));
    char apl[11];
    std::vector<SqlVar> outs;
    for (int32_t& n : nums) outs.push_back(outI(&n));
    outs.push_back(outS(apl, sizeof apl));
    for (int32_t want : {lo, hi}) {
      ASSERT_EQ(0, run(SQL_OPEN, sel.c_str(), {inS("PRF")}, nullptr, "Wide_Cur"));
      if (want == hi) {
        int32_t bnr = 0;
        ASSERT_EQ(0, fetch("Wide_Cur", {outI(&bnr)}));  // the outputs may take fewer columns
        EXPECT_EQ(lo, bnr);
      }
      std::vector<SqlVar> tooMany = outs;
      int32_t extra = 7;
      tooMany.push_back(outI(&extra));
      int16_t ind = 5;
      EXPECT_EQ(-1007, fetch("Wide_Cur", tooMany, &ind));  // refused, and the row is gone
      EXPECT_EQ(7, extra);
      ASSERT_EQ(0, run(SQL_OPEN, sel.c_str(), {inS("PRF")}, nullptr, "Wide_Cur"));
      if (want == hi) {
        ASSERT_EQ(0, fetch("Wide_Cur", outs, &ind));
      } else {
        nums[0] = 1;
        EXPECT_EQ(-1405, fetch("Wide_Cur", outs));
        EXPECT_EQ(1, nums[0]);  // no output touched
        ASSERT_EQ(0, run(SQL_OPEN, sel.c_str(), {inS("PRF")}, nullptr, "Wide_Cur"));
      }
      ASSERT_EQ(0, fetch("Wide_Cur", outs, &ind));
      EXPECT_EQ(want, nums[0]);
      for (int k = 1; k < cols - 1; ++k) ASSERT_EQ(want / 2 + k, nums[static_cast<size_t>(k)]) << "column " << k;
      EXPECT_STREQ(want == lo ? "" : "APL2", apl);
      EXPECT_EQ(want == lo ? -1 : 0, ind);
      EXPECT_EQ(0, closeCur("Wide_Cur"));
    }
  }
  // The slot of a closed cursor taken by another: the closed one is unknown.
  int32_t bnr = 0;
  ASSERT_EQ(0, run(SQL_OPEN, "select MrkBnr from Qvl563Mrk order by MrkBnr", {}, nullptr, "First_Cur"));
  ASSERT_EQ(0, fetch("First_Cur", {outI(&bnr)}));
  ASSERT_EQ(0, closeCur("First_Cur"));
  ASSERT_EQ(0, run(SQL_OPEN, "select MrkBnr from Qvl563Mrk order by MrkBnr desc", {}, nullptr, "Second_Cur"));
  EXPECT_EQ(-1001, fetch("First_Cur", {outI(&bnr)}));
  ASSERT_EQ(0, fetch("Second_Cur", {outI(&bnr)}));
  EXPECT_EQ(hi, bnr);
  EXPECT_EQ(0, closeCur("Second_Cur"));
}

// The walk cursor of the checks over a scope while every row it reads is
// written back with a new date and time and committed: each row comes once,
// in order, with the values it had when the cursor was opened.
const char* kWalk =
    "select KeyBnr ,KeyLfn ,TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,KeySek ,MelFnr  from Qvl560Mel "
    "where ((ObjTyp=:b0 and KeyApl=:b1) and ((TO_CHAR(KeyDat,'yyyymmdd')>:b2 or (TO_CHAR(KeyDat,'yyyymmdd')=:b2 and "
    "TO_CHAR(KeyUhr,'HH24MISS')>:b4)) or ((TO_CHAR(KeyDat,'yyyymmdd')=:b2 and TO_CHAR(KeyUhr,'HH24MISS')=:b4) and "
    "KeySek>=:b7))) order by ObjTyp,KeyApl,TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek";
const char* kMove =
    "update Qvl560Mel  set KeyDat=TO_DATE(:b0,'yyyymmddHH24MISS'),KeyUhr=TO_DATE(:b1,'yyyymmddHH24MISS'),MelFnr=:b2 "
    "where (KeyBnr=:b3 and KeyLfn=:b4)";

TEST_P(SqlConf, WalkThatRewritesEveryRowSeesEachOnceInOrder) {
  const int kRows = 40;
  std::string ins;
  for (int i = 1; i <= kRows; ++i) {
    char stamp[15];
    std::snprintf(stamp, sizeof stamp, "202401%02d08%02d00", 1 + i % 28, i / 28);
    testExec(alias_, "insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyApl,KeyDat,KeyUhr,KeySek,MelFnr) values (" +
                         std::to_string(i) + ",1,'M__','APL1',TO_DATE('" + stamp + "','yyyymmddHH24MISS'),TO_DATE('" +
                         stamp + "','yyyymmddHH24MISS'),'00',0)");
  }
  std::vector<std::vector<std::string>> want = q(
      "select KeyBnr from Qvl560Mel order by TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek");
  ASSERT_EQ(static_cast<size_t>(kRows), want.size());

  // Odd rows move past every other booking, even rows before the cursor.
  ASSERT_EQ(0, run(SQL_OPEN, kWalk,
                   {inS("M__"), inS("APL1"), inS("20240101"), inS("20240101"), inS("000000"), inS("20240101"),
                    inS("000000"), inS("00")},
                   nullptr, "Mel_Prf_M"));
  std::vector<std::string> seen;
  for (int guard = 0; guard < 3 * kRows; ++guard) {
    int32_t bnr = 0, lfn = 0;
    int16_t fnr = -1;
    char dat[9], uhr[7], sek[3];
    int16_t ind = 0;
    int32_t r = fetch("Mel_Prf_M", {outI(&bnr), outI(&lfn), outS(dat, 9), outS(uhr, 7), outS(sek, 3), outH(&fnr)}, &ind);
    if (r == 1403) break;
    ASSERT_EQ(0, r);
    EXPECT_EQ(0, fnr) << "row " << bnr << " came back after its write";
    seen.push_back(std::to_string(bnr));
    const char* stamp = bnr % 2 ? "20991231235959" : "20000101000000";
    int16_t mark = 5011;
    ASSERT_EQ(0, run(SQL_SAVEPOINT, "Mel_PKeyUpd_Sp"));
    ASSERT_EQ(0, run(SQL_UPDATE, kMove, {inS(stamp), inS(stamp), inH(&mark), inI(&bnr), inI(&lfn)}));
    ASSERT_EQ(0, commit());
  }
  EXPECT_EQ(0, closeCur("Mel_Prf_M"));
  std::vector<std::string> wantIds;
  for (const auto& row : want) wantIds.push_back(row[0]);
  EXPECT_EQ(wantIds, seen);
  EXPECT_EQ(static_cast<size_t>(kRows), q("select KeyBnr from Qvl560Mel where MelFnr=5011").size());
}

// A long result of texts whose lengths run through every byte value and
// numbers after them comes back whole; a query that fails after its first
// rows fails the open and undoes only itself.
// Texts longer than any buffer an engine may have set aside for the column
// (ODBC fetches a cursor's rows in blocks into buffers bound per column)
// come back whole, in every row.
TEST_P(SqlConf, CursorTextsWiderThanTheirBuffers) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000"));
  ASSERT_EQ(0, insMrk("APL2", 2, "20240115083000"));
  std::string tail(1500, 'x');
  tail.back() = 'y';
  ASSERT_EQ(0, run(SQL_OPEN, "select MrkApl || :b0 ,MrkBnr from Qvl563Mrk where MrkKng=:b1 order by MrkBnr",
                   {inS(tail.c_str()), inS("PRF")}, nullptr, "Wide_Cur"));
  for (int32_t k = 1; k <= 2; ++k) {
    char wide[1600] = "";
    int32_t bnr = 0;
    int16_t ind = 0;
    ASSERT_EQ(0, fetch("Wide_Cur", {outS(wide, sizeof wide), outI(&bnr)}, &ind)) << k;
    EXPECT_EQ(k, bnr);
    EXPECT_EQ("APL" + std::to_string(k) + tail, std::string(wide)) << k;
  }
  char wide[1600];
  int32_t bnr = 0;
  int16_t ind = 0;
  EXPECT_EQ(1403, fetch("Wide_Cur", {outS(wide, sizeof wide), outI(&bnr)}, &ind));
  EXPECT_EQ(0, closeCur("Wide_Cur"));
}

TEST_P(SqlConf, LongResultAndQueryFailingMidway) {
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Fill_Sp"));
  for (int32_t i = 1; i <= 300; ++i) {
    std::string esb(static_cast<size_t>(i % 9), static_cast<char>('0' + i % 10));
    std::string apl = std::string(static_cast<size_t>(i % 7 + 1), 'A') + std::to_string(i);
    ASSERT_EQ(0, insMrk(apl.c_str(), i, "20240115083000", esb.c_str(), false));
  }
  ASSERT_EQ(0, commit());
  ASSERT_EQ(0, run(SQL_OPEN, "select MrkBnr ,MrkEsb ,MrkBnr*2 from Qvl563Mrk where MrkKng=:b0 order by MrkBnr",
                   {inS("PRF")}, nullptr, "Long_Cur"));
  int32_t bnr = 0, twice = 0, n = 0;
  int16_t ind = 0;
  char esb[9];
  while (fetch("Long_Cur", {outI(&bnr), outS(esb, 9), outI(&twice)}, &ind) == 0) {
    ++n;
    ASSERT_EQ(n, bnr);
    ASSERT_EQ(2 * n, twice);
    ASSERT_EQ(std::string(static_cast<size_t>(n % 9), static_cast<char>('0' + n % 10)), esb);
  }
  EXPECT_EQ(300, n);
  EXPECT_EQ(0, closeCur("Long_Cur"));

  if (GetParam() == "odbc_sqlite")
    GTEST_SKIP() << "odbc_sqlite: TO_DATE of a column is a function the SQLite engine adds to its own "
                    "connection; the SQLite ODBC driver's connection has none (the job never uses it)";
  testExec(alias_, "update Qvl563Mrk set MrkEsb='20240115'");
  testExec(alias_, "update Qvl563Mrk set MrkEsb='20241399' where MrkBnr=250");
  ASSERT_EQ(0, insMrk("KEEP", 999, "20240115083000", "20240116", false));
  // No order: the rows before the bad one reach the client before the error.
  EXPECT_EQ(-1843, run(SQL_OPEN, "select TO_DATE(MrkEsb,'yyyymmdd') from Qvl563Mrk where MrkKng=:b0",
                       {inS("PRF")}, nullptr, "Bad_Cur"));
  EXPECT_EQ(0, run(SQL_OPEN, "select MrkBnr from Qvl563Mrk where MrkKng=:b0 and MrkBnr>:b1 order by MrkBnr",
                   {inS("PRF"), inI(&n)}, nullptr, "Bad_Cur"));
  EXPECT_EQ(0, fetch("Bad_Cur", {outI(&bnr)}));
  EXPECT_EQ(999, bnr);
  EXPECT_EQ(0, commit());
  EXPECT_EQ(1u, q("select MrkApl from Qvl563Mrk where MrkApl='KEEP'").size());
}

// A cursor opened while the session holds uncommitted writes sees them.
TEST_P(SqlConf, CursorSeesTheSessionsUncommittedWrites) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000"));
  ASSERT_EQ(0, insMrk("APL2", 2, "20240115083000", "E", false));
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  ASSERT_EQ(0, commit());
  char apl[11], esb[9];
  int32_t bnr, n = 0;
  while (fetch("C", {outS(apl, 11), outI(&bnr), outS(esb, 9)}) == 0) ++n;
  EXPECT_EQ(2, n);
  EXPECT_EQ(0, closeCur("C"));
}

// Other programs write while the session walks: the session's own writes
// still succeed, and the cursor keeps the snapshot of its open.
TEST_P(SqlConf, OthersCommitWhileCursorIsOpen) {
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000"));
  ASSERT_EQ(0, insMrk("APL2", 2, "20240115083000"));
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  char apl[11], esb[9];
  int32_t bnr = 0;
  ASSERT_EQ(0, fetch("C", {outS(apl, 11), outI(&bnr), outS(esb, 9)}));
  testExec(alias_, "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr) values ('PRF','APL0','0','0','0',9)");
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Mrk_PKeyDel_Sp"));
  EXPECT_EQ(0, run(SQL_DELETE, "delete from Qvl563Mrk where MrkBnr=:b0", {inI(&bnr)}));
  EXPECT_EQ(0, commit());
  ASSERT_EQ(0, fetch("C", {outS(apl, 11), outI(&bnr), outS(esb, 9)}));
  EXPECT_STREQ("APL2", apl);
  EXPECT_EQ(1403, fetch("C", {outS(apl, 11), outI(&bnr), outS(esb, 9)}));
  EXPECT_EQ(0, closeCur("C"));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"APL0"}, {"APL2"}}), q("select MrkApl from Qvl563Mrk order by MrkApl"));
}

// A write that touched nothing and was rolled back to its savepoint leaves
// no transaction behind that would hold other writers off until the next
// commit (on SQLite the whole file would stay locked).
TEST_P(SqlConf, FailedWriteLeavesNothingLocked) {
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Err_PRFDelM_Sp"));
  ASSERT_EQ(1403, run(SQL_DELETE, "delete from Qvl554Err where ErrApl=:b0", {inS("NONE")}));
  ASSERT_EQ(0, run(SQL_ROLLBACK_TO, "Err_PRFDelM_Sp"));
  testExec(alias_, "insert into Qvl554Err (ErrBer,ErrApl) values ('SFD','OTHER')");
  ASSERT_EQ(0, run(SQL_INSERT, "insert into Qvl554Err (ErrBer,ErrApl) values (:b0,:b1)", {inS("SFD"), inS("MINE")}));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"MINE"}, {"OTHER"}}), q("select ErrApl from Qvl554Err order by ErrApl"));
}

// A transaction that only ever held a write touching nothing is over once
// the next statement has run, whatever that statement is, and the next write
// commits on its own.
TEST_P(SqlConf, CleanTransactionEndsWithTheNextStatement) {
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Err_PRFDelM_Sp"));
  ASSERT_EQ(1403, run(SQL_DELETE, "delete from Qvl554Err where ErrApl=:b0", {inS("NONE")}));
  ASSERT_EQ(0, run(SQL_ROLLBACK_TO, "Err_PRFDelM_Sp"));
  int32_t n = -1;
  ASSERT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err", {outI(&n)}));
  EXPECT_EQ(0, n);
  if (testEngineFacts(GetParam()).hasServer) {
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"0"}}),
              q("select count(*) from pg_stat_activity where datname=current_database() and state like 'idle in%'"));
  }
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Err_Ins_Sp"));
  ASSERT_EQ(0, run(SQL_INSERT, "insert into Qvl554Err (ErrBer,ErrApl) values (:b0,:b1)", {inS("SFD"), inS("MINE")}));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"MINE"}}), q("select ErrApl from Qvl554Err"));
}

// The table modules' write (sqlWrite): savepoint, write, then commit or
// rollback to the savepoint, three statements. Each outcome is the one of the
// three run one by one. The count of round trips guards the cost of the
// job's every write-back and error row on PostgreSQL: the successful write
// and its commit travel together, one round trip. In a transaction that
// already holds a change the write commits nothing early.
TEST_P(SqlConf, WriteCommittedWithItsStatement) {
  const char* ins = "insert into Qvl554Err (ErrBer,ErrApl) values (:b0,:b1)";
  const uint64_t trips = sqlCounts().roundTrips;
  const uint64_t statements = sqlCounts().statements;
  EXPECT_EQ(0, write(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}));
  if (testEngineFacts(GetParam()).hasServer && sqlEngine() == std::string("postgres")) {
    EXPECT_EQ(1u, sqlCounts().roundTrips - trips);
  }
  EXPECT_EQ(3u, sqlCounts().statements - statements);
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"ONE"}}), q("select ErrApl from Qvl554Err"));
  EXPECT_EQ(1403, write(SQL_DELETE, "delete from Qvl554Err where ErrApl=:b0", {inS("NONE")}));
  EXPECT_EQ(-1843, write(SQL_INSERT, "insert into Qvl554Err (ErrBer,ErrEdt) values ('SFD',TO_DATE(:b0,'yyyymmddHH24MISS'))",
                         {inS("20241315083000")}));
  testExec(alias_, "create unique index Qvl554Err_Test on Qvl554Err (ErrApl)");
  EXPECT_EQ(-1, write(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}));
  EXPECT_EQ(0, write(SQL_INSERT, ins, {inS("SFD"), inS("TWO")}));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"ONE"}, {"TWO"}}), q("select ErrApl from Qvl554Err order by ErrApl"));

  // After a change in effect a failed write goes back to its savepoint and
  // nothing more: the change stays in effect, uncommitted, and a rollback
  // undoes it.
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "A_Sp"));
  ASSERT_EQ(0, run(SQL_INSERT, ins, {inS("SFD"), inS("THREE")}));
  EXPECT_EQ(-1, write(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}));
  EXPECT_TRUE(sqlInTransaction());
  EXPECT_EQ(0, run(SQL_ROLLBACK, nullptr));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"ONE"}, {"TWO"}}), q("select ErrApl from Qvl554Err order by ErrApl"));
}

// A write whose caller does not wait (SQLW_NOWAIT) ends as the same write that
// waits: committed on its own, or undone alone when it fails, the failure
// handed on in the order of sending. On PostgreSQL such writes cost no round
// trip of their own: they travel ahead of the next statement that waits, or
// of a commit other than their own, sqlSettle or a disconnect. Through
// psqlODBC they wait in the client and then leave together, in one round
// trip ahead of that statement; each text is prepared on the server once, at
// its first write sent so.
std::vector<int32_t> g_failed;
void noteFailed(int32_t status) { g_failed.push_back(status); }

// The engines that send such writes without waiting for them.
bool sendsWithoutWaiting(const std::string& engine) {
  return engine == "postgres" || engine == "odbc_postgres";
}

TEST_P(SqlConf, WriteSentWithoutWaiting) {
  const bool pg = sendsWithoutWaiting(GetParam());
  const bool odbc = testIsOdbc(GetParam());
  const char* ins = "insert into Qvl554Err (ErrBer,ErrApl) values (:b0,:b1)";
  const char* del = "delete from Qvl554Err where ErrApl=:b0";
  g_failed.clear();
  auto send = [&](int kind, const char* text, std::vector<SqlVar> vars) {
    return write(kind, text, std::move(vars), SQLW_NOWAIT, noteFailed);
  };
  auto count = [&]() {
    int32_t n = -1;
    EXPECT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err", {outI(&n)}));
    return n;
  };
  // Their first runs wait (the statements are prepared then), whatever the engine.
  EXPECT_EQ(0, send(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}));
  EXPECT_EQ(1403, send(SQL_DELETE, del, {inS("NONE")}));
  testExec(alias_, "create unique index Qvl554Err_Test on Qvl554Err (ErrApl)");

  const uint64_t trips = sqlCounts().roundTrips;
  EXPECT_EQ(0, send(SQL_INSERT, ins, {inS("SFD"), inS("TWO")}));
  EXPECT_EQ(pg ? 0 : -1, send(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}));
  EXPECT_EQ(pg ? 0 : 1403, send(SQL_DELETE, del, {inS("NONE")}));
  EXPECT_EQ(0, send(SQL_INSERT, ins, {inS("SFD"), inS("THREE")}));
  // The cost guarded: a run's write-backs and error rows would each cost a
  // round trip of their own on PostgreSQL; sent without waiting, they ride
  // with the next read.
  if (pg) {
    EXPECT_EQ(odbc ? 2u : 0u, sqlCounts().roundTrips - trips);
    EXPECT_TRUE(g_failed.empty());
  }
  EXPECT_EQ(3, count());
  if (pg) {
    // Through ODBC the failure among them costs two round trips more: the
    // read of the writes that committed, the writes after it again.
    EXPECT_EQ(odbc ? 6u : 1u, sqlCounts().roundTrips - trips);
    EXPECT_EQ((std::vector<int32_t>{-1, 1403}), g_failed);
  }
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"ONE"}, {"THREE"}, {"TWO"}}),
            q("select ErrApl from Qvl554Err order by ErrApl"));

  // A commit of the job's own, sqlSettle and a disconnect wait for them.
  g_failed.clear();
  EXPECT_EQ(pg ? 0 : -1, send(SQL_INSERT, ins, {inS("SFD"), inS("TWO")}));
  EXPECT_EQ(0, commit());
  if (pg) {
    EXPECT_EQ((std::vector<int32_t>{-1}), g_failed);
  }
  g_failed.clear();
  EXPECT_EQ(0, send(SQL_INSERT, ins, {inS("SFD"), inS("FOUR")}));
  EXPECT_EQ(pg ? 0 : -1, send(SQL_INSERT, ins, {inS("SFD"), inS("FOUR")}));
  EXPECT_EQ(0, sqlSettle());
  if (pg) {
    EXPECT_EQ((std::vector<int32_t>{-1}), g_failed);
  }
  g_failed.clear();
  EXPECT_EQ(pg ? 0 : -1, send(SQL_INSERT, ins, {inS("SFD"), inS("FOUR")}));
  sqlDisconnect();
  if (pg) {
    EXPECT_EQ((std::vector<int32_t>{-1}), g_failed);
  }
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"FOUR"}, {"ONE"}, {"THREE"}, {"TWO"}}),
            q("select ErrApl from Qvl554Err order by ErrApl"));
}

// Writes sent without waiting one after another end each as it would alone:
// a failure among them undoes only itself, the writes before it keep their
// outcome (1403 among them), the ones after it are stored, and the outcomes
// come in the order of sending. Their values arrive byte for byte, whatever
// quotes, marks or separators they hold; also where a backslash inside a
// literal escapes (PostgreSQL with standard_conforming_strings off).
TEST_P(SqlConf, WritesSentTogetherEndEachAsAlone) {
  const bool noWait = sendsWithoutWaiting(GetParam());
  const char* ins = "insert into Qvl554Err (ErrBer,ErrApl) values (:b0,:b1)";
  const char* del = "delete from Qvl554Err where ErrApl=:b0";
  testExec(alias_, "create unique index Qvl554Err_Test on Qvl554Err (ErrApl)");
  const struct {
    int kind;
    const char* apl;
    int32_t status;
  } writes[] = {
      {SQL_INSERT, "it's", 0},    {SQL_DELETE, "NONE", 1403},   {SQL_INSERT, "ONE", -1},
      {SQL_INSERT, "a\\b?$1;--", 0}, {SQL_INSERT, "ONE", -1},      {SQL_DELETE, "it's", 0},
      {SQL_INSERT, "{fn x}'/*", 0}, {SQL_INSERT, "Gr\xc3\xbc\xc3\x9f" "e", 0}, {SQL_DELETE, "NONE", 1403},
  };
  for (bool escapes : {false, true}) {
    if (escapes) {
      if (!testEngineFacts(GetParam()).hasServer) break;
      const std::string db = testQuery(alias_, "select current_database()").at(0).at(0);
      testExec(alias_, "alter database \"" + db + "\" set standard_conforming_strings = off");
      testExec(alias_, "delete from Qvl554Err");
      ASSERT_EQ(0, testDbConnect(alias_));
    }
    // The first runs wait (the statements are prepared then), whatever the engine.
    ASSERT_EQ(0, write(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}));
    ASSERT_EQ(1403, write(SQL_DELETE, del, {inS("NONE")}));
    g_failed.clear();
    std::vector<int32_t> want;
    for (const auto& w : writes) {
      std::vector<SqlVar> vars{inS("SFD"), inS(w.apl)};
      if (w.kind == SQL_DELETE) vars.erase(vars.begin());
      EXPECT_EQ(noWait ? 0 : w.status, write(w.kind, w.kind == SQL_INSERT ? ins : del, vars, SQLW_NOWAIT, noteFailed))
          << w.apl << escapes;
      if (noWait && w.status != 0) want.push_back(w.status);
    }
    EXPECT_EQ(0, sqlSettle());
    EXPECT_EQ(want, g_failed) << escapes;
    auto rows = q("select ErrApl from Qvl554Err");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {"Gr\xc3\xbc\xc3\x9f" "e"}, {"ONE"}, {"a\\b?$1;--"}, {"{fn x}'/*"}}),
              rows)
        << escapes;
  }
}

// A row of the error table through the table modules' write (dbWrite): the
// savepoint, the insert announced as committed right after it, the commit.
const char* kErrIns =
    "insert into Qvl554Err (ErrBer,ErrApl,ErrObj,ErrBnr,ErrFnr) values ('SFD',:b0,'M__',1,:b1)";

int32_t errIns(const std::string& apl, int32_t fnr, int flags = SQLW_WAIT) {
  std::vector<SqlVar> vars{inS(apl.c_str()), inI(&fnr)};
  SqlStmt st{SQL_INSERT, nullptr, kErrIns, vars.data(), static_cast<int>(vars.size()), nullptr};
  return dbWrite("Err_PKeyIns_Sp", &st, flags, flags == SQLW_NOWAIT ? noteFailed : nullptr);
}

// Checks that wait for the commit: a unique key over the error table's scope
// and a constraint trigger that refuses a negative number (check_violation)
// and warns about a zero, a notice that must not show up as a result.
void deferChecks(const std::string& alias) {
  testExec(alias, "alter table Qvl554Err add constraint Err_Once unique (ErrApl,ErrObj,ErrBnr,ErrFnr) "
                  "deferrable initially deferred");
  testExec(alias, "create function Err_Refuse() returns trigger language plpgsql as $$ begin "
                  "if new.ErrFnr < 0 then raise exception 'refused %', new.ErrFnr using errcode = 'check_violation'; "
                  "end if; if new.ErrFnr = 0 then raise warning 'row % passes', new.ErrApl; end if; "
                  "return null; end $$");
  testExec(alias, "create constraint trigger Err_Refuse after insert on Qvl554Err deferrable initially deferred "
                  "for each row execute function Err_Refuse()");
}

// A row refused at the commit, after its statement succeeded, is that
// write's failure and nothing more, whether the write waits or is sent
// without waiting: its status goes to the caller, or to the handler
// (PostgreSQL, where such writes do not wait); the session stays, rows
// committed before stay and the writes after it are stored. A refused write
// that waits costs no round trip beyond its own on PostgreSQL.
TEST_P(SqlConf, WriteRefusedAtItsCommitIsThatWritesFailure) {
  if (!testEngineFacts(GetParam()).hasDeferredConstraints) GTEST_SKIP() << "no check waits for the commit";
  const bool pg = sendsWithoutWaiting(GetParam());
  deferChecks(alias_);
  const struct {
    const char* apl;
    int32_t fnr;
    int32_t status;
  } rows[] = {
      {"ONE", 1, 0},      {"ONE", 1, -1},   {"ONE", 1, -1},   {"TWO", 0, 0},
      {"NEG", -1, -2290}, {"THREE", 2, 0},  {"NEG", -2, -2290}, {"FOUR", 3, 0},
  };
  for (bool noWait : {false, true}) {
    const std::string prefix = noWait ? "N" : "W";
    const bool sent = noWait && pg;  // the statement is prepared by the first pass
    g_failed.clear();
    std::vector<int32_t> want;
    for (const auto& row : rows) {
      const uint64_t trips = sqlCounts().roundTrips;
      EXPECT_EQ(sent ? 0 : row.status, errIns(prefix + row.apl, row.fnr, noWait ? SQLW_NOWAIT : SQLW_WAIT))
          << prefix << row.apl << row.fnr;
      // The cost guarded: a write refused at its commit costs no round trip
      // more than a write that succeeds (one, or none when sent without
      // waiting; through ODBC the first so prepares the text on the server).
      if (pg) {
        const bool preparing = sent && testIsOdbc(GetParam()) && &row == rows;
        EXPECT_EQ(sent && !preparing ? 0u : 1u, sqlCounts().roundTrips - trips) << prefix << row.apl << row.fnr;
      }
      if (sent && row.status != 0) want.push_back(row.status);
    }
    int32_t n = -1;
    EXPECT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err where ErrApl like :b1",
                     {outI(&n), inS((prefix + "%").c_str())}));
    EXPECT_EQ(4, n) << prefix;
    EXPECT_EQ(want, g_failed) << prefix;
    EXPECT_STRNE("", sqlEngine());
  }
  EXPECT_EQ((std::vector<std::vector<std::string>>{
                {"NFOUR"}, {"NONE"}, {"NTHREE"}, {"NTWO"}, {"WFOUR"}, {"WONE"}, {"WTHREE"}, {"WTWO"}}),
            q("select ErrApl from Qvl554Err order by ErrApl"));

  // In a transaction that holds a change already, the write waits for
  // dbWrite's own commit; refused, that commit takes the whole transaction
  // (PostgreSQL ends a transaction whose commit fails), and the next write
  // begins a fresh one.
  int32_t five = 5;
  ASSERT_EQ(0, run(SQL_SAVEPOINT, "Held_Sp"));
  ASSERT_EQ(0, run(SQL_INSERT, kErrIns, {inS("HELD"), inI(&five)}));
  EXPECT_EQ(-1, errIns("WONE", 1));
  EXPECT_EQ(0, errIns("FIVE", 5));
  EXPECT_EQ(-1086, run(SQL_ROLLBACK_TO, "Held_Sp"));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"FIVE"}}),
            q("select ErrApl from Qvl554Err where ErrFnr=5 order by ErrApl"));

  // A select outside a transaction whose function writes a refused row: the
  // commit that ends it refuses, and that is the select's failure.
  testExec(alias_, "create function Err_Dup() returns integer language sql as $$ insert into Qvl554Err "
                   "(ErrBer,ErrApl,ErrObj,ErrBnr,ErrFnr) values ('SFD','WONE','M__',1,1); select 1 $$");
  int32_t n = -1;
  EXPECT_EQ(-1, run(SQL_SELECT, "select Err_Dup() into :b0 from (select 1) One", {outI(&n)}));
  EXPECT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err where ErrApl=:b1", {outI(&n), inS("WONE")}));
  EXPECT_EQ(1, n);
}

// A session whose server process ends is lost whatever the runtime waits for
// at that moment: the statement that learns it says -3113 and the session
// ends; a write sent without waiting (PostgreSQL) whose commit was never
// heard of goes to its handler as lost as well, and nothing of it is stored.
// Rows committed before stay. Through ODBC such a write leaves only with the
// next statement, which then waits for it: the session ends while it waits.
TEST_P(SqlConf, SessionEndedByTheServerIsLost) {
  if (!testEngineFacts(GetParam()).hasServer) GTEST_SKIP() << "no server that could end the session";
  const bool pg = sendsWithoutWaiting(GetParam());
  const bool waitsInTheClient = testIsOdbc(GetParam());
  testExec(alias_, "create function Err_Slow() returns trigger language plpgsql as $$ begin "
                   "if new.ErrApl = 'SLOW' then perform pg_sleep(60); end if; return null; end $$");
  testExec(alias_, "create constraint trigger Err_Slow after insert on Qvl554Err deferrable initially deferred "
                   "for each row execute function Err_Slow()");
  ASSERT_EQ(0, errIns("ONE", 1));
  for (bool inFlight : {false, true}) {
    if (inFlight && !pg) continue;  // every write of the other engines waits
    g_failed.clear();
    if (inFlight) {
      EXPECT_EQ(0, errIns("SLOW", 1, SQLW_NOWAIT));  // left; the server sleeps in its commit
    }
    int32_t n = -1;
    if (inFlight && waitsInTheClient) {
      std::thread end([this] { testEndOtherSessions(alias_, true); });
      EXPECT_EQ(-3113, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err", {outI(&n)}));
      end.join();
    } else {
      testEndOtherSessions(alias_, inFlight);
      EXPECT_EQ(-3113, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err", {outI(&n)})) << inFlight;
    }
    EXPECT_EQ(inFlight ? std::vector<int32_t>{-3113} : std::vector<int32_t>{}, g_failed) << inFlight;
    EXPECT_STREQ("", sqlEngine());
    EXPECT_EQ(-3114, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err", {outI(&n)}));
    // A new session works, and has the insert prepared again, so that the
    // next one may leave without waiting.
    ASSERT_EQ(0, testDbConnect(alias_));
    EXPECT_EQ(0, errIns("TWO", 2));
    EXPECT_EQ(0, run(SQL_DELETE, "delete from Qvl554Err where ErrApl=:b0", {inS("TWO")}));
    EXPECT_EQ(0, commit());
  }
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"ONE"}}), q("select ErrApl from Qvl554Err order by ErrApl"));
}

// A cursor told ahead (sqlOpenAhead) and then opened with the same inputs
// gives exactly what a plain open gives, on every engine, on the session or
// (SEQCHKRUN_PG_READER=1) on a second one. Where the engine sends the query
// ahead (PostgreSQL natively), the open costs one wait at most: on the
// session none when a statement between read its result, on the second
// session the wait for it and the settling of the writes sent without
// waiting, which keep their outcomes and their order. An open with other
// inputs, or one inside a transaction, runs as a plain open; a query that
// fails tells its failure at the open, as a plain open does.
// SEQCHKRUN_PG_READER as asked while it lives, then as it was.
struct ReaderEnv {
  explicit ReaderEnv(bool on) {
    const char* was = std::getenv("SEQCHKRUN_PG_READER");
    had = was != nullptr;
    if (had) old = was;
    testSetEnv("SEQCHKRUN_PG_READER", on ? "1" : nullptr);
  }
  ~ReaderEnv() { testSetEnv("SEQCHKRUN_PG_READER", had ? old.c_str() : nullptr); }
  bool had = false;
  std::string old;
};

TEST_P(SqlConf, CursorOpenedAhead) {
  for (bool onReader : {false, true}) {
    SCOPED_TRACE(onReader ? "second session" : "the session");
    ReaderEnv env(onReader);
    sqlDisconnect();
    alias_ = testDbCreate(GetParam());
    ASSERT_EQ(0, testDbConnect(alias_));
    cursorOpenedAhead(GetParam() == "postgres", onReader);
  }
}

void SqlConf::cursorOpenedAhead(bool ahead, bool onReader) {
  const char* ins = "insert into Qvl554Err (ErrBer,ErrApl) values (:b0,:b1)";
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000"));
  ASSERT_EQ(0, insMrk("APL2", 2, "20240115083000"));
  auto tell = [](const char* text, std::vector<SqlVar> vars) {
    SqlStmt st{SQL_OPEN, "C", text, vars.data(), static_cast<int>(vars.size()), nullptr};
    sqlOpenAhead(&st);
  };
  auto rows = [](const char* cursor = "C") {
    std::vector<std::string> got;
    char apl[11], esb[9];
    int32_t bnr = 0, st;
    while ((st = fetch(cursor, {outS(apl, 11), outI(&bnr), outS(esb, 9)})) == 0) got.push_back(apl);
    EXPECT_EQ(1403, st);
    return got;
  };
  const std::vector<std::string> both{"APL1", "APL2"};
  // Only a text the session has run once goes ahead: its first run tells a
  // failure to parse at its own open.
  tell(kMrkCur, {inS("PRF")});
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  EXPECT_EQ(both, rows());
  ASSERT_EQ(0, write(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}));
  testExec(alias_, "create unique index Qvl554Err_Test on Qvl554Err (ErrApl)");
  tell(kMrkCur, {inS("PRF")});
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  EXPECT_EQ(both, rows());

  // Taken by its open, with writes sent without waiting before and after it.
  g_failed.clear();
  SqlCounts before = sqlCounts();
  const bool later = sendsWithoutWaiting(GetParam());
  EXPECT_EQ(later ? 0 : -1, write(SQL_INSERT, ins, {inS("SFD"), inS("ONE")}, SQLW_NOWAIT, noteFailed));
  tell(kMrkCur, {inS("PRF")});
  EXPECT_EQ(0, write(SQL_INSERT, ins, {inS("SFD"), inS("TWO")}, SQLW_NOWAIT, noteFailed));
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  if (ahead) {  // on the session the one read up to it; on the reader its result, the writes settled
    EXPECT_EQ(onReader ? 2u : 1u, sqlCounts().roundTrips - before.roundTrips);
  }
  if (later) {
    EXPECT_EQ((std::vector<int32_t>{-1}), g_failed);  // the write before it, told by its open
  }
  EXPECT_EQ(both, rows());
  EXPECT_EQ(0, sqlSettle());
  if (later) {
    EXPECT_EQ((std::vector<int32_t>{-1}), g_failed);
  }
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"ONE"}, {"TWO"}}),
            q("select ErrApl from Qvl554Err order by ErrApl"));

  // A statement between: on the session it reads the result on the way, so
  // the open waits for nothing; on the reader the open waits once.
  tell(kMrkCur, {inS("PRF")});
  int32_t n = -1;
  ASSERT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl554Err", {outI(&n)}));
  before = sqlCounts();
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  EXPECT_EQ(before.statements + 1, sqlCounts().statements);
  if (ahead) {
    EXPECT_EQ(before.roundTrips + (onReader ? 1u : 0u), sqlCounts().roundTrips);
  }
  EXPECT_EQ(both, rows());

  // Through ODBC the query runs on a thread of the engine while the job goes
  // on: once the server has answered it, a row that another session commits
  // is not among its rows, and the next plain open sees it.
  if (GetParam() == "odbc_postgres") {
    before = sqlCounts();
    tell(kMrkCur, {inS("PRF")});
    for (int i = 0; i < 3000 && sqlCounts().roundTrips == before.roundTrips; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(before.roundTrips + 1, sqlCounts().roundTrips);
    testExec(alias_, "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,MrkEsb) values "
                     "('PRF','APL4','000000000000','00000','00000000',4,'2024-01-15 08:30:00','M__','E')");
    ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
    EXPECT_EQ(before.roundTrips + 1, sqlCounts().roundTrips);
    EXPECT_EQ(both, rows());
    ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
    EXPECT_EQ((std::vector<std::string>{"APL1", "APL2", "APL4"}), rows());
    testExec(alias_, "delete from Qvl563Mrk where MrkApl = 'APL4'");

    const char* slow = "select MrkApl ,MrkBnr ,MrkEsb  from Qvl563Mrk where MrkKng=:b0 and "
                       "(select 1 from pg_sleep(0.3))=1 order by MrkApl";
    const char* slow2 = "select MrkApl ,MrkBnr ,MrkEsb  from Qvl563Mrk where MrkKng=:b0 and "
                        "(select 2 from pg_sleep(0.3))=2 order by MrkApl";
    for (const char* text : {slow, slow2}) {
      ASSERT_EQ(0, run(SQL_OPEN, text, {inS("PRF")}, nullptr, "C"));
      EXPECT_EQ(both, rows());
    }

    // With the second session, a query told while both are free runs there;
    // told while that one is busy and the session is not, on the session, so
    // that the server runs both.
    if (onReader) {
      const char* pidOf = "select MrkApl ,pg_backend_pid() ,MrkEsb  from Qvl563Mrk where MrkKng=:b0 order by MrkApl";
      auto ranOn = [&] {
        EXPECT_EQ(0, run(SQL_OPEN, pidOf, {inS("PRF")}, nullptr, "C"));
        char apl[11], esb[9];
        int32_t pid = 0, last = 0;
        while (fetch("C", {outS(apl, 11), outI(&pid), outS(esb, 9)}) == 0) last = pid;
        return last;
      };
      int32_t own = 0;
      ASSERT_EQ(0, run(SQL_SELECT, "select max(pg_backend_pid()) into :b0 from Qvl554Err", {outI(&own)}));
      EXPECT_EQ(own, ranOn());
      tell(pidOf, {inS("PRF")});
      const int32_t second = ranOn();
      EXPECT_NE(0, second);
      EXPECT_NE(own, second);
      tell(slow, {inS("PRF")});
      tell(pidOf, {inS("PRF")});
      ASSERT_EQ(0, run(SQL_OPEN, slow, {inS("PRF")}, nullptr, "C"));
      EXPECT_EQ(both, rows());
      EXPECT_EQ(own, ranOn());
    }

    // Queries of one text that wait behind another for the connection run
    // in one text, and each open takes its own rows; one that fails among
    // them fails its own open only, as a plain open does. With the second
    // session the first slow query goes there and the second to the session
    // (fewer waiting), so the three go to the second session behind it.
    const char* from = "select MrkApl ,MrkBnr ,MrkEsb  from Qvl563Mrk where MrkKng=:b0 and MrkBnr>=:b1 and "
                       "1/:b2=1 order by MrkApl";
    const int32_t zero = 0, unit = 1, two = 2, three = 3;
    const int32_t failed = run(SQL_OPEN, from, {inS("PRF"), inI(&two), inI(&zero)}, nullptr, "C");
    EXPECT_NE(0, failed);
    for (bool failing : {false, true}) {
      SCOPED_TRACE(failing ? "one failing" : "none failing");
      before = sqlCounts();
      tell(slow, {inS("PRF")});
      tell(slow2, {inS("PRF")});
      tell(from, {inS("PRF"), inI(&unit), inI(&unit)});
      tell(from, {inS("PRF"), inI(&two), inI(failing ? &zero : &unit)});
      tell(from, {inS("PRF"), inI(&three), inI(&unit)});
      for (const char* text : {slow, slow2}) {
        ASSERT_EQ(0, run(SQL_OPEN, text, {inS("PRF")}, nullptr, "C"));
        EXPECT_EQ(both, rows());
      }
      ASSERT_EQ(0, run(SQL_OPEN, from, {inS("PRF"), inI(&unit), inI(&unit)}, nullptr, "C"));
      EXPECT_EQ(both, rows());
      if (failing) {
        EXPECT_EQ(failed, run(SQL_OPEN, from, {inS("PRF"), inI(&two), inI(&zero)}, nullptr, "C"));
      } else {
        ASSERT_EQ(0, run(SQL_OPEN, from, {inS("PRF"), inI(&two), inI(&unit)}, nullptr, "C"));
        EXPECT_EQ(std::vector<std::string>{"APL2"}, rows());
      }
      ASSERT_EQ(0, run(SQL_OPEN, from, {inS("PRF"), inI(&three), inI(&unit)}, nullptr, "C"));
      EXPECT_EQ(std::vector<std::string>{}, rows());
      // The slow ones, the three in one text (and its preparing on the
      // server the first time); after a failure, each again alone, and the
      // one that failed on the reader once more on the session.
      EXPECT_EQ(before.roundTrips + (failing ? (onReader ? 7u : 6u) : 4u), sqlCounts().roundTrips);
    }
  }

  // Other inputs: a plain open. Two told at once: each taken by its own open.
  tell(kMrkCur, {inS("PRF")});
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("XXX")}, nullptr, "C"));
  EXPECT_EQ(std::vector<std::string>{}, rows());
  tell(kMrkCur, {inS("XXX")});
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("XXX")}, nullptr, "D"));
  EXPECT_EQ(both, rows("C"));
  EXPECT_EQ(std::vector<std::string>{}, rows("D"));
  EXPECT_EQ(0, closeCur("D"));

  // Inside a transaction the open runs there, and sees its uncommitted
  // write; what was told ahead for it is never taken later.
  tell(kMrkCur, {inS("PRF")});
  ASSERT_EQ(0, insMrk("APL3", 3, "20240115083000", "E", false));
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  EXPECT_EQ((std::vector<std::string>{"APL1", "APL2", "APL3"}), rows());
  ASSERT_EQ(0, run(SQL_ROLLBACK, nullptr));
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  EXPECT_EQ(both, rows());

  // A query that fails at the server fails its open with the plain open's status.
  const char* bad = "select MrkApl ,MrkBnr ,MrkEsb  from Qvl563Mrk where MrkKng=:b0 and "
                    "MrkBnr=1/(MrkBnr-:b1) order by MrkApl";
  const int32_t one = 1;
  const int32_t plain = run(SQL_OPEN, bad, {inS("PRF"), inI(&one)}, nullptr, "C");
  tell(bad, {inS("PRF"), inI(&one)});
  EXPECT_EQ(plain, run(SQL_OPEN, bad, {inS("PRF"), inI(&one)}, nullptr, "C"));
  if (ahead) {
    EXPECT_NE(0, plain);
  }
  // ... and the session goes on.
  ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C"));
  EXPECT_EQ(both, rows());

  // The second session ended by the server: the opens run on the session,
  // which goes on unharmed, whatever was told ahead.
  if ((ahead || GetParam() == "odbc_postgres") && onReader) {
    const std::string engine = sqlEngine();
    auto sessions = [] {
      int32_t count = 0;
      EXPECT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from pg_stat_activity where usename = current_user and "
                                   "datname = current_database()", {outI(&count)}));
      return count;
    };
    const int32_t was = sessions();  // the reader among them
    int32_t pid = 0;
    ASSERT_EQ(0, run(SQL_SELECT, "select max(pg_backend_pid()) into :b0 from Qvl554Err", {outI(&pid)}));
    testExec(alias_, "select pg_terminate_backend(pid) from pg_stat_activity where usename = current_user and "
                     "datname = current_database() and pid <> pg_backend_pid() and pid <> " +
                         std::to_string(pid));
    for (int i = 0; i < 2; ++i) {
      tell(kMrkCur, {inS("PRF")});
      ASSERT_EQ(0, run(SQL_OPEN, kMrkCur, {inS("PRF")}, nullptr, "C")) << i;
      EXPECT_EQ(both, rows()) << i;
    }
    EXPECT_EQ(was - 1, sessions());
    EXPECT_EQ(engine, sqlEngine());
  }
  EXPECT_EQ(0, closeCur("C"));
}

// Savepoints travel by name; anything but a plain name is refused before it
// reaches the engine, and the session goes on.
// A session on SQLite keeps the native engine's durability on every route:
// WAL and its sync level, whatever an ODBC data source asks for.
TEST_P(SqlConf, SqliteSessionSyncsAsTheNativeEngine) {
  if (!testEngineFacts(GetParam()).hasIntegrityCheck) GTEST_SKIP() << "no SQLite file";
  auto settings = [] {
    int32_t sync = -1;
    char mode[16] = "";
    EXPECT_EQ(0, run(SQL_SELECT, "select synchronous into :b0 from pragma_synchronous", {outI(&sync)}));
    EXPECT_EQ(0, run(SQL_SELECT, "select journal_mode into :b0 from pragma_journal_mode", {outS(mode, sizeof mode)}));
    return std::to_string(sync) + " " + mode;
  };
  EXPECT_EQ("1 wal", settings());  // NORMAL
  if (!testIsOdbc(GetParam())) return;
  const std::string file = testDbCreate("sqlite").substr(7);
  for (const char* dsn : {"SyncPragma=OFF\nJournalMode=DELETE\n", "SyncPragma=FULL\n"}) {
    ASSERT_EQ(0, testDbConnect(testOdbcDsn("Driver=SeqChk SQLite\nDatabase=" + file + "\n" + dsn)));
    EXPECT_EQ("1 wal", settings()) << dsn;
  }
}

TEST_P(SqlConf, SavepointNamesArePlainNames) {
  const std::string longName(64, 'x');
  struct Case {
    const char* name;
    int32_t status;
  } cases[] = {
      {nullptr, -1009}, {"", -900}, {"1st_Sp", -900}, {"Two Words", -900}, {"savepoint X_Sp", -900},
      {"Semi;colon", -900}, {longName.c_str(), -900}, {"_Under_Sp9", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, run(SQL_SAVEPOINT, c.name)) << (c.name ? c.name : "nullptr");
    EXPECT_EQ(c.status, run(SQL_ROLLBACK_TO, c.name)) << (c.name ? c.name : "nullptr");
  }
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", "E", false));
  EXPECT_EQ(0, commit());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"APL1"}}), q("select MrkApl from Qvl563Mrk"));
}

// The counts that the benchmark prints: every call is a statement; only a
// server costs round trips, and a commit of a transaction that never reached
// the server costs none.
TEST_P(SqlConf, CountsStatementsAndRoundTrips) {
  const SqlCounts before = sqlCounts();
  int32_t n = -1;
  ASSERT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl563Mrk", {outI(&n)}));
  EXPECT_EQ(0, commit());
  const SqlCounts after = sqlCounts();
  EXPECT_EQ(before.statements + 2, after.statements);
  if (testEngineFacts(GetParam()).hasServer) {
    EXPECT_EQ(before.roundTrips + 1, after.roundTrips);  // the select; the commit had nothing to end
  } else {
    EXPECT_EQ(before.roundTrips, after.roundTrips);
  }
}

// ------------------------------------------------------ statement cache

TEST_P(SqlConf, SameTextManyTimesWithOtherValues) {
  const int kRows = 300;
  for (int32_t i = 0; i < kRows; ++i) {
    char apl[11];
    std::snprintf(apl, sizeof apl, "A%04d", i);
    ASSERT_EQ(0, insMrk(apl, i, i % 2 ? "20240115083000" : "20240116093000", i % 3 ? "X" : ""));
  }
  int32_t n = 0, sum = 0;
  for (int32_t i = 0; i < kRows; i += 37) {
    int32_t bnr = -1;
    char apl[11];
    std::snprintf(apl, sizeof apl, "A%04d", i);
    ASSERT_EQ(0, run(SQL_SELECT, "select MrkBnr into :b0 from Qvl563Mrk where MrkApl=:b1", {outI(&bnr), inS(apl)}));
    EXPECT_EQ(i, bnr);
  }
  ASSERT_EQ(0, run(SQL_SELECT, "select count(*) ,sum(MrkBnr) into :b0,:b1 from Qvl563Mrk where MrkEsb is null",
                   {outI(&n), outI(&sum)}));
  EXPECT_EQ(100, n);
  EXPECT_EQ(14850, sum);
}

// A statement run past the points where the session prepares it afresh
// (PostgreSQL, so that its plan follows a growing table), once failing at
// exactly such a point, keeps giving the right results.
TEST_P(SqlConf, StatementPreparedAfreshKeepsWorking) {
  int32_t failed = 0;
  for (int32_t i = 0; i < 1200; ++i) {
    char apl[11];
    bool dup = i == 500 || i == 1000;  // the same key as the row before
    std::snprintf(apl, sizeof apl, "A%04d", dup ? i - 1 : i);
    int32_t r = insMrk(apl, dup ? i - 1 : i, "20240115083000");
    ASSERT_EQ(dup ? -1 : 0, r) << i;
    failed += r != 0;
  }
  int32_t n = 0;
  ASSERT_EQ(0, run(SQL_SELECT, "select count(*) into :b0 from Qvl563Mrk", {outI(&n)}));
  EXPECT_EQ(1200 - failed, n);
  for (int32_t i = 0; i < 4100; ++i) {
    int32_t bnr = -1, want = i % 1300;
    char apl[11];
    std::snprintf(apl, sizeof apl, "A%04d", want);
    int32_t r = run(SQL_SELECT, "select MrkBnr into :b0 from Qvl563Mrk where MrkApl=:b1", {outI(&bnr), inS(apl)});
    bool there = want < 1200 && want != 500 && want != 1000;
    ASSERT_EQ(there ? 0 : 1403, r) << i;
    if (there) {
      ASSERT_EQ(want, bnr) << i;
    }
  }
  // The same past those points for writes sent without waiting: the deletes
  // of every row, two of them finding none, told by their status or to their
  // handler (where the write did not wait), in order.
  g_failed.clear();
  for (int32_t i = 0; i < 1200; ++i) {
    char apl[11];
    std::snprintf(apl, sizeof apl, "A%04d", i);
    int32_t r = write(SQL_DELETE, "delete from Qvl563Mrk where MrkApl=:b0", {inS(apl)}, SQLW_NOWAIT, noteFailed);
    if (r != 0) g_failed.push_back(r);
  }
  EXPECT_EQ(0, sqlSettle());
  EXPECT_EQ((std::vector<int32_t>{1403, 1403}), g_failed);
  EXPECT_TRUE(q("select MrkApl from Qvl563Mrk").empty());
}

// ------------------------------------------------------------- sessions

TEST_P(SqlConf, StatementsWithoutSessionAndSessionEnd) {
  EXPECT_STREQ(testIsOdbc(GetParam()) ? "odbc" : GetParam().c_str(), sqlEngine());
  sqlDisconnect();
  EXPECT_STREQ("", sqlEngine());
  EXPECT_EQ(-3114, commit());
  EXPECT_EQ(-3114, run(SQL_DELETE, "delete from Qvl563Mrk"));
  // Reconnecting gives a fresh session; uncommitted work of the old one is gone.
  ASSERT_EQ(0, testDbConnect(alias_));
  ASSERT_EQ(0, insMrk("APL1", 1, "20240115083000", "E", false));
  ASSERT_EQ(0, testDbConnect(alias_));
  EXPECT_TRUE(q("select MrkApl from Qvl563Mrk").empty());
}

std::string engineName(const ::testing::TestParamInfo<std::string>& p) {
  return p.param;
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlConf, ::testing::ValuesIn(testEnginesWithOdbc()), engineName);

// ------------------------------------------------------ connect failures

// The port of a postgresql://...:PORT/... URI.
std::string pgPort(const std::string& uri) {
  size_t at = uri.rfind('@');
  size_t colon = uri.find(':', at);
  size_t slash = uri.find('/', colon);
  return uri.substr(colon + 1, slash - colon - 1);
}

int32_t connectText(const std::string& text) {
  sqlDisconnect();
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  SqlVar v{SQL_IN, buf.data(), static_cast<int32_t>(buf.size()), SQLT_STR};
  SqlStmt st{SQL_CONNECT, nullptr, nullptr, &v, 1, nullptr};
  return sqlExec(&st);
}

TEST(SqlConnect, SqliteFailures) {
  EXPECT_EQ(-1034, connectText("u/p@sqlite:/nonexistent/dir/none.db"));
  EXPECT_EQ(-3114, commit());
  EXPECT_EQ(-1034, connectText("u/p@sqlite:"));
  EXPECT_EQ(-12154, connectText("u/p@"));
  EXPECT_EQ(-12154, connectText("/"));
  std::string alias = testDbCreate("sqlite");
  std::string path = alias.substr(7);
  // Not a database file.
  std::string junk = path + ".junk";
  FILE* f = std::fopen(junk.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("this is no database file, just some text that is long enough to fill a header.....", f);
  std::fclose(f);
  EXPECT_EQ(-1034, connectText("/@sqlite:" + junk));
  // User and password are not used; '@' in a password is fine.
  EXPECT_EQ(0, connectText("user/p@ss@" + alias));
  EXPECT_STREQ("sqlite", sqlEngine());
  sqlDisconnect();
}

// Through ODBC: a data source the driver manager does not know, a file the
// SQLite driver may not create, a database the engine does not know, the
// server's login given wrong or not at all, no server, no such database.
TEST(SqlConnect, OdbcFailures) {
  const char* odbc = std::getenv("SEQCHK_TEST_ODBC");
  if (!odbc || !*odbc) GTEST_SKIP() << "SEQCHK_TEST_ODBC not set: ODBC connect cases SKIPPED";
  EXPECT_EQ(-12154, connectText("u/p@odbc:"));
  EXPECT_EQ(-12154, connectText("u/p@odbc:seqchk_none"));
  std::string lite = testDbCreate("sqlite");
  EXPECT_EQ(-1034, connectText("/@" + testOdbcDsn("Driver=SeqChk SQLite\nDatabase=" + lite.substr(7) +
                                                   ".none\nNoCreat=1\n")));
  EXPECT_STREQ("", sqlEngine());
#ifdef SEQCHK_OTHER_DB_DRIVER
  EXPECT_EQ(-28500, connectText("u/p@" + testOdbcDsn(std::string("Driver=") + SEQCHK_OTHER_DB_DRIVER + "\n")));
  EXPECT_STREQ("Nonesuch DB", sqlRefusedDbms());
  EXPECT_STREQ("", sqlEngine());
  EXPECT_EQ(-3114, commit());
#endif
  std::string ok = "/@" + testOdbcDsn("Driver=SeqChk SQLite\nDatabase=" + lite.substr(7) + "\n");
  EXPECT_EQ(0, connectText(ok));
  EXPECT_STREQ("", sqlRefusedDbms());
  EXPECT_STREQ("odbc", sqlEngine());
  sqlDisconnect();

  const char* pg = std::getenv("SEQCHK_TEST_PG");
  if (!pg || !*pg) GTEST_SKIP() << "SEQCHK_TEST_PG not set: ODBC connect cases on PostgreSQL SKIPPED";
  std::string alias = testDbCreate("odbc_postgres");
  std::string login = testDbLogin(alias);
  std::string user = login.substr(0, login.find('/')), pass = login.substr(login.find('/') + 1);
  EXPECT_EQ(0, connectText(user + "/" + pass + "@" + alias));
  EXPECT_STREQ("odbc", sqlEngine());
  EXPECT_EQ(-1017, connectText(user + "/wrong" + pass + "@" + alias));
  EXPECT_EQ(-1017, connectText(user + "/@" + alias));
  EXPECT_EQ(-1017, connectText("nosuchuser/" + pass + "@" + alias));
  // A password that would add keywords to a connection string is only a
  // wrong password.
  EXPECT_EQ(-1017, connectText(user + "/x;UID=postgres;PWD=" + pass + "@" + alias));
  std::string port = pgPort(pg);
  EXPECT_EQ(-12541, connectText(user + "/" + pass + "@" +
                                testOdbcDsn("Driver=SeqChk PostgreSQL\nServername=127.0.0.1\nPort=1\n")));
  EXPECT_EQ(-1034, connectText(user + "/" + pass + "@" +
                               testOdbcDsn("Driver=SeqChk PostgreSQL\nServername=127.0.0.1\nPort=" + port +
                                           "\nDatabase=seqchk_none\n")));
  sqlDisconnect();
}

// psqlODBC set to read results in pieces (UseDeclareFetch=1) rolls back the
// whole transaction when a fetch fails: the statement fails, every later one
// and the commit say -2091, and nothing of the transaction is committed.
TEST(SqlOdbc, TransactionLostInTheDriverIsToldAtCommit) {
  const char* odbc = std::getenv("SEQCHK_TEST_ODBC");
  const char* pg = std::getenv("SEQCHK_TEST_PG");
  if (!odbc || !*odbc || !pg || !*pg) GTEST_SKIP() << "SEQCHK_TEST_ODBC or SEQCHK_TEST_PG not set: SKIPPED";
  std::string native = testDbCreate("postgres");
  std::string db = native.substr(native.rfind('/') + 1);
  std::string alias = testOdbcDsn("Driver=SeqChk PostgreSQL\nServername=127.0.0.1\nPort=" + pgPort(pg) +
                                  "\nDatabase=" + db + "\nUseDeclareFetch=1\nFetch=2\n");
  std::string login = testDbLogin(alias);
  ASSERT_EQ(0, connectText(login + "@" + alias));
  // The bad date comes after many pieces of two rows have reached the driver.
  for (int i = 1; i <= 300; ++i)
    testExec(native, "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkEsb) values ('PRF','A" +
                         std::to_string(i) + "','','','', " + std::to_string(i) + ",'" +
                         (i == 250 ? "20241399" : "20240115") + "')");
  SqlStmt ins{SQL_INSERT, nullptr,
              "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr) values ('PRF','KEEP','B','C','D',9)",
              nullptr, 0, nullptr};
  ASSERT_EQ(0, sqlExec(&ins));
  SqlStmt bad{SQL_OPEN, "Bad_Cur", "select TO_DATE(MrkEsb,'yyyymmdd') from Qvl563Mrk", nullptr, 0,
              nullptr};
  EXPECT_EQ(-1843, sqlExec(&bad));
  EXPECT_EQ(-2091, sqlExec(&ins));
  EXPECT_EQ(-2091, commit());
  EXPECT_TRUE(testQuery(native, "select MrkApl from Qvl563Mrk where MrkApl='KEEP'").empty());
  // The next transaction is a fresh one.
  ASSERT_EQ(0, sqlExec(&ins));
  EXPECT_EQ(0, commit());
  EXPECT_EQ(1u, testQuery(native, "select MrkApl from Qvl563Mrk where MrkApl='KEEP'").size());
  sqlDisconnect();
}

TEST(SqlConnect, PostgresFailures) {
  const char* pg = std::getenv("SEQCHK_TEST_PG");
  if (!pg || !*pg) GTEST_SKIP() << "SEQCHK_TEST_PG not set: PostgreSQL connect cases SKIPPED";
  std::string base = pg;
  // postgresql://USER:PASS@HOST:PORT/DB -> login and the URI without it
  size_t s = base.find("://") + 3, at = base.find('@', s), colon = base.find(':', s);
  ASSERT_NE(std::string::npos, at);
  std::string user = base.substr(s, colon - s), pass = base.substr(colon + 1, at - colon - 1);
  std::string bare = base.substr(0, s) + base.substr(at + 1);
  EXPECT_EQ(0, connectText(user + "/" + pass + "@" + bare));
  EXPECT_STREQ("postgres", sqlEngine());
  EXPECT_EQ(-1017, connectText(user + "/wrong" + pass + "@" + bare));
  EXPECT_EQ(-3114, commit());
  EXPECT_EQ(-1017, connectText("nosuchuser/x@" + bare));
  EXPECT_EQ(-12154, connectText(user + "/" + pass + "@no_such_service_seqchk"));
  std::string nodb = bare.substr(0, bare.rfind('/')) + "/no_such_db_seqchk";
  EXPECT_EQ(-1034, connectText(user + "/" + pass + "@" + nodb));
  // The URI may carry the login itself.
  EXPECT_EQ(0, connectText("/@" + base));
  // A service name from the user's service file, the login from the connect text.
  size_t hp = bare.find("://") + 3, portAt = bare.find(':', hp), slash = bare.find('/', hp);
  std::string file = testing::TempDir() + "seqchk_pg_service.conf";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  std::fprintf(f, "[seqchk_test]\nhost=%s\nport=%s\ndbname=%s\n", bare.substr(hp, portAt - hp).c_str(),
               bare.substr(portAt + 1, slash - portAt - 1).c_str(), bare.substr(slash + 1).c_str());
  std::fclose(f);
  testSetEnv("PGSERVICEFILE", file.c_str());
  EXPECT_EQ(0, connectText(user + "/" + pass + "@seqchk_test"));
  EXPECT_EQ(-1017, connectText(user + "/bad@seqchk_test"));
  testSetEnv("PGSERVICEFILE", nullptr);
  std::remove(file.c_str());
  sqlDisconnect();
}

// Another program holding the write lock makes the session wait, not fail.
TEST(SqlSqlite, ConcurrentWriterMakesTheSessionWait) {
  std::string alias = testDbCreate("sqlite");
  ASSERT_EQ(0, testDbConnect(alias));
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(alias.c_str() + 7, &other, SQLITE_OPEN_READWRITE, nullptr));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE; insert into Qvl554Err (ErrApl) values ('OTHER')", nullptr,
                                    nullptr, nullptr));
  std::thread releaser([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  int32_t r = run(SQL_INSERT, "insert into Qvl554Err (ErrApl) values (:b0)", {inS("MINE")});
  releaser.join();
  sqlite3_close(other);
  EXPECT_EQ(0, r);
  EXPECT_EQ(0, commit());
  EXPECT_EQ(2u, testQuery(alias, "select ErrApl from Qvl554Err").size());
  sqlDisconnect();
}

}  // namespace
