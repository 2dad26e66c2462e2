// Sequence checks of the three scopes, the read-back of the latest opening
// booking, the marking of faulty bookings and their error rows.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "check/Prf.h"
#include "check/PrfCodes.h"
#include "check/PrfFast.h"
#include "datetime/Dt.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "log/Msg.h"
#include "platform/Sql.h"

namespace {

// The current booking: every read of a walk cursor lands here and the
// read-back replaces it in place. Kept for the whole run so that a walk needs
// no memory beyond one booking and its few remembered copies.
MelRec prfMel;

PrfCntRec prfCnt;
void (*prfHook)(const PrfCntRec*) = nullptr;

// The keys of one scope; parts the scope does not have are unused.
struct PrfKeyRec {
  const char* apl;
  const char* apk;
  const char* app;
  const char* pnr;
};

// A walk's memory: per code pair an open flag and a copy of the booking that
// last touched the pair (slot 0 only in the workplace scope).
struct PrfWalkRec {
  bool open[3];
  MelRec rem[3];
};

void prfProgress() {
  if (prfHook != nullptr) prfHook(&prfCnt);
}

bool prfIs(const char* fcd, const char* code) { return std::strcmp(fcd, code) == 0; }

// A key part the scope does not have, as the empty text.
const char* prfOr(const char* key) { return key != nullptr ? key : ""; }

// The booking time yyyymmddHHMMSS of a booking.
void prfStamp(const MelRec* mel, char (&out)[14 + 1]) {
  std::snprintf(out, sizeof out, "%.8s%.6s", mel->KeyDat, mel->KeyUhr);
}

// Bookings of the walk read with a number of the job's own, whose reset to 0
// waits while the walk may still mark them: a booking marked again with the
// number it holds needs no write at all, so a check that finds what the last
// one found writes nothing back. At most PRF_PEND_MAX wait; a walk remembers
// no more than three bookings besides the current one.
struct PrfPendRec {
  MelRec mel;      // the booking, its number already 0
  int32_t stored;  // the number the table holds
  bool waiting;
};
constexpr int PRF_PEND_MAX = 8;
PrfPendRec prfPend[PRF_PEND_MAX];

bool prfSameBooking(const MelRec* a, const MelRec* b) {
  return a->KeyBnr == b->KeyBnr && a->KeyLfn == b->KeyLfn;
}

PrfPendRec* prfPendFind(const MelRec* mel) {
  for (PrfPendRec& p : prfPend) {
    if (p.waiting && prfSameBooking(&p.mel, mel)) return &p;
  }
  return nullptr;
}

// A write-back that found its booking changed by another program since the
// walk read it (1403) wrote nothing: the other program's change wins, and
// the next check of the scope (or the marker the other program wrote) judges
// the booking as it is now. Only counted, for the operator's summary; any
// other failure is silent by design as well.
void prfMelUpdFailed(int32_t st) {
  if (st == SQLS_NOTFOUND) PrfCountYielded();
}

// Writes the booking's number back where the row still holds the date, time
// and number readFnr that the walk read. Its status is never examined (a
// failed write-back must not stop the walk; the next check judges the
// booking anew), so it may travel without a wait for the server.
void prfMelUpd(const MelRec* mel, int32_t readFnr) {
  prfMelUpdFailed(Mel_PKeyUpd(mel, readFnr, SQLW_NOWAIT, prfMelUpdFailed));
}

// The current booking holds a number of the job's own: it becomes 0 (in the
// table once the walk is past it, or at once when no slot is free).
void prfResetLater(MelRec* mel) {
  const int32_t stored = mel->MelFnr;
  mel->MelFnr = 0;
  for (PrfPendRec& p : prfPend) {
    if (!p.waiting) {
      p = {*mel, stored, true};
      return;
    }
  }
  prfMelUpd(mel, stored);
}

// Writes the resets of the waiting bookings that the walk can no longer mark:
// those not among the nrem bookings of rem (all of them when nrem is 0).
void prfPendFlush(const MelRec* rem, int nrem) {
  for (PrfPendRec& p : prfPend) {
    if (!p.waiting) continue;
    bool kept = false;
    for (int i = 0; i < nrem; ++i) kept = kept || prfSameBooking(&rem[i], &p.mel);
    if (kept) continue;
    p.waiting = false;
    prfMelUpd(&p.mel, p.stored);
  }
}

// The error row of a marked booking, as the insert writes it.
void prfErrRec(const MelRec* mel, ErrRec* err) {
  *err = ErrRec{};
  dbSetText(err->ErrBer, "SFD");
  dbSetText(err->ErrFun, "PRF");
  prfStamp(mel, err->ErrEdt);
  dbSetText(err->ErrPnr, mel->KeyPnr);
  dbSetText(err->ErrApk, mel->KeyApk);
  dbSetText(err->ErrApp, mel->KeyApp);
  dbSetText(err->ErrApl, mel->KeyApl);
  err->ErrBnr = mel->KeyBnr;
  err->ErrFnr = mel->MelFnr;
  dbSetText(err->ErrPgm, "SEQCHKRUN");
  dbSetText(err->ErrObj, mel->ObjTyp);
  dbSetText(err->ErrErf, "");  // the check has no recorder of its own to name
}

// A walk whose scope holds error rows that the mode knows exactly keeps its
// findings back: when they are the rows the table holds, nothing is deleted
// and nothing written; otherwise the scope's rows are deleted and the
// findings inserted when the walk ends. A walk that finds more than
// PRF_HELD_MAX writes as before from there on.
constexpr int PRF_HELD_MAX = 64;
struct PrfHeldRec {
  bool active;
  int32_t (*errDel)(const PrfKeyRec*, const char* dat, const char* uhr);
  const PrfKeyRec* k;
  const char* delDat;
  const char* delUhr;
  int32_t oldCount;
  uint64_t oldDigest;
  int32_t count;
  uint64_t digest;
  MelRec mel[PRF_HELD_MAX];
};
PrfHeldRec prfHeld;

// Deletes the scope's rows and inserts the findings held back.
void prfHeldWrite() {
  prfHeld.active = false;
  prfHeld.errDel(prfHeld.k, prfHeld.delDat, prfHeld.delUhr);
  for (int32_t i = 0; i < prfHeld.count; ++i) PrfErrIns(&prfHeld.mel[i]);
}

void prfErrAdd(const MelRec* mel) {
  if (!prfHeld.active) {
    PrfErrIns(mel);
    return;
  }
  if (prfHeld.count == PRF_HELD_MAX) {
    prfHeldWrite();
    PrfErrIns(mel);
    return;
  }
  ErrRec err;
  prfErrRec(mel, &err);
  prfHeld.mel[prfHeld.count++] = *mel;
  prfHeld.digest += Err_PKeyInsDigest(&err);
}

// The end of a walk that held its findings back.
void prfHeldEnd() {
  if (!prfHeld.active) return;
  if (prfHeld.count == prfHeld.oldCount && prfHeld.digest == prfHeld.oldDigest) {
    prfHeld.active = false;
    return;
  }
  prfHeldWrite();
}

// Sets the number, writes the booking back and records it. The results are
// not examined: a failed write-back or insert must not stop the walk, and the
// next check of the scope judges the booking anew. A booking whose reset
// waits and whose table number is this one keeps it without a write. The
// number the table holds is the one the walk read, kept by a waiting reset,
// or else the one the booking carries until now: a copy the walk remembers
// carries every number written for it since the read.
void prfMark(MelRec* mel, int32_t fnr) {
  const int32_t held = mel->MelFnr;
  mel->MelFnr = fnr;
  PrfPendRec* p = prfPendFind(mel);
  if (p == nullptr || p->stored != fnr) prfMelUpd(mel, p != nullptr ? p->stored : held);
  if (p != nullptr) p->waiting = false;
  prfErrAdd(mel);
  ++prfCnt.Marked;
  const int kind = prfKindOf(mel->ObjTyp);
  for (int i = 0; i < PRF_FNRS; ++i) {
    if (PRF_FNR[i].fnr == fnr && kind < PRF_KINDS) ++prfCnt.ByFnr[i][kind];
  }
}

// Plain rules of a pair: an opening code finds its pair open -> the booking
// remembered for the pair never got closed; a closing code finds it closed.
void prfOpening(PrfWalkRec* w, int pair) {
  if (w->open[pair]) prfMark(&w->rem[pair], PRF_FNR_OPEN);
  w->rem[pair] = prfMel;
  w->open[pair] = true;
}

void prfClosing(PrfWalkRec* w, int pair) {
  if (!w->open[pair]) prfMark(&prfMel, PRF_FNR_CLOSE);
  w->rem[pair] = prfMel;
  w->open[pair] = false;
}

// Workplace: one pair M03/M04, but the remembered booking follows every
// booking, so an unclosed M03 is blamed on whatever booking came right
// before the next M03.
void prfRulesM(PrfWalkRec* w) {
  const PrfPairRec& pr = PRF_KIND[PRF_KIND_M].pairs[0];
  if (prfIs(prfMel.MelFcd, pr.open)) {
    if (w->open[0]) prfMark(&w->rem[0], PRF_FNR_OPEN);
    w->open[0] = true;
  } else if (prfIs(prfMel.MelFcd, pr.close)) {
    if (!w->open[0]) prfMark(&prfMel, PRF_FNR_CLOSE);
    w->open[0] = false;
  }
  w->rem[0] = prfMel;
}

// A limited pair's close (P08): too long after its opening booking is 5014.
// The distance is taken as unsigned, so a P08 dated before its P05 counts as
// too long.
void prfClosingLimited(PrfWalkRec* w, int pair) {
  if (w->open[pair]) {
    char cur[14 + 1];
    char opened[14 + 1];
    prfStamp(&prfMel, cur);
    prfStamp(&w->rem[pair], opened);
    if (static_cast<uint32_t>(dtSecDiff(cur, opened)) > PRF_MAX_SECONDS) {
      prfMark(&prfMel, PRF_FNR_LONG);
    }
  } else {
    prfMark(&prfMel, PRF_FNR_CLOSE);
  }
  w->rem[pair] = prfMel;
  w->open[pair] = false;
}

// The plain rules of every pair of a kind, in the table's order. A code that
// also closes a pair (A07 ends the production run) finds an interruption
// still open: its A04 never got its A05.
void prfRulesPairs(PrfWalkRec* w, const PrfKindRec& k) {
  const char* fcd = prfMel.MelFcd;
  for (int p = 0; p < k.npairs; ++p) {
    const PrfPairRec& pr = k.pairs[p];
    if (prfIs(fcd, pr.open)) {
      prfOpening(w, p);
    } else if (prfIs(fcd, pr.close)) {
      if (pr.limited) {
        prfClosingLimited(w, p);
      } else {
        prfClosing(w, p);
      }
    } else if (pr.alsoCloses != nullptr && prfIs(fcd, pr.alsoCloses)) {
      if (w->open[p]) prfMark(&w->rem[p], PRF_FNR_OPEN);
      w->open[p] = false;
    }
  }
}

// Order position: A01/A02, A03/A07, A04/A05.
void prfRulesMA(PrfWalkRec* w) { prfRulesPairs(w, PRF_KIND[PRF_KIND_MA]); }

// Person: P05/P08 with the ten-hour limit, P06/P07 plain.
void prfRulesMPA(PrfWalkRec* w) { prfRulesPairs(w, PRF_KIND[PRF_KIND_MPA]); }

// A person still logged on more than ten hours after the P05 (or with a P05
// in the future of this machine's clock) is marked on that P05.
void prfEndMPA(PrfWalkRec* w) {
  MelRec* p05 = &w->rem[0];
  if (!prfIs(p05->MelFcd, PRF_KIND[PRF_KIND_MPA].pairs[0].open)) return;
  char now[14 + 1] = "";
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || std::strftime(now, sizeof now, "%Y%m%d%H%M%S", &tm) == 0) {
    dbSetText(now, "00000000000000");
  }
  char opened[14 + 1];
  prfStamp(p05, opened);
  if (static_cast<uint32_t>(dtSecDiff(now, opened)) > PRF_MAX_SECONDS) {
    prfMark(p05, PRF_FNR_STALE);
  }
}

// Whether a walk that starts at a booking of this code must first read back
// the latest opening booking before it: a workplace's M04 needs its M03; in
// the other kinds every code but the openings the read-back finds (A01 and
// A03, P05) does.
bool prfRdBckM(const char* fcd) { return prfIs(fcd, PRF_KIND[PRF_KIND_M].pairs[0].close); }
bool prfRdBckMA(const char* fcd) {
  const PrfKindRec& k = PRF_KIND[PRF_KIND_MA];
  return !prfIs(fcd, k.pairs[1].open) && !prfIs(fcd, k.pairs[0].open);
}
bool prfRdBckMPA(const char* fcd) { return !prfIs(fcd, PRF_KIND[PRF_KIND_MPA].pairs[0].open); }

// The scope's earlier findings are cleared without waiting: their status is
// never examined, and what the walk writes after them travels behind them.
int32_t prfDelM(const PrfKeyRec* k, const char* dat, const char* uhr) {
  return Err_PRFDelM(k->apl, dat, uhr, SQLW_NOWAIT);
}
int32_t prfDelMA(const PrfKeyRec* k, const char* dat, const char* uhr) {
  return Err_PRFDelMA(k->apl, k->apk, k->app, dat, uhr, SQLW_NOWAIT);
}
int32_t prfDelMPA(const PrfKeyRec* k, const char* dat, const char* uhr) {
  return Err_PRFDelMPA(k->apl, k->apk, k->app, k->pnr, dat, uhr, SQLW_NOWAIT);
}
int32_t prfDelBnrM(const PrfKeyRec* k, const MelRec* m) {
  return Err_PRFDelMBnr(k->apl, m->KeyBnr, m->KeyDat, m->KeyUhr, SQLW_NOWAIT);
}
int32_t prfDelBnrMA(const PrfKeyRec* k, const MelRec* m) {
  return Err_PRFDelMABnr(k->apl, k->apk, k->app, m->KeyBnr, m->KeyDat, m->KeyUhr, SQLW_NOWAIT);
}
int32_t prfDelBnrMPA(const PrfKeyRec* k, const MelRec* m) {
  return Err_PRFDelMPABnr(k->apl, k->apk, k->app, k->pnr, m->KeyBnr, m->KeyDat, m->KeyUhr,
                          SQLW_NOWAIT);
}

// The second after a booking's time, as date and time texts; false when the
// booking's date and time are not all digits.
bool prfNextSecond(const MelRec* m, char (&dat)[8 + 1], char (&uhr)[6 + 1]) {
  char s[14 + 1];
  prfStamp(m, s);
  int32_t v[14];
  for (int i = 0; i < 14; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v[i] = s[i] - '0';
  }
  auto two = [&v](int i) { return v[i] * 10 + v[i + 1]; };
  int32_t year = two(0) * 100 + two(2);
  int32_t month = two(4), day = two(6), hour = two(8), minute = two(10), second = two(12);
  if (++second > 59) {
    second = 0;
    if (++minute > 59) {
      minute = 0;
      if (++hour > 23) {
        hour = 0;
        if (++day > dtMonthDays(month, year)) {
          day = 1;
          if (++month > 12) {
            month = 1;
            if (++year > 9999) return false;
          }
        }
      }
    }
  }
  const int32_t f[] = {year / 100, year % 100, month, day, hour, minute, second};
  char out[14];
  for (int i = 0; i < 7; ++i) {
    out[2 * i] = static_cast<char>('0' + f[i] / 10);
    out[2 * i + 1] = static_cast<char>('0' + f[i] % 10);
  }
  std::memcpy(dat, out, 8);
  dat[8] = '\0';
  std::memcpy(uhr, out + 8, 6);
  uhr[6] = '\0';
  return true;
}

// What differs between the three checks; the frame in prfSeq is shared. The
// scope's cursors take its keys (the kind's nkeys of apl, apk, app, pnr, in
// that order) and then the position.
struct PrfScopeRec {
  const PrfKindRec* kind;  // scope code and keys
  MelCursorId walk;
  const char* openLabel;
  const char* readLabel;
  const char* walkReadMsg;  // read failure after the first booking
  bool (*needsRdBck)(const char* fcd);
  MelCursorId rdBck;
  const char* rdOpenLabel;
  const char* rdReadLabel;
  int32_t (*errDel)(const PrfKeyRec*, const char* dat, const char* uhr);
  int32_t (*errDelBnr)(const PrfKeyRec*, const MelRec* booking);
  void (*rules)(PrfWalkRec*);
  void (*endCheck)(PrfWalkRec*);  // only after a walk that reached its end
};

enum PrfScopeId : int { PRF_M, PRF_MA, PRF_MPA, PRF_SCOPES };

const PrfScopeRec PRF_SCOPE[PRF_SCOPES] = {
    {&PRF_KIND[PRF_KIND_M], MEL_CUR_PRF_M, "Mel_Prf_M_Open", "Mel_Prf_M_Read",
     "2. Cursor-Read fehlgeschlagen ", prfRdBckM, MEL_CUR_RDBCK_M, "Mel_PrfRdBck_M_Open",
     "Mel_PrfRdBck_M_Read", prfDelM, prfDelBnrM, prfRulesM, nullptr},
    {&PRF_KIND[PRF_KIND_MA], MEL_CUR_PRF_MA, "Mel_Prf_MA_Open", "Mel_Prf_MA_Read",
     "Cursor-Read fehlgeschlagen ", prfRdBckMA, MEL_CUR_RDBCK_MA, "Mel_PrfRdBck_MA_Open",
     "Mel_PrfRdBck_MA_Read", prfDelMA, prfDelBnrMA, prfRulesMA, nullptr},
    {&PRF_KIND[PRF_KIND_MPA], MEL_CUR_PRF_MPA, "Mel_Prf_MPA_Open", "Mel_Prf_MPA_Read",
     "Cursor-Read fehlgeschlagen ", prfRdBckMPA, MEL_CUR_RDBCK_MPA, "Mel_PrfRdBck_MPA_Open",
     "Mel_PrfRdBck_MPA_Read", prfDelMPA, prfDelBnrMPA, prfRulesMPA, prfEndMPA},
};

// The Open arguments of a cursor of scope sc at a position, with the
// scope's keys, into args; their number.
int prfOpenArgs(const PrfScopeRec* sc, const char* const (&keys)[4], const char* dat,
                const char* uhr, const char* sek, const char* (&args)[4 + 3]) {
  int n = 0;
  for (int i = 0; i < sc->kind->nkeys; ++i) args[n++] = keys[i];
  args[n++] = dat;
  args[n++] = uhr;
  args[n++] = sek;
  return n;
}

// Opens cursor cur of scope sc at a position, with the scope's keys.
int32_t prfOpen(const PrfScopeRec* sc, MelCursorId cur, const char* const (&keys)[4],
                const char* dat, const char* uhr, const char* sek) {
  const char* args[4 + 3];
  return Mel_CurOpen(cur, args, prfOpenArgs(sc, keys, dat, uhr, sek, args));
}

int32_t prfWalkOpen(const PrfScopeRec* sc, const PrfKeyRec* k, const char* dat, const char* uhr,
                    const char* sek) {
  const char* const keys[4] = {k->apl, k->apk, k->app, k->pnr};
  return prfOpen(sc, sc->walk, keys, dat, uhr, sek);
}

// The Open arguments of the read-back of scope sc at booking *m: its keys
// and position.
int prfRdBckArgs(const PrfScopeRec* sc, const MelRec* m, const char* (&args)[4 + 3]) {
  const char* const keys[4] = {m->KeyApl, m->KeyApk, m->KeyApp, m->KeyPnr};
  return prfOpenArgs(sc, keys, m->KeyDat, m->KeyUhr, m->KeySek, args);
}

// Read-back of scope sc: see PrfRdBck.
int32_t prfRdBck(const PrfScopeRec* sc, MelRec* mel, int32_t* status) {
  MelRec work = *mel;
  const char* args[4 + 3];
  int32_t st = Mel_CurOpen(sc->rdBck, args, prfRdBckArgs(sc, &work, args));
  if (st != 0) {
    msgFmsg(sc->rdOpenLabel, "Open Cursor fehlgeschlagen ", st);
    return 0;
  }
  st = Mel_CurRead(sc->rdBck, &work);
  Mel_CurClose(sc->rdBck);
  if (st == 0) {
    *mel = work;
    return 1;
  }
  if (st == SQLS_NOTFOUND) {
    *status = SQLS_NOTFOUND;
    return 1;
  }
  msgFmsg(sc->rdReadLabel, "Cursor-Read fehlgeschlagen ", st);
  return 0;
}

// Where a walk's bookings come from: the scope's walk cursor, or the rows a
// walk stream read for the scope (rows non-null) until a restart sends the
// walk to its cursor.
struct PrfSrcRec {
  const PrfRowsRec* rows;
  int32_t next;
  bool cursorOpen;
};

int32_t prfRead(const PrfScopeRec* sc, PrfSrcRec* src) {
  if (src->rows == nullptr) return Mel_CurRead(sc->walk, &prfMel);
  if (src->next >= src->rows->n) {
    Mel_CopyOut(&prfMel, SQLS_NOTFOUND);
    return SQLS_NOTFOUND;
  }
  Mel_WalkToRec(&src->rows->row[src->next++], &prfMel);
  return 0;
}

// The rows of a restart at booking *at from the rows a stream read, into
// *out: every one from at's position on, the days before included, as the
// walk cursor opened there would give them. False when the stream cannot
// stand for that cursor: it does not reach back to the booking, or holds
// rows whose order or presence that walk could differ in (PrfRowsRec), or
// does not hold the booking (the read-back met a booking recorded after the
// stream was read).
bool prfRestartRows(const PrfRowsRec* rows, const MelRec* at, PrfRowsRec* out) {
  if (rows->from == nullptr || !PrfDigits(at->KeyDat, 8) || !PrfDigits(at->KeyUhr, 6) ||
      !PrfDigits(at->KeySek, 2) || std::strcmp(at->KeyDat, rows->from) < 0)
    return false;
  const MelWalkRec* all = rows->before;
  const int32_t total = rows->nBefore + rows->n;
  int32_t k = 0;
  while (k < total && PrfPosCmp(&all[k], at->KeyDat, at->KeyUhr, at->KeySek) < 0) ++k;
  bool held = false;
  for (int32_t i = k; i < total && PrfPosCmp(&all[i], at->KeyDat, at->KeyUhr, at->KeySek) == 0; ++i)
    held = held || (all[i].KeyBnr == at->KeyBnr && all[i].KeyLfn == at->KeyLfn);
  if (!held) return false;
  *out = PrfRowsRec{all + k, total - k};
  return true;
}

void prfClose(const PrfScopeRec* sc, PrfSrcRec* src) {
  if (src->cursorOpen) Mel_CurClose(sc->walk);
  src->cursorOpen = false;
}

// The common frame: open the walk at 00:00:00 of dat (or take the rows a
// stream read from there), restart at the latest opening booking when the
// window begins with a booking that needs one, clear the scope's earlier
// findings, then judge every booking in time order.
// *walkSt: 0 when the walk reached the end of its scope, else the status of
// the open or read that stopped it.
int32_t prfSeq(const PrfScopeRec* sc, const PrfKeyRec* k, const char* dat, const PrfRowsRec* rows,
               int32_t* walkSt) {
  ++prfCnt.Scopes;
  PrfSrcRec src = {rows, 0, false};
  int32_t st = 0;
  if (rows == nullptr) {
    st = prfWalkOpen(sc, k, dat, "000000", "00");
    if (st != 0) {
      msgFmsg(sc->openLabel, "1. Open Cursor fehlgeschlagen ", st);
      *walkSt = st;
      return 0;
    }
    src.cursorOpen = true;
  }
  st = prfRead(sc, &src);
  if (st == SQLS_NOTFOUND) {
    prfClose(sc, &src);
    *walkSt = 0;
    return 0;
  }
  if (st != 0) {
    prfClose(sc, &src);
    msgFmsg(sc->readLabel, "1. Cursor-Read fehlgeschlagen ", st);
    *walkSt = st;
    return 0;
  }

  bool restarted = false;
  PrfRowsRec restart{};
  if (sc->needsRdBck(prfMel.MelFcd)) {
    int32_t rdSt = 0;
    if (prfRdBck(sc, &prfMel, &rdSt) == 1 && rdSt == 0) {
      prfClose(sc, &src);
      if (src.rows != nullptr && prfRestartRows(src.rows, &prfMel, &restart)) {
        src.rows = &restart;
        src.next = 0;
      } else {
        src.rows = nullptr;
        st = prfWalkOpen(sc, k, prfMel.KeyDat, prfMel.KeyUhr, prfMel.KeySek);
        if (st != 0) {
          msgFmsg(sc->openLabel, "2. Open Cursor fehlgeschlagen ", st);
          *walkSt = st;
          return 0;
        }
        src.cursorOpen = true;
      }
      st = prfRead(sc, &src);
      if (st != 0) {
        msgFmsg(sc->readLabel, "2. Cursor-Read fehlgeschlagen ", st);
        prfClose(sc, &src);
        *walkSt = st;
        return 0;
      }
      restarted = true;
    }
  }

  // The error rows have no KeySek, only the booking number. A restart at a
  // KeySek above "00" leaves the bookings of its second before that KeySek
  // unwalked: a walk that cannot see their pairs must not judge them, so
  // their findings stay. The scope's rows are cleared from the next second
  // on, and those of the walked bookings of the restart's second one by one
  // as the walk reaches them.
  //
  // A walk that did not restart covers the scope from 00:00:00 of the day
  // on: a row of the job's between then and the first booking names no
  // booking the scope still has there (its booking was moved later, or is
  // gone), so the scope's rows are cleared from 00:00:00 of the day, the
  // same rows a mode reads for the scope when it starts.
  char sec[14 + 1] = "";
  char delDat[8 + 1];
  char delUhr[6 + 1];
  dbSetText(delDat, restarted ? prfMel.KeyDat : dat);
  dbSetText(delUhr, restarted ? prfMel.KeyUhr : "000000");
  if (restarted && std::strcmp(prfMel.KeySek, "00") > 0 &&
      prfNextSecond(&prfMel, delDat, delUhr)) {
    prfStamp(&prfMel, sec);
  }
  // A restart may begin before the from-date, where the mode learned nothing
  // of the scope's rows; its delete always runs.
  int32_t oldCount = 0;
  uint64_t oldDigest = 0;
  if (restarted ||
      !PrfRunErrRows(sc->kind->obj, k->apl, prfOr(k->apk), prfOr(k->app), prfOr(k->pnr), &oldCount,
                     &oldDigest)) {
    sc->errDel(k, delDat, delUhr);
  } else if (oldCount > 0) {
    prfHeld.active = true;
    prfHeld.errDel = sc->errDel;
    prfHeld.k = k;
    prfHeld.delDat = delDat;
    prfHeld.delUhr = delUhr;
    prfHeld.oldCount = oldCount;
    prfHeld.oldDigest = oldDigest;
    prfHeld.count = 0;
    prfHeld.digest = 0;
  }

  PrfWalkRec walk{};
  int32_t walked = 0;
  for (;;) {
    ++walked;
    ++prfCnt.Walked;
    if (sec[0] != '\0') {
      char cur[14 + 1];
      prfStamp(&prfMel, cur);
      if (std::strcmp(cur, sec) == 0) {
        sc->errDelBnr(k, &prfMel);
      } else {
        sec[0] = '\0';  // the walk has left the restart's second
      }
    }
    if (prfMel.MelFnr >= PRF_FNR_OWN) prfResetLater(&prfMel);
    sc->rules(&walk);
    prfPendFlush(walk.rem, 3);
    prfProgress();
    st = prfRead(sc, &src);
    if (st != 0) break;
  }
  if (st == SQLS_NOTFOUND) {
    if (sc->endCheck != nullptr) sc->endCheck(&walk);
    *walkSt = 0;
  } else {
    msgFmsg(sc->readLabel, sc->walkReadMsg, st);
    *walkSt = st;
  }
  prfPendFlush(nullptr, 0);
  prfHeldEnd();
  prfClose(sc, &src);
  prfProgress();
  return walked;
}

}  // namespace

namespace {
// prfSeq for the public checks, whose callers may not ask for *walkSt.
int32_t prfSeqTold(PrfScopeId id, const PrfKeyRec& k, const char* dat, const PrfRowsRec* rows,
                   int32_t* walkSt) {
  int32_t st;
  int32_t walked = prfSeq(&PRF_SCOPE[id], &k, dat, rows, &st);
  if (walkSt != nullptr) *walkSt = st;
  return walked;
}
}  // namespace

int32_t PrfSeqM(const char* apl, const char* dat, int32_t* walkSt) {
  return prfSeqTold(PRF_M, {apl, nullptr, nullptr, nullptr}, dat, nullptr, walkSt);
}

void PrfSeqMAhead(const char* apl, const char* dat) {
  if (!PrfRunMayStream()) return;
  const char* const args[4] = {apl, dat, "000000", "00"};
  Mel_CurAhead(PRF_SCOPE[PRF_M].walk, args, 4);
}

void PrfRdBckAhead(int kind, const MelWalkRec* first) {
  if (!PrfRunMayStream() || (kind != PRF_STR_MA && kind != PRF_STR_MPA)) return;
  const PrfScopeRec* sc = &PRF_SCOPE[kind == PRF_STR_MA ? PRF_MA : PRF_MPA];
  if (!sc->needsRdBck(first->MelFcd)) return;
  // The texts prfRdBck binds: those of the walk's first booking as prfSeq
  // puts it into prfMel.
  MelRec m;
  Mel_WalkToRec(first, &m);
  const char* args[4 + 3];
  Mel_CurAhead(sc->rdBck, args, prfRdBckArgs(sc, &m, args));
}

int32_t PrfSeqMA(const char* apl, const char* apk, const char* app, const char* dat,
                 int32_t* walkSt) {
  return PrfSeqMARows(apl, apk, app, dat, nullptr, walkSt);
}

int32_t PrfSeqMPA(const char* apl, const char* apk, const char* app, const char* pnr,
                  const char* dat, int32_t* walkSt) {
  return PrfSeqMPARows(apl, apk, app, pnr, dat, nullptr, walkSt);
}

int32_t PrfSeqMARows(const char* apl, const char* apk, const char* app, const char* dat,
                     const PrfRowsRec* rows, int32_t* walkSt) {
  return prfSeqTold(PRF_MA, {apl, apk, app, nullptr}, dat, rows, walkSt);
}

int32_t PrfSeqMPARows(const char* apl, const char* apk, const char* app, const char* pnr,
                      const char* dat, const PrfRowsRec* rows, int32_t* walkSt) {
  return prfSeqTold(PRF_MPA, {apl, apk, app, pnr}, dat, rows, walkSt);
}

// The scope code names the read-back's scope; an unknown one has none.
int32_t PrfRdBck(MelRec* mel, const char* objTyp, int32_t* status) {
  for (const PrfScopeRec& sc : PRF_SCOPE) {
    if (std::strcmp(sc.kind->obj, objTyp) == 0) return prfRdBck(&sc, mel, status);
  }
  return 1;
}

namespace {
void prfErrInsFailed(int32_t st) { msgFmsg("Err_PKeyIns", "Fehler beim Insert", st); }
}  // namespace

int32_t PrfErrIns(const MelRec* mel) {
  ErrRec err;
  prfErrRec(mel, &err);
  PrfRunErrAdded(mel->ObjTyp, mel->KeyApl, mel->KeyApk, mel->KeyApp, mel->KeyPnr);
  int32_t st = Err_PKeyIns(&err, SQLW_NOWAIT, prfErrInsFailed);
  if (st == 0) return 1;
  prfErrInsFailed(st);
  return 0;
}

const PrfCntRec* PrfCounters() { return &prfCnt; }

void PrfSetProgress(void (*hook)(const PrfCntRec* cnt)) { prfHook = hook; }

void PrfCountYielded() { ++prfCnt.Yielded; }

void PrfCountServed(int32_t by) { prfCnt.MrkServed += by; }
