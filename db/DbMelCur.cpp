// The booking cursors as one family: the table kMelCursors describes each
// member (name, text, fixed codes, binds, what a Read delivers), and
// Mel_CurOpen/Mel_CurRead/Mel_CurReadWalk/melCurReadKeys/Mel_CurClose serve
// them all; the named step functions of DbMel.h are one line each.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "db/DbDb.h"
#include "db/DbHv.h"
#include "db/DbMel.h"
#include "db/DbMelHv.h"
#include "platform/Sql.h"

namespace {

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

// A stream asks for no order: the engine reads it as the index on the
// listing's keys and the day gives it, without a sort (which on the leading
// text keys was most of a stream's cost), and the job groups the rows into
// scopes and orders each scope's rows by the walk's order. Only the row
// limit: one row more than a stream holds tells that there are more.
#define MEL_TEXT_(n) #n
#define MEL_TEXT(n) MEL_TEXT_(n)
#define MEL_STREAM_LIMIT_TEXT " limit " MEL_TEXT(MEL_STREAM_LIMIT)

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
     MEL_STREAM_LIMIT_TEXT,
     {{V_ObjTyp, "M_A"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApl, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyApl, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MPA_APL",
     MEL_SELECT_WALK "where ((ObjTyp=:b0 and KeyApl=:b1) and " MEL_AFTER("2", "4", "7") ")"
     MEL_STREAM_LIMIT_TEXT,
     {{V_ObjTyp, "MPA"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApl, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyApl, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MA_APP",
     MEL_SELECT_WALK "where (((ObjTyp=:b0 and KeyApk=:b1) and KeyApp=:b2) and "
     MEL_AFTER("3", "5", "8") ")"
     MEL_STREAM_LIMIT_TEXT,
     {{V_ObjTyp, "M_A"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApk, V_KeyApp, V_KeyDat}, 3,
     {V_ObjTyp, V_KeyApk, V_KeyApp, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MPA_APP",
     MEL_SELECT_WALK "where (((ObjTyp=:b0 and KeyApk=:b1) and KeyApp=:b2) and "
     MEL_AFTER("3", "5", "8") ")"
     MEL_STREAM_LIMIT_TEXT,
     {{V_ObjTyp, "MPA"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyApk, V_KeyApp, V_KeyDat}, 3,
     {V_ObjTyp, V_KeyApk, V_KeyApp, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
    {"Mel_Str_MPA_PNR",
     MEL_SELECT_WALK "where ((ObjTyp=:b0 and KeyPnr=:b1) and " MEL_AFTER("2", "4", "7") ")"
     MEL_STREAM_LIMIT_TEXT,
     {{V_ObjTyp, "MPA"}, {V_KeyUhr, "000000"}, {V_KeySek, "00"}},
     {V_KeyPnr, V_KeyDat}, 2,
     {V_ObjTyp, V_KeyPnr, V_KeyDat, V_NONE, V_KeyUhr, V_NONE, V_NONE, V_KeySek},
     MEL_RD_WALK, {}, 0, true},
};

}  // namespace

namespace {

// The open of member cur with its arguments into *st: its host variables
// filled, its slots in slots. False (the variables emptied) for a wrong member or count.
bool melOpenStmt(MelCursorId cur, const char* const* args, int nargs, SqlVar (&slots)[16], SqlStmt* st) {
  if (cur < 0 || cur >= MEL_CUR_COUNT) return false;
  const MelCursor& c = kMelCursors[cur];
  if (nargs != c.nargs) return false;
  for (const MelFix& f : c.fixed) {
    if (f.var != V_NONE) hvPutVar(f.var, f.value);
  }
  for (int i = 0; i < c.nargs; ++i) hvPutVar(c.args[i], args[i]);
  int n = hvSlots(c.text, c.byNumber, 12, slots, 16);
  if (n < 0) {
    hvClear(&melHv);
    return false;
  }
  *st = SqlStmt{SQL_OPEN, c.name, c.text, slots, n, nullptr};
  return true;
}

}  // namespace

int32_t Mel_CurOpen(MelCursorId cur, const char* const* args, int nargs) {
  SqlVar slots[16];
  SqlStmt st{};
  if (!melOpenStmt(cur, args, nargs, slots, &st)) return MEL_BAD_FAMILY;
  return hvExec(&melHv, &st);
}

void Mel_CurAhead(MelCursorId cur, const char* const* args, int nargs) {
  SqlVar slots[16];
  SqlStmt st{};
  if (!melOpenStmt(cur, args, nargs, slots, &st)) return;
  sqlOpenAhead(&st);
  hvClear(&melHv);
}

int32_t Mel_CurRead(MelCursorId cur, MelRec* rec) {
  if (cur < 0 || cur >= MEL_CUR_COUNT || kMelCursors[cur].read != MEL_RD_BOOKING) return MEL_BAD_FAMILY;
  SqlVar outs[MEL_NSEL];
  for (int i = 0; i < MEL_NSEL; ++i) outs[i] = hvVar(V_KeyBnr + i, SQL_OUT);
  SqlStmt st{SQL_FETCH, kMelCursors[cur].name, nullptr, outs, MEL_NSEL, &melHv.Ind};
  int32_t status = sqlExec(&st);
  Mel_CopyOut(rec, status);
  hvClear(&melHv);
  return status;
}

namespace {

// Copies the key src into its field dst as dbSetText does (cut to N - 1
// characters, terminated); true when src was longer than the field.
template <size_t N>
bool melKeyCopy(char (&dst)[N], const char* src) {
  size_t n = 0;
  while (n < N - 1 && src[n] != '\0') {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
  return src[n] != '\0';
}

}  // namespace

int32_t Mel_CurReadWalk(MelCursorId cur, MelWalkRec* rec) {
  if (cur < 0 || cur >= MEL_CUR_COUNT || kMelCursors[cur].read != MEL_RD_WALK) return MEL_BAD_FAMILY;
  // Every column but the keys goes straight into the record, which is put
  // back as it was when the fetch fails: a stream reads each booking once
  // into its row, and this is the one copy between the runtime and it. The
  // scope keys arrive one character wider than their fields, so that a key
  // the field would cut shows: a walk binds the cut text, which names other
  // bookings or none, never this one. So does KeySek: its cut text would
  // order the row otherwise than the engine does.
  const MelWalkRec before = *rec;
  char KeyPnr[8 + 2], KeyApl[10 + 2], KeyApk[12 + 2], KeyApp[5 + 2], KeySek[2 + 2];
  int16_t MelFnr = 0;
  int16_t ind = 0;
  auto out = [](void* addr, size_t len, int type) {
    return SqlVar{SQL_OUT, addr, static_cast<int32_t>(len), type};
  };
  const SqlVar outs[MEL_NWALK] = {
      out(&rec->KeyBnr, sizeof rec->KeyBnr, SQLT_INT4), out(&rec->KeyLfn, sizeof rec->KeyLfn, SQLT_INT4),
      out(&MelFnr, sizeof MelFnr, SQLT_INT2),           out(rec->ObjTyp, sizeof rec->ObjTyp, SQLT_STR),
      out(KeyPnr, sizeof KeyPnr, SQLT_STR),             out(KeyApl, sizeof KeyApl, SQLT_STR),
      out(KeyApk, sizeof KeyApk, SQLT_STR),             out(KeyApp, sizeof KeyApp, SQLT_STR),
      out(rec->KeyDat, sizeof rec->KeyDat, SQLT_STR),   out(rec->KeyUhr, sizeof rec->KeyUhr, SQLT_STR),
      out(KeySek, sizeof KeySek, SQLT_STR),             out(rec->MelFcd, sizeof rec->MelFcd, SQLT_STR),
  };
  SqlStmt st{SQL_FETCH, kMelCursors[cur].name, nullptr, outs, MEL_NWALK, &ind};
  int32_t status = sqlExec(&st);
  if (status != 0) {
    *rec = before;
    return status;
  }
  rec->MelFnr = MelFnr;
  // The person is a key of the person scopes only: an order position's
  // booking may carry any text there.
  const bool pnrKey = cur != MEL_CUR_STR_MA_APL && cur != MEL_CUR_STR_MA_APP;
  const bool pnrCut = melKeyCopy(rec->KeyPnr, KeyPnr);
  const bool aplCut = melKeyCopy(rec->KeyApl, KeyApl);
  const bool apkCut = melKeyCopy(rec->KeyApk, KeyApk);
  const bool appCut = melKeyCopy(rec->KeyApp, KeyApp);
  rec->KeyCut = (pnrKey && pnrCut) || aplCut || apkCut || appCut;
  rec->SekCut = melKeyCopy(rec->KeySek, KeySek);
  return 0;
}

const char* Mel_CurText(MelCursorId cur) {
  return cur < 0 || cur >= MEL_CUR_COUNT ? nullptr : kMelCursors[cur].text;
}

int32_t Mel_CurClose(MelCursorId cur) {
  if (cur < 0 || cur >= MEL_CUR_COUNT) return MEL_BAD_FAMILY;
  SqlStmt st{SQL_CLOSE, kMelCursors[cur].name, nullptr, nullptr, 0, nullptr};
  return hvExec(&melHv, &st);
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
  SqlStmt st{SQL_FETCH, c.name, nullptr, outs, c.nouts, c.indicator ? &melHv.Ind : nullptr};
  return hvFetch(&melHv, &st, [&] {
    char* const* d = dst.begin();
    for (int i = 0; i < c.nouts; ++i) {
      dbSetText(d[i], static_cast<size_t>(hvSize(c.outs[i])), hvAddr(c.outs[i]));
    }
  });
}

}  // namespace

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

