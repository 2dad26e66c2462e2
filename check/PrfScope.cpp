// The check scopes of the modes M, K, F, P and A: list the keys that have
// bookings since the from-date, check each, keep its marker up to date.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "check/Prf.h"
#include "check/PrfFast.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "log/Msg.h"
#include "platform/Sql.h"

namespace {

// Zero placeholders of the key parts a scope does not have.
constexpr const char* PRF_NO_APK = "000000000000";
constexpr const char* PRF_NO_APP = "00000";
constexpr const char* PRF_NO_PNR = "00000000";

// True (and counted) when a listing row has an empty key: NULL in the table,
// or empty, which binds as NULL and so matches no booking either. Checking
// it would find nothing; one such row must not end the listing. A null key
// is one the listing does not yield.
bool prfNoKey(int32_t* skipped, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (k != nullptr && k[0] == '\0') {
      ++*skipped;
      return true;
    }
  }
  return false;
}

// Ends a listing: the rows passed over are told once, with their number;
// 1403 is the normal end, any other status is told.
void prfListEnd(const char* readLabel, int32_t st, int32_t skipped) {
  // Reading the listing waits for no server: the failures of the checks'
  // writes still unheard of are told first, as they happened before.
  if (skipped > 0 || st != SQLS_NOTFOUND) (void)sqlSettle();
  if (skipped > 0) msgFmsg(readLabel, "Zeilen ohne Schluessel uebersprungen", skipped);
  if (st != SQLS_NOTFOUND) msgFmsg(readLabel, "Cursor-Read fehlgeschlagen ", st);
}

// The keys of the stream's next scope into the buffers of outs that are not
// null (workplace, order head, order position, person; each of its field's
// width, as the listing's).
int32_t prfStrKeys(int kind, char* const (&outs)[4]) {
  const MelWalkRec* r = nullptr;
  int32_t st = PrfStrNext(kind, &r);
  if (st != 0) return st;
  const char* const keys[4] = {r->KeyApl, r->KeyApk, r->KeyApp, r->KeyPnr};
  const size_t sizes[4] = {sizeof r->KeyApl, sizeof r->KeyApk, sizeof r->KeyApp, sizeof r->KeyPnr};
  for (int i = 0; i < 4; ++i) {
    if (outs[i] != nullptr) dbSetText(outs[i], sizes[i], keys[i]);
  }
  return 0;
}

// A listing of order positions (kind PRF_STR_MA) or of persons on them
// (PRF_STR_MPA), the walk stream of the same scopes and the read label.
struct PrfListRec {
  int kind;
  MelCursorId list;
  MelCursorId stream;
  const char* readLabel;
};

// Checks every scope a listing names, each from the listing's stream where
// it can serve the scope, else by the scope's own walk cursor. The stream
// is read first, with the arguments of the listing (which has the same):
// where it holds every row the listing would be made from, it names the
// scopes and the listing's cursor does not run, else the cursor runs and
// read() fetches its next row. Either fills the buffers that scope (its four
// keys) and outs (the keys the listing yields, null for the others) point
// to. A check that could not walk its scope to the end has not served the
// scope's marker: the upkeep runs only after a check that did. The marker is
// noted before the check reads the bookings (PrfMrkNote).
// Once the stream's rows are read (or the listing is open), ahead() tells
// what is to be opened next (Mel_CurAhead), so that it may run on the server
// while the stream's rows are ordered and these scopes checked.
template <typename Read, typename Ahead>
int32_t prfScopes(const PrfListRec& l, std::initializer_list<const char*> args,
                  const char* const (&scope)[4], char* const (&outs)[4], const char* dat,
                  Read read, Ahead ahead) {
  const char* apl = scope[0];
  const char* apk = scope[1];
  const char* app = scope[2];
  const char* pnr = scope[3];
  const int nargs = static_cast<int>(args.size());
  PrfThenRec then{[](const void* ctx) { (*static_cast<const Ahead*>(ctx))(); }, &ahead, false};
  const bool named = PrfStrLoad(l.kind, l.stream, args.begin(), nargs, &then);
  // A failed open of the listing shows as a failed first read.
  if (!named) (void)Mel_CurOpen(l.list, args.begin(), nargs);
  if (!then.told) ahead();
  int32_t total = 0;
  int32_t walkSt = 0;
  int32_t skipped = 0;
  int32_t st;
  while ((st = named ? prfStrKeys(l.kind, outs) : read()) == 0) {
    if (prfNoKey(&skipped, {outs[0], outs[1], outs[2], outs[3]})) continue;
    PrfMrkNote(apl, apk, app, pnr);
    PrfRowsRec rows;
    if (l.kind == PRF_STR_MA) {
      total += PrfStrScope(l.kind, apl, apk, app, pnr, &rows)
                   ? PrfSeqMARows(apl, apk, app, dat, &rows, &walkSt)
                   : PrfSeqMA(apl, apk, app, dat, &walkSt);
    } else {
      total += PrfStrScope(l.kind, apl, apk, app, pnr, &rows)
                   ? PrfSeqMPARows(apl, apk, app, pnr, dat, &rows, &walkSt)
                   : PrfSeqMPA(apl, apk, app, pnr, dat, &walkSt);
    }
    if (walkSt == 0) PrfMrkClr(apl, apk, app, pnr, dat);
  }
  prfListEnd(l.readLabel, st, skipped);
  if (!named) (void)Mel_CurClose(l.list);
  PrfStrDrop(l.kind);
  return total;
}

constexpr PrfListRec PRF_MA_APL = {PRF_STR_MA, MEL_CUR_MA_PRFAPL, MEL_CUR_STR_MA_APL,
                                   "Mel_MA_PRFAPL_Read"};
constexpr PrfListRec PRF_MPA_APL = {PRF_STR_MPA, MEL_CUR_MPA_PRFAPL, MEL_CUR_STR_MPA_APL,
                                    "Mel_MPA_PRFAPL_Read"};
constexpr PrfListRec PRF_MA_APP = {PRF_STR_MA, MEL_CUR_MA_PRFAPP, MEL_CUR_STR_MA_APP,
                                   "Mel_MA_PRFAPP_Read"};
constexpr PrfListRec PRF_MPA_APP = {PRF_STR_MPA, MEL_CUR_MPA_PRFAPP, MEL_CUR_STR_MPA_APP,
                                    "Mel_MPA_PRFAPP_Read"};
constexpr PrfListRec PRF_MPA_PNR = {PRF_STR_MPA, MEL_CUR_MPA_PRFPNR, MEL_CUR_STR_MPA_PNR,
                                    "Mel_MPA_PRFPNR_Read"};

// A workplace's own scope, then its order positions and the persons on them;
// aheadApl, when not null, is the workplace to be checked after the next one
// (prfAll, prfScopes).
int32_t prfApl(const char* apl, const char* dat, const char* aheadApl) {
  int32_t walkSt = 0;
  PrfMrkNote(apl, PRF_NO_APK, PRF_NO_APP, PRF_NO_PNR);
  int32_t total = PrfSeqM(apl, dat, &walkSt);
  if (walkSt == 0) PrfMrkClr(apl, PRF_NO_APK, PRF_NO_APP, PRF_NO_PNR, dat);

  char apk[12 + 1] = "";
  char app[5 + 1] = "";
  char pnr[8 + 1] = "";
  // Each stream of that workplace is told once this one's of the same kind
  // is read, and with the last one, before it, that workplace's own walk,
  // which is opened before its streams.
  const char* const next[2] = {aheadApl, dat};
  total += prfScopes(PRF_MA_APL, {apl, dat}, {apl, apk, app, PRF_NO_PNR},
                     {nullptr, apk, app, nullptr}, dat,
                     [&] { return Mel_MA_PRFAPL_Read(apk, app); },
                     [&] {
                       if (aheadApl != nullptr) PrfStrAhead(MEL_CUR_STR_MA_APL, next, 2);
                     });
  total += prfScopes(PRF_MPA_APL, {apl, dat}, {apl, apk, app, pnr}, {nullptr, apk, app, pnr}, dat,
                     [&] { return Mel_MPA_PRFAPL_Read(apk, app, pnr); },
                     [&] {
                       if (aheadApl == nullptr) return;
                       PrfSeqMAhead(aheadApl, dat);
                       PrfStrAhead(MEL_CUR_STR_MPA_APL, next, 2);
                     });
  return total;
}

// An order position at every workplace, then the persons on it.
int32_t prfApp(const char* apk, const char* app, const char* dat) {
  char apl[10 + 1] = "";
  char pnr[8 + 1] = "";
  int32_t total =
      prfScopes(PRF_MA_APP, {apk, app, dat}, {apl, apk, app, PRF_NO_PNR},
                {apl, nullptr, nullptr, nullptr}, dat, [&] { return Mel_MA_PRFAPP_Read(apl); }, [] {});
  total += prfScopes(PRF_MPA_APP, {apk, app, dat}, {apl, apk, app, pnr},
                     {apl, nullptr, nullptr, pnr}, dat,
                     [&] { return Mel_MPA_PRFAPP_Read(apl, pnr); }, [] {});
  return total;
}

int32_t prfApk(const char* apk, const char* dat) {
  int32_t total = 0;
  char app[5 + 1] = "";
  int32_t skipped = 0;
  Mel_MA_PRFAPK_Open(apk, dat);
  int32_t st;
  while ((st = Mel_MA_PRFAPK_Read(app)) == 0) {
    if (prfNoKey(&skipped, {app})) continue;
    total += prfApp(apk, app, dat);
  }
  prfListEnd("Mel_MA_PRFAPK_Read", st, skipped);
  Mel_MA_PRFAPK_Close();
  return total;
}

int32_t prfPnr(const char* pnr, const char* dat) {
  char apl[10 + 1] = "";
  char apk[12 + 1] = "";
  char app[5 + 1] = "";
  return prfScopes(PRF_MPA_PNR, {pnr, dat}, {apl, apk, app, pnr}, {apl, apk, app, nullptr}, dat,
                   [&] { return Mel_MPA_PRFPNR_Read(apl, apk, app); }, [] {});
}

// The next workplace of the listing with a key into apl (the ones without
// one counted in *skipped): 0, or the status that ends the listing.
int32_t prfNextApl(char (&apl)[10 + 1], int32_t* skipped) {
  int32_t st;
  while ((st = Mel_PRFALL_Read(apl)) == 0 && prfNoKey(skipped, {apl})) {
  }
  return st;
}

// Every workplace. The listing is read two workplaces ahead, so that each
// stream of the one after the next may run on the server while this one's
// scopes of that kind are checked (prfScopes): with one ahead, a workplace
// with more bookings than the one before it kept the job waiting for its
// streams. Where the listing ends (or fails), the workplaces in hand are
// still checked first, as when they were read last.
int32_t prfAll(const char* dat) {
  int32_t total = 0;
  char apl[10 + 1] = "";
  char next[10 + 1] = "";
  char after[10 + 1] = "";
  int32_t skipped = 0;
  Mel_PRFALL_Open(dat);
  int32_t st = prfNextApl(apl, &skipped);
  int32_t stNext = st == 0 ? prfNextApl(next, &skipped) : st;
  // The second workplace is told here, the later ones by the one two before.
  if (stNext == 0) {
    const char* const a[2] = {next, dat};
    PrfStrAhead(MEL_CUR_STR_MA_APL, a, 2);
    PrfSeqMAhead(next, dat);
    PrfStrAhead(MEL_CUR_STR_MPA_APL, a, 2);
  }
  while (st == 0) {
    const int32_t stAfter = stNext == 0 ? prfNextApl(after, &skipped) : stNext;
    total += prfApl(apl, dat, stAfter == 0 ? after : nullptr);
    dbSetText(apl, next);
    dbSetText(next, after);
    st = stNext;
    stNext = stAfter;
  }
  prfListEnd("Mel_PRFALL_Read", st, skipped);
  Mel_PRFALL_Close();
  return total;
}

// A mode learns what it needs once, before its first scope, and forgets it
// when its last scope is done.
template <typename Check>
int32_t prfMode(const char* dat, Check check) {
  PrfModeBegin(dat);
  int32_t total = check();
  PrfModeEnd();
  return total;
}

}  // namespace

int32_t PrfApl(const char* apl, const char* dat) {
  return prfMode(dat, [&] { return prfApl(apl, dat, nullptr); });
}
int32_t PrfApk(const char* apk, const char* dat) {
  return prfMode(dat, [&] { return prfApk(apk, dat); });
}
int32_t PrfApp(const char* apk, const char* app, const char* dat) {
  return prfMode(dat, [&] { return prfApp(apk, app, dat); });
}
int32_t PrfPnr(const char* pnr, const char* dat) {
  return prfMode(dat, [&] { return prfPnr(pnr, dat); });
}
int32_t PrfAll(const char* dat) {
  return prfMode(dat, [&] { return prfAll(dat); });
}
