// Walk streams: the bookings of every scope of one listing read in one go,
// so that a scope's walk costs no statement of its own, and so that the
// listing's cursor need not run.
//
// A listing names the scopes with bookings on or after its day by the date
// alone; a walk meets a booking of that day only from 00:00:00 on (a booking
// without a time is never met). So a stream is read from the day before:
// then it holds every row of the listing, and the rows the walks meet are
// told from the others here, by the rules of the walk's own condition. The
// rows of the day before name no scope and no walk meets them; each scope
// keeps them for a restart there (PrfRowsRec).
//
// A stream holds at most MEL_STREAM_ROWS rows. The engine gives them in the
// order of its index on the day, without a sort, and they are grouped into
// scopes and ordered within each scope here. When the listing has more rows,
// the rows read may belong to any scope, so the stream serves nothing: every
// scope walks its own cursor, memory stays bounded whatever the listing
// holds, and the listing's cursor runs. A stream that could not
// be read serves nothing; the scopes then walk their own cursors, which tell
// any failure that persists.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "check/PrfFast.h"
#include "datetime/Dt.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"

namespace {

// A scope of the stream, in the stream's order: its keys (those of its first
// row) and its rows from start on: nBefore of the day before, then count
// walked ones (0 for a scope whose rows the walk does not meet), then listed
// ones that no walk meets. A scope with rows of the day before only is none
// of the listing's.
struct PrfStrScopeRec {
  MelWalkRec key;
  int32_t start;
  int32_t nBefore;
  int32_t count;
  int32_t listed;
  bool beforeSure;  // every row of the day before has a time and KeySek of digits in full
};

struct PrfStrRec {
  MelWalkRec rows[MEL_STREAM_ROWS];  // as read; then scope by scope
  int32_t n;
  // While grouping: the place (PrfStrPlace) of each row read, and the row
  // numbers in the order of scope and walk.
  int8_t place[MEL_STREAM_ROWS];
  int32_t order[MEL_STREAM_ROWS];
  PrfStrScopeRec scope[MEL_STREAM_ROWS];
  int32_t nScopes;
  PrfScopeTab<int32_t> byKey;  // 1 + the place in scope of each scope
  bool loaded;  // rows holds the listing's rows from the day on
  bool cut;     // the listing has more rows than the stream holds
  // Every row of the listing was read and names its scope as the listing
  // would: the stream reached back to the day before, and no row has a key
  // part empty or longer than its field (the listing tells, or cuts, such
  // keys its own way).
  bool named;
  int32_t next;  // the scope PrfStrNext gives next
  char from[8 + 1];  // the day the stream was read from
};

PrfStrRec prfStr[PRF_STR_KINDS];

// The key of a scope in its stream: the person only where the scope kind
// has one.
std::string prfStrKey(int kind, const char* apl, const char* apk, const char* app,
                      const char* pnr) {
  return PrfScopeKey("", apl, apk, app, kind == PRF_STR_MPA ? pnr : "");
}

// Two rows of one scope: the same keys, the person only where the scope kind
// has one.
bool prfStrSameScope(const MelWalkRec* a, const MelWalkRec* b, int kind) {
  return std::strcmp(a->KeyApl, b->KeyApl) == 0 && std::strcmp(a->KeyApk, b->KeyApk) == 0 &&
         std::strcmp(a->KeyApp, b->KeyApp) == 0 &&
         (kind != PRF_STR_MPA || std::strcmp(a->KeyPnr, b->KeyPnr) == 0);
}

// A row that names no scope a walk could find is left out: a key part
// empty (NULL in the table, or empty, which a walk binds as NULL) or longer
// than its field. The listing passes over the first kind of scope, and a walk
// of the second one's cut key never meets this row.
bool prfStrWalkable(const MelWalkRec* r, int kind) {
  if (r->KeyCut) return false;
  if (r->KeyApl[0] == '\0' || r->KeyApk[0] == '\0' || r->KeyApp[0] == '\0') return false;
  return kind != PRF_STR_MPA || r->KeyPnr[0] != '\0';
}

// Where a row stands to the listing of day dat and to the walks from
// 00:00:00 of it.
enum PrfStrPlace : int {
  PRF_ROW_BEFORE,  // a day before dat: neither lists nor walks it
  PRF_ROW_LISTED,  // listed, but no walk meets it
  PRF_ROW_WALKED,  // listed and walked
  PRF_ROW_UNSURE,  // the engine may compare its texts otherwise than here
};

// The walk's condition, as the engine judges it: a later day, or dat from
// 00:00:00 with a KeySek of "00" or above. Texts of digits only, or a time
// without KeySek, compare alike whatever the engine's collation; a NULL
// comes as the empty text, and a comparison with NULL holds nowhere.
int prfStrPlace(const MelWalkRec* r, const char* dat) {
  if (!PrfDigits(r->KeyDat, 8)) return PRF_ROW_UNSURE;
  const int day = std::strcmp(r->KeyDat, dat);
  if (day < 0) return PRF_ROW_BEFORE;
  if (day > 0) return PRF_ROW_WALKED;
  if (r->KeyUhr[0] == '\0') return PRF_ROW_LISTED;
  if (!PrfDigits(r->KeyUhr, 6)) return PRF_ROW_UNSURE;
  if (std::strcmp(r->KeyUhr, "000000") > 0) return PRF_ROW_WALKED;
  if (r->KeySek[0] == '\0') return PRF_ROW_LISTED;
  return PrfDigits(r->KeySek, 2) ? PRF_ROW_WALKED : PRF_ROW_UNSURE;
}

// The day before dat (yyyymmdd) into prev; false when dat is no such date
// of the years 0001 to 9999.
bool prfDayBefore(const char* dat, char (&prev)[8 + 1]) {
  if (!PrfDigits(dat, 8)) return false;
  int32_t year = dtReadNumber(dat, 4);
  int32_t month = dtReadNumber(dat + 4, 2);
  int32_t day = dtReadNumber(dat + 6, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > dtMonthDays(month, year))
    return false;
  if (--day == 0) {
    if (--month == 0) {
      month = 12;
      --year;
    }
    day = dtMonthDays(month, year);
  }
  if (year < 1) return false;
  char text[3 * 12];
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day));
  dbSetText(prev, text);
  return true;
}

// A walked row whose place among its scope's rows the job can tell as the
// walk cursor's order does: date, time and KeySek texts of digits only, of
// their full width (the date is such already, or the row is unsure), and a
// KeySek not cut to its field. A NULL time or KeySek comes as the empty
// text, and the engines put NULL at different ends.
bool prfStrOrderSure(const MelWalkRec* r) {
  return PrfDigits(r->KeyUhr, 6) && PrfDigits(r->KeySek, 2) && !r->SekCut;
}

// A row's rank within its scope: those of the day before, the walked ones,
// then the listed ones.
int prfStrRank(int8_t place) {
  return place == PRF_ROW_BEFORE ? 0 : place == PRF_ROW_WALKED ? 1 : 2;
}

// Row a before row b: by the scope's keys compared by their bytes (the
// listing's key order), then by rank (prfStrRank), and within a rank in the
// walk's order: date, time, KeySek, then the booking's key, which no two
// rows share.
bool prfStrBefore(const PrfStrRec* s, int kind, int32_t i, int32_t j) {
  const MelWalkRec* a = &s->rows[i];
  const MelWalkRec* b = &s->rows[j];
  int c = std::strcmp(a->KeyApl, b->KeyApl);
  if (c == 0) c = std::strcmp(a->KeyApk, b->KeyApk);
  if (c == 0) c = std::strcmp(a->KeyApp, b->KeyApp);
  if (c == 0 && kind == PRF_STR_MPA) c = std::strcmp(a->KeyPnr, b->KeyPnr);
  if (c != 0) return c < 0;
  const int ar = prfStrRank(s->place[i]);
  const int br = prfStrRank(s->place[j]);
  if (ar != br) return ar < br;
  c = PrfPosCmp(a, b->KeyDat, b->KeyUhr, b->KeySek);
  if (c != 0) return c < 0;
  if (a->KeyBnr != b->KeyBnr) return a->KeyBnr < b->KeyBnr;
  return a->KeyLfn < b->KeyLfn;
}

// Puts the rows read (and their places) into the order of s->order, in
// place: each cycle of the permutation moves one row aside, so the grouping
// needs no second array of rows.
void prfStrPermute(PrfStrRec* s) {
  for (int32_t i = 0; i < s->n; ++i) {
    if (s->order[i] < 0 || s->order[i] == i) continue;
    const MelWalkRec row = s->rows[i];
    const int8_t place = s->place[i];
    int32_t j = i;
    for (;;) {
      const int32_t k = s->order[j];
      s->order[j] = -1;
      if (k == i) {
        s->rows[j] = row;
        s->place[j] = place;
        break;
      }
      s->rows[j] = s->rows[k];
      s->place[j] = s->place[k];
      j = k;
    }
  }
}

// Groups the rows read into scopes in the listing's key order, each scope's
// rows by rank and in the walk's order; false when the key table is full.
bool prfStrGroup(PrfStrRec* s, int kind) {
  for (int32_t i = 0; i < s->n; ++i) s->order[i] = i;
  std::sort(s->order, s->order + s->n,
            [s, kind](int32_t i, int32_t j) { return prfStrBefore(s, kind, i, j); });
  prfStrPermute(s);
  for (int32_t i = 0; i < s->n; ++i) {
    const MelWalkRec* r = &s->rows[i];
    PrfStrScopeRec* last = s->nScopes > 0 ? &s->scope[s->nScopes - 1] : nullptr;
    if (last == nullptr || !prfStrSameScope(r, &last->key, kind)) {
      int32_t* at = prfTabPut(&s->byKey, prfStrKey(kind, r->KeyApl, r->KeyApk, r->KeyApp, r->KeyPnr));
      if (at == nullptr || *at != 0) return false;
      *at = s->nScopes + 1;
      last = &s->scope[s->nScopes++];
      *last = {*r, i, 0, 0, 0, true};
    }
    switch (s->place[i]) {
      case PRF_ROW_BEFORE:
        ++last->nBefore;
        if (!prfStrOrderSure(r)) last->beforeSure = false;
        break;
      case PRF_ROW_WALKED: ++last->count; break;
      default: ++last->listed; break;
    }
  }
  return true;
}

// A scope the listing names: one with rows from the day on.
bool prfStrListed(const PrfStrScopeRec* sc) { return sc->count + sc->listed > 0; }

// The Open arguments of a stream: the listing's, with the day before its day
// (in prev) where there is one; false when there is none.
bool prfStrFrom(const char* const* args, int nargs, char (&prev)[8 + 1], const char* (&from)[3]) {
  const bool fromBefore = prfDayBefore(args[nargs - 1], prev);
  for (int i = 0; i < nargs; ++i) from[i] = args[i];
  if (fromBefore) from[nargs - 1] = prev;
  return fromBefore;
}

// Reads the stream cur from the day before dat, its last argument (or from
// dat, when there is no day before it: it then cannot name the listing's
// scopes). The engine gives the rows in the order its index on the day does
// (no sort); they are grouped into scopes here. A stream cut at its row
// limit, or with a row whose order the job cannot be sure of, serves
// nothing: its rows read say nothing of the scopes' rows past the cut.
void prfStrRead(PrfStrRec* s, int kind, MelCursorId cur, const char* const* args, int nargs,
                PrfThenRec* then) {
  const char* dat = args[nargs - 1];
  char prev[8 + 1];
  const char* from[3];
  const bool fromBefore = prfStrFrom(args, nargs, prev, from);
  s->cut = false;
  s->named = fromBefore;
  dbSetText(s->from, from[nargs - 1]);
  prfTabReset(&s->byKey, static_cast<size_t>(MEL_STREAM_ROWS));
  bool usable = true;
  int32_t st = Mel_CurOpen(cur, from, nargs);
  int32_t got = 0;  // rows the engine delivered
  while (st == 0) {
    if (got == MEL_STREAM_ROWS) {
      MelWalkRec more;
      st = Mel_CurReadWalk(cur, &more);
      if (st == 0) s->cut = true;
      break;
    }
    MelWalkRec* r = &s->rows[s->n];
    st = Mel_CurReadWalk(cur, r);
    if (st != 0) break;
    ++got;
    const int place = prfStrPlace(r, dat);
    if (!prfStrWalkable(r, kind)) {
      if (place == PRF_ROW_BEFORE) continue;  // it names no scope either way
      s->named = false;
      continue;
    }
    if (place == PRF_ROW_UNSURE || (place == PRF_ROW_WALKED && !prfStrOrderSure(r))) {
      usable = false;
      break;
    }
    s->place[s->n++] = static_cast<int8_t>(place);
  }
  Mel_CurClose(cur);
  if (st != 0 && st != SQLS_NOTFOUND) return;
  if (!usable || s->cut) return;
  s->loaded = prfStrGroup(s, kind);
  // The read-backs of the scopes go ahead of what the caller tells: where
  // results come in the order sent, the first read-back's open then waits
  // for them only, not for the next workplace's stream behind them.
  for (int32_t i = 0; s->loaded && i < s->nScopes; ++i) {
    const PrfStrScopeRec& sc = s->scope[i];
    if (sc.count > 0) PrfRdBckAhead(kind, &s->rows[sc.start + sc.nBefore]);
  }
  if (then != nullptr) {
    then->tell(then->ctx);
    then->told = true;
  }
}

}  // namespace

bool PrfStrLoad(int kind, MelCursorId cur, const char* const* args, int nargs, PrfThenRec* then) {
  PrfStrDrop(kind);
  PrfStrRec* s = &prfStr[kind];
  if (!PrfRunMayStream() || nargs < 1 || nargs > 3) return false;
  prfStrRead(s, kind, cur, args, nargs, then);
  return s->loaded && !s->cut && s->named;
}

void PrfStrAhead(MelCursorId cur, const char* const* args, int nargs) {
  if (!PrfRunMayStream() || nargs < 1 || nargs > 3) return;
  char prev[8 + 1];
  const char* from[3];
  (void)prfStrFrom(args, nargs, prev, from);
  Mel_CurAhead(cur, from, nargs);
}

void PrfStrDrop(int kind) {
  PrfStrRec* s = &prfStr[kind];
  s->loaded = false;
  s->named = false;
  s->n = 0;
  s->nScopes = 0;
  s->next = 0;
}

int32_t PrfStrNext(int kind, const MelWalkRec** first) {
  PrfStrRec* s = &prfStr[kind];
  while (s->loaded && s->next < s->nScopes) {
    const PrfStrScopeRec& sc = s->scope[s->next++];
    if (!prfStrListed(&sc)) continue;
    *first = &sc.key;
    return 0;
  }
  return SQLS_NOTFOUND;
}

bool PrfStrScope(int kind, const char* apl, const char* apk, const char* app, const char* pnr,
                 PrfRowsRec* rows) {
  PrfStrRec* s = &prfStr[kind];
  if (!s->loaded) return false;
  // A scope the listing names but the stream does not hold lies past the
  // cut (then no scope is served), has a key part the stream leaves out, or
  // got its rows after the stream was read (the listing runs after it): its
  // own cursor walks it.
  const int32_t* at = prfTabFind(&s->byKey, prfStrKey(kind, apl, apk, app, pnr));
  if (at == nullptr || !prfStrListed(&s->scope[*at - 1])) return false;
  const PrfStrScopeRec& sc = s->scope[*at - 1];
  rows->before = &s->rows[sc.start];
  rows->nBefore = sc.nBefore;
  rows->row = rows->before + sc.nBefore;
  rows->n = sc.count;
  // A restart's walk takes every row from its booking on, the listed ones
  // too, which the engines order at different ends.
  rows->from = sc.listed == 0 && sc.beforeSure ? s->from : nullptr;
  return true;
}
