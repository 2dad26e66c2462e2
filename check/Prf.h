// Booking checks: the check scopes of the modes, the sequence checks, the
// error recording and the marker-driven re-check. How a mode spares
// statements (what it reads at its start, the walk streams) is internal to
// check/: check/PrfFast.h.
#pragma once

#include <cstdint>

#include "check/PrfCodes.h"
#include "db/DbMel.h"

// Sequence checks of one scope from 00:00:00 of dat on; each returns the
// number of bookings it walked. Failures are logged. *walkSt (when given) is
// 0 when the check walked its scope to the end (or found nothing to walk),
// else the status of the walk cursor's open or read that stopped it: the
// scope's re-check request must then stay.
int32_t PrfSeqM(const char* apl, const char* dat, int32_t* walkSt = nullptr);
int32_t PrfSeqMA(const char* apl, const char* apk, const char* app, const char* dat,
                 int32_t* walkSt = nullptr);
int32_t PrfSeqMPA(const char* apl, const char* apk, const char* app, const char* pnr,
                  const char* dat, int32_t* walkSt = nullptr);

// Read-back: replaces *mel with the latest opening booking of its scope at or
// before it. Returns 1 when done (sets *status to 1403 when none exists), 0
// when a cursor operation failed (logged).
int32_t PrfRdBck(MelRec* mel, const char* objTyp, int32_t* status);

// Inserts the error row of a marked booking. 1 inserted, or sent without
// waiting for the server (a failure learnt later is logged then), 0 failed
// (logged).
int32_t PrfErrIns(const MelRec* mel);

// Mode T: re-checks the scopes named by the markers of kind "PRF" and deletes
// each marker served; a marker whose workplace, position or person check
// could not walk to the end stays. Returns the bookings walked.
int32_t PrfMrk();
// Marker upkeep after a check of the scope from dat on: deletes the scope's
// marker when the check covered its time and it is still as read before the
// check (PrfMrkNote, or the mode's markers); called alone, it reads the
// marker itself.
void PrfMrkClr(const char* apl, const char* apk, const char* app, const char* pnr,
               const char* dat);
// Reads the marker of the scope about to be checked, for the PrfMrkClr that
// follows its check (no statement where the mode read its markers). A failed
// read is told by that PrfMrkClr.
void PrfMrkNote(const char* apl, const char* apk, const char* app, const char* pnr);

// Check scopes of the modes M, K, F, P, A. Each returns the bookings walked.
// The marker upkeep runs after each check that walked its scope to the end.
// A listing row with an empty key (NULL in the table) names no scope a walk
// could find: it is passed over, and each listing that met any tells the
// number of such rows in one log entry.
int32_t PrfApl(const char* apl, const char* dat);
int32_t PrfApk(const char* apk, const char* dat);
int32_t PrfApp(const char* apk, const char* app, const char* dat);
int32_t PrfPnr(const char* pnr, const char* dat);
int32_t PrfAll(const char* dat);

// What the checks of this process have done so far, for the operator's
// progress display. Counts only grow; nothing in the checks depends on them.
struct PrfCntRec {
  int32_t Scopes;  // sequence checks started
  int32_t Walked;  // bookings walked by all sequence checks
  int32_t Marked;  // bookings marked with an error number (each marking counts)
  // Writes that found their row changed by another program since the job
  // read it, and so changed nothing: a booking's number, a served marker.
  int32_t Yielded;
  // Markings by error number (PRF_FNR order) and scope kind (PrfKindId) of
  // the booking, on every path of the checks; they add up to Marked.
  int32_t ByFnr[PRF_FNRS][PRF_KINDS];
  // Markers deleted as served, by mode T and by the upkeep: deletes that
  // removed a row.
  int32_t MrkServed;
};

// Returns the counters of this process (never null).
const PrfCntRec* PrfCounters();
// Counts a write that found its row changed by another program (Yielded).
void PrfCountYielded();
// Counts a marker whose delete removed its row (MrkServed); by -1 takes back
// one counted when its delete left without waiting and then failed.
void PrfCountServed(int32_t by = 1);

// Sets the function called after every walked booking and every finished
// sequence check (nullptr: none). It must not call into the checks; it is
// called often, so it decides itself how often to show anything.
void PrfSetProgress(void (*hook)(const PrfCntRec* cnt));

// Which statements serve the marker upkeep and the error deletes of the modes
// A, F, K, M and P. Both paths store the same results.
enum PrfPathId : int {
  // The markers and the scopes holding error rows are read once when a mode
  // starts; a scope then costs a marker delete or an error delete only where
  // there is one to make.
  PRF_PATH_RUN,
  // Each scope asks the marker table by key after its check and deletes its
  // error rows before its walk, whether it has any or not.
  PRF_PATH_SCOPE,
};
// Sets the path of the modes started from now on (default PRF_PATH_RUN).
void PrfSetPath(PrfPathId path);
