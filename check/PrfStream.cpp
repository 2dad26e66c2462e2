// Walk streams: the bookings of every scope of one listing read in one go,
// so that a scope's walk costs no statement of its own.
//
// A stream holds at most MEL_STREAM_ROWS rows. When the listing has more,
// the scopes that lie wholly inside the rows read are served from them and
// every other scope walks its own cursor, so memory stays bounded whatever
// the listing holds. A stream that could not be read serves nothing; the
// scopes then walk their own cursors, which tell any failure that persists.
//
// A stream that holds all of its listing's rows also names the listing's
// scopes, in its own order, so that the listing's cursor need not run: the
// scopes checked are then exactly those whose bookings were walked, read at
// one moment.
#include <cstdint>
#include <cstring>
#include <string>

#include "check/PrfFast.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"

namespace {

// A scope's place in its stream: the first of its rows and their number.
struct PrfStrScopeRec {
  int32_t first;
  int32_t count;
};

struct PrfStrRec {
  MelWalkRec rows[MEL_STREAM_ROWS];
  int32_t n;
  PrfScopeTab<PrfStrScopeRec> scopes;  // the scopes among rows, by key
  int32_t lastFirst;  // the first row of the last scope of rows
  bool loaded;  // rows holds the listing's rows from the day on
  bool cut;     // ... but not all of them: the last scope may be incomplete
  // A row was left out that the listing yields: a key part empty or longer
  // than its field (the listing tells, or cuts, such keys its own way).
  bool unlisted;
  int32_t next;  // the first row of the next scope PrfStrNext gives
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

// Splits the rows into scopes and indexes them. A scope whose rows are not
// next to each other (the engine ordered keys that differ only where the
// job cannot see, e.g. past a field's width) makes the stream unusable.
bool prfStrIndex(PrfStrRec* s, int kind) {
  prfTabReset(&s->scopes, static_cast<size_t>(MEL_STREAM_ROWS));
  PrfStrScopeRec* last = nullptr;
  for (int32_t i = 0; i < s->n; ++i) {
    const MelWalkRec* r = &s->rows[i];
    if (last != nullptr && prfStrSameScope(r, &s->rows[i - 1], kind)) {
      ++last->count;
      continue;
    }
    const std::string key = prfStrKey(kind, r->KeyApl, r->KeyApk, r->KeyApp, r->KeyPnr);
    if (prfTabFind(&s->scopes, key) != nullptr) return false;
    last = prfTabPut(&s->scopes, key);  // never full: a scope has a row
    *last = {i, 1};
    s->lastFirst = i;
  }
  return true;
}

void prfStrRead(PrfStrRec* s, int kind, MelCursorId cur, const char* const* args, int nargs) {
  int32_t st = Mel_CurOpen(cur, args, nargs);
  MelWalkRec extra;
  int32_t got = 0;  // rows the engine delivered
  s->cut = false;
  s->unlisted = false;
  s->next = 0;
  while (st == 0) {
    MelWalkRec* r = s->n < MEL_STREAM_ROWS ? &s->rows[s->n] : &extra;
    st = Mel_CurReadWalk(cur, r);
    if (st != 0) break;
    if (++got > MEL_STREAM_ROWS) {
      s->cut = true;
      break;
    }
    if (prfStrWalkable(r, kind)) {
      ++s->n;
    } else {
      s->unlisted = true;
    }
  }
  Mel_CurClose(cur);
  if (st != 0 && st != SQLS_NOTFOUND) return;
  s->loaded = prfStrIndex(s, kind);
}

}  // namespace

bool PrfStrLoad(int kind, MelCursorId cur, const char* const* args, int nargs) {
  PrfStrDrop(kind);
  PrfStrRec* s = &prfStr[kind];
  if (!PrfRunMayStream()) return false;
  prfStrRead(s, kind, cur, args, nargs);
  return s->loaded && !s->cut && !s->unlisted;
}

void PrfStrDrop(int kind) {
  prfStr[kind].loaded = false;
  prfStr[kind].n = 0;
  prfStr[kind].next = 0;
}

int32_t PrfStrNext(int kind, const MelWalkRec** first) {
  PrfStrRec* s = &prfStr[kind];
  if (!s->loaded || s->next >= s->n) return SQLS_NOTFOUND;
  const MelWalkRec* r = &s->rows[s->next];
  // prfStrIndex made sure that a scope's rows are next to each other.
  do {
    ++s->next;
  } while (s->next < s->n && prfStrSameScope(&s->rows[s->next], r, kind));
  *first = r;
  return 0;
}

bool PrfStrScope(int kind, const char* apl, const char* apk, const char* app, const char* pnr,
                 PrfRowsRec* rows) {
  PrfStrRec* s = &prfStr[kind];
  if (!s->loaded) return false;
  // A scope the listing names but the stream does not hold has no rows the
  // walk would meet, or got them after the stream was read (the listing
  // runs after it): its own cursor tells which.
  const PrfStrScopeRec* sc = prfTabFind(&s->scopes, prfStrKey(kind, apl, apk, app, pnr));
  if (sc == nullptr) return false;
  if (s->cut && sc->first == s->lastFirst) return false;  // its rows may go on past the cut
  rows->row = &s->rows[sc->first];
  rows->n = sc->count;
  return true;
}
