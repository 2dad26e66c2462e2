// The fast path of the check modes (internal to check/): what a mode reads
// once when it starts, so that a scope costs a statement only where it has
// something to change (PrfRun.cpp), and the walk streams that read the
// bookings of a listing's scopes in one go (PrfStream.cpp). Both keep what
// they read in PrfScopeTab tables of a fixed size, so memory stays bounded
// whatever the database holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "check/Prf.h"
#include "db/DbMel.h"

// True when s is n digits, no more and no fewer.
inline bool PrfDigits(const char* s, size_t n) {
  return std::strlen(s) == n && std::strspn(s, "0123456789") == n;
}

// A row's position against date dat, time uhr and KeySek sek, each compared
// as text: below 0 before it, 0 at it, above 0 after it.
inline int PrfPosCmp(const MelWalkRec* r, const char* dat, const char* uhr, const char* sek) {
  int c = std::strcmp(r->KeyDat, dat);
  if (c == 0) c = std::strcmp(r->KeyUhr, uhr);
  if (c == 0) c = std::strcmp(r->KeySek, sek);
  return c;
}

// A table of scopes by key (PrfScopeKey) that takes at most max of them.
template <typename V>
struct PrfScopeTab {
  std::unordered_map<std::string, V> map;
  size_t max = 0;
};

// Empties t and sets its size limit (it allocates for that many at once).
template <typename V>
void prfTabReset(PrfScopeTab<V>* t, size_t max) {
  t->map.clear();
  if (t->max != max) t->map.reserve(max);
  t->max = max;
}

// The value of key, or nullptr when t does not hold it.
template <typename V>
V* prfTabFind(PrfScopeTab<V>* t, const std::string& key) {
  auto it = t->map.find(key);
  return it == t->map.end() ? nullptr : &it->second;
}

// The value of key, added as V{} when t does not hold it yet; nullptr when t
// is full.
template <typename V>
V* prfTabPut(PrfScopeTab<V>* t, const std::string& key) {
  if (V* v = prfTabFind(t, key)) return v;
  if (t->map.size() >= t->max) return nullptr;
  return &t->map.emplace(key, V{}).first->second;
}

// The key of a scope in a PrfScopeTab: scope code (empty where the level
// plays no part) and keys, each ended by a separator that no key holds.
std::string PrfScopeKey(const char* obj, const char* apl, const char* apk, const char* app,
                        const char* pnr);

// Start and end of a check mode (PrfScope.cpp calls them around its work).
// Start reads the markers of kind "PRF" and this job's error rows at or
// after 00:00:00 of dat (PRF_PATH_RUN only). A failed read, or more markers
// than the mode keeps, is not told and leaves that part to the per-scope
// statements, which tell what fails for a scope.
void PrfModeBegin(const char* dat);
void PrfModeEnd();

// True when the mode's scopes may be served by walk streams: the mode runs
// on PRF_PATH_RUN and knows its markers. A stream's rows are those of the
// time it was read, so a booking recorded afterwards is not walked; its
// marker, recorded after the mode started too, is then not one the mode
// knows and stays for the next run.
bool PrfRunMayStream();

// True when the mode knows the markers: *st is then 0 with *mrk the marker
// of the scope named by the key fields of *mrk (MrkBnr 0) as read, or 1403
// when there is none. False: the table must be asked.
bool PrfRunKnowsMrk(MrkRec* mrk, int32_t* st);
// The marker with the key fields of *mrk has been deleted.
void PrfRunMrkGone(const MrkRec* mrk);
// True when the mode knows exactly which error rows of this job at or after
// its from-date the scope (code obj and its keys) holds: *count is their
// number and *digest the sum of their Err_PKeyInsDigest (0 and 0 for none).
bool PrfRunErrRows(const char* obj, const char* apl, const char* apk, const char* app,
                   const char* pnr, int32_t* count, uint64_t* digest);
// An error row of the scope was written (or tried) during the mode.
void PrfRunErrAdded(const char* obj, const char* apl, const char* apk, const char* app,
                    const char* pnr);

// The bookings of one scope from 00:00:00 of a day on, in walk order, as a
// walk stream read them (n may be 0: the scope has none to walk). With them,
// where the stream was read from an earlier day: the scope's nBefore rows of
// the days before, in walk order, right in front of row (before). from, when
// not null, is the day the stream was read from, and the stream holds every
// row a walk from 00:00:00 of it on would take, in that walk's order: a
// restart at a booking of the stream on or after that day may walk them.
struct PrfRowsRec {
  const MelWalkRec* row;
  int32_t n;
  const MelWalkRec* before = nullptr;
  int32_t nBefore = 0;
  const char* from = nullptr;
};

// The sequence checks of PrfSeqMA and PrfSeqMPA over the rows a stream read
// (rows null: by the scope's walk cursor, as PrfSeqMA and PrfSeqMPA); a
// restart before the day still reads by the scope's walk cursor.
int32_t PrfSeqMARows(const char* apl, const char* apk, const char* app, const char* dat,
                     const PrfRowsRec* rows, int32_t* walkSt);
int32_t PrfSeqMPARows(const char* apl, const char* apk, const char* app, const char* pnr,
                      const char* dat, const PrfRowsRec* rows, int32_t* walkSt);

// Tells that the walk of workplace apl's own scope from 00:00:00 of dat is
// about to be opened (PrfSeqM), so that the engine may run its query from
// now on (Mel_CurAhead); only where the mode may stream (PrfRunMayStream:
// its rows are then read before the scope's marker is noted, which only a
// mode that knows its markers allows).
void PrfSeqMAhead(const char* apl, const char* dat);

// Walk streams of the listings, one per scope kind.
enum PrfStrKind : int { PRF_STR_MA, PRF_STR_MPA, PRF_STR_KINDS };

// Tells that the walk of a scope of stream kind kind is to begin with the
// stream row *first, so that where that booking needs its read-back
// (PrfRdBck), the engine may run the read-back's query from now on
// (Mel_CurAhead); only where the mode may stream (PrfRunMayStream).
void PrfRdBckAhead(int kind, const MelWalkRec* first);
// Reads the stream cur (a walk stream of DbMel.h, with its Open arguments,
// the day last) of a listing about to be checked, from the day before that
// day, so that it holds every booking the listing would be made from. True
// when the stream also names every scope the listing would (PrfStrNext), so
// that the listing's cursor need not run; false when it must: the mode may
// not stream (PrfRunMayStream), the read failed (not told), the listing
// holds more than MEL_STREAM_ROWS rows, a row has a key part that is empty
// or longer than its field (which the listing yields otherwise than a
// walk), or the day has no day before it. The scopes are served from the
// stream wherever it can either way: not at all when it holds more rows than
// it keeps, or a row whose place in its scope's walk order the job cannot be
// sure of (it orders each scope's rows itself; the engine gives them in its
// index's order).
//
// Once the rows are read and ordered, the read-back of each scope whose walk
// needs one is told (PrfRdBckAhead), and then, when not null, then itself
// (then->tell(then->ctx), then->told set): what the caller tells ahead there
// runs on the server while the job checks the scopes.
struct PrfThenRec {
  void (*tell)(const void* ctx);
  const void* ctx;
  bool told;
};
bool PrfStrLoad(int kind, MelCursorId cur, const char* const* args, int nargs,
                PrfThenRec* then = nullptr);
// Tells that the stream cur is about to be loaded with these arguments
// (PrfStrLoad's), so that the engine may run its query from now on while
// the job checks what it read before (Mel_CurAhead).
void PrfStrAhead(MelCursorId cur, const char* const* args, int nargs);
// Forgets the stream of kind.
void PrfStrDrop(int kind);
// The first row of the stream's next scope, in the stream's order, in
// *first (valid until the stream is dropped): 0, or 1403 after the last.
int32_t PrfStrNext(int kind, const MelWalkRec** first);
// Fills *rows with the stream's rows of the scope and returns true, or
// returns false when the scope must walk its own cursor.
bool PrfStrScope(int kind, const char* apl, const char* apk, const char* app, const char* pnr,
                 PrfRowsRec* rows);
