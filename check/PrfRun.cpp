// What a check mode learns once when it starts, so that a scope costs a
// statement only where it has something to change: the markers of kind "PRF"
// and the scopes that hold error rows of this job from the from-date on.
//
// Both are held in fixed tables (at most PRF_MRK_MAX markers and
// PRF_ERR_MAX scopes), so memory stays bounded whatever the tables hold. A
// mode that meets more markers, or whose read fails, forgets that part and
// asks the tables scope by scope as before. Scopes with error rows beyond
// the table go into a filter that tells for certain which scopes have none:
// only those it cannot rule out are asked scope by scope.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "check/Prf.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"

namespace {

// Scope code and the four keys, each ended by a separator: 3 + 10 + 12 + 5 +
// 8 characters and five separators fit.
constexpr int PRF_KEY_LEN = 48;
constexpr uint32_t PRF_MRK_SLOTS = 8192;
constexpr uint32_t PRF_ERR_SLOTS = 32768;
// A table is used up to half its slots, so that every probe ends soon.
constexpr uint32_t PRF_MRK_MAX = PRF_MRK_SLOTS / 2;
constexpr uint32_t PRF_ERR_MAX = PRF_ERR_SLOTS / 2;

// Open addressing with linear probing. A slot is taken when its generation is
// the table's: emptying the table is one step, not a pass over all slots.
struct PrfKeyTabRec {
  char (*key)[PRF_KEY_LEN];
  uint32_t* gen;
  int32_t* val;
  uint32_t slots;  // a power of two
  uint32_t used;
  uint32_t curGen;
};

char prfMrkKeys[PRF_MRK_SLOTS][PRF_KEY_LEN];
uint32_t prfMrkGen[PRF_MRK_SLOTS];
int32_t prfMrkVal[PRF_MRK_SLOTS];
char prfErrKeys[PRF_ERR_SLOTS][PRF_KEY_LEN];
uint32_t prfErrGen[PRF_ERR_SLOTS];
int32_t prfErrVal[PRF_ERR_SLOTS];
// Per scope of prfErrTab: its rows and the sum of their digests, valid while
// the scope's value is PRF_ERR_EXACT.
int32_t prfErrCnt[PRF_ERR_SLOTS];
uint64_t prfErrSum[PRF_ERR_SLOTS];

// Values of a scope in prfErrTab.
constexpr int32_t PRF_ERR_EXACT = 1;  // its rows are known by number and digest
constexpr int32_t PRF_ERR_SOME = 2;   // it has rows, no longer known exactly

PrfKeyTabRec prfMrkTab = {prfMrkKeys, prfMrkGen, prfMrkVal, PRF_MRK_SLOTS, 0, 0};
PrfKeyTabRec prfErrTab = {prfErrKeys, prfErrGen, prfErrVal, PRF_ERR_SLOTS, 0, 0};

// The markers themselves; a marker's slot in prfMrkTab holds its index here,
// or -1 once this run has deleted it.
MrkRec prfMrkRows[PRF_MRK_MAX];

// Scopes with error rows that prfErrTab could not take: a Bloom filter of
// 2^21 bits and four probes, which keeps under 0.2 % of other scopes from
// being ruled out while 100,000 scopes are in it (about 2 % at 200,000).
constexpr uint32_t PRF_MAYBE_BITS = 1u << 21;
uint64_t prfErrMaybe[PRF_MAYBE_BITS / 64];
bool prfErrMaybeUsed = false;  // a bit is set since the last clearing

PrfPathId prfPath = PRF_PATH_RUN;
bool prfMrkKnown = false;
bool prfErrKnown = false;

void prfTabClear(PrfKeyTabRec* t) {
  ++t->curGen;
  t->used = 0;
}

uint32_t prfHash(const char* key) {
  uint32_t h = 2166136261u;
  for (const char* p = key; *p != '\0'; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 16777619u;
  }
  return h;
}

// The slot of key, or of the empty slot where it would go.
uint32_t prfTabSlot(const PrfKeyTabRec* t, const char* key) {
  uint32_t i = prfHash(key) & (t->slots - 1);
  while (t->gen[i] == t->curGen && std::strcmp(t->key[i], key) != 0) i = (i + 1) & (t->slots - 1);
  return i;
}

// The value of key, or -2 when the table does not hold it.
int32_t prfTabGet(const PrfKeyTabRec* t, const char* key) {
  uint32_t i = prfTabSlot(t, key);
  return t->gen[i] == t->curGen ? t->val[i] : -2;
}

// Sets the value of key and returns its slot; -1 when the table is full.
int32_t prfTabSet(PrfKeyTabRec* t, const char* key, int32_t val) {
  uint32_t i = prfTabSlot(t, key);
  if (t->gen[i] != t->curGen) {
    if (t->used >= t->slots / 2) return -1;
    ++t->used;
    t->gen[i] = t->curGen;
    dbSetText(t->key[i], key);
  }
  t->val[i] = val;
  return static_cast<int32_t>(i);
}

bool prfTabPut(PrfKeyTabRec* t, const char* key, int32_t val) { return prfTabSet(t, key, val) >= 0; }

constexpr uint64_t PRF_FNV_BASIS = 14695981039346656037ull;
constexpr uint64_t PRF_FNV_PRIME = 1099511628211ull;

// 64-bit FNV-1a over s, going on from h.
uint64_t prfFnv64(uint64_t h, const char* s) {
  for (const char* p = s; *p != '\0'; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= PRF_FNV_PRIME;
  }
  return h;
}

// Spreads every bit of h over the whole word, which FNV alone does not.
uint64_t prfMix64(uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

// Four bit positions of key in prfErrMaybe, from the two halves of one hash.
void prfMaybeBits(const char* key, uint32_t (&bit)[4]) {
  const uint64_t h = prfMix64(prfFnv64(PRF_FNV_BASIS, key));
  const uint32_t a = static_cast<uint32_t>(h);
  const uint32_t b = static_cast<uint32_t>(h >> 32) | 1u;
  for (uint32_t k = 0; k < 4; ++k) bit[k] = (a + k * b) & (PRF_MAYBE_BITS - 1);
}

void prfMaybeAdd(const char* key) {
  uint32_t bit[4];
  prfMaybeBits(key, bit);
  for (uint32_t b : bit) prfErrMaybe[b / 64] |= 1ull << (b % 64);
  prfErrMaybeUsed = true;
}

bool prfMaybeHas(const char* key) {
  if (!prfErrMaybeUsed) return false;
  uint32_t bit[4];
  prfMaybeBits(key, bit);
  for (uint32_t b : bit)
    if ((prfErrMaybe[b / 64] & (1ull << (b % 64))) == 0) return false;
  return true;
}

void prfMaybeClear() {
  if (prfErrMaybeUsed) std::memset(prfErrMaybe, 0, sizeof prfErrMaybe);
  prfErrMaybeUsed = false;
}

// The table key of a scope: scope code (empty for markers, whose level plays
// no part in the upkeep) and keys, each followed by a separator that no key
// holds.
void prfKey(char (&out)[PRF_KEY_LEN], const char* obj, const char* apl, const char* apk,
            const char* app, const char* pnr) {
  out[0] = '\0';
  for (const char* part : {obj, apl, apk, app, pnr}) {
    std::strncat(out, part, sizeof out - 2 - std::strlen(out));
    std::strncat(out, "\x1f", sizeof out - 1 - std::strlen(out));
  }
}

// The key parts the error delete of scope code obj compares; false for a code
// that no delete of the checks names.
bool prfErrKey(char (&out)[PRF_KEY_LEN], const char* obj, const char* apl, const char* apk,
               const char* app, const char* pnr) {
  if (std::strcmp(obj, "M__") == 0) {
    prfKey(out, obj, apl, "", "", "");
  } else if (std::strcmp(obj, "M_A") == 0) {
    prfKey(out, obj, apl, apk, app, "");
  } else if (std::strcmp(obj, "MPA") == 0) {
    prfKey(out, obj, apl, apk, app, pnr);
  } else {
    return false;
  }
  return true;
}

// Reads the markers of kind "PRF" that the upkeep can name (MrkBnr 0); false
// when the read failed or they did not fit. A failed read is not told: the
// mode then asks scope by scope, and those statements tell what fails for
// the scopes themselves (a row of another scope that cannot be read, say a
// number column holding text, is no fault of theirs).
bool prfLoadMrk() {
  prfTabClear(&prfMrkTab);
  bool ok = true;
  uint32_t n = 0;
  MrkRec mrk{};
  Mrk_MrkKng_Open("PRF");  // a failed open shows as a failed first read
  int32_t st;
  while ((st = Mrk_MrkKng_Read(&mrk)) == 0) {
    if (mrk.MrkBnr != 0) continue;
    char key[PRF_KEY_LEN];
    prfKey(key, "", mrk.MrkApl, mrk.MrkApk, mrk.MrkApp, mrk.MrkPnr);
    if (n >= PRF_MRK_MAX || !prfTabPut(&prfMrkTab, key, static_cast<int32_t>(n))) {
      ok = false;
      break;
    }
    prfMrkRows[n++] = mrk;
  }
  if (st != SQLS_NOTFOUND) ok = false;
  Mrk_MrkKng_Close();
  return ok;
}

// Reads the error rows of this job at or after 00:00:00 of dat, per scope
// their number and digest; false when the read failed (not told, as for the
// markers: the scopes then delete their rows themselves). A scope
// with a row the fields cut is known to have rows, not which; so is a scope
// the table cannot take (prfErrMaybe).
bool prfLoadErr(const char* dat) {
  prfTabClear(&prfErrTab);
  prfMaybeClear();
  // Only a from-date of eight digits orders like the error times.
  if (std::strlen(dat) != 8 || std::strspn(dat, "0123456789") != 8) return false;
  ErrRec err{};
  bool hasNull = false;
  bool cut = false;
  Err_PRFRow_Open(dat, "000000");  // a failed open shows as a failed first read
  int32_t st;
  while ((st = Err_PRFRow_Read(&err, &hasNull, &cut)) == 0) {
    char key[PRF_KEY_LEN];
    if (!prfErrKey(key, err.ErrObj, err.ErrApl, err.ErrApk, err.ErrApp, err.ErrPnr)) continue;
    int32_t was = prfTabGet(&prfErrTab, key);
    int32_t i = prfTabSet(&prfErrTab, key, cut || was == PRF_ERR_SOME ? PRF_ERR_SOME : PRF_ERR_EXACT);
    if (i < 0) {
      prfMaybeAdd(key);
      continue;
    }
    if (was < 0) {
      prfErrCnt[i] = 0;
      prfErrSum[i] = 0;
    }
    ++prfErrCnt[i];
    prfErrSum[i] += PrfErrDigest(&err, hasNull);
  }
  Err_PRFRow_Close();
  return st == SQLS_NOTFOUND;
}

}  // namespace

void PrfSetPath(PrfPathId path) { prfPath = path; }

void PrfModeBegin(const char* dat) {
  prfMrkKnown = false;
  prfErrKnown = false;
  if (prfPath != PRF_PATH_RUN) return;
  prfMrkKnown = prfLoadMrk();
  prfErrKnown = prfLoadErr(dat);
}

void PrfModeEnd() {
  prfMrkKnown = false;
  prfErrKnown = false;
}

bool PrfRunStream() { return prfPath == PRF_PATH_RUN && prfMrkKnown; }

int32_t PrfRunMrk(MrkRec* mrk) {
  if (!prfMrkKnown) return PRF_RUN_UNKNOWN;
  char key[PRF_KEY_LEN];
  prfKey(key, "", mrk->MrkApl, mrk->MrkApk, mrk->MrkApp, mrk->MrkPnr);
  int32_t i = prfTabGet(&prfMrkTab, key);
  if (i < 0) return SQLS_NOTFOUND;
  *mrk = prfMrkRows[i];
  return 0;
}

void PrfRunMrkGone(const MrkRec* mrk) {
  if (!prfMrkKnown) return;
  char key[PRF_KEY_LEN];
  prfKey(key, "", mrk->MrkApl, mrk->MrkApk, mrk->MrkApp, mrk->MrkPnr);
  if (prfTabGet(&prfMrkTab, key) >= 0) prfTabPut(&prfMrkTab, key, -1);
}

bool PrfRunErrRows(const char* obj, const char* apl, const char* apk, const char* app,
                   const char* pnr, int32_t* count, uint64_t* digest) {
  if (!prfErrKnown) return false;
  char key[PRF_KEY_LEN];
  if (!prfErrKey(key, obj, apl, apk, app, pnr)) return false;
  uint32_t i = prfTabSlot(&prfErrTab, key);
  if (prfErrTab.gen[i] != prfErrTab.curGen) {
    if (prfMaybeHas(key)) return false;
    *count = 0;
    *digest = 0;
    return true;
  }
  if (prfErrTab.val[i] != PRF_ERR_EXACT) return false;
  *count = prfErrCnt[i];
  *digest = prfErrSum[i];
  return true;
}

uint64_t PrfErrDigest(const ErrRec* err, bool hasNull) {
  // FNV-1a over the columns, each ended by a separator no text holds, then
  // a final mix, so that the sum over a scope's rows tells sets apart.
  uint64_t h = PRF_FNV_BASIS;
  auto add = [&h](const char* s) {
    h = prfFnv64(h, s) ^ 0x1fu;
    h *= PRF_FNV_PRIME;
  };
  char num[2][16];
  std::snprintf(num[0], sizeof num[0], "%d", static_cast<int>(err->ErrBnr));
  std::snprintf(num[1], sizeof num[1], "%d", static_cast<int>(err->ErrFnr));
  const char* const parts[] = {err->ErrObj, err->ErrApl, err->ErrApk, err->ErrApp,
                               err->ErrPnr, err->ErrEdt, num[0],      num[1],
                               err->ErrPgm, err->ErrErf, hasNull ? "N" : "-"};
  for (const char* part : parts) add(part);
  return prfMix64(h);
}

void PrfRunErrAdded(const char* obj, const char* apl, const char* apk, const char* app,
                    const char* pnr) {
  if (!prfErrKnown) return;
  char key[PRF_KEY_LEN];
  if (!prfErrKey(key, obj, apl, apk, app, pnr)) return;
  if (!prfTabPut(&prfErrTab, key, PRF_ERR_SOME)) prfMaybeAdd(key);
}
