// Booking table: read and write-back of the booking record, the walk and
// read-back cursors, the listing cursors.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DbTest.h"

namespace {

// Runs the booking operations on a real database, once for each engine, and checks what they
// return against what plain SQL then finds in Qvl560Mel. A test puts rows in with melInsert
// through the alias, drives a cursor through open, read until 1403 and close, and often hands the
// record it read to Mel_PKeyUpd. That update also needs the MelFnr the row held at the read, so
// tests save it before they set a new one. The walk tests share one set of rows whose KeyBnr
// encodes scope and position, so an expected result is just a list of numbers.
class MelTest : public DbTest {};
DB_ENGINE_SUITE(MelTest);

// Field list that expectSameBooking expands with a macro for X. These are the character fields,
// compared as C strings; together with the 14 numeric ones below they make the 53 columns that the
// schema test at the end expects. A new booking column belongs in one of the two lists, or its
// loss in a read goes unnoticed here.
#define MEL_TEXT_FIELDS(X)                                                                   \
  X(ObjTyp) X(KeyPnr) X(KeyApl) X(KeyApk) X(KeyApp) X(Sts00E) X(Sts00R) X(Sts00A) X(Sts00U) \
  X(Sts00S) X(Sts006) X(Sts007) X(Sts008) X(Sts009) X(Sts010) X(Sts011) X(Sts012) X(Sts013) \
  X(Sts014) X(Sts015) X(Sts016) X(KeyDat) X(KeyUhr) X(KeySek) X(KeyUbg) X(KeyAug) X(MelMsk) \
  X(MelFcd) X(MelAwn) X(MelTrm) X(MelOff) X(MelMee) X(MelAec) X(MelTrc) X(MelKsb) X(MelKdt) \
  X(MelKfc) X(KeyTnr) X(MelErf)
// Numeric fields, compared for exact equality with no tolerance, so amounts in a sample must be
// values that survive the trip through both engines unchanged.
#define MEL_NUM_FIELDS(X)                                                                     \
  X(KeyBnr) X(KeyLfn) X(MelFnr) X(MelGum) X(MelFam) X(MelMam) X(MelNam) X(MelZt1) X(MelZt2) \
  X(MelZt3) X(MelKgm) X(MelKfm) X(MelKmm) X(MelKnm)

// Every field but MelDat, which no read fills.
void expectSameBooking(const MelRec& want, const MelRec& got) {
// Non-fatal checks that print the field's name, so one run reports each field that differs and not
// just the first.
#define MEL_EXPECT_TEXT(f) EXPECT_STREQ(want.f, got.f) << #f;
#define MEL_EXPECT_NUM(f) EXPECT_EQ(want.f, got.f) << #f;
  MEL_TEXT_FIELDS(MEL_EXPECT_TEXT)
  MEL_NUM_FIELDS(MEL_EXPECT_NUM)
#undef MEL_EXPECT_TEXT
#undef MEL_EXPECT_NUM
}

// Every column of a booking but MelDat, the dates read as the job reads them.
std::string bookingRowSql(int32_t bnr) {
  // KeyDat is read as a day and KeyUhr as a time of day, because a write-back fills the other half
  // of both columns. Compared in full, a correct write-back would look like a change; the tests
  // that care about the full values query them separately.
  return "select KeyBnr,KeyLfn,ObjTyp,KeyPnr,KeyApl,KeyApk,KeyApp,Sts00E,Sts00R,Sts00A,Sts00U,"
         "Sts00S,Sts006,Sts007,Sts008,Sts009,Sts010,Sts011,Sts012,Sts013,Sts014,Sts015,Sts016,"
         "TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek,KeyUbg,KeyAug,MelMsk,"
         "MelFcd,MelAwn,MelTrm,MelOff,MelFnr,MelGum,MelFam,MelMam,MelNam,MelMee,MelZt1,MelZt2,"
         "MelZt3,MelAec,MelTrc,MelKsb,TO_CHAR(MelKdt,'yyyymmddHH24MISS'),MelKfc,MelKgm,MelKfm,"
         "MelKmm,MelKnm,KeyTnr,MelErf from Qvl560Mel where KeyBnr=" +
         std::to_string(bnr);
}

// Scopes of the walk and read-back cursors, with the keys used in the fixture.
enum Scope { S_M, S_MA, S_MPA };
// The ObjTyp value stored in the rows of a scope.
const char* scopeName(Scope s) { return s == S_M ? "M__" : s == S_MA ? "M_A" : "MPA"; }

using Open = std::function<int32_t(const char* dat, const char* uhr, const char* sek)>;
using Read = std::function<int32_t(MelRec*)>;
using Close = std::function<int32_t()>;

// Hides how many keys a cursor takes: the keys are bound inside open, so readAll can drive walks
// and read-backs of all three scopes with nothing but a position.
struct CursorOps {
  Open open;
  Read read;
  Close close;
};

// Binds the walk cursor of a scope to its keys. The lambdas capture the pointers and not the text,
// so the key strings must outlive the returned object; literals do. A wider scope ignores the keys
// it has no use for, as S_M uses apl alone.
CursorOps walkOps(Scope s, const char* apl = "W1", const char* apk = "K1", const char* app = "P1",
                  const char* pnr = "N1") {
  switch (s) {
    case S_M:
      return {[=](const char* d, const char* u, const char* k) { return Mel_Prf_M_Open(apl, d, u, k); },
              Mel_Prf_M_Read, Mel_Prf_M_Close};
    case S_MA:
      return {[=](const char* d, const char* u, const char* k) {
                return Mel_Prf_MA_Open(apl, apk, app, d, u, k);
              },
              Mel_Prf_MA_Read, Mel_Prf_MA_Close};
    default:
      return {[=](const char* d, const char* u, const char* k) {
                return Mel_Prf_MPA_Open(apl, apk, app, pnr, d, u, k);
              },
              Mel_Prf_MPA_Read, Mel_Prf_MPA_Close};
  }
}

// The same for the read-back cursors, with the keys fixed to the ones insertWalkFixture gives the
// wanted rows.
CursorOps readBackOps(Scope s) {
  switch (s) {
    case S_M:
      return {[](const char* d, const char* u, const char* k) {
                return Mel_PrfRdBck_M_Open("W1", d, u, k);
              },
              Mel_PrfRdBck_M_Read, Mel_PrfRdBck_M_Close};
    case S_MA:
      return {[](const char* d, const char* u, const char* k) {
                return Mel_PrfRdBck_MA_Open("W1", "K1", "P1", d, u, k);
              },
              Mel_PrfRdBck_MA_Read, Mel_PrfRdBck_MA_Close};
    default:
      return {[](const char* d, const char* u, const char* k) {
                return Mel_PrfRdBck_MPA_Open("W1", "K1", "P1", "N1", d, u, k);
              },
              Mel_PrfRdBck_MPA_Read, Mel_PrfRdBck_MPA_Close};
  }
}

// Opens, reads to the end and closes; returns the KeyBnr of every row in
// delivery order. Fails the test on a status other than 0 and the final 1403.
std::vector<int32_t> readAll(const CursorOps& ops, const char* dat, const char* uhr,
                             const char* sek, MelRec* last = nullptr) {
  std::vector<int32_t> got;
  // EXPECT and not ASSERT, as a fatal check can't be used in a function that returns a value. The
  // read and the close therefore still run after a failed open.
  EXPECT_EQ(0, ops.open(dat, uhr, sek));
  MelRec rec{};
  // The loop stops at the first status that isn't 0, whether end or error. Only the check for 1403
  // after it tells a complete list from one cut short by a failed read.
  int32_t status;
  while ((status = ops.read(&rec)) == 0) got.push_back(rec.KeyBnr);
  EXPECT_EQ(1403, status);
  EXPECT_EQ(0, ops.close());
  // This is the record as the final 1403 read left it, not as the last row was delivered.
  if (last != nullptr) *last = rec;
  return got;
}

// Positions of the walk fixture, oldest first, and which of the scope's
// opening codes (1, 2) or its closing code (0) each booking carries.
struct Pos {
  // Day as yyyymmdd, time as HHMMSS and a two-digit KeySek, which together order the bookings.
  const char* dat;
  const char* uhr;
  const char* sek;
  int code;
};
// Entries 3 to 5 share date and time and differ only in KeySek, while entry 2 is one second
// earlier with a higher KeySek than entry 3. A cursor that compared KeySek without regard to the
// time would therefore sort or select wrongly. Keep the list oldest first: the index plus one is
// the position number used in the expected rows.
const Pos kPos[] = {
    {"20240114", "235959", "00", 1},  // 1
    {"20240115", "082959", "05", 0},  // 2
    {"20240115", "083000", "00", 2},  // 3
    {"20240115", "083000", "01", 0},  // 4
    {"20240115", "083000", "02", 1},  // 5
    {"20240115", "083001", "00", 0},  // 6
    {"20240116", "000000", "00", 2},  // 7
};

// Rows follow the order of Scope and columns the code of Pos, so neither can be reordered alone.
// Only the M_A scope has two different opening codes: position 3 with code 2 becomes A03 there,
// but M03 and P05 in the other two, the same as their code 1.
const char* scopeCode(Scope s, int code) {
  static const char* const codes[3][3] = {
      {"M04", "M03", "M03"}, {"A02", "A01", "A03"}, {"P06", "P05", "P05"}};
  return codes[s][code];
}

// Bookings of scope s and its keys at the seven positions, KeyBnr base + 1..7,
// inserted out of order.
void insertSeries(const std::string& alias, Scope s, int32_t base, const char* apl,
                  const char* apk, const char* app, const char* pnr, bool allOpening = false) {
  // A cursor that delivered rows in the order they were stored would give 5, 1, 7, 3, 6, 2, 4 and
  // fail. KeyBnr still follows the position: index 4 with base 200 is booking 205.
  for (int i : {4, 0, 6, 2, 5, 1, 3}) {
    const Pos& p = kPos[i];
    melInsert(alias, melAt(base + i + 1, scopeName(s), apl, apk, app, pnr, p.dat, p.uhr, p.sek,
                           scopeCode(s, allOpening ? 1 : p.code)));
  }
}

// The three scopes of W1 / K1 / P1 / N1 and, as bystanders with opening codes
// at every position, their neighbours that a cursor must not deliver.
void insertWalkFixture(const std::string& alias) {
  // The wanted rows use the bases 100, 200 and 300, which the tests compute as 100 * (scope + 1).
  // The zero texts fill the keys that a scope doesn't use.
  insertSeries(alias, S_M, 100, "W1", "000000000000", "00000", "00000000");
  insertSeries(alias, S_MA, 200, "W1", "K1", "P1", "00000000");
  insertSeries(alias, S_MPA, 300, "W1", "K1", "P1", "N1");
  // Each neighbour series differs from the wanted keys of its scope in exactly one key, so a
  // cursor that lost one of these conditions delivers numbers from 1000 up. They carry opening
  // codes throughout, because a read-back would pass over closing codes and hide the mistake.
  insertSeries(alias, S_M, 1000, "W2", "000000000000", "00000", "00000000", true);
  insertSeries(alias, S_MA, 1100, "W1", "K1", "P2", "00000000", true);
  insertSeries(alias, S_MA, 1200, "W1", "K2", "P1", "00000000", true);
  insertSeries(alias, S_MA, 1300, "W2", "K1", "P1", "00000000", true);
  insertSeries(alias, S_MPA, 1400, "W1", "K1", "P1", "N2", true);
  insertSeries(alias, S_MPA, 1500, "W2", "K1", "P1", "N1", true);
  insertSeries(alias, S_MPA, 1600, "W1", "K1", "P9", "N1", true);
}

// Turns positions into booking numbers, keeping their order: plus(200, {5, 3, 1}) gives 205, 203,
// 201.
std::vector<int32_t> plus(int32_t base, std::vector<int32_t> idx) {
  for (int32_t& i : idx) i += base;
  return idx;
}

// A start position for open and the rows it must lead to.
struct PosCase {
  const char* dat;
  const char* uhr;
  const char* sek;
  std::vector<int32_t> rows;  // positions (1..7) in delivery order
};

}  // namespace

// A full round trip: the record read must equal the one inserted, and writing it back unchanged
// must leave the row as it was, apart from the completed dates and the stamp.
TEST_P(MelTest, ReadDeliversEveryColumnAndWriteBackKeepsThem) {
  MelRec sample = melSample();
  melInsert(alias, sample);
  auto before = query(bookingRowSql(sample.KeyBnr));
  ASSERT_EQ(1u, before.size());

  MelRec rec{};
  ASSERT_EQ(0, Mel_Prf_M_Open("W1", "20240115", "000000", "00"));
  ASSERT_EQ(0, Mel_Prf_M_Read(&rec));
  expectSameBooking(sample, rec);  // MelFnr -12345, KeyUbg of five, KeyTnr of twenty
  // The read past the end clears the key and the amounts of the record it is given. It gets a
  // copy, since rec is still needed with its key for the write-back.
  MelRec end = rec;
  EXPECT_EQ(1403, Mel_Prf_M_Read(&end));
  EXPECT_EQ(0, Mel_Prf_M_Close());

  // Database time taken before the update, so that the stamp is compared with the same clock and
  // not with that of the test machine.
  std::string stamp = dbNow("Qvl560Mel where KeyBnr=4711");
  // The second argument is the number the row is expected to hold. Here it equals the one being
  // written, so the update puts back the same value.
  ASSERT_EQ(0, Mel_PKeyUpd(&rec, rec.MelFnr));

  EXPECT_EQ(before, query(bookingRowSql(sample.KeyBnr)));
  // Both date columns now hold the booking's full date and time.
  EXPECT_EQ("20240115083000",
            value("select TO_CHAR(KeyDat,'yyyymmddHH24MISS') from Qvl560Mel where KeyBnr=4711"));
  EXPECT_EQ("20240115083000",
            value("select TO_CHAR(KeyUhr,'yyyymmddHH24MISS') from Qvl560Mel where KeyBnr=4711"));
  std::string melDat =
      value("select TO_CHAR(MelDat,'yyyymmddHH24MISS') from Qvl560Mel where KeyBnr=4711");
  // Both are texts of fixed width from year down to second, so comparing them as strings orders
  // them by time. Equality is allowed, as the write may fall in the same second.
  EXPECT_GE(melDat, stamp) << "MelDat is stamped by the database at the write";
}

namespace {

// The text columns of a booking and their widths in the job's fields.
const std::pair<const char*, int> kMelTexts[] = {
    {"ObjTyp", 3}, {"KeyPnr", 8}, {"KeyApl", 10}, {"KeyApk", 12}, {"KeyApp", 5},
    {"Sts00E", 1}, {"Sts00R", 1}, {"Sts00A", 1}, {"Sts00U", 1}, {"Sts00S", 1},
    {"Sts006", 1}, {"Sts007", 1}, {"Sts008", 1}, {"Sts009", 1}, {"Sts010", 1},
    {"Sts011", 1}, {"Sts012", 1}, {"Sts013", 1}, {"Sts014", 1}, {"Sts015", 1},
    {"Sts016", 1}, {"KeySek", 2}, {"KeyUbg", 5}, {"KeyAug", 4}, {"MelMsk", 3},
    {"MelFcd", 3}, {"MelAwn", 8}, {"MelTrm", 2}, {"MelOff", 1}, {"MelMee", 3},
    {"MelAec", 1}, {"MelTrc", 1}, {"MelKsb", 8}, {"MelKfc", 3}, {"KeyTnr", 20},
    {"MelErf", 8},
};

// Every column but the four a write-back sets, as the engine stores them.
const char kUntouchedSql[] =
    "select KeyBnr,KeyLfn,ObjTyp,KeyPnr,KeyApl,KeyApk,KeyApp,Sts00E,Sts00R,Sts00A,Sts00U,"
    "Sts00S,Sts006,Sts007,Sts008,Sts009,Sts010,Sts011,Sts012,Sts013,Sts014,Sts015,Sts016,"
    "KeySek,KeyUbg,KeyAug,MelMsk,MelFcd,MelAwn,MelTrm,MelOff,MelGum,MelFam,MelMam,MelNam,"
    "MelMee,MelZt1,MelZt2,MelZt3,MelAec,MelTrc,MelKsb,MelKdt,MelKfc,MelKgm,MelKfm,MelKmm,"
    "MelKnm,KeyTnr,MelErf from Qvl560Mel where KeyBnr=4711";

// "update ... set" of every text column but the skipped ones to a text of
// twice its width.
std::string widenTexts(const std::vector<std::string>& skip) {
  // Builds the assignments with a text for each column that is longer than the job's field, so
  // that a write-back carrying the column through the record would store it cut.
  std::string set;
  for (const auto& [col, width] : kMelTexts) {
    if (std::find(skip.begin(), skip.end(), col) != skip.end()) continue;
    std::string text;
    // The fourth letter of the column name shifts the alphabet. ObjTyp has 'T', 84, and 84 % 26 is
    // 6, so its six letters are GHIJKL. The text holds letters only and needs no quoting in the
    // statement.
    for (int i = 0; i < 2 * width; ++i) text += static_cast<char>('A' + (i + col[3]) % 26);
    set += std::string(set.empty() ? "" : ",") + col + "='" + text + "'";
  }
  return "update Qvl560Mel set " + set + " where KeyBnr=4711";
}

}  // namespace

// A write-back sets MelFnr, both date columns and the stamp; every other
// column reads back exactly as it was stored by whoever wrote the row,
// NULLs and texts wider than the job's fields included.
TEST_P(MelTest, WriteBackChangesOnlyTheNumberTheDatesAndTheStamp) {
  const bool sqlite = GetParam() == "sqlite";
  struct {
    const char* name;
    // Set for the cases whose texts are wider than the columns, which PostgreSQL would refuse to
    // store.
    bool sqliteOnly;  // PostgreSQL keeps to the widths
    std::string setup;
    // A walk can only find the row while its ObjTyp and KeyApl are intact. The last case widens
    // these too, so its record has to come from melSample().
    bool walked;      // the record comes from a walk; else from melSample()
  } const cases[] = {
      {"every nullable column NULL but what a walk selects by", false,
       "update Qvl560Mel set KeyPnr=NULL,KeyApk=NULL,KeyApp=NULL,Sts00E=NULL,Sts00R=NULL,"
       "Sts00A=NULL,Sts00U=NULL,Sts00S=NULL,Sts006=NULL,Sts007=NULL,Sts008=NULL,Sts009=NULL,"
       "Sts010=NULL,Sts011=NULL,Sts012=NULL,Sts013=NULL,Sts014=NULL,Sts015=NULL,Sts016=NULL,"
       "KeySek=NULL,KeyUbg=NULL,KeyAug=NULL,MelMsk=NULL,MelFcd=NULL,MelAwn=NULL,MelTrm=NULL,"
       "MelOff=NULL,MelFnr=NULL,MelGum=NULL,MelFam=NULL,MelMam=NULL,MelNam=NULL,MelMee=NULL,"
       "MelZt1=NULL,MelZt2=NULL,MelZt3=NULL,MelAec=NULL,MelTrc=NULL,MelKsb=NULL,MelKdt=NULL,"
       "MelKfc=NULL,MelKgm=NULL,MelKfm=NULL,MelKmm=NULL,MelKnm=NULL,KeyTnr=NULL,MelDat=NULL,"
       "MelErf=NULL where KeyBnr=4711",
       true},
      {"texts twice their width but the walk's keys", true, widenTexts({"ObjTyp", "KeyApl"}), true},
      {"every text twice its width, a record that differs from the row", true, widenTexts({}),
       false},
  };
  for (const auto& c : cases) {
    if (c.sqliteOnly && !sqlite) continue;
    SCOPED_TRACE(c.name);
    // The cases share booking 4711, so each starts from an empty table.
    exec("delete from Qvl560Mel");
    melInsert(alias, melSample());
    exec(c.setup);
    // Taken after the setup and without any date formatting, so it holds the NULLs and over-long
    // texts just as stored. Taken earlier, it would report the setup itself as a change.
    const auto before = query(kUntouchedSql);
    ASSERT_EQ(1u, before.size());

    // Without a walk, this record differs from the row in its texts. The update must still find
    // the row and must not write those texts into it.
    MelRec rec = melSample();
    if (c.walked) {
      ASSERT_EQ(0, Mel_Prf_M_Open("W1", "20240115", "000000", "00"));
      ASSERT_EQ(0, Mel_Prf_M_Read(&rec));
      EXPECT_EQ(0, Mel_Prf_M_Close());
    }
    // In the first case the row's MelFnr is NULL and this is whatever the read made of it. The
    // update has to accept that value as a match for the NULL, or it would answer 1403.
    const int32_t held = rec.MelFnr;
    rec.MelFnr = 5011;
    const std::string stamp = dbNow("Qvl560Mel where KeyBnr=4711");
    ASSERT_EQ(0, Mel_PKeyUpd(&rec, held));

    EXPECT_EQ(before, query(kUntouchedSql));
    EXPECT_EQ((std::vector<std::string>{"5011", "20240115083000", "20240115083000"}),
              query("select MelFnr,TO_CHAR(KeyDat,'yyyymmddHH24MISS'),"
                    "TO_CHAR(KeyUhr,'yyyymmddHH24MISS') from Qvl560Mel where KeyBnr=4711")[0]);
    EXPECT_GE(value("select TO_CHAR(MelDat,'yyyymmddHH24MISS') from Qvl560Mel where KeyBnr=4711"),
              stamp);
  }
}

// The same record goes into both reads, so what is left after the 1403 shows which fields the end
// of a walk clears. Callers may rely on the rest of the last row still being there.
TEST_P(MelTest, AfterTheLastRowOnlyKeyAndAmountsAreCleared) {
  MelRec sample = melSample();
  melInsert(alias, sample);
  MelRec rec{};
  ASSERT_EQ(0, Mel_Prf_M_Open("W1", "20240115", "000000", "00"));
  ASSERT_EQ(0, Mel_Prf_M_Read(&rec));
  ASSERT_EQ(1403, Mel_Prf_M_Read(&rec));
  EXPECT_EQ(0, Mel_Prf_M_Close());

  MelRec want = sample;
  want.KeyBnr = want.KeyLfn = 0;
  want.MelGum = want.MelFam = want.MelMam = want.MelNam = 0;
  want.MelKgm = want.MelKfm = want.MelKmm = want.MelKnm = 0;
  expectSameBooking(want, rec);  // the three times MelZt1..3 and MelFnr stay
}

// Booking 1 is complete and booking 2 has the NULLs. Reading both into one record shows that a
// NULL overwrites the value of the row before.
TEST_P(MelTest, NullColumnsReadAsEmptyOrZeroAndTextsStayNull) {
  MelRec first = melSample();
  first.KeyBnr = 1;
  MelRec second = melSample();
  second.KeyBnr = 2;
  // The later time makes booking 2 the second row of the walk; with equal times the order wouldn't
  // be certain.
  std::snprintf(second.KeyUhr, sizeof second.KeyUhr, "090000");
  melInsert(alias, first);
  melInsert(alias, second);
  exec("update Qvl560Mel set MelMee=NULL,KeyTnr=NULL,Sts00E=NULL,MelKdt=NULL,MelGum=NULL,"
       "MelErf=NULL where KeyBnr=2");

  MelRec rec{};
  ASSERT_EQ(0, Mel_Prf_M_Open("W1", "20240115", "000000", "00"));
  ASSERT_EQ(0, Mel_Prf_M_Read(&rec));
  ASSERT_EQ(1, rec.KeyBnr);
  ASSERT_EQ(0, Mel_Prf_M_Read(&rec));  // a NULL never fails a booking read
  EXPECT_EQ(0, Mel_Prf_M_Close());
  ASSERT_EQ(2, rec.KeyBnr);
  // Nothing of the row before shows through.
  EXPECT_STREQ("", rec.MelMee);
  EXPECT_STREQ("", rec.KeyTnr);
  EXPECT_STREQ("", rec.Sts00E);
  EXPECT_STREQ("", rec.MelKdt);
  EXPECT_STREQ("", rec.MelErf);
  EXPECT_EQ(0.0, rec.MelGum);
  EXPECT_STREQ("R", rec.Sts00R);

  // The record now has empty texts where the row has NULL. The write-back must not turn them into
  // stored values, which the query after it checks through its <NULL> marks.
  ASSERT_EQ(0, Mel_PKeyUpd(&rec, rec.MelFnr));
  auto rows = query("select MelMee,KeyTnr,Sts00E,MelKdt,MelErf,Sts00R from Qvl560Mel where KeyBnr=2");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "R"}),
            rows[0]);
}

// A number outside the sixteen-bit range wraps and isn't refused: 70000 - 65536 = 4464 is what
// gets stored, with a status of 0.
TEST_P(MelTest, MelFnrTravelsAsSixteenBits) {
  struct {
    int32_t written;
    int32_t stored;
  } const cases[] = {
      {5012, 5012}, {0, 0}, {-1, -1}, {-32768, -32768}, {32767, 32767}, {70000, 4464}, {-12345, -12345},
  };
  MelRec rec = melSample();
  melInsert(alias, rec);
  int32_t held = rec.MelFnr;
  for (const auto& c : cases) {
    SCOPED_TRACE("MelFnr " + std::to_string(c.written));
    rec.MelFnr = c.written;
    ASSERT_EQ(0, Mel_PKeyUpd(&rec, held));
    // The next update must name what the row really holds. After 70000 that is 4464; passing the
    // written number would give 1403.
    held = c.stored;
    EXPECT_EQ(std::to_string(c.stored), value("select MelFnr from Qvl560Mel where KeyBnr=4711"));
    MelRec got{};
    ASSERT_EQ(0, Mel_Prf_M_Open("W1", "20240115", "000000", "00"));
    EXPECT_EQ(0, Mel_Prf_M_Read(&got));
    EXPECT_EQ(0, Mel_Prf_M_Close());
    EXPECT_EQ(c.stored, got.MelFnr);
  }
}

TEST_P(MelTest, UpdateOfAMissingKeyGives1403AndChangesNothing) {
  MelRec rec = melSample();
  melInsert(alias, rec);
  auto before = query(bookingRowSql(rec.KeyBnr));
  // One pair has the right KeyBnr with a wrong KeyLfn, the other the reverse, so both parts of the
  // key must take part in the search. The held number passed below is right, which leaves the key
  // as the only reason for the 1403.
  for (auto key : {std::pair{4711, 4}, std::pair{4712, 3}}) {
    MelRec other = rec;
    other.KeyBnr = key.first;
    other.KeyLfn = key.second;
    other.MelFnr = 5011;
    EXPECT_EQ(1403, Mel_PKeyUpd(&other, rec.MelFnr));
  }
  EXPECT_EQ(before, query(bookingRowSql(rec.KeyBnr)));
  EXPECT_EQ("1", value("select count(*) from Qvl560Mel"));
}

// Another program changed the booking after the walk read it: its change
// wins, the write-back touches nothing (1403). A change of any other column
// does not stand in the way.
TEST_P(MelTest, WriteBackLeavesARowChangedSinceTheRead) {
  // Each change is made between the read and the write-back. Date, time and number are what the
  // update compares; MelAwn stands for the columns it neither compares nor writes.
  struct {
    const char* name;
    const char* change;
    int32_t want;
  } const cases[] = {
      {"time moved", "update Qvl560Mel set KeyUhr=TO_DATE('20240115103000','yyyymmddHH24MISS')", 1403},
      {"day moved", "update Qvl560Mel set KeyDat=TO_DATE('20240116083000','yyyymmddHH24MISS')", 1403},
      {"number set", "update Qvl560Mel set MelFnr=1234", 1403},
      {"number cleared", "update Qvl560Mel set MelFnr=NULL", 1403},
      {"a carried column", "update Qvl560Mel set MelAwn='FIXED'", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("delete from Qvl560Mel");
    melInsert(alias, melSample());
    MelRec rec{};
    ASSERT_EQ(0, Mel_Prf_M_Open("W1", "20240115", "000000", "00"));
    ASSERT_EQ(0, Mel_Prf_M_Read(&rec));
    EXPECT_EQ(0, Mel_Prf_M_Close());
    exec(std::string(c.change) + " where KeyBnr=4711");
    // The state the other program left, which a refused write-back must preserve in full.
    const auto changed = query(bookingRowSql(4711));
    const int32_t held = rec.MelFnr;
    rec.MelFnr = 5011;
    EXPECT_EQ(c.want, Mel_PKeyUpd(&rec, held));
    // When the update goes through, the row must show both changes: the new number and the other
    // program's MelAwn. An update that wrote all fields of the record would put the old MelAwn
    // back.
    if (c.want != 0) EXPECT_EQ(changed, query(bookingRowSql(4711)));
    else EXPECT_EQ("5011 FIXED", value("select MelFnr || ' ' || MelAwn from Qvl560Mel where KeyBnr=4711"));
  }
}

// Three updates in one session: one that succeeds, one that fails on its date, and one more that
// must succeed. On PostgreSQL an error blocks a transaction until it is rolled back, so the third
// shows that the failure was cleaned up.
TEST_P(MelTest, FailedUpdateLeavesTheCommittedOneAndTheSessionUsable) {
  MelRec a = melAt(1, "M__", "W1", "000000000000", "00000", "00000000", "20240115", "080000", "00", "M03");
  MelRec b = melAt(2, "M__", "W1", "000000000000", "00000", "00000000", "20240115", "090000", "00", "M04");
  melInsert(alias, a);
  melInsert(alias, b);

  a.MelFnr = 5011;
  ASSERT_EQ(0, Mel_PKeyUpd(&a, 0));
  MelRec bad = b;
  bad.MelFnr = 5012;
  std::snprintf(bad.KeyDat, sizeof bad.KeyDat, "20240230");  // no such day
  // The held number is right and the key exists, so only the date can fail. A database error is
  // negative, which keeps it apart from the 1403 for a row that wasn't found.
  EXPECT_LT(Mel_PKeyUpd(&bad, 0), 0);

  auto rows = query("select KeyBnr,MelFnr,TO_CHAR(KeyDat,'yyyymmdd') from Qvl560Mel order by KeyBnr");
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"1", "5011", "20240115"}), rows[0]);
  EXPECT_EQ((std::vector<std::string>{"2", "0", "20240115"}), rows[1]);

  b.MelFnr = 5014;
  EXPECT_EQ(0, Mel_PKeyUpd(&b, 0));
  EXPECT_EQ("5014", value("select MelFnr from Qvl560Mel where KeyBnr=2"));
}

// KeySek counts only for bookings at exactly the start date and time. From 083000 / 01, position 4
// is included and position 3 isn't; from 082959 / 06, position 2 with its 05 is out, yet position
// 3 with 00 is in because its time is later.
TEST_P(MelTest, WalkStartsAtItsPositionStrictOnDateAndTimeInclusiveOnKeySek) {
  insertWalkFixture(alias);
  const PosCase cases[] = {
      {"20240115", "000000", "00", {2, 3, 4, 5, 6, 7}},
      {"20240115", "083000", "01", {4, 5, 6, 7}},
      {"20240115", "083000", "00", {3, 4, 5, 6, 7}},
      {"20240115", "082959", "06", {3, 4, 5, 6, 7}},
      {"20240116", "000000", "00", {7}},
      {"20240116", "000000", "01", {}},
      {"20240114", "235959", "00", {1, 2, 3, 4, 5, 6, 7}},
  };
  for (Scope s : {S_M, S_MA, S_MPA}) {
    for (const PosCase& c : cases) {
      SCOPED_TRACE(std::string(scopeName(s)) + " walk from " + c.dat + " " + c.uhr + " " + c.sek);
      EXPECT_EQ(plus(100 * (s + 1), c.rows), readAll(walkOps(s), c.dat, c.uhr, c.sek));
    }
  }
}

// The mirror of the walk: positions at or before the start, in falling order, with closing codes
// skipped. From 083000 / 02 the candidates are 5, 4, 3, 2 and 1; 4 and 2 are closing codes, which
// leaves 5, 3, 1.
TEST_P(MelTest, ReadBackGivesOpeningBookingsAtOrBeforeItsPositionNewestFirst) {
  insertWalkFixture(alias);
  const PosCase cases[] = {
      {"20240115", "083000", "02", {5, 3, 1}},  // the booking at the position itself first
      {"20240115", "083000", "01", {3, 1}},
      {"20240115", "083000", "00", {3, 1}},
      {"20240115", "082959", "05", {1}},        // a closing code at the position is passed over
      {"20240116", "000000", "00", {7, 5, 3, 1}},
      {"20240114", "235958", "99", {}},
  };
  for (Scope s : {S_M, S_MA, S_MPA}) {
    for (const PosCase& c : cases) {
      SCOPED_TRACE(std::string(scopeName(s)) + " read-back from " + c.dat + " " + c.uhr + " " + c.sek);
      EXPECT_EQ(plus(100 * (s + 1), c.rows), readAll(readBackOps(s), c.dat, c.uhr, c.sek));
    }
  }
}

// Each row is updated while the walk is still open. A plain PostgreSQL cursor ends with its
// transaction, so a walk that depended on one would break after the first update. The final count
// also shows that no neighbour was touched.
TEST_P(MelTest, WalkGoesOnAcrossTheCommitsOfItsUpdates) {
  insertWalkFixture(alias);
  std::vector<int32_t> seen;
  MelRec rec{};
  ASSERT_EQ(0, Mel_Prf_MA_Open("W1", "K1", "P1", "20240101", "000000", "00"));
  int32_t status;
  while ((status = Mel_Prf_MA_Read(&rec)) == 0) {
    seen.push_back(rec.KeyBnr);
    const int32_t held = rec.MelFnr;
    rec.MelFnr = 5011;
    ASSERT_EQ(0, Mel_PKeyUpd(&rec, held));
  }
  EXPECT_EQ(1403, status);
  EXPECT_EQ(0, Mel_Prf_MA_Close());
  EXPECT_EQ(plus(200, {1, 2, 3, 4, 5, 6, 7}), seen);
  EXPECT_EQ("7", value("select count(*) from Qvl560Mel where MelFnr=5011"));
}

TEST_P(MelTest, NestedCursorsKeepTheirOwnArguments) {
  // The pattern of the scope checks: listing, nested listing, walk and
  // read-back open at the same time on the one set of host variables.
  insertWalkFixture(alias);
  std::vector<std::string> seen;
  // One more than the widths of 10, 12 and 5 for the terminator. Each read refills these buffers
  // while the inner cursors opened with them are in use or already closed.
  char apl[11] = "";
  ASSERT_EQ(0, Mel_PRFALL_Open("20240101"));
  while (Mel_PRFALL_Read(apl) == 0) {
    char apk[13] = "";
    char app[6] = "";
    ASSERT_EQ(0, Mel_MA_PRFAPL_Open(apl, "20240101"));
    while (Mel_MA_PRFAPL_Read(apk, app) == 0) {
      MelRec rec{};
      // The start lies after position 1, so each walk must count six of the seven rows.
      ASSERT_EQ(0, Mel_Prf_MA_Open(apl, apk, app, "20240115", "000000", "00"));
      int walked = 0;
      while (Mel_Prf_MA_Read(&rec) == 0) {
        // One read-back for each walk, opened at its first row. For W1, K1, P1 that is position 2
        // with the closing code A02, so the read-back goes on to position 1 and its A01. The
        // neighbours have A01 at position 2 itself. A mix-up of the arguments would also spoil the
        // count of the walk that continues.
        if (walked++ == 0) {
          MelRec back = rec;
          ASSERT_EQ(0, Mel_PrfRdBck_MA_Open(rec.KeyApl, rec.KeyApk, rec.KeyApp, rec.KeyDat,
                                            rec.KeyUhr, rec.KeySek));
          EXPECT_EQ(0, Mel_PrfRdBck_MA_Read(&back));
          EXPECT_EQ(0, Mel_PrfRdBck_MA_Close());
          EXPECT_EQ("A01", std::string(back.MelFcd));
        }
      }
      EXPECT_EQ(0, Mel_Prf_MA_Close());
      seen.push_back(std::string(apl) + "|" + apk + "|" + app + "|" + std::to_string(walked));
    }
    EXPECT_EQ(0, Mel_MA_PRFAPL_Close());
  }
  EXPECT_EQ(0, Mel_PRFALL_Close());
  // The check is on the set of keys and their counts, so the order in which the listings deliver
  // doesn't matter.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<std::string>{"W1|K1|P1|6", "W1|K1|P2|6", "W1|K2|P1|6", "W2|K1|P1|6"}),
            seen);
}

namespace {

// Opens listing cursor name with args, reads to the end and closes; rows as
// their keys joined by '|', sorted. After the final 1403 the buffers must
// still hold the last row's keys.
std::vector<std::string> listAll(const std::string& name, const std::vector<const char*>& a) {
  // Room for the three keys of the widest listing, each up to 20 characters and a terminator. The
  // read lambdas write here by reference, so they can't be used beyond this function.
  char k[3][21] = {};
  std::function<int32_t()> read;
  std::function<int32_t()> close;
  // A name that matches no branch leaves this at -1 and fails the check on the open.
  int32_t opened = -1;
  int nk = 0;
  if (name == "PRFALL") {
    opened = Mel_PRFALL_Open(a[0]);
    read = [&] { return Mel_PRFALL_Read(k[0]); };
    close = Mel_PRFALL_Close;
    nk = 1;
  } else if (name == "MA_PRFAPL") {
    opened = Mel_MA_PRFAPL_Open(a[0], a[1]);
    read = [&] { return Mel_MA_PRFAPL_Read(k[0], k[1]); };
    close = Mel_MA_PRFAPL_Close;
    nk = 2;
  } else if (name == "MA_PRFAPK") {
    opened = Mel_MA_PRFAPK_Open(a[0], a[1]);
    read = [&] { return Mel_MA_PRFAPK_Read(k[0]); };
    close = Mel_MA_PRFAPK_Close;
    nk = 1;
  } else if (name == "MA_PRFAPP") {
    opened = Mel_MA_PRFAPP_Open(a[0], a[1], a[2]);
    read = [&] { return Mel_MA_PRFAPP_Read(k[0]); };
    close = Mel_MA_PRFAPP_Close;
    nk = 1;
  } else if (name == "MPA_PRFAPP") {
    opened = Mel_MPA_PRFAPP_Open(a[0], a[1], a[2]);
    read = [&] { return Mel_MPA_PRFAPP_Read(k[0], k[1]); };
    close = Mel_MPA_PRFAPP_Close;
    nk = 2;
  } else if (name == "MPA_PRFAPL") {
    opened = Mel_MPA_PRFAPL_Open(a[0], a[1]);
    read = [&] { return Mel_MPA_PRFAPL_Read(k[0], k[1], k[2]); };
    close = Mel_MPA_PRFAPL_Close;
    nk = 3;
  } else if (name == "MPA_PRFPNR") {
    opened = Mel_MPA_PRFPNR_Open(a[0], a[1]);
    read = [&] { return Mel_MPA_PRFPNR_Read(k[0], k[1], k[2]); };
    close = Mel_MPA_PRFPNR_Close;
    nk = 3;
  }
  EXPECT_EQ(0, opened) << name;
  // Joins the keys the cursor fills, so "K1" and "P1" become "K1|P1". An empty key keeps its
  // separator and shows as "K1|".
  auto joined = [&] {
    std::string row = k[0];
    for (int i = 1; i < nk; ++i) row += std::string("|") + k[i];
    return row;
  };
  std::vector<std::string> rows;
  int32_t status;
  while ((status = read()) == 0) rows.push_back(joined());
  EXPECT_EQ(1403, status) << name;
  if (!rows.empty()) {
    EXPECT_EQ(rows.back(), joined()) << name << ": buffers after the end";
  }
  EXPECT_EQ(0, close()) << name;
  // Sorted but not made unique, so a listing that delivers a key twice fails its comparison.
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

// The date bound takes in its whole day, and a scope with several bookings is listed once. W1 has
// four M__ and M_A bookings from 20240115 on but appears once in PRFALL, while W3, with its only
// booking on the 14th, is left out.
TEST_P(MelTest, ListingsYieldTheDistinctKeysOfTheirScopesFromTheDateOn) {
  struct {
    const char* obj;
    const char* apl;
    const char* apk;
    const char* app;
    const char* pnr;
    const char* dat;
    const char* uhr;
  } const rows[] = {
      {"M__", "W1", "000000000000", "00000", "00000000", "20240115", "000000"},
      {"M__", "W1", "000000000000", "00000", "00000000", "20240116", "120000"},
      {"M_A", "W1", "K1", "P1", "00000000", "20240115", "235959"},
      {"M_A", "W1", "K1", "P1", "00000000", "20240118", "100000"},
      {"M_A", "W2", "K1", "P2", "00000000", "20240120", "120000"},
      {"M_A", "W3", "K2", "P1", "00000000", "20240114", "235959"},
      {"M__", "W5", "000000000000", "00000", "00000000", "20240115", "235959"},
      {"M_A", "WORKPLACE1", "K1", "P1", "00000000", "20240115", "100000"},
      {"MPA", "W4", "K1", "P1", "N1", "20240115", "120000"},
      {"MPA", "W1", "K1", "P1", "N2", "20240116", "000000"},
      {"MPA", "W1", "K1", "P1", "N2", "20240117", "000000"},
      {"MPA", "W1", "K3", "P1", "N3", "20240110", "000000"},
  };
  int32_t bnr = 1;
  for (const auto& r : rows) {
    melInsert(alias, melAt(bnr++, r.obj, r.apl, r.apk, r.app, r.pnr, r.dat, r.uhr, "00", "X01"));
  }
  using V = std::vector<std::string>;
  // The arguments follow the order of the cursor's open function, with the date last. The expected
  // rows must be in sorted order, as listAll returns them.
  struct {
    const char* cursor;
    std::vector<const char*> args;
    V want;
  } const cases[] = {
      {"PRFALL", {"20240115"}, V{"W1", "W2", "W5", "WORKPLACE1"}},  // W4 has only "MPA"
      {"PRFALL", {"20240116"}, V{"W1", "W2"}},
      {"PRFALL", {"20240121"}, V{}},
      {"MA_PRFAPL", {"W1", "20240115"}, V{"K1|P1"}},
      {"MA_PRFAPL", {"W3", "20240115"}, V{}},
      {"MA_PRFAPL", {"W3", "20240114"}, V{"K2|P1"}},  // its only booking, late on the bound date
      {"MA_PRFAPL", {"WORKPLACE1XYZ", "20240115"}, V{"K1|P1"}},  // cut to the key's width
      {"MA_PRFAPK", {"K1", "20240115"}, V{"P1", "P2"}},
      {"MA_PRFAPK", {"K3", "20240101"}, V{}},  // K3 has only "MPA"
      {"MA_PRFAPP", {"K1", "P1", "20240115"}, V{"W1", "WORKPLACE1"}},
      {"MA_PRFAPP", {"K1", "P2", "20240115"}, V{"W2"}},
      {"MPA_PRFAPP", {"K1", "P1", "20240115"}, V{"W1|N2", "W4|N1"}},
      {"MPA_PRFAPL", {"W1", "20240115"}, V{"K1|P1|N2"}},
      {"MPA_PRFAPL", {"W1", "20240110"}, V{"K1|P1|N2", "K3|P1|N3"}},
      {"MPA_PRFPNR", {"N2", "20240115"}, V{"W1|K1|P1"}},
      {"MPA_PRFPNR", {"N3", "20240115"}, V{}},
  };
  for (const auto& c : cases) {
    std::string trace = c.cursor;
    for (const char* a : c.args) trace += std::string(" ") + a;
    SCOPED_TRACE(trace);
    EXPECT_EQ(c.want, listAll(c.cursor, c.args));
  }
}

// A NULL key never fails a listing read: it comes as the empty text, the
// listing of all workplaces included.
TEST_P(MelTest, NullKeyComesAsTheEmptyText) {
  melInsert(alias, melAt(1, "M__", "W1", "000000000000", "00000", "00000000", "20240115", "080000",
                         "00", "M03"));
  melInsert(alias, melAt(2, "M_A", "W1", "K1", "P1", "00000000", "20240115", "080000", "00", "A01"));
  melInsert(alias, melAt(3, "M_A", "W1", "K1", "P2", "00000000", "20240115", "080000", "00", "A01"));
  melInsert(alias, melAt(4, "M__", "W2", "000000000000", "00000", "00000000", "20240115", "080000",
                         "00", "M03"));
  // The NULL is set afterwards because the record can only carry texts. W1 stays in the first
  // listing through bookings 2 and 3, so the empty key is an additional row.
  exec("update Qvl560Mel set KeyApl=NULL where KeyBnr=1");
  exec("update Qvl560Mel set KeyApp=NULL where KeyBnr=3");

  EXPECT_EQ((std::vector<std::string>{"", "W1", "W2"}), listAll("PRFALL", {"20240115"}));
  EXPECT_EQ((std::vector<std::string>{"K1|", "K1|P1"}), listAll("MA_PRFAPL", {"W1", "20240115"}));
}

namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can have, hence the cast to
  // unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The columns a booking cursor selects, lower case, a date read through
// TO_CHAR(col,'...') named by its column.
std::vector<std::string> selectedColumns(const char* text) {
  // A small parser for the layout of the cursor texts, not for SQL in general: it takes what lies
  // between the first "select " and the next " from " and expects a space before each comma that
  // separates columns.
  std::string t(text);
  size_t from = t.find("select ") + 7;
  std::string list = t.substr(from, t.find(" from ") - from);
  std::vector<std::string> cols;
  size_t pos = 0;
  while (pos < list.size()) {
    // The space tells a separator from the comma inside TO_CHAR(KeyDat,'...'). A cursor text
    // written without it would come out as one item and fail the comparison.
    size_t end = list.find(" ,", pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    // Skips the eight characters of "TO_CHAR(" and stops at the comma, so
    // TO_CHAR(KeyDat,'yyyymmdd') becomes keydat. This works only because the spaces were removed
    // first.
    if (item.rfind("TO_CHAR(", 0) == 0) item = item.substr(8, item.find(',') - 8);
    if (!item.empty()) cols.push_back(lower(item));
    // Steps over the separator's two characters. After the last item this goes past the end of the
    // list, which ends the loop.
    pos = end + 2;
  }
  return cols;
}

}  // namespace

// The schemas and the cursor texts each write the booking columns out: every
// booking cursor must select each column of the table made from the engine's
// schema once, all but the stamp MelDat, which no read fills.
TEST_P(MelTest, BookingCursorsSelectEveryColumnOfTheSchemaButMelDat) {
  // The column names come from the database's own catalogue. PostgreSQL folds unquoted names to
  // lower case, so the table is looked up in lower case there and both sides are lowered before
  // they are compared.
  auto rows = GetParam() == "sqlite"
                  ? query("select name from pragma_table_info('Qvl560Mel')")
                  : query("select column_name from information_schema.columns "
                          "where table_name='qvl560mel' order by ordinal_position");
  std::vector<std::string> table;
  for (const auto& r : rows) {
    if (lower(r[0]) != "meldat") table.push_back(lower(r[0]));
  }
  // Guards against a failed or partial lookup and makes a new column show up here first. Whoever
  // adds one has to extend the cursor texts, the field lists above and this number.
  ASSERT_EQ(53u, table.size());
  // Sorting leaves the cursors free in their column order, while a column that is missing or
  // selected twice still makes the lists differ.
  std::sort(table.begin(), table.end());
  for (MelCursorId cur : {MEL_CUR_PRF_M, MEL_CUR_RDBCK_M, MEL_CUR_PRF_MA, MEL_CUR_RDBCK_MA,
                          MEL_CUR_PRF_MPA, MEL_CUR_RDBCK_MPA}) {
    std::vector<std::string> sel = selectedColumns(Mel_CurText(cur));
    std::sort(sel.begin(), sel.end());
    EXPECT_EQ(table, sel) << "cursor " << cur;
  }
}

// A walk stream's read fills every walk field of its record; keys longer
// than their fields arrive cut and tell so (the person only where it is a
// key of the stream's scopes); a read that fails leaves the record as the
// last good read left it.
TEST_P(MelTest, WalkStreamReadFillsItsRecordAndTellsKeysTooLong) {
  if (GetParam() != "sqlite") {
    // PostgreSQL keeps to the fields' widths: wider columns, as an
    // installation's own DDL may have them, let it hold the longer texts.
    exec("alter table Qvl560Mel alter column KeyApk type varchar(40), alter column KeyPnr type varchar(40), "
         "alter column MelFnr type integer");
  }
  melInsert(alias, melAt(1, "M_A", "W1", "K1", "P1", "00000000", "20240115", "083000", "07", "A01"));
  melInsert(alias, melAt(2, "M_A", "W1", "K12", "P1", "00000000", "20240115", "090000", "00", "A02"));
  melInsert(alias, melAt(3, "M_A", "W1", "K2", "P1", "N1", "20240116", "100000", "00", "A01"));
  melInsert(alias, melAt(4, "M_A", "W1", "K3", "P1", "00000000", "20240116", "110000", "00", "A02"));
  melInsert(alias, melAt(5, "MPA", "W1", "K1", "P1", "N1", "20240115", "083000", "00", "P05"));
  melInsert(alias, melAt(6, "MPA", "W1", "K1", "P1", "N1", "20240115", "090000", "00", "P08"));
  // One character more than the fields hold.
  exec("update Qvl560Mel set KeyApk='K123456789012' where KeyBnr=2");
  exec("update Qvl560Mel set KeyPnr='N12345678' where KeyBnr in (3,6)");
  exec("update Qvl560Mel set MelFnr=5012 where KeyBnr=1");
  exec("update Qvl560Mel set MelFnr=40000 where KeyBnr=4");  // fails the read: -1455

  struct Row {
    int32_t bnr;
    const char* apk;
    const char* pnr;
    bool cut;
  };
  struct {
    MelCursorId cur;
    std::vector<Row> rows;
    int32_t end;  // the status after the rows
  } const cases[] = {
      {MEL_CUR_STR_MA_APL,
       {{1, "K1", "00000000", false}, {2, "K12345678901", "00000000", true}, {3, "K2", "N1234567", false}},
       -1455},
      {MEL_CUR_STR_MPA_APL, {{5, "K1", "N1", false}, {6, "K1", "N1234567", true}}, 1403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Mel_CurText(c.cur));
    const char* args[] = {"W1", "20240101"};
    ASSERT_EQ(0, Mel_CurOpen(c.cur, args, 2));
    // A stream asks for no order: each row it gives is one of the case's,
    // and it ends (or fails) with the status of the case.
    MelWalkRec rec{};
    MelWalkRec last{};
    int32_t st = 0;
    size_t got = 0;
    while ((st = Mel_CurReadWalk(c.cur, &rec)) == 0) {
      last = rec;
      const Row* w = nullptr;
      for (const Row& r : c.rows)
        if (r.bnr == rec.KeyBnr) w = &r;
      ASSERT_NE(nullptr, w) << rec.KeyBnr;
      ++got;
      EXPECT_STREQ(w->apk, rec.KeyApk) << w->bnr;
      EXPECT_STREQ(w->pnr, rec.KeyPnr) << w->bnr;
      EXPECT_EQ(w->cut, rec.KeyCut) << w->bnr;
      EXPECT_STREQ("W1", rec.KeyApl) << w->bnr;
      EXPECT_STREQ("P1", rec.KeyApp) << w->bnr;
    }
    EXPECT_EQ(c.end, st);
    if (c.end == SQLS_NOTFOUND) {
      EXPECT_EQ(c.rows.size(), got);
    }
    if (got > 0) {
      EXPECT_EQ(0, std::memcmp(&last, &rec, sizeof rec));
    }
    EXPECT_EQ(0, Mel_CurClose(c.cur));
  }
  // Every walk field of the first booking (the failing one mended, as the
  // stream may give it before).
  exec("update Qvl560Mel set MelFnr=0 where KeyBnr=4");
  const char* args[] = {"W1", "20240101"};
  ASSERT_EQ(0, Mel_CurOpen(MEL_CUR_STR_MA_APL, args, 2));
  MelWalkRec rec{};
  do ASSERT_EQ(0, Mel_CurReadWalk(MEL_CUR_STR_MA_APL, &rec));
  while (rec.KeyBnr != 1);
  EXPECT_EQ(1, rec.KeyLfn);
  EXPECT_EQ(5012, rec.MelFnr);
  EXPECT_STREQ("M_A", rec.ObjTyp);
  EXPECT_STREQ("20240115", rec.KeyDat);
  EXPECT_STREQ("083000", rec.KeyUhr);
  EXPECT_STREQ("07", rec.KeySek);
  EXPECT_STREQ("A01", rec.MelFcd);
  EXPECT_EQ(0, Mel_CurClose(MEL_CUR_STR_MA_APL));
}
