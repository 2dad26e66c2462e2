// What a check mode learns once when it starts, so that a scope costs a
// statement only where it has something to change: the markers of kind "PRF"
// and the scopes that hold error rows of this job from the from-date on.
//
// Both are held in tables of a fixed size (at most PRF_MRK_MAX markers and
// PRF_ERR_MAX scopes), so memory stays bounded whatever the tables hold. A
// mode that meets more markers, or whose read fails, forgets that part and
// asks the tables scope by scope as before. Scopes with error rows beyond
// their table go into a filter that tells for certain which scopes have none:
// only those it cannot rule out are asked scope by scope.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "check/PrfFast.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"

namespace {

constexpr size_t PRF_MRK_MAX = 4096;
constexpr size_t PRF_ERR_MAX = 16384;

// A marker as the mode read it; gone once this run has deleted it.
struct PrfMrkVal {
  MrkRec mrk;
  bool gone;
};

// The error rows of a scope: their number and the sum of their digests,
// valid while exact (a row the fields cut, or one written during the mode,
// leaves only "it has rows").
struct PrfErrVal {
  bool exact;
  int32_t count;
  uint64_t digest;
};

PrfScopeTab<PrfMrkVal> prfMrkTab;
PrfScopeTab<PrfErrVal> prfErrTab;

// Scopes with error rows that prfErrTab could not take: a Bloom filter of
// 2^21 bits and four probes, which keeps under 0.2 % of other scopes from
// being ruled out while 100,000 scopes are in it (about 2 % at 200,000).
constexpr uint32_t PRF_MAYBE_BITS = 1u << 21;
uint64_t prfErrMaybe[PRF_MAYBE_BITS / 64];
bool prfErrMaybeUsed = false;  // a bit is set since the last clearing

PrfPathId prfPath = PRF_PATH_RUN;
bool prfMrkKnown = false;
bool prfErrKnown = false;

// Four bit positions of key in prfErrMaybe, from the two halves of one hash
// (the library's string hash spreads every bit of the key over the word).
void prfMaybeBits(const std::string& key, uint32_t (&bit)[4]) {
  const uint64_t h = std::hash<std::string>{}(key);
  const uint32_t a = static_cast<uint32_t>(h);
  const uint32_t b = static_cast<uint32_t>(h >> 32) | 1u;
  for (uint32_t k = 0; k < 4; ++k) bit[k] = (a + k * b) & (PRF_MAYBE_BITS - 1);
}

void prfMaybeAdd(const std::string& key) {
  uint32_t bit[4];
  prfMaybeBits(key, bit);
  for (uint32_t b : bit) prfErrMaybe[b / 64] |= 1ull << (b % 64);
  prfErrMaybeUsed = true;
}

bool prfMaybeHas(const std::string& key) {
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

// The key of a marker's scope; its level plays no part in the upkeep.
std::string prfMrkKey(const MrkRec* mrk) {
  return PrfScopeKey("", mrk->MrkApl, mrk->MrkApk, mrk->MrkApp, mrk->MrkPnr);
}

// The key of the scope whose error deletes would take *err (Err_PRFDelScope);
// false for a scope code no delete names.
bool prfErrKey(ErrRec* err, std::string* key) {
  if (!Err_PRFDelScope(err)) return false;
  *key = PrfScopeKey(err->ErrObj, err->ErrApl, err->ErrApk, err->ErrApp, err->ErrPnr);
  return true;
}

bool prfErrKey(const char* obj, const char* apl, const char* apk, const char* app,
               const char* pnr, std::string* key) {
  ErrRec err{};
  dbSetText(err.ErrObj, obj);
  dbSetText(err.ErrApl, apl);
  dbSetText(err.ErrApk, apk);
  dbSetText(err.ErrApp, app);
  dbSetText(err.ErrPnr, pnr);
  return prfErrKey(&err, key);
}

// Reads the markers of kind "PRF" that the upkeep can name (MrkBnr 0); false
// when the read failed or they did not fit. A failed read is not told: the
// mode then asks scope by scope, and those statements tell what fails for
// the scopes themselves (a row of another scope that cannot be read, say a
// number column holding text, is no fault of theirs).
bool prfLoadMrk() {
  prfTabReset(&prfMrkTab, PRF_MRK_MAX);
  bool ok = true;
  MrkRec mrk{};
  Mrk_MrkKng_Open("PRF");  // a failed open shows as a failed first read
  int32_t st;
  while ((st = Mrk_MrkKng_Read(&mrk)) == 0) {
    if (mrk.MrkBnr != 0) continue;
    PrfMrkVal* v = prfTabPut(&prfMrkTab, prfMrkKey(&mrk));
    if (v == nullptr) {
      ok = false;
      break;
    }
    *v = {mrk, false};
  }
  if (st != SQLS_NOTFOUND) ok = false;
  Mrk_MrkKng_Close();
  return ok;
}

// Reads the error rows of this job at or after 00:00:00 of dat, per scope
// their number and digest; false when the read failed (not told, as for the
// markers: the scopes then delete their rows themselves). A scope with a row
// the fields cut is known to have rows, not which; so is a scope the table
// cannot take (prfErrMaybe).
bool prfLoadErr(const char* dat) {
  prfTabReset(&prfErrTab, PRF_ERR_MAX);
  prfMaybeClear();
  // Only a from-date of eight digits orders like the error times.
  if (std::strlen(dat) != 8 || std::strspn(dat, "0123456789") != 8) return false;
  ErrRec err{};
  uint64_t digest = 0;
  bool cut = false;
  Err_PRFRow_Open(dat, "000000");  // a failed open shows as a failed first read
  int32_t st;
  while ((st = Err_PRFRow_Read(&err, &digest, &cut)) == 0) {
    std::string key;
    if (!prfErrKey(&err, &key)) continue;
    PrfErrVal* v = prfTabFind(&prfErrTab, key);
    if (v == nullptr) {
      v = prfTabPut(&prfErrTab, key);
      if (v == nullptr) {
        prfMaybeAdd(key);
        continue;
      }
      *v = {true, 0, 0};
    }
    v->exact = v->exact && !cut;
    ++v->count;
    v->digest += digest;
  }
  Err_PRFRow_Close();
  return st == SQLS_NOTFOUND;
}

}  // namespace

std::string PrfScopeKey(const char* obj, const char* apl, const char* apk, const char* app,
                        const char* pnr) {
  std::string key;
  for (const char* part : {obj, apl, apk, app, pnr}) {
    key += part;
    key += '\x1f';
  }
  return key;
}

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

bool PrfRunMayStream() { return prfPath == PRF_PATH_RUN && prfMrkKnown; }

bool PrfRunKnowsMrk(MrkRec* mrk, int32_t* st) {
  if (!prfMrkKnown) return false;
  const PrfMrkVal* v = prfTabFind(&prfMrkTab, prfMrkKey(mrk));
  if (v == nullptr || v->gone) {
    *st = SQLS_NOTFOUND;
  } else {
    *st = 0;
    *mrk = v->mrk;
  }
  return true;
}

void PrfRunMrkGone(const MrkRec* mrk) {
  if (!prfMrkKnown) return;
  if (PrfMrkVal* v = prfTabFind(&prfMrkTab, prfMrkKey(mrk))) v->gone = true;
}

bool PrfRunErrRows(const char* obj, const char* apl, const char* apk, const char* app,
                   const char* pnr, int32_t* count, uint64_t* digest) {
  std::string key;
  if (!prfErrKnown || !prfErrKey(obj, apl, apk, app, pnr, &key)) return false;
  const PrfErrVal* v = prfTabFind(&prfErrTab, key);
  if (v == nullptr) {
    if (prfMaybeHas(key)) return false;
    *count = 0;
    *digest = 0;
    return true;
  }
  if (!v->exact) return false;
  *count = v->count;
  *digest = v->digest;
  return true;
}

void PrfRunErrAdded(const char* obj, const char* apl, const char* apk, const char* app,
                    const char* pnr) {
  std::string key;
  if (!prfErrKnown || !prfErrKey(obj, apl, apk, app, pnr, &key)) return;
  PrfErrVal* v = prfTabPut(&prfErrTab, key);
  if (v == nullptr) {
    prfMaybeAdd(key);
  } else {
    v->exact = false;
  }
}
