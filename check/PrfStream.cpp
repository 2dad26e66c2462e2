// Walk streams: the bookings of every scope of one listing read in one go,
// so that a scope's walk costs no statement of its own.
//
// A stream holds at most MEL_STREAM_ROWS rows. When the listing has more,
// the scopes that lie wholly inside the rows read are served from them and
// every other scope walks its own cursor, so memory stays bounded whatever
// the listing holds. A stream that could not be read serves nothing; the
// scopes then walk their own cursors, which tell any failure that persists.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "check/Prf.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"

namespace {

// A scope's place in its stream: the first of its rows and their number.
struct PrfStrScopeRec {
  int32_t first;
  int32_t count;
};

// Open addressing over the scopes, at most half full: a slot holds a scope
// index + 1, or 0 when free.
constexpr uint32_t PRF_STR_SLOTS = 2 * static_cast<uint32_t>(MEL_STREAM_ROWS);

struct PrfStrRec {
  MelWalkRec rows[MEL_STREAM_ROWS];
  int32_t n;
  PrfStrScopeRec scopes[MEL_STREAM_ROWS];
  int32_t nscopes;
  uint32_t slot[PRF_STR_SLOTS];
  bool loaded;  // rows holds the listing's rows from the day on
  bool cut;     // ... but not all of them: the last scope may be incomplete
  // The stream of the listing open now, read when its first scope asks:
  // a listing without a scope to walk costs nothing.
  bool armed;
  MelCursorId cur;
  char args[3][64];
  int nargs;
};

PrfStrRec prfStr[PRF_STR_KINDS];

uint32_t prfStrMix(uint32_t h, const char* s) {
  for (const char* p = s; *p != '\0'; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 16777619u;
  }
  h ^= 0x1fu;  // the separator: "ab"+"c" and "a"+"bc" differ
  return h * 16777619u;
}

uint32_t prfStrHash(const char* apl, const char* apk, const char* app, const char* pnr) {
  uint32_t h = 2166136261u;
  for (const char* k : {apl, apk, app, pnr}) h = prfStrMix(h, k);
  return h;
}

// The keys of a scope as its rows carry them; parts the scope kind does not
// have are compared as the empty text.
bool prfStrSame(const MelWalkRec* r, int kind, const char* apl, const char* apk, const char* app,
                const char* pnr) {
  return std::strcmp(r->KeyApl, apl) == 0 && std::strcmp(r->KeyApk, apk) == 0 &&
         std::strcmp(r->KeyApp, app) == 0 &&
         (kind != PRF_STR_MPA || std::strcmp(r->KeyPnr, pnr) == 0);
}

bool prfStrSameScope(const MelWalkRec* a, const MelWalkRec* b, int kind) {
  return prfStrSame(a, kind, b->KeyApl, b->KeyApk, b->KeyApp, b->KeyPnr);
}

const char* prfStrPnr(const MelWalkRec* r, int kind) { return kind == PRF_STR_MPA ? r->KeyPnr : ""; }

// A row that names no scope a walk could find is left out: a key part
// empty (NULL in the table, or empty, which a walk binds as NULL) or longer
// than its field. The listing passes over the first kind of scope, and a walk
// of the second one's cut key never meets this row.
bool prfStrWalkable(const MelWalkRec* r, int kind) {
  if (r->KeyCut) return false;
  if (r->KeyApl[0] == '\0' || r->KeyApk[0] == '\0' || r->KeyApp[0] == '\0') return false;
  return kind != PRF_STR_MPA || r->KeyPnr[0] != '\0';
}

// Finds the slot of a scope, or the free slot where it would go.
uint32_t prfStrSlot(const PrfStrRec* s, int kind, const char* apl, const char* apk, const char* app,
                    const char* pnr) {
  uint32_t i = prfStrHash(apl, apk, app, pnr) & (PRF_STR_SLOTS - 1);
  while (s->slot[i] != 0 &&
         !prfStrSame(&s->rows[s->scopes[s->slot[i] - 1].first], kind, apl, apk, app, pnr)) {
    i = (i + 1) & (PRF_STR_SLOTS - 1);
  }
  return i;
}

// Splits the rows into scopes and indexes them. A scope whose rows are not
// next to each other (the engine ordered keys that differ only where the
// job cannot see, e.g. past a field's width) makes the stream unusable.
bool prfStrIndex(PrfStrRec* s, int kind) {
  std::memset(s->slot, 0, sizeof s->slot);
  s->nscopes = 0;
  for (int32_t i = 0; i < s->n; ++i) {
    if (i > 0 && prfStrSameScope(&s->rows[i], &s->rows[i - 1], kind)) {
      ++s->scopes[s->nscopes - 1].count;
      continue;
    }
    const MelWalkRec* r = &s->rows[i];
    uint32_t at = prfStrSlot(s, kind, r->KeyApl, r->KeyApk, r->KeyApp, prfStrPnr(r, kind));
    if (s->slot[at] != 0) return false;
    s->scopes[s->nscopes] = {i, 1};
    s->slot[at] = static_cast<uint32_t>(++s->nscopes);
  }
  return true;
}

void prfStrLoad(PrfStrRec* s, int kind) {
  s->armed = false;
  const char* args[3];
  for (int i = 0; i < s->nargs; ++i) args[i] = s->args[i];
  const MelCursorId cur = s->cur;
  int32_t st = Mel_CurOpen(cur, args, s->nargs);
  MelWalkRec extra;
  int32_t got = 0;  // rows the engine delivered
  s->cut = false;
  while (st == 0) {
    MelWalkRec* r = s->n < MEL_STREAM_ROWS ? &s->rows[s->n] : &extra;
    st = Mel_CurReadWalk(cur, r);
    if (st != 0) break;
    if (++got > MEL_STREAM_ROWS) {
      s->cut = true;
      break;
    }
    if (prfStrWalkable(r, kind)) ++s->n;
  }
  Mel_CurClose(cur);
  if (st != 0 && st != SQLS_NOTFOUND) return;
  s->loaded = prfStrIndex(s, kind);
}

}  // namespace

void PrfStrLoad(int kind, MelCursorId cur, const char* const* args, int nargs) {
  PrfStrDrop(kind);
  PrfStrRec* s = &prfStr[kind];
  if (!PrfRunStream() || nargs > 3) return;
  for (int i = 0; i < nargs; ++i) {
    // An argument that does not fit would be bound cut: its scopes walk alone.
    if (std::strlen(args[i]) >= sizeof s->args[i]) return;
    dbSetText(s->args[i], args[i]);
  }
  s->cur = cur;
  s->nargs = nargs;
  s->armed = true;
}

void PrfStrDrop(int kind) {
  prfStr[kind].armed = false;
  prfStr[kind].loaded = false;
  prfStr[kind].n = 0;
}

bool PrfStrScope(int kind, const char* apl, const char* apk, const char* app, const char* pnr,
                 PrfRowsRec* rows) {
  PrfStrRec* s = &prfStr[kind];
  if (s->armed) prfStrLoad(s, kind);
  if (!s->loaded) return false;
  const char* p = kind == PRF_STR_MPA ? pnr : "";
  uint32_t at = prfStrSlot(s, kind, apl, apk, app, p);
  if (s->slot[at] == 0) {
    // Not among the rows read: none to walk, unless the stream was cut.
    if (s->cut) return false;
    rows->row = nullptr;
    rows->n = 0;
    return true;
  }
  int32_t k = static_cast<int32_t>(s->slot[at]) - 1;
  if (s->cut && k == s->nscopes - 1) return false;  // its rows may go on past the cut
  rows->row = &s->rows[s->scopes[k].first];
  rows->n = s->scopes[k].count;
  return true;
}
