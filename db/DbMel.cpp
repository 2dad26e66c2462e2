// Booking-area tables: booking record copy-out, the booking cursors, the
// booking update, the marker and the error table operations.
//
// Every operation fills the module's host variables right before its
// statement and clears them right after, so no value of one statement can
// reach the next one (a NULL column, for instance, never shows an earlier
// row's value). The booking cursors are one family, described by the table
// kMelCursors and served by Mel_CurOpen/Mel_CurRead/melCurReadKeys/Mel_CurClose.
#include "db/DbMel.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "db/DbDb.h"
#include "platform/Sql.h"

namespace {

// ---------------------------------------------------------------------------
// Host variables: one buffer per column value (width + terminator for texts).

// The columns of each table in its record's own layout, so that a column
// has one buffer of one width in the record and in the host variables.
struct MelHv {
  MelRec mel;      // booking columns; MelDat is never bound
  int16_t MelFnr;  // the booking's MelFnr as it travels: 16 bits
  int16_t MelFnrRead;  // the MelFnr the write-back expects the row to hold
  // Second fixed codes of the cursors that accept two, and the booking's
  // date and time joined for the write.
  char ObjTyp2[3 + 1];
  char MelFcd2[3 + 1];
  char KeyDtm[14 + 1];

  ErrRec err;
  int32_t ErrCnt;
  MrkRec mrk;

  int16_t Ind;  // the shared NULL indicator; never examined
};

MelHv hv;

// Empties every host variable; run after each statement.
void hvClear() { std::memset(&hv, 0, sizeof hv); }

// The writing pattern of the session (dbWrite), with the host variables
// cleared right after.
int32_t hvWrite(const char* savepoint, const SqlStmt* st, int flags = SQLW_WAIT, SqlFailFn onFail = nullptr) {
  int32_t status = dbWrite(savepoint, st, flags, onFail);
  hvClear();
  return status;
}

// The savepoint of a writing operation: its name followed by "_Sp".
#define MEL_SP(name) name "_Sp"

// Runs a statement without savepoint and clears the host variables after it.
int32_t hvExec(const SqlStmt* st) {
  int32_t status = sqlExec(st);
  hvClear();
  return status;
}

// ---------------------------------------------------------------------------
// The booking columns as host variables: where each lives in MelHv and, for
// those that are record fields, in MelRec.

enum MelVar : int {
  V_NONE,
  V_KeyBnr, V_KeyLfn, V_ObjTyp, V_KeyPnr, V_KeyApl, V_KeyApk, V_KeyApp,
  V_Sts00E, V_Sts00R, V_Sts00A, V_Sts00U, V_Sts00S, V_Sts006, V_Sts007, V_Sts008,
  V_Sts009, V_Sts010, V_Sts011, V_Sts012, V_Sts013, V_Sts014, V_Sts015, V_Sts016,
  V_KeyDat, V_KeyUhr, V_KeySek, V_KeyUbg, V_KeyAug, V_MelMsk, V_MelFcd, V_MelAwn,
  V_MelTrm, V_MelOff, V_MelFnr, V_MelGum, V_MelFam, V_MelMam, V_MelNam, V_MelMee,
  V_MelZt1, V_MelZt2, V_MelZt3, V_MelAec, V_MelTrc, V_MelKsb, V_MelKdt, V_MelKfc,
  V_MelKgm, V_MelKfm, V_MelKmm, V_MelKnm, V_KeyTnr, V_MelErf,
  V_ObjTyp2, V_MelFcd2, V_KeyDtm, V_MelFnrRead,
  V_COUNT
};

constexpr size_t NO_FIELD = static_cast<size_t>(-1);

struct MelVarDef {
  size_t recOff;  // offset in MelRec, or NO_FIELD
  size_t hvOff;   // offset in MelHv
  int32_t size;   // bytes of the host variable
  int type;       // SqlType of the host variable
};

#define MEL_COL(f, t) \
  { offsetof(MelRec, f), offsetof(MelHv, mel) + offsetof(MelRec, f), sizeof(MelRec::f), t }
#define MEL_HV(f, t) \
  { NO_FIELD, offsetof(MelHv, f), sizeof(MelHv::f), t }

const MelVarDef kMelVars[V_COUNT] = {
    {NO_FIELD, 0, 0, SQLT_STR},
    MEL_COL(KeyBnr, SQLT_INT4),
    MEL_COL(KeyLfn, SQLT_INT4),
    MEL_COL(ObjTyp, SQLT_STR),
    MEL_COL(KeyPnr, SQLT_STR),
    MEL_COL(KeyApl, SQLT_STR),
    MEL_COL(KeyApk, SQLT_STR),
    MEL_COL(KeyApp, SQLT_STR),
    MEL_COL(Sts00E, SQLT_STR),
    MEL_COL(Sts00R, SQLT_STR),
    MEL_COL(Sts00A, SQLT_STR),
    MEL_COL(Sts00U, SQLT_STR),
    MEL_COL(Sts00S, SQLT_STR),
    MEL_COL(Sts006, SQLT_STR),
    MEL_COL(Sts007, SQLT_STR),
    MEL_COL(Sts008, SQLT_STR),
    MEL_COL(Sts009, SQLT_STR),
    MEL_COL(Sts010, SQLT_STR),
    MEL_COL(Sts011, SQLT_STR),
    MEL_COL(Sts012, SQLT_STR),
    MEL_COL(Sts013, SQLT_STR),
    MEL_COL(Sts014, SQLT_STR),
    MEL_COL(Sts015, SQLT_STR),
    MEL_COL(Sts016, SQLT_STR),
    MEL_COL(KeyDat, SQLT_STR),
    MEL_COL(KeyUhr, SQLT_STR),
    MEL_COL(KeySek, SQLT_STR),
    MEL_COL(KeyUbg, SQLT_STR),
    MEL_COL(KeyAug, SQLT_STR),
    MEL_COL(MelMsk, SQLT_STR),
    MEL_COL(MelFcd, SQLT_STR),
    MEL_COL(MelAwn, SQLT_STR),
    MEL_COL(MelTrm, SQLT_STR),
    MEL_COL(MelOff, SQLT_STR),
    {offsetof(MelRec, MelFnr), offsetof(MelHv, MelFnr), sizeof(MelHv::MelFnr), SQLT_INT2},
    MEL_COL(MelGum, SQLT_FLT8),
    MEL_COL(MelFam, SQLT_FLT8),
    MEL_COL(MelMam, SQLT_FLT8),
    MEL_COL(MelNam, SQLT_FLT8),
    MEL_COL(MelMee, SQLT_STR),
    MEL_COL(MelZt1, SQLT_FLT8),
    MEL_COL(MelZt2, SQLT_FLT8),
    MEL_COL(MelZt3, SQLT_FLT8),
    MEL_COL(MelAec, SQLT_STR),
    MEL_COL(MelTrc, SQLT_STR),
    MEL_COL(MelKsb, SQLT_STR),
    MEL_COL(MelKdt, SQLT_STR),
    MEL_COL(MelKfc, SQLT_STR),
    MEL_COL(MelKgm, SQLT_FLT8),
    MEL_COL(MelKfm, SQLT_FLT8),
    MEL_COL(MelKmm, SQLT_FLT8),
    MEL_COL(MelKnm, SQLT_FLT8),
    MEL_COL(KeyTnr, SQLT_STR),
    MEL_COL(MelErf, SQLT_STR),
    MEL_HV(ObjTyp2, SQLT_STR),
    MEL_HV(MelFcd2, SQLT_STR),
    MEL_HV(KeyDtm, SQLT_STR),
    MEL_HV(MelFnrRead, SQLT_INT2),
};

char* hvAddr(int v) { return reinterpret_cast<char*>(&hv) + kMelVars[v].hvOff; }

SqlVar hvVar(int v, int dir) { return {dir, hvAddr(v), kMelVars[v].size, kMelVars[v].type}; }

// Puts a text into the host variable v (cut to its width).
void hvPutVar(int v, const char* src) {
  dbSetText(hvAddr(v), static_cast<size_t>(kMelVars[v].size), src);
}

// Builds the input slots of a statement: one per placeholder occurrence in
// text, in text order; ":bN" takes host variable byNumber[N]. Returns the
// number of slots, or -1 when a number has no host variable or max is too small.
int hvSlots(const char* text, const int* byNumber, int numbers, SqlVar* slots, int max) {
  int n = 0;
  for (const char* p = std::strstr(text, ":b"); p != nullptr; p = std::strstr(p + 2, ":b")) {
    int num = 0;
    const char* d = p + 2;
    if (*d < '0' || *d > '9') continue;
    for (; *d >= '0' && *d <= '9'; ++d) num = num * 10 + (*d - '0');
    if (num >= numbers || byNumber[num] == V_NONE || n >= max) return -1;
    slots[n++] = hvVar(byNumber[num], SQL_IN);
  }
  return n;
}

// Status of a statement whose placeholders and host variables disagree (a
// fault of this module's tables, never of the data): "not all variables bound".
constexpr int32_t MEL_BAD_FAMILY = SQLS_NOTBOUND;

// ---------------------------------------------------------------------------
// The booking column list that every walk and read-back cursor selects, in
// its order, and the same order as host variables.

#define MEL_SELECT_BOOKING                                                                   \
  "select KeyBnr ,KeyLfn ,ObjTyp ,KeyPnr ,KeyApl ,KeyApk ,KeyApp ,Sts00E ,Sts00R ,Sts00A ,"  \
  "Sts00U ,Sts00S ,Sts006 ,sts007 ,Sts008 ,Sts009 ,Sts010 ,Sts011 ,Sts012 ,Sts013 ,Sts014 ," \
  "Sts015 ,Sts016 ,TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,KeySek ,KeyUbg ,"  \
  "KeyAug ,MelMsk ,MelAwn ,MelFcd ,MelTrm ,MelOff ,MelFnr ,MelGum ,MelFam ,MelMam ,MelNam ,"  \
  "MelZt1 ,MelZt2 ,MelZt3 ,MelMee ,MelAec ,MelTrc ,MelErf ,MelKsb ,"                          \
  "TO_CHAR(MelKdt,'yyyymmddHH24MISS') ,MelKfc ,MelKgm ,MelKfm ,MelKmm ,MelKnm ,KeyTnr "       \
  " from Qvl560Mel "

constexpr int MEL_NSEL = 53;

const int kMelSelect[MEL_NSEL] = {
    V_KeyBnr, V_KeyLfn, V_ObjTyp, V_KeyPnr, V_KeyApl, V_KeyApk, V_KeyApp,
    V_Sts00E, V_Sts00R, V_Sts00A, V_Sts00U, V_Sts00S, V_Sts006, V_Sts007, V_Sts008,
    V_Sts009, V_Sts010, V_Sts011, V_Sts012, V_Sts013, V_Sts014, V_Sts015, V_Sts016,
    V_KeyDat, V_KeyUhr, V_KeySek, V_KeyUbg, V_KeyAug, V_MelMsk, V_MelAwn, V_MelFcd,
    V_MelTrm, V_MelOff, V_MelFnr, V_MelGum, V_MelFam, V_MelMam, V_MelNam, V_MelZt1,
    V_MelZt2, V_MelZt3, V_MelMee, V_MelAec, V_MelTrc, V_MelErf, V_MelKsb, V_MelKdt,
    V_MelKfc, V_MelKgm, V_MelKfm, V_MelKmm, V_MelKnm, V_KeyTnr,
};

// The columns a walk stream selects: what the sequence checks read and the
// write-back and the error row need, in MelWalkRec's order.
#define MEL_SELECT_WALK                                                                       \
  "select KeyBnr ,KeyLfn ,MelFnr ,ObjTyp ,KeyPnr ,KeyApl ,KeyApk ,KeyApp ,"                   \
  "TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,KeySek ,MelFcd  from Qvl560Mel "

constexpr int MEL_NWALK = 12;

// Bookings of one scope may share date, time and KeySek: the booking's key
// orders them last, so that every walk and stream of the scope, on every
// engine and in every run, sees them in one order and judges them alike.
#define MEL_TIE ",KeyBnr,KeyLfn"

// The walk's own order after a stream's listing keys, and the row limit.
#define MEL_STREAM_ORDER                                                                      \
  "TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek" MEL_TIE " limit 8193"

// ---------------------------------------------------------------------------
// The cursor family. Each member: its name, its text, the fixed codes it puts
// into host variables, the host variable of each Open argument, the host
// variable of each placeholder number of its text, and what a Read delivers.

// What a Read of a member delivers: a MelRec with the booking column list
// (Mel_CurRead), a MelWalkRec with the walk column list (Mel_CurReadWalk), or
// the listing's keys (melCurReadKeys).
enum MelRead : int { MEL_RD_BOOKING, MEL_RD_WALK, MEL_RD_KEYS };

struct MelFix {
  int var;
  const char* value;
};

struct MelCursor {
  const char* name;
  const char* text;
  MelFix fixed[3];    // var V_NONE ends the list
  int args[7];        // host variable per Open argument, in argument order
  int nargs;
  int byNumber[12];   // host variable of ":bN" at index N
  MelRead read;       // what a Read delivers
  int outs[3];        // else: the keys a Read yields, in order
  int nouts;
  bool indicator;     // outputs share the NULL indicator
};

// Conditions on the position, by the placeholder numbers of date, time and KeySek.
#define MEL_AFTER(d, t, s)                                                                    \
  "((TO_CHAR(KeyDat,'yyyymmdd')>:b" d " or (TO_CHAR(KeyDat,'yyyymmdd')=:b" d                  \
  " and TO_CHAR(KeyUhr,'HH24MISS')>:b" t ")) or ((TO_CHAR(KeyDat,'yyyymmdd')=:b" d            \
  " and TO_CHAR(KeyUhr,'HH24MISS')=:b" t ") and KeySek>=:b" s "))"
#define MEL_BEFORE(d, t, s)                                                                   \
  "((TO_CHAR(KeyDat,'yyyymmdd')<:b" d " or (TO_CHAR(KeyDat,'yyyymmdd')=:b" d                  \
  " and TO_CHAR(KeyUhr,'HH24MISS')<:b" t ")) or ((TO_CHAR(KeyDat,'yyyymmdd')=:b" d            \
  " and TO_CHAR(KeyUhr,'HH24MISS')=:b" t ") and KeySek<=:b" s "))"
#define MEL_DESC \
  "TO_CHAR(KeyDat,'yyyymmdd') desc ,TO_CHAR(KeyUhr,'HH24MISS') desc ,KeySek desc ,KeyBnr desc ,KeyLfn desc"

// One row per MelCursorId, in its order.
const MelCursor kMelCursors[MEL_CUR_COUNT] = {
    {"Mel_Prf_M",
     MEL_SELECT_BOOKING "where ((ObjTyp=:b0 and KeyApl=:b1) and " MEL_AFTER("2", "4", "7") ")"
     " order by ObjTyp,KeyApl,TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek" MEL_TIE,
     {{V_ObjTyp, "M__"}},
     {V_KeyApl, V_KeyDat, V_KeyUhr, V_KeySek}, 4,
     {V_ObjTyp, V_KeyApl, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_BOOKING, {}, 0, true},
    {"Mel_PrfRdBck_M",
     MEL_SELECT_BOOKING "where (((ObjTyp=:b0 and MelFcd=:b1) and KeyApl=:b2) and "
     MEL_BEFORE("3", "5", "8") ")"
     " order by " MEL_DESC,
     {{V_ObjTyp, "M__"}, {V_MelFcd, "M03"}},
     {V_KeyApl, V_KeyDat, V_KeyUhr, V_KeySek}, 4,
     {V_ObjTyp, V_MelFcd, V_KeyApl, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_BOOKING, {}, 0, true},
    {"Mel_Prf_MA",
     MEL_SELECT_BOOKING "where ((((ObjTyp=:b0 and KeyApl=:b1) and KeyApk=:b2) and KeyApp=:b3) and "
     MEL_AFTER("4", "6", "9") ")"
     " order by ObjTyp,KeyApl,KeyApk,KeyApp,TO_CHAR(KeyDat,'yyyymmdd'),"
     "TO_CHAR(KeyUhr,'HH24MISS'),KeySek" MEL_TIE,
     {{V_ObjTyp, "M_A"}},
     {V_KeyApl, V_KeyApk, V_KeyApp, V_KeyDat, V_KeyUhr, V_KeySek}, 6,
     {V_ObjTyp, V_KeyApl, V_KeyApk, V_KeyApp, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE,
      V_KeySek},
     MEL_RD_BOOKING, {}, 0, true},
    {"Mel_PrfRdBck_MA",
     MEL_SELECT_BOOKING "where (((((ObjTyp=:b0 and (MelFcd=:b1 or MelFcd=:b2)) and KeyApl=:b3) "
     "and KeyApk=:b4) and KeyApp=:b5) and " MEL_BEFORE("6", "8", "11") ")"
     " order by ObjTyp,KeyApl,KeyApk,KeyApp," MEL_DESC,
     {{V_ObjTyp, "M_A"}, {V_MelFcd, "A01"}, {V_MelFcd2, "A03"}},
     {V_KeyApl, V_KeyApk, V_KeyApp, V_KeyDat, V_KeyUhr, V_KeySek}, 6,
     {V_ObjTyp, V_MelFcd, V_MelFcd2, V_KeyApl, V_KeyApk, V_KeyApp, V_KeyDat, V_NONE, V_KeyUhr,
      V_NONE, V_NONE, V_KeySek},
     MEL_RD_BOOKING, {}, 0, true},
    {"Mel_Prf_MPA",
     MEL_SELECT_BOOKING "where (((((ObjTyp=:b0 and KeyApl=:b1) and KeyApk=:b2) and KeyApp=:b3) "
     "and KeyPnr=:b4) and " MEL_AFTER("5", "7", "10") ")"
     " order by ObjTyp,KeyApl,KeyApk,KeyApp,KeyPnr,TO_CHAR(KeyDat,'yyyymmdd'),"
     "TO_CHAR(KeyUhr,'HH24MISS'),KeySek" MEL_TIE,
     {{V_ObjTyp, "MPA"}},
     {V_KeyApl, V_KeyApk, V_KeyApp, V_KeyPnr, V_KeyDat, V_KeyUhr, V_KeySek}, 7,
     {V_ObjTyp, V_KeyApl, V_KeyApk, V_KeyApp, V_KeyPnr, V_KeyDat, V_NONE, V_KeyUhr, V_NONE,
      V_NONE, V_KeySek},
     MEL_RD_BOOKING, {}, 0, true},
    {"Mel_PrfRdBck_MPA",
     MEL_SELECT_BOOKING "where ((((((ObjTyp=:b0 and MelFcd=:b1) and KeyApl=:b2) and KeyApk=:b3) "
     "and KeyApp=:b4) and KeyPnr=:b5) and " MEL_BEFORE("6", "8", "11") ")"
     " order by ObjTyp,MelFcd,KeyApl,KeyApk,KeyApp,KeyPnr," MEL_DESC,
     {{V_ObjTyp, "MPA"}, {V_MelFcd, "P05"}},
     {V_KeyApl, V_KeyApk, V_KeyApp, V_KeyPnr, V_KeyDat, V_KeyUhr, V_KeySek}, 7,
     {V_ObjTyp, V_MelFcd, V_KeyApl, V_KeyApk, V_KeyApp, V_KeyPnr, V_KeyDat, V_NONE, V_KeyUhr,
      V_NONE, V_NONE, V_KeySek},
     MEL_RD_BOOKING, {}, 0, true},
    // Like every listing, a NULL key comes as the empty text: with no
    // indicator one NULL workplace would fail the read and end the listing.
    {"Mel_PRFALL",
     "select KeyApl  from Qvl560Mel where ((ObjTyp=:b0 or ObjTyp=:b1) and "
     "TO_CHAR(KeyDat,'yyyymmdd')>=:b2) group by KeyApl",
     {{V_ObjTyp, "M_A"}, {V_ObjTyp2, "M__"}},
     {V_KeyDat}, 1,
     {V_ObjTyp, V_ObjTyp2, V_KeyDat},
     MEL_RD_KEYS, {V_KeyApl}, 1, true},
    {"Mel_MA_PRFAPL",
     "select KeyApk ,KeyApp  from Qvl560Mel where ((ObjTyp=:b0 and KeyApl=:b1) and "
     "TO_CHAR(KeyDat,'yyyymmdd')>=:b2) group by KeyApk,KeyApp",
     {{V_ObjTyp, "M_A"}},
     {V_KeyApl, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyApl, V_KeyDat},
     MEL_RD_KEYS, {V_KeyApk, V_KeyApp}, 2, true},
    {"Mel_MA_PRFAPK",
     "select KeyApp  from Qvl560Mel where ((ObjTyp=:b0 and KeyApk=:b1) and "
     "TO_CHAR(KeyDat,'yyyymmdd')>=:b2) group by KeyApp",
     {{V_ObjTyp, "M_A"}},
     {V_KeyApk, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyApk, V_KeyDat},
     MEL_RD_KEYS, {V_KeyApp}, 1, true},
    {"Mel_MA_PRFAPP",
     "select KeyApl  from Qvl560Mel where (((ObjTyp=:b0 and KeyApk=:b1) and KeyApp=:b2) and "
     "TO_CHAR(KeyDat,'yyyymmdd')>=:b3) group by KeyApl",
     {{V_ObjTyp, "M_A"}},
     {V_KeyApk, V_KeyApp, V_KeyDat}, 3,
     {V_ObjTyp, V_KeyApk, V_KeyApp, V_KeyDat},
     MEL_RD_KEYS, {V_KeyApl}, 1, true},
    {"Mel_MPA_PRFAPP",
     "select KeyApl ,KeyPnr  from Qvl560Mel where (((ObjTyp=:b0 and KeyApk=:b1) and KeyApp=:b2) "
     "and TO_CHAR(KeyDat,'yyyymmdd')>=:b3) group by KeyApl,KeyPnr",
     {{V_ObjTyp, "MPA"}},
     {V_KeyApk, V_KeyApp, V_KeyDat}, 3,
     {V_ObjTyp, V_KeyApk, V_KeyApp, V_KeyDat},
     MEL_RD_KEYS, {V_KeyApl, V_KeyPnr}, 2, true},
    {"Mel_MPA_PRFAPL",
     "select KeyApk ,KeyApp ,KeyPnr  from Qvl560Mel where ((ObjTyp=:b0 and KeyApl=:b1) and "
     "TO_CHAR(KeyDat,'yyyymmdd')>=:b2) group by KeyApk,KeyApp,KeyPnr",
     {{V_ObjTyp, "MPA"}},
     {V_KeyApl, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyApl, V_KeyDat},
     MEL_RD_KEYS, {V_KeyApk, V_KeyApp, V_KeyPnr}, 3, true},
    {"Mel_MPA_PRFPNR",
     "select KeyApl ,KeyApk ,KeyApp  from Qvl560Mel where ((ObjTyp=:b0 and KeyPnr=:b1) and "
     "TO_CHAR(KeyDat,'yyyymmdd')>=:b2) group by KeyApl,KeyApk,KeyApp",
     {{V_ObjTyp, "MPA"}},
     {V_KeyPnr, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyPnr, V_KeyDat},
     MEL_RD_KEYS, {V_KeyApl, V_KeyApk, V_KeyApp}, 3, true},
    // Walk streams: the walk's condition from 00:00:00 of the day on, with
    // the listing's keys in place of the scope's.
    {"Mel_Str_MA_APL",
     MEL_SELECT_WALK "where ((ObjTyp=:b0 and KeyApl=:b1) and " MEL_AFTER("2", "4", "7") ")"
     " order by KeyApk,KeyApp," MEL_STREAM_ORDER,
     {{V_ObjTyp, "M_A"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApl, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyApl, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MPA_APL",
     MEL_SELECT_WALK "where ((ObjTyp=:b0 and KeyApl=:b1) and " MEL_AFTER("2", "4", "7") ")"
     " order by KeyApk,KeyApp,KeyPnr," MEL_STREAM_ORDER,
     {{V_ObjTyp, "MPA"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApl, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyApl, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MA_APP",
     MEL_SELECT_WALK "where (((ObjTyp=:b0 and KeyApk=:b1) and KeyApp=:b2) and "
     MEL_AFTER("3", "5", "8") ")"
     " order by KeyApl," MEL_STREAM_ORDER,
     {{V_ObjTyp, "M_A"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApk, V_KeyApp, V_KeyDat}, 3,
     {V_ObjTyp, V_KeyApk, V_KeyApp, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MPA_APP",
     MEL_SELECT_WALK "where (((ObjTyp=:b0 and KeyApk=:b1) and KeyApp=:b2) and "
     MEL_AFTER("3", "5", "8") ")"
     " order by KeyApl,KeyPnr," MEL_STREAM_ORDER,
     {{V_ObjTyp, "MPA"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApk, V_KeyApp, V_KeyDat}, 3,
     {V_ObjTyp, V_KeyApk, V_KeyApp, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MPA_PNR",
     MEL_SELECT_WALK "where ((ObjTyp=:b0 and KeyPnr=:b1) and " MEL_AFTER("2", "4", "7") ")"
     " order by KeyApl,KeyApk,KeyApp," MEL_STREAM_ORDER,
     {{V_ObjTyp, "MPA"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyPnr, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyPnr, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
};

}  // namespace

int32_t Mel_CurOpen(MelCursorId cur, const char* const* args, int nargs) {
  if (cur < 0 || cur >= MEL_CUR_COUNT) return MEL_BAD_FAMILY;
  const MelCursor& c = kMelCursors[cur];
  if (nargs != c.nargs) return MEL_BAD_FAMILY;
  for (const MelFix& f : c.fixed) {
    if (f.var != V_NONE) hvPutVar(f.var, f.value);
  }
  for (int i = 0; i < c.nargs; ++i) hvPutVar(c.args[i], args[i]);
  SqlVar slots[16];
  int n = hvSlots(c.text, c.byNumber, 12, slots, 16);
  if (n < 0) {
    hvClear();
    return MEL_BAD_FAMILY;
  }
  SqlStmt st{SQL_OPEN, c.name, c.text, slots, n, nullptr};
  return hvExec(&st);
}

int32_t Mel_CurRead(MelCursorId cur, MelRec* rec) {
  if (cur < 0 || cur >= MEL_CUR_COUNT || kMelCursors[cur].read != MEL_RD_BOOKING) return MEL_BAD_FAMILY;
  SqlVar outs[MEL_NSEL];
  for (int i = 0; i < MEL_NSEL; ++i) outs[i] = hvVar(kMelSelect[i], SQL_OUT);
  SqlStmt st{SQL_FETCH, kMelCursors[cur].name, nullptr, outs, MEL_NSEL, &hv.Ind};
  int32_t status = sqlExec(&st);
  Mel_CopyOut(rec, status);
  hvClear();
  return status;
}

namespace {

// Copies the walk columns between records that name them alike (texts cut
// to the destination's widths).
template <typename To, typename From>
void melWalkFields(To* to, const From* from) {
  to->KeyBnr = from->KeyBnr;
  to->KeyLfn = from->KeyLfn;
  to->MelFnr = from->MelFnr;
  dbSetText(to->ObjTyp, from->ObjTyp);
  dbSetText(to->KeyPnr, from->KeyPnr);
  dbSetText(to->KeyApl, from->KeyApl);
  dbSetText(to->KeyApk, from->KeyApk);
  dbSetText(to->KeyApp, from->KeyApp);
  dbSetText(to->KeyDat, from->KeyDat);
  dbSetText(to->KeyUhr, from->KeyUhr);
  dbSetText(to->KeySek, from->KeySek);
  dbSetText(to->MelFcd, from->MelFcd);
}

}  // namespace

int32_t Mel_CurReadWalk(MelCursorId cur, MelWalkRec* rec) {
  if (cur < 0 || cur >= MEL_CUR_COUNT || kMelCursors[cur].read != MEL_RD_WALK) return MEL_BAD_FAMILY;
  // The scope keys arrive one character wider than their fields, so that a
  // key the field would cut shows: a walk binds the cut text, which names
  // other bookings or none, never this one.
  struct {
    int32_t KeyBnr, KeyLfn;
    int16_t MelFnr;
    char ObjTyp[3 + 1], KeyPnr[8 + 2], KeyApl[10 + 2], KeyApk[12 + 2], KeyApp[5 + 2];
    char KeyDat[8 + 1], KeyUhr[6 + 1], KeySek[2 + 1], MelFcd[3 + 1];
  } b{};
  int16_t ind = 0;
  auto out = [](void* addr, size_t len, int type) {
    return SqlVar{SQL_OUT, addr, static_cast<int32_t>(len), type};
  };
  const SqlVar outs[MEL_NWALK] = {
      out(&b.KeyBnr, sizeof b.KeyBnr, SQLT_INT4), out(&b.KeyLfn, sizeof b.KeyLfn, SQLT_INT4),
      out(&b.MelFnr, sizeof b.MelFnr, SQLT_INT2), out(b.ObjTyp, sizeof b.ObjTyp, SQLT_STR),
      out(b.KeyPnr, sizeof b.KeyPnr, SQLT_STR),   out(b.KeyApl, sizeof b.KeyApl, SQLT_STR),
      out(b.KeyApk, sizeof b.KeyApk, SQLT_STR),   out(b.KeyApp, sizeof b.KeyApp, SQLT_STR),
      out(b.KeyDat, sizeof b.KeyDat, SQLT_STR),   out(b.KeyUhr, sizeof b.KeyUhr, SQLT_STR),
      out(b.KeySek, sizeof b.KeySek, SQLT_STR),   out(b.MelFcd, sizeof b.MelFcd, SQLT_STR),
  };
  SqlStmt st{SQL_FETCH, kMelCursors[cur].name, nullptr, outs, MEL_NWALK, &ind};
  int32_t status = sqlExec(&st);
  if (status != 0) return status;
  melWalkFields(rec, &b);
  // The person is a key of the person scopes only: an order position's
  // booking may carry any text there.
  const bool pnrKey = cur != MEL_CUR_STR_MA_APL && cur != MEL_CUR_STR_MA_APP;
  rec->KeyCut = (pnrKey && std::strlen(b.KeyPnr) > 8) || std::strlen(b.KeyApl) > 10 ||
                std::strlen(b.KeyApk) > 12 || std::strlen(b.KeyApp) > 5;
  return 0;
}

void Mel_WalkToRec(const MelWalkRec* walk, MelRec* rec) {
  *rec = MelRec{};
  melWalkFields(rec, walk);
}

const char* Mel_CurText(MelCursorId cur) {
  return cur < 0 || cur >= MEL_CUR_COUNT ? nullptr : kMelCursors[cur].text;
}

int32_t Mel_CurClose(MelCursorId cur) {
  if (cur < 0 || cur >= MEL_CUR_COUNT) return MEL_BAD_FAMILY;
  SqlStmt st{SQL_CLOSE, kMelCursors[cur].name, nullptr, nullptr, 0, nullptr};
  return hvExec(&st);
}

namespace {

int32_t melCurOpen(MelCursorId cur, std::initializer_list<const char*> args) {
  return Mel_CurOpen(cur, args.begin(), static_cast<int>(args.size()));
}

// Fetches the next keys of listing member cur into the buffers dst (sized
// for the key widths); they keep their contents unless the status is 0.
int32_t melCurReadKeys(MelCursorId cur, std::initializer_list<char*> dst) {
  const MelCursor& c = kMelCursors[cur];
  if (static_cast<int>(dst.size()) != c.nouts) return MEL_BAD_FAMILY;
  SqlVar outs[3];
  for (int i = 0; i < c.nouts; ++i) outs[i] = hvVar(c.outs[i], SQL_OUT);
  SqlStmt st{SQL_FETCH, c.name, nullptr, outs, c.nouts, c.indicator ? &hv.Ind : nullptr};
  int32_t status = sqlExec(&st);
  if (status == 0) {
    char* const* d = dst.begin();
    for (int i = 0; i < c.nouts; ++i) {
      dbSetText(d[i], static_cast<size_t>(kMelVars[c.outs[i]].size), hvAddr(c.outs[i]));
    }
  }
  hvClear();
  return status;
}

// ---------------------------------------------------------------------------
// The booking update. It sets only what the job changes: the error number,
// the booking's date and time in both date columns, and the change stamp.
// Every other column keeps what the row holds, so a NULL stays NULL and a
// text wider than the job's field (SQLite has no widths) stays whole; a
// write-back of the whole record would store the record's cut texts, its 0
// for a NULL number and its NULL for an empty text. Other programs write
// while the job runs: the update changes the row only where its date, time
// and number are still those the walk read (a NULL number reads as 0); where
// another program changed them meanwhile, nothing is written and the status
// is 1403: its change wins.

const char kMelUpd[] =
    "update Qvl560Mel  set KeyDat=TO_DATE(:b0,'yyyymmddHH24MISS'),"
    "KeyUhr=TO_DATE(:b1,'yyyymmddHH24MISS'),MelFnr=:b2,MelDat=sysdate "
    "where ((((KeyBnr=:b3 and KeyLfn=:b4) and TO_CHAR(KeyDat,'yyyymmdd')=:b5) and "
    "TO_CHAR(KeyUhr,'HH24MISS')=:b6) and coalesce(MelFnr,0)=:b7)";

constexpr int MEL_NUPD = 8;  // placeholder numbers, one slot each

const int kMelUpdVars[MEL_NUPD] = {V_KeyDtm, V_KeyDtm, V_MelFnr, V_KeyBnr,
                                   V_KeyLfn, V_KeyDat, V_KeyUhr, V_MelFnrRead};

}  // namespace

// ---------------------------------------------------------------------------

void Mel_CopyOut(MelRec* rec, int32_t status) {
  if (status != 0) {
    rec->KeyBnr = 0;
    rec->KeyLfn = 0;
    rec->MelGum = 0;
    rec->MelFam = 0;
    rec->MelMam = 0;
    rec->MelNam = 0;
    rec->MelKgm = 0;
    rec->MelKfm = 0;
    rec->MelKmm = 0;
    rec->MelKnm = 0;
    return;
  }
  char* base = reinterpret_cast<char*>(rec);
  for (int v : kMelSelect) {
    const MelVarDef& d = kMelVars[v];
    char* dst = base + d.recOff;
    switch (d.type) {
      case SQLT_STR: dbSetText(dst, static_cast<size_t>(d.size), hvAddr(v)); break;
      case SQLT_INT2: {
        int32_t wide = hv.MelFnr;
        std::memcpy(dst, &wide, sizeof wide);
        break;
      }
      default: std::memcpy(dst, hvAddr(v), static_cast<size_t>(d.size)); break;
    }
  }
}

int32_t Mel_Prf_M_Open(const char* apl, const char* dat, const char* uhr, const char* sek) {
  return melCurOpen(MEL_CUR_PRF_M, {apl, dat, uhr, sek});
}
int32_t Mel_Prf_M_Read(MelRec* rec) { return Mel_CurRead(MEL_CUR_PRF_M, rec); }
int32_t Mel_Prf_M_Close() { return Mel_CurClose(MEL_CUR_PRF_M); }

int32_t Mel_PrfRdBck_M_Open(const char* apl, const char* dat, const char* uhr, const char* sek) {
  return melCurOpen(MEL_CUR_RDBCK_M, {apl, dat, uhr, sek});
}
int32_t Mel_PrfRdBck_M_Read(MelRec* rec) { return Mel_CurRead(MEL_CUR_RDBCK_M, rec); }
int32_t Mel_PrfRdBck_M_Close() { return Mel_CurClose(MEL_CUR_RDBCK_M); }

int32_t Mel_Prf_MA_Open(const char* apl, const char* apk, const char* app, const char* dat,
                        const char* uhr, const char* sek) {
  return melCurOpen(MEL_CUR_PRF_MA, {apl, apk, app, dat, uhr, sek});
}
int32_t Mel_Prf_MA_Read(MelRec* rec) { return Mel_CurRead(MEL_CUR_PRF_MA, rec); }
int32_t Mel_Prf_MA_Close() { return Mel_CurClose(MEL_CUR_PRF_MA); }

int32_t Mel_PrfRdBck_MA_Open(const char* apl, const char* apk, const char* app, const char* dat,
                             const char* uhr, const char* sek) {
  return melCurOpen(MEL_CUR_RDBCK_MA, {apl, apk, app, dat, uhr, sek});
}
int32_t Mel_PrfRdBck_MA_Read(MelRec* rec) { return Mel_CurRead(MEL_CUR_RDBCK_MA, rec); }
int32_t Mel_PrfRdBck_MA_Close() { return Mel_CurClose(MEL_CUR_RDBCK_MA); }

int32_t Mel_Prf_MPA_Open(const char* apl, const char* apk, const char* app, const char* pnr,
                         const char* dat, const char* uhr, const char* sek) {
  return melCurOpen(MEL_CUR_PRF_MPA, {apl, apk, app, pnr, dat, uhr, sek});
}
int32_t Mel_Prf_MPA_Read(MelRec* rec) { return Mel_CurRead(MEL_CUR_PRF_MPA, rec); }
int32_t Mel_Prf_MPA_Close() { return Mel_CurClose(MEL_CUR_PRF_MPA); }

int32_t Mel_PrfRdBck_MPA_Open(const char* apl, const char* apk, const char* app, const char* pnr,
                              const char* dat, const char* uhr, const char* sek) {
  return melCurOpen(MEL_CUR_RDBCK_MPA, {apl, apk, app, pnr, dat, uhr, sek});
}
int32_t Mel_PrfRdBck_MPA_Read(MelRec* rec) { return Mel_CurRead(MEL_CUR_RDBCK_MPA, rec); }
int32_t Mel_PrfRdBck_MPA_Close() { return Mel_CurClose(MEL_CUR_RDBCK_MPA); }

int32_t Mel_PRFALL_Open(const char* dat) { return melCurOpen(MEL_CUR_PRFALL, {dat}); }
int32_t Mel_PRFALL_Read(char* apl) { return melCurReadKeys(MEL_CUR_PRFALL, {apl}); }
int32_t Mel_PRFALL_Close() { return Mel_CurClose(MEL_CUR_PRFALL); }

int32_t Mel_MA_PRFAPL_Open(const char* apl, const char* dat) {
  return melCurOpen(MEL_CUR_MA_PRFAPL, {apl, dat});
}
int32_t Mel_MA_PRFAPL_Read(char* apk, char* app) {
  return melCurReadKeys(MEL_CUR_MA_PRFAPL, {apk, app});
}
int32_t Mel_MA_PRFAPL_Close() { return Mel_CurClose(MEL_CUR_MA_PRFAPL); }

int32_t Mel_MA_PRFAPK_Open(const char* apk, const char* dat) {
  return melCurOpen(MEL_CUR_MA_PRFAPK, {apk, dat});
}
int32_t Mel_MA_PRFAPK_Read(char* app) { return melCurReadKeys(MEL_CUR_MA_PRFAPK, {app}); }
int32_t Mel_MA_PRFAPK_Close() { return Mel_CurClose(MEL_CUR_MA_PRFAPK); }

int32_t Mel_MA_PRFAPP_Open(const char* apk, const char* app, const char* dat) {
  return melCurOpen(MEL_CUR_MA_PRFAPP, {apk, app, dat});
}
int32_t Mel_MA_PRFAPP_Read(char* apl) { return melCurReadKeys(MEL_CUR_MA_PRFAPP, {apl}); }
int32_t Mel_MA_PRFAPP_Close() { return Mel_CurClose(MEL_CUR_MA_PRFAPP); }

int32_t Mel_MPA_PRFAPP_Open(const char* apk, const char* app, const char* dat) {
  return melCurOpen(MEL_CUR_MPA_PRFAPP, {apk, app, dat});
}
int32_t Mel_MPA_PRFAPP_Read(char* apl, char* pnr) {
  return melCurReadKeys(MEL_CUR_MPA_PRFAPP, {apl, pnr});
}
int32_t Mel_MPA_PRFAPP_Close() { return Mel_CurClose(MEL_CUR_MPA_PRFAPP); }

int32_t Mel_MPA_PRFAPL_Open(const char* apl, const char* dat) {
  return melCurOpen(MEL_CUR_MPA_PRFAPL, {apl, dat});
}
int32_t Mel_MPA_PRFAPL_Read(char* apk, char* app, char* pnr) {
  return melCurReadKeys(MEL_CUR_MPA_PRFAPL, {apk, app, pnr});
}
int32_t Mel_MPA_PRFAPL_Close() { return Mel_CurClose(MEL_CUR_MPA_PRFAPL); }

int32_t Mel_MPA_PRFPNR_Open(const char* pnr, const char* dat) {
  return melCurOpen(MEL_CUR_MPA_PRFPNR, {pnr, dat});
}
int32_t Mel_MPA_PRFPNR_Read(char* apl, char* apk, char* app) {
  return melCurReadKeys(MEL_CUR_MPA_PRFPNR, {apl, apk, app});
}
int32_t Mel_MPA_PRFPNR_Close() { return Mel_CurClose(MEL_CUR_MPA_PRFPNR); }

int32_t Mel_PKeyUpd(const MelRec* rec, int32_t readFnr, int flags, SqlFailFn onFail) {
  hv.mel.KeyBnr = rec->KeyBnr;
  hv.mel.KeyLfn = rec->KeyLfn;
  hv.MelFnr = static_cast<int16_t>(static_cast<uint16_t>(rec->MelFnr & 0xFFFF));
  hv.MelFnrRead = static_cast<int16_t>(static_cast<uint16_t>(readFnr & 0xFFFF));
  dbSetText(hv.mel.KeyDat, rec->KeyDat);
  dbSetText(hv.mel.KeyUhr, rec->KeyUhr);
  // Both date columns take the booking's full date and time.
  std::snprintf(hv.KeyDtm, sizeof hv.KeyDtm, "%8s%6s", hv.mel.KeyDat, hv.mel.KeyUhr);
  SqlVar slots[MEL_NUPD];
  int n = hvSlots(kMelUpd, kMelUpdVars, MEL_NUPD, slots, MEL_NUPD);
  if (n < 0) {
    hvClear();
    return MEL_BAD_FAMILY;
  }
  SqlStmt st{SQL_UPDATE, nullptr, kMelUpd, slots, n, nullptr};
  return hvWrite(MEL_SP("Mel_PKeyUpd"), &st, flags, onFail);
}

// ---------------------------------------------------------------------------
// Marker table.

// Moves a fetched marker from the host variables into rec; MrkEsb only when
// the statement selected it (the key read does not).
static void mrkCopyOut(MrkRec* rec, bool withEsb) {
  dbSetText(rec->MrkKng, hv.mrk.MrkKng);
  dbSetText(rec->MrkApl, hv.mrk.MrkApl);
  dbSetText(rec->MrkApk, hv.mrk.MrkApk);
  dbSetText(rec->MrkApp, hv.mrk.MrkApp);
  dbSetText(rec->MrkPnr, hv.mrk.MrkPnr);
  rec->MrkBnr = hv.mrk.MrkBnr;
  dbSetText(rec->MrkMdt, hv.mrk.MrkMdt);
  dbSetText(rec->MrkObj, hv.mrk.MrkObj);
  if (withEsb) dbSetText(rec->MrkEsb, hv.mrk.MrkEsb);
}

// Puts the six key fields of a marker into the host variables.
static void mrkPutKey(const MrkRec* rec) {
  dbSetText(hv.mrk.MrkKng, rec->MrkKng);
  dbSetText(hv.mrk.MrkApl, rec->MrkApl);
  dbSetText(hv.mrk.MrkApk, rec->MrkApk);
  dbSetText(hv.mrk.MrkApp, rec->MrkApp);
  dbSetText(hv.mrk.MrkPnr, rec->MrkPnr);
  hv.mrk.MrkBnr = rec->MrkBnr;
}

int32_t Mrk_PKeyReadk(MrkRec* rec) {
  mrkPutKey(rec);
  // The into list comes first; the key values then fill the where clause.
  // Outputs and inputs share the column buffers: inputs are taken before any
  // output is written.
  SqlVar vars[] = {
      dbOut(hv.mrk.MrkKng), dbOut(hv.mrk.MrkApl), dbOut(hv.mrk.MrkApk), dbOut(hv.mrk.MrkApp),
      dbOut(hv.mrk.MrkPnr), dbOut(hv.mrk.MrkMdt), dbOut(hv.mrk.MrkObj), dbOut(hv.mrk.MrkBnr),
      dbIn(hv.mrk.MrkKng),  dbIn(hv.mrk.MrkApl),  dbIn(hv.mrk.MrkApk),  dbIn(hv.mrk.MrkApp),
      dbIn(hv.mrk.MrkPnr),  dbIn(hv.mrk.MrkBnr),
  };
  SqlStmt st{SQL_SELECT,
             nullptr,
             "select MrkKng ,MrkApl ,MrkApk ,MrkApp ,MrkPnr ,"
             "TO_CHAR(MrkMdt,'yyyymmddHH24MISS') ,MrkObj ,MrkBnr "
             "into :b0,:b2,:b4,:b6,:b8,:b10,:b12,:b14  from Qvl563Mrk "
             "where (((((MrkKng=:b0 and MrkApl=:b2) and MrkApk=:b4) and MrkApp=:b6) and "
             "MrkPnr=:b8) and MrkBnr=:b14)",
             vars,
             static_cast<int>(sizeof vars / sizeof vars[0]),
             &hv.Ind};
  int32_t status = sqlExec(&st);
  if (status == 0) {
    mrkCopyOut(rec, false);
  }
  hvClear();
  return status;
}

int32_t Mrk_MrkKng_Open(const char* kng) {
  dbSetText(hv.mrk.MrkKng, kng);
  SqlVar vars[] = {dbIn(hv.mrk.MrkKng)};
  SqlStmt st{SQL_OPEN,
             "Mrk_MrkKng",
             "select MrkKng ,MrkApl ,MrkApk ,MrkApp ,MrkPnr ,MrkBnr ,"
             "TO_CHAR(MrkMdt,'yyyymmddHH24MISS') ,MrkObj ,MrkEsb  from Qvl563Mrk "
             "where MrkKng=:b0 order by MrkApl,MrkApk,MrkApp,MrkMdt",
             vars,
             1,
             nullptr};
  return hvExec(&st);
}

int32_t Mrk_MrkKng_Read(MrkRec* rec) {
  SqlVar vars[] = {
      dbOut(hv.mrk.MrkKng), dbOut(hv.mrk.MrkApl), dbOut(hv.mrk.MrkApk),
      dbOut(hv.mrk.MrkApp), dbOut(hv.mrk.MrkPnr), dbOut(hv.mrk.MrkBnr),
      dbOut(hv.mrk.MrkMdt), dbOut(hv.mrk.MrkObj), dbOut(hv.mrk.MrkEsb),
  };
  SqlStmt st{SQL_FETCH, "Mrk_MrkKng", nullptr, vars, static_cast<int>(sizeof vars / sizeof vars[0]),
             &hv.Ind};
  int32_t status = sqlExec(&st);
  if (status == 0) {
    mrkCopyOut(rec, true);
  }
  hvClear();
  return status;
}

int32_t Mrk_MrkKng_Close() {
  SqlStmt st{SQL_CLOSE, "Mrk_MrkKng", nullptr, nullptr, 0, nullptr};
  return hvExec(&st);
}

int32_t Mrk_PKeyDel(const MrkRec* rec) {
  mrkPutKey(rec);
  dbSetText(hv.mrk.MrkMdt, rec->MrkMdt);
  // A NULL time reads as the empty text, which binds as NULL: both sides
  // become one blank, so such a marker is still served.
  SqlVar vars[] = {dbIn(hv.mrk.MrkKng), dbIn(hv.mrk.MrkApl), dbIn(hv.mrk.MrkApk),
                   dbIn(hv.mrk.MrkApp), dbIn(hv.mrk.MrkPnr), dbIn(hv.mrk.MrkBnr),
                   dbIn(hv.mrk.MrkMdt)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl563Mrk  where ((((((MrkKng=:b0 and MrkApl=:b1) and MrkApk=:b2) and "
             "MrkApp=:b3) and MrkPnr=:b4) and MrkBnr=:b5) and "
             "coalesce(TO_CHAR(MrkMdt,'yyyymmddHH24MISS'),' ')=coalesce(:b6,' '))",
             vars, 7, nullptr};
  return hvWrite(MEL_SP("Mrk_PKeyDel"), &st);
}

// ---------------------------------------------------------------------------
// Error table.

int32_t Err_PKeyIns(const ErrRec* rec, int flags, SqlFailFn onFail) {
  dbSetText(hv.err.ErrErf, rec->ErrErf);
  dbSetText(hv.err.ErrEdt, rec->ErrEdt);
  dbSetText(hv.err.ErrBer, rec->ErrBer);
  dbSetText(hv.err.ErrPnr, rec->ErrPnr);
  dbSetText(hv.err.ErrApl, rec->ErrApl);
  dbSetText(hv.err.ErrApk, rec->ErrApk);
  dbSetText(hv.err.ErrApp, rec->ErrApp);
  hv.err.ErrFnr = rec->ErrFnr;
  hv.err.ErrBnr = rec->ErrBnr;
  dbSetText(hv.err.ErrPgm, rec->ErrPgm);
  dbSetText(hv.err.ErrFun, rec->ErrFun);
  dbSetText(hv.err.ErrObj, rec->ErrObj);
  SqlVar vars[] = {
      dbIn(hv.err.ErrErf), dbIn(hv.err.ErrEdt), dbIn(hv.err.ErrBer), dbIn(hv.err.ErrPnr),
      dbIn(hv.err.ErrApl), dbIn(hv.err.ErrApk), dbIn(hv.err.ErrApp), dbIn(hv.err.ErrFnr),
      dbIn(hv.err.ErrBnr), dbIn(hv.err.ErrPgm), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrObj),
  };
  SqlStmt st{SQL_INSERT, nullptr,
             "insert into Qvl554Err (ErrErf,ErrEdt,ErrBer,ErrPnr,ErrApl,ErrApk,ErrApp,ErrFnr,"
             "ErrBnr,ErrPgm,ErrFun,ErrDat,ErrObj) values (:b0,TO_DATE(:b1,'yyyymmddHH24MISS'),"
             ":b2,:b3,:b4,:b5,:b6,:b7,:b8,:b9,:b10,sysdate,:b11)",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), nullptr};
  return hvWrite(MEL_SP("Err_PKeyIns"), &st, flags, onFail);
}

namespace {

// Puts this job's area and function codes, the scope code and the time bound
// (date followed by time) of the error deletes into the host variables.
void errPutScope(const char* obj, const char* dat, const char* uhr) {
  dbSetText(hv.err.ErrBer, "SFD");
  dbSetText(hv.err.ErrFun, "PRF");
  dbSetText(hv.err.ErrObj, obj);
  char d[8 + 1];
  char t[6 + 1];
  dbSetText(d, dat);
  dbSetText(t, uhr);
  std::snprintf(hv.err.ErrEdt, sizeof hv.err.ErrEdt, "%s%s", d, t);
}

}  // namespace

int32_t Err_PRFDelM(const char* apl, const char* dat, const char* uhr) {
  errPutScope("M__", dat, uhr);
  dbSetText(hv.err.ErrApl, apl);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrApl), dbIn(hv.err.ErrObj),
                   dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl554Err  where ((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
             "ErrObj=:b3) and TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b4)",
             vars, 5, nullptr};
  return hvWrite(MEL_SP("Err_PRFDelM"), &st);
}

int32_t Err_PRFDelMA(const char* apl, const char* apk, const char* app, const char* dat,
                     const char* uhr) {
  errPutScope("M_A", dat, uhr);
  dbSetText(hv.err.ErrApl, apl);
  dbSetText(hv.err.ErrApk, apk);
  dbSetText(hv.err.ErrApp, app);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrApl), dbIn(hv.err.ErrApk),
                   dbIn(hv.err.ErrApp), dbIn(hv.err.ErrObj), dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl554Err  where ((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
             "ErrApk=:b3) and ErrApp=:b4) and ErrObj=:b5) and "
             "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b6)",
             vars, 7, nullptr};
  return hvWrite(MEL_SP("Err_PRFDelMA"), &st);
}

int32_t Err_PRFDelMPA(const char* apl, const char* apk, const char* app, const char* pnr,
                      const char* dat, const char* uhr) {
  errPutScope("MPA", dat, uhr);
  dbSetText(hv.err.ErrApl, apl);
  dbSetText(hv.err.ErrApk, apk);
  dbSetText(hv.err.ErrApp, app);
  dbSetText(hv.err.ErrPnr, pnr);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrApl), dbIn(hv.err.ErrApk),
                   dbIn(hv.err.ErrApp), dbIn(hv.err.ErrPnr), dbIn(hv.err.ErrObj), dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl554Err  where (((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
             "ErrApk=:b3) and ErrApp=:b4) and ErrPnr=:b5) and ErrObj=:b6) and "
             "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b7)",
             vars, 8, nullptr};
  return hvWrite(MEL_SP("Err_PRFDelMPA"), &st);
}

namespace {

// Puts the booking number and its exact time (date followed by time) of the
// deletes of one booking's error rows into the host variables.
void errPutBooking(const char* obj, int32_t bnr, const char* dat, const char* uhr) {
  errPutScope(obj, dat, uhr);
  hv.err.ErrBnr = bnr;
}

}  // namespace

int32_t Err_PRFDelMBnr(const char* apl, int32_t bnr, const char* dat, const char* uhr) {
  errPutBooking("M__", bnr, dat, uhr);
  dbSetText(hv.err.ErrApl, apl);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrApl), dbIn(hv.err.ErrObj),
                   dbIn(hv.err.ErrBnr), dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl554Err  where (((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
             "ErrObj=:b3) and ErrBnr=:b4) and TO_CHAR(ErrEdt,'yyyymmddHH24MISS')=:b5)",
             vars, 6, nullptr};
  return hvWrite(MEL_SP("Err_PRFDelMBnr"), &st);
}

int32_t Err_PRFDelMABnr(const char* apl, const char* apk, const char* app, int32_t bnr,
                        const char* dat, const char* uhr) {
  errPutBooking("M_A", bnr, dat, uhr);
  dbSetText(hv.err.ErrApl, apl);
  dbSetText(hv.err.ErrApk, apk);
  dbSetText(hv.err.ErrApp, app);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrApl), dbIn(hv.err.ErrApk),
                   dbIn(hv.err.ErrApp), dbIn(hv.err.ErrObj), dbIn(hv.err.ErrBnr), dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl554Err  where (((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
             "ErrApk=:b3) and ErrApp=:b4) and ErrObj=:b5) and ErrBnr=:b6) and "
             "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')=:b7)",
             vars, 8, nullptr};
  return hvWrite(MEL_SP("Err_PRFDelMABnr"), &st);
}

int32_t Err_PRFDelMPABnr(const char* apl, const char* apk, const char* app, const char* pnr,
                         int32_t bnr, const char* dat, const char* uhr) {
  errPutBooking("MPA", bnr, dat, uhr);
  dbSetText(hv.err.ErrApl, apl);
  dbSetText(hv.err.ErrApk, apk);
  dbSetText(hv.err.ErrApp, app);
  dbSetText(hv.err.ErrPnr, pnr);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrApl), dbIn(hv.err.ErrApk),
                   dbIn(hv.err.ErrApp), dbIn(hv.err.ErrPnr), dbIn(hv.err.ErrObj), dbIn(hv.err.ErrBnr),
                   dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl554Err  where ((((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
             "ErrApk=:b3) and ErrApp=:b4) and ErrPnr=:b5) and ErrObj=:b6) and ErrBnr=:b7) and "
             "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')=:b8)",
             vars, 9, nullptr};
  return hvWrite(MEL_SP("Err_PRFDelMPABnr"), &st);
}

// One row per scope code and keys; a NULL key comes as the empty text, which
// names no scope, so one such row does not end the read.
int32_t Err_PRFRow_Open(const char* dat, const char* uhr) {
  errPutScope("", dat, uhr);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_OPEN,
             "Err_PRFRow",
             "select ErrObj ,ErrApl ,ErrApk ,ErrApp ,ErrPnr ,TO_CHAR(ErrEdt,'yyyymmddHH24MISS') ,"
             "ErrBnr ,ErrFnr ,ErrPgm ,ErrErf  from Qvl554Err "
             "where ((ErrBer=:b0 and ErrFun=:b1) and TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b2)",
             vars,
             3,
             nullptr};
  return hvExec(&st);
}

int32_t Err_PRFRow_Read(ErrRec* rec, bool* hasNull, bool* cut) {
  // Texts arrive one character wider than their fields, so that a value the
  // field would cut shows.
  struct {
    char ErrObj[3 + 2], ErrApl[10 + 2], ErrApk[12 + 2], ErrApp[5 + 2], ErrPnr[8 + 2];
    char ErrEdt[14 + 2];
    int32_t ErrBnr, ErrFnr;
    char ErrPgm[10 + 2], ErrErf[8 + 2];
  } b{};
  int16_t ind = 0;
  auto text = [](char* addr, size_t len) { return SqlVar{SQL_OUT, addr, static_cast<int32_t>(len), SQLT_STR}; };
  const SqlVar vars[] = {text(b.ErrObj, sizeof b.ErrObj), text(b.ErrApl, sizeof b.ErrApl),
                         text(b.ErrApk, sizeof b.ErrApk), text(b.ErrApp, sizeof b.ErrApp),
                         text(b.ErrPnr, sizeof b.ErrPnr), text(b.ErrEdt, sizeof b.ErrEdt),
                         SqlVar{SQL_OUT, &b.ErrBnr, sizeof b.ErrBnr, SQLT_INT4},
                         SqlVar{SQL_OUT, &b.ErrFnr, sizeof b.ErrFnr, SQLT_INT4},
                         text(b.ErrPgm, sizeof b.ErrPgm), text(b.ErrErf, sizeof b.ErrErf)};
  SqlStmt st{SQL_FETCH, "Err_PRFRow", nullptr, vars, 10, &ind};
  int32_t status = sqlExec(&st);
  if (status != 0) return status;
  *hasNull = ind == -1;
  *cut = std::strlen(b.ErrObj) > 3 || std::strlen(b.ErrApl) > 10 || std::strlen(b.ErrApk) > 12 ||
         std::strlen(b.ErrApp) > 5 || std::strlen(b.ErrPnr) > 8 || std::strlen(b.ErrEdt) > 14 ||
         std::strlen(b.ErrPgm) > 10 || std::strlen(b.ErrErf) > 8;
  dbSetText(rec->ErrObj, b.ErrObj);
  dbSetText(rec->ErrApl, b.ErrApl);
  dbSetText(rec->ErrApk, b.ErrApk);
  dbSetText(rec->ErrApp, b.ErrApp);
  dbSetText(rec->ErrPnr, b.ErrPnr);
  dbSetText(rec->ErrEdt, b.ErrEdt);
  rec->ErrBnr = b.ErrBnr;
  rec->ErrFnr = b.ErrFnr;
  dbSetText(rec->ErrPgm, b.ErrPgm);
  dbSetText(rec->ErrErf, b.ErrErf);
  return 0;
}

int32_t Err_PRFRow_Close() {
  SqlStmt st{SQL_CLOSE, "Err_PRFRow", nullptr, nullptr, 0, nullptr};
  return hvExec(&st);
}

int32_t Err_CountFcd(const char* fcd, int32_t* count) {
  dbSetText(hv.err.ErrFun, fcd);
  SqlVar vars[] = {dbOut(hv.ErrCnt), dbIn(hv.err.ErrFun)};
  SqlStmt st{SQL_SELECT, nullptr, "select count(*)  into :b0  from Qvl554Err where ErrFun=:b1",
             vars, 2, &hv.Ind};
  int32_t status = sqlExec(&st);
  if (status == 0) *count = hv.ErrCnt;
  hvClear();
  return status;
}
