// Mode T, the re-check of the scopes named by markers of kind "PRF", and the
// marker upkeep that the other modes run after each check.
#include <cstdint>
#include <cstring>

#include "check/Prf.h"
#include "check/PrfFast.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "log/Msg.h"
#include "platform/Sql.h"

namespace {

bool prfSame(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

// The markers arrive grouped by workplace, order head and position, so
// remembering the last of each is enough to start every scope check once.
// A marker is served only when every check that covers its scope walked to
// the end: the workplace check of its workplace, for other levels than "M__"
// the check of its position, for "MPA" its own person check. Otherwise it
// stays, and the next run of mode T starts those checks again.
int32_t PrfMrk() {
  char apl[10 + 1] = "";
  char apk[12 + 1] = "";
  char app[5 + 1] = "";
  int32_t aplSt = 0;  // status of the last workplace check
  int32_t appSt = 0;  // status of the last position check
  int32_t total = 0;

  MrkRec mrk{};
  Mrk_MrkKng_Open("PRF");  // a failed open shows as a failed first read
  int32_t st = Mrk_MrkKng_Read(&mrk);
  while (st == 0) {
    char day[8 + 1];
    dbSetText(day, mrk.MrkMdt);  // the marker day: first eight characters
    if (!prfSame(mrk.MrkApl, apl)) {
      dbSetText(apl, mrk.MrkApl);
      // An order position is checked per workplace: a new workplace must
      // not inherit the head and position of the previous one, or its first
      // position marker would be deleted as served without any check.
      apk[0] = '\0';
      app[0] = '\0';
      appSt = 0;
      total += PrfSeqM(mrk.MrkApl, day, &aplSt);
    }
    int32_t pnrSt = 0;
    if (!prfSame(mrk.MrkObj, "M__")) {
      if (!prfSame(mrk.MrkApk, apk)) {
        dbSetText(apk, mrk.MrkApk);
        dbSetText(app, "00000");
        appSt = 0;
      }
      if (!prfSame(mrk.MrkApp, app)) {
        dbSetText(app, mrk.MrkApp);
        total += PrfSeqMA(mrk.MrkApl, mrk.MrkApk, mrk.MrkApp, day, &appSt);
      }
    }
    if (prfSame(mrk.MrkObj, "MPA")) {
      total += PrfSeqMPA(mrk.MrkApl, mrk.MrkApk, mrk.MrkApp, mrk.MrkPnr, day, &pnrSt);
    }
    bool served = aplSt == 0 && pnrSt == 0 && (prfSame(mrk.MrkObj, "M__") || appSt == 0);
    // A marker that stays is simply served again next time; one that another
    // program moved since the cursor read it asks for more and stays too.
    if (served) {
      const int32_t delSt = Mrk_PKeyDel(&mrk);
      if (delSt == 0) PrfCountServed();
      if (delSt == SQLS_NOTFOUND) PrfCountYielded();
    }
    st = Mrk_MrkKng_Read(&mrk);
  }
  if (st != SQLS_NOTFOUND) {
    (void)sqlSettle();  // the checks' writes still unheard of happened before
    msgFmsg("Mrk_MrkKng_Read", "Cursor-Read fehlgeschlagen ", st);
  }
  Mrk_MrkKng_Close();
  return total;
}

namespace {

// The marker of one scope as the upkeep reads it: its key fields (MrkBnr 0).
void prfMrkKey(MrkRec* mrk, const char* apl, const char* apk, const char* app, const char* pnr) {
  *mrk = MrkRec{};
  dbSetText(mrk->MrkKng, "PRF");
  dbSetText(mrk->MrkApl, apl);
  dbSetText(mrk->MrkApk, apk);
  dbSetText(mrk->MrkApp, app);
  dbSetText(mrk->MrkPnr, pnr);
  mrk->MrkBnr = 0;
}

// The marker of the scope about to be checked, read before its walk
// (PrfMrkNote), and the status of that read.
struct PrfNotedRec {
  bool valid;
  MrkRec mrk;
  int32_t st;
};
PrfNotedRec prfNoted;

}  // namespace

// The upkeep may delete only a marker that was there, as it was, before the
// check read the bookings: a marker written (or moved) after that may ask for
// a booking the walk never saw. So the marker is read before the walk, and
// the delete holds only while the marker's time is still the one read.
void PrfMrkNote(const char* apl, const char* apk, const char* app, const char* pnr) {
  prfNoted.valid = false;
  MrkRec mrk;
  prfMrkKey(&mrk, apl, apk, app, pnr);
  int32_t st;
  if (PrfRunKnowsMrk(&mrk, &st)) return;  // the mode read its markers when it started
  prfNoted.st = Mrk_PKeyReadk(&mrk);
  prfNoted.mrk = mrk;
  prfNoted.valid = true;
}

namespace {

// The answer of the upkeep's delete of a marker: 0 served; 1403 served by
// another run, or moved by another program since it was read (nothing of it
// is the job's to take); any other status a failure, told.
void prfMrkDelAnswer(int32_t st) {
  if (st == 0) PrfCountServed();
  if (st == SQLS_NOTFOUND) PrfCountYielded();
  if (st != 0 && st != SQLS_NOTFOUND) msgFmsg("Mrk_PKeyDel", "DeleteKey-Fehler", st);
}

// The same for a delete that left without waiting and was counted served
// then, whose answer came later and was no success.
void prfMrkDelLate(int32_t st) {
  PrfCountServed(-1);
  prfMrkDelAnswer(st);
}

}  // namespace

// A check from 00:00:00 of dat covers a marker whose time lies after that;
// a marker at or before it asks for more than the check looked at and stays.
void PrfMrkClr(const char* apl, const char* apk, const char* app, const char* pnr,
               const char* dat) {
  MrkRec mrk;
  prfMrkKey(&mrk, apl, apk, app, pnr);

  char from[14 + 1];
  dbSetText(from, dat);
  std::strncat(from, "000000", sizeof from - 1 - std::strlen(from));

  // The marker as read before the check: by the mode when it started, or
  // by PrfMrkNote; called alone, the upkeep reads it now.
  int32_t st;
  if (!PrfRunKnowsMrk(&mrk, &st)) {
    const PrfNotedRec& n = prfNoted;
    if (n.valid && prfSame(n.mrk.MrkApl, mrk.MrkApl) && prfSame(n.mrk.MrkApk, mrk.MrkApk) &&
        prfSame(n.mrk.MrkApp, mrk.MrkApp) && prfSame(n.mrk.MrkPnr, mrk.MrkPnr)) {
      st = n.st;
      if (st == 0) mrk = n.mrk;
    } else {
      st = Mrk_PKeyReadk(&mrk);
    }
  }
  prfNoted.valid = false;
  if (st == SQLS_NOTFOUND) return;
  if (st != 0) {
    msgFmsg("Mrk_PKeyReadk", "ReadKey-Fehler", st);
    return;
  }
  if (std::strcmp(from, mrk.MrkMdt) < 0) {
    // Nothing waits for the answer: on PostgreSQL the delete travels ahead
    // of the next statement that reads, and its answer, when it is no
    // success, counts and tells then.
    st = Mrk_PKeyDel(&mrk, SQLW_NOWAIT, prfMrkDelLate);
    prfMrkDelAnswer(st);
    if (st == 0 || st == SQLS_NOTFOUND) PrfRunMrkGone(&mrk);
  }
}
