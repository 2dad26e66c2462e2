// Booking-area tables: the booking record and its cursors and update
// (Qvl560Mel; DbMel.cpp, DbMelCur.cpp), the marker table (Qvl563Mrk;
// DbMrk.cpp) and the error table (Qvl554Err; DbErr.cpp).
//
// Every operation runs one statement through the SQL runtime and returns its
// status code: 0 success, 1403 no row / no further row, negative an error.
// Writing operations set a savepoint "<name>_Sp", run their statement and
// commit on success or roll back to the savepoint on failure. None logs.
// Text arguments are terminated strings no longer than their column widths.
#pragma once

#include <cstdint>

#include "platform/Sql.h"

// One booking, one row of Qvl560Mel. Text fields hold terminated strings of at
// most the width given in the comment (array size = width + 1).
struct MelRec {
  int32_t KeyBnr;
  int32_t KeyLfn;
  char ObjTyp[3 + 1];
  char KeyPnr[8 + 1];
  char KeyApl[10 + 1];
  char KeyApk[12 + 1];
  char KeyApp[5 + 1];
  char Sts00E[1 + 1];
  char Sts00R[1 + 1];
  char Sts00A[1 + 1];
  char Sts00U[1 + 1];
  char Sts00S[1 + 1];
  char Sts006[1 + 1];
  char Sts007[1 + 1];
  char Sts008[1 + 1];
  char Sts009[1 + 1];
  char Sts010[1 + 1];
  char Sts011[1 + 1];
  char Sts012[1 + 1];
  char Sts013[1 + 1];
  char Sts014[1 + 1];
  char Sts015[1 + 1];
  char Sts016[1 + 1];
  char KeyDat[8 + 1];   // yyyymmdd
  char KeyUhr[6 + 1];   // HHMMSS
  char KeySek[2 + 1];
  char KeyUbg[5 + 1];
  char KeyAug[4 + 1];
  char MelMsk[3 + 1];
  char MelFcd[3 + 1];
  char MelAwn[8 + 1];
  char MelTrm[2 + 1];
  char MelOff[1 + 1];
  int32_t MelFnr;       // travels as a signed 16-bit integer
  double MelGum;
  double MelFam;
  double MelMam;
  double MelNam;
  char MelMee[3 + 1];
  double MelZt1;
  double MelZt2;
  double MelZt3;
  char MelAec[1 + 1];
  char MelTrc[1 + 1];
  char MelKsb[8 + 1];
  char MelKdt[14 + 1];  // yyyymmddHHMMSS
  char MelKfc[3 + 1];
  double MelKgm;
  double MelKfm;
  double MelKmm;
  double MelKnm;
  char KeyTnr[20 + 1];
  char MelDat[14 + 1];  // stamped by the database; never read or written by the job
  char MelErf[8 + 1];
};

// One row of the error table Qvl554Err (ErrDat is set by the insert).
struct ErrRec {
  char ErrBer[3 + 1];
  char ErrFun[3 + 1];
  char ErrEdt[14 + 1];  // yyyymmddHHMMSS
  char ErrPnr[8 + 1];
  char ErrApk[12 + 1];
  char ErrApp[5 + 1];
  char ErrApl[10 + 1];
  int32_t ErrBnr;
  int32_t ErrFnr;
  char ErrPgm[10 + 1];
  char ErrObj[3 + 1];
  char ErrErf[8 + 1];
};

// One row of the marker table Qvl563Mrk.
struct MrkRec {
  char MrkKng[3 + 1];
  char MrkApl[10 + 1];
  char MrkApk[12 + 1];
  char MrkApp[5 + 1];
  char MrkPnr[8 + 1];
  int32_t MrkBnr;
  char MrkObj[3 + 1];
  char MrkMdt[14 + 1];  // yyyymmddHHMMSS
  char MrkEsb[8 + 1];
  // The marker's last write (yyyymmddHHMMSS; empty for NULL), as read: the
  // delete of a served marker is guarded by it, so that a request recorded
  // again after the job read it stays.
  char MrkDat[14 + 1];
};

// Moves a fetched booking from the host variables into rec. Status 0: every
// selected column is copied (MelDat untouched). Any other status: KeyBnr,
// KeyLfn and the eight numbers MelGum..MelNam, MelKgm..MelKnm are set to 0,
// everything else keeps its value.
void Mel_CopyOut(MelRec* rec, int32_t status);

// Walk cursors: bookings of one scope at or after (date, time, KeySek),
// ascending. Read-back cursors: opening bookings at or before, descending.
int32_t Mel_Prf_M_Open(const char* apl, const char* dat, const char* uhr, const char* sek);
int32_t Mel_Prf_M_Read(MelRec* rec);
int32_t Mel_Prf_M_Close();
int32_t Mel_PrfRdBck_M_Open(const char* apl, const char* dat, const char* uhr, const char* sek);
int32_t Mel_PrfRdBck_M_Read(MelRec* rec);
int32_t Mel_PrfRdBck_M_Close();
int32_t Mel_Prf_MA_Open(const char* apl, const char* apk, const char* app, const char* dat,
                        const char* uhr, const char* sek);
int32_t Mel_Prf_MA_Read(MelRec* rec);
int32_t Mel_Prf_MA_Close();
int32_t Mel_PrfRdBck_MA_Open(const char* apl, const char* apk, const char* app, const char* dat,
                             const char* uhr, const char* sek);
int32_t Mel_PrfRdBck_MA_Read(MelRec* rec);
int32_t Mel_PrfRdBck_MA_Close();
int32_t Mel_Prf_MPA_Open(const char* apl, const char* apk, const char* app, const char* pnr,
                         const char* dat, const char* uhr, const char* sek);
int32_t Mel_Prf_MPA_Read(MelRec* rec);
int32_t Mel_Prf_MPA_Close();
int32_t Mel_PrfRdBck_MPA_Open(const char* apl, const char* apk, const char* app, const char* pnr,
                              const char* dat, const char* uhr, const char* sek);
int32_t Mel_PrfRdBck_MPA_Read(MelRec* rec);
int32_t Mel_PrfRdBck_MPA_Close();

// The columns of a booking that the sequence checks read and write: its key,
// scope, time, code and error number (widths as in MelRec).
struct MelWalkRec {
  int32_t KeyBnr;
  int32_t KeyLfn;
  int32_t MelFnr;
  char ObjTyp[3 + 1];
  char KeyPnr[8 + 1];
  char KeyApl[10 + 1];
  char KeyApk[12 + 1];
  char KeyApp[5 + 1];
  char KeyDat[8 + 1];
  char KeyUhr[6 + 1];
  char KeySek[2 + 1];
  char MelFcd[3 + 1];
  bool KeyCut;  // a key of the stream's scopes was longer than its field (and is cut here)
  bool SekCut;  // KeySek was longer than its field (SQLite has no widths): cut here
};

// Puts a walk row into rec: its fields, every other field empty or 0.
void Mel_WalkToRec(const MelWalkRec* walk, MelRec* rec);

// The booking cursors as one family, for callers that pick a cursor from a
// table of their own instead of naming its step functions. A member's Open
// arguments are those of its _Open function, in that order; the walk
// streams have no _Open function of their own (see below).
enum MelCursorId : int {
  MEL_CUR_PRF_M, MEL_CUR_RDBCK_M, MEL_CUR_PRF_MA, MEL_CUR_RDBCK_MA, MEL_CUR_PRF_MPA,
  MEL_CUR_RDBCK_MPA, MEL_CUR_PRFALL, MEL_CUR_MA_PRFAPL, MEL_CUR_MA_PRFAPK, MEL_CUR_MA_PRFAPP,
  MEL_CUR_MPA_PRFAPP, MEL_CUR_MPA_PRFAPL, MEL_CUR_MPA_PRFPNR,
  // Walk streams: the bookings of all scopes of one listing from 00:00:00 of
  // the day on, in no order (the engine's index gives it; the caller groups
  // and orders them), at most MEL_STREAM_ROWS + 1 rows. Open takes the listing's keys
  // and the day, read with Mel_CurReadWalk.
  MEL_CUR_STR_MA_APL,   // (apl, dat): the order positions of a workplace
  MEL_CUR_STR_MPA_APL,  // (apl, dat): the persons on positions of a workplace
  MEL_CUR_STR_MA_APP,   // (apk, app, dat): a position at every workplace
  MEL_CUR_STR_MPA_APP,  // (apk, app, dat): the persons on a position at every workplace
  MEL_CUR_STR_MPA_PNR,  // (pnr, dat): a person on every position
  MEL_CUR_COUNT
};

// The rows a walk stream's text asks for: MEL_STREAM_ROWS, the most it
// reads, and one more, which tells that there are more. A macro, so that the
// statement texts spell this very number.
#define MEL_STREAM_LIMIT 8193
constexpr int32_t MEL_STREAM_ROWS = MEL_STREAM_LIMIT - 1;
// Open of member cur with nargs arguments; a count other than the member's
// fails with -1008 before anything runs.
int32_t Mel_CurOpen(MelCursorId cur, const char* const* args, int nargs);
// Tells that member cur is about to be opened with these arguments
// (sqlOpenAhead): where the engine can, its query runs from now on, and that
// open takes the result. Nothing for a wrong member or count.
void Mel_CurAhead(MelCursorId cur, const char* const* args, int nargs);
// Read of a walk or read-back member (Mel_CopyOut rules); any other member
// fails with -1008.
int32_t Mel_CurRead(MelCursorId cur, MelRec* rec);
// Read of a walk stream into *rec (filled on status 0 only); any other
// member fails with -1008.
int32_t Mel_CurReadWalk(MelCursorId cur, MelWalkRec* rec);
int32_t Mel_CurClose(MelCursorId cur);
// Statement text of member cur (nullptr for an unknown one); the schemas'
// tests hold the booking column list of these texts against the tables.
const char* Mel_CurText(MelCursorId cur);

// Listing cursors: distinct keys of the scopes with bookings on or after dat.
// Read fills the given buffers (sized for the key widths of MelRec) on status 0;
// a NULL key comes as the empty text.
int32_t Mel_PRFALL_Open(const char* dat);
int32_t Mel_PRFALL_Read(char* apl);
int32_t Mel_PRFALL_Close();
int32_t Mel_MA_PRFAPL_Open(const char* apl, const char* dat);
int32_t Mel_MA_PRFAPL_Read(char* apk, char* app);
int32_t Mel_MA_PRFAPL_Close();
int32_t Mel_MA_PRFAPK_Open(const char* apk, const char* dat);
int32_t Mel_MA_PRFAPK_Read(char* app);
int32_t Mel_MA_PRFAPK_Close();
int32_t Mel_MA_PRFAPP_Open(const char* apk, const char* app, const char* dat);
int32_t Mel_MA_PRFAPP_Read(char* apl);
int32_t Mel_MA_PRFAPP_Close();
int32_t Mel_MPA_PRFAPP_Open(const char* apk, const char* app, const char* dat);
int32_t Mel_MPA_PRFAPP_Read(char* apl, char* pnr);
int32_t Mel_MPA_PRFAPP_Close();
int32_t Mel_MPA_PRFAPL_Open(const char* apl, const char* dat);
int32_t Mel_MPA_PRFAPL_Read(char* apk, char* app, char* pnr);
int32_t Mel_MPA_PRFAPL_Close();
int32_t Mel_MPA_PRFPNR_Open(const char* pnr, const char* dat);
int32_t Mel_MPA_PRFPNR_Read(char* apl, char* apk, char* app);
int32_t Mel_MPA_PRFPNR_Close();

// Writes the booking back by (KeyBnr, KeyLfn) and commits: MelFnr (its low
// 16 bits), KeyDat and KeyUhr both as the full date and time of KeyDat and
// KeyUhr, MelDat := sysdate. Every other column keeps its stored value.
// Only where the row still holds what the job read: the date KeyDat, the
// time KeyUhr and the number readFnr (a NULL number counts as 0); a row
// another program changed meanwhile is left as it is, with status 1403.
// flags and onFail as for dbWrite.
int32_t Mel_PKeyUpd(const MelRec* rec, int32_t readFnr, int flags = SQLW_WAIT, SqlFailFn onFail = nullptr);

// Marker table. Readk: by the six key fields of rec; on 0 fills all but MrkEsb.
// The cursor fills every field.
int32_t Mrk_PKeyReadk(MrkRec* rec);
int32_t Mrk_MrkKng_Open(const char* kng);
int32_t Mrk_MrkKng_Read(MrkRec* rec);
int32_t Mrk_MrkKng_Close();
// Delete: by the six key fields of rec, only while the marker's time and its
// last write are still MrkMdt and MrkDat of rec (as read; empty for NULL): a
// marker another program moved or recorded again meanwhile asks for a check
// the job has not made, and stays (status 1403).
int32_t Mrk_PKeyDel(const MrkRec* rec, int flags = SQLW_WAIT, SqlFailFn onFail = nullptr);
// Insert of a re-check request: the six key fields, MrkMdt (yyyymmddHHMMSS),
// MrkObj and MrkEsb of rec, MrkDat := sysdate. A marker of the same key
// fails with SQLS_UNIQUE and stays as it is.
int32_t Mrk_PKeyIns(const MrkRec* rec);
// Moves the marker of rec's key to the earlier time MrkMdt of rec (MrkDat :=
// sysdate), only while the stored time is later than that or NULL: a marker
// that asks for the same or an earlier time, or none, gives 1403 and is left
// as it is, whatever was read before.
int32_t Mrk_MdtUpd(const MrkRec* rec);
// Records the request of rec's key again without moving it (MrkDat :=
// sysdate), only while its time is MrkMdt of rec or earlier: a job that read
// the marker before then, and may have walked the scope before the change
// that asks for the request, leaves it for its next run. 1403 when no such
// marker is there.
int32_t Mrk_DatUpd(const MrkRec* rec);

// Error table. Insert of a finding: every empty text of rec is stored as
// NULL (the runtime binds it so). flags and onFail as for dbWrite.
int32_t Err_PKeyIns(const ErrRec* rec, int flags = SQLW_WAIT, SqlFailFn onFail = nullptr);
// The digest of the row Err_PKeyIns stores from rec, as Err_PRFRow_Read
// gives it back: equal rows give equal digests, so the sum over a scope's
// rows tells whether they are the ones a check would write.
uint64_t Err_PKeyInsDigest(const ErrRec* rec);
// The scope of an error row as the deletes of its scope code see it: the
// key fields of rec that the deletes of rec->ErrObj compare stay, the others
// become empty. False (rec unchanged) for a code no delete names.
bool Err_PRFDelScope(ErrRec* rec);
// flags (SqlWriteFlags): SQLW_NOWAIT where the caller does not examine the
// status.
int32_t Err_PRFDelM(const char* apl, const char* dat, const char* uhr, int flags = SQLW_WAIT);
int32_t Err_PRFDelMA(const char* apl, const char* apk, const char* app, const char* dat,
                     const char* uhr, int flags = SQLW_WAIT);
int32_t Err_PRFDelMPA(const char* apl, const char* apk, const char* app, const char* pnr,
                      const char* dat, const char* uhr, int flags = SQLW_WAIT);
// The error rows of this job for one booking of a scope: booking number bnr
// at exactly the time dat uhr. A restart inside a second walks only the
// bookings of that second from its KeySek on; these deletes clear the earlier
// findings of just those.
int32_t Err_PRFDelMBnr(const char* apl, int32_t bnr, const char* dat, const char* uhr,
                       int flags = SQLW_WAIT);
int32_t Err_PRFDelMABnr(const char* apl, const char* apk, const char* app, int32_t bnr,
                        const char* dat, const char* uhr, int flags = SQLW_WAIT);
int32_t Err_PRFDelMPABnr(const char* apl, const char* apk, const char* app, const char* pnr,
                         int32_t bnr, const char* dat, const char* uhr, int flags = SQLW_WAIT);
// The error rows of this job (area "SFD", function "PRF") with an error time
// at or after dat uhr, in no particular order: Read fills ErrObj, the four
// keys, ErrEdt, ErrBnr, ErrFnr, ErrPgm and ErrErf of rec on status 0 (a NULL
// column comes as the empty text or 0), sets *digest to the row's digest
// (see Err_PKeyInsDigest) and *cut when a text was longer than its field
// (and is cut in rec).
int32_t Err_PRFRow_Open(const char* dat, const char* uhr);
int32_t Err_PRFRow_Read(ErrRec* rec, uint64_t* digest, bool* cut);
int32_t Err_PRFRow_Close();
// Counts the rows with ErrFun = fcd; *count is written only on status 0.
int32_t Err_CountFcd(const char* fcd, int32_t* count);
