// Booking table: the host variables of its columns, the copy-out of a read
// booking and the guarded write-back. The booking cursors are in
// DbMelCur.cpp; the marker and error tables in DbMrk.cpp and DbErr.cpp.
//
// Every operation fills the host variables right before its statement and
// clears them right after (db/DbHv.h).
#include "db/DbMel.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "db/DbDb.h"
#include "db/DbHv.h"
#include "db/DbMelHv.h"
#include "platform/Sql.h"

MelHv melHv;

namespace {

constexpr size_t NO_FIELD = static_cast<size_t>(-1);

struct MelVarDef {
  size_t recOff;  // offset in MelRec, or NO_FIELD
  size_t hvOff;   // offset in MelHv
  int32_t size;   // bytes of the host variable
  int type;       // SqlType of the host variable
};

#define MEL_COL(f, t) \
  { offsetof(MelRec, f), offsetof(MelHv, mel) + offsetof(MelRec, f), sizeof(MelRec::f), t }
#define MEL_HV(f, t) \
  { NO_FIELD, offsetof(MelHv, f), sizeof(MelHv::f), t }

const MelVarDef kMelVars[V_COUNT] = {
    {NO_FIELD, 0, 0, SQLT_STR},
    MEL_COL(KeyBnr, SQLT_INT4),
    MEL_COL(KeyLfn, SQLT_INT4),
    MEL_COL(ObjTyp, SQLT_STR),
    MEL_COL(KeyPnr, SQLT_STR),
    MEL_COL(KeyApl, SQLT_STR),
    MEL_COL(KeyApk, SQLT_STR),
    MEL_COL(KeyApp, SQLT_STR),
    MEL_COL(Sts00E, SQLT_STR),
    MEL_COL(Sts00R, SQLT_STR),
    MEL_COL(Sts00A, SQLT_STR),
    MEL_COL(Sts00U, SQLT_STR),
    MEL_COL(Sts00S, SQLT_STR),
    MEL_COL(Sts006, SQLT_STR),
    MEL_COL(Sts007, SQLT_STR),
    MEL_COL(Sts008, SQLT_STR),
    MEL_COL(Sts009, SQLT_STR),
    MEL_COL(Sts010, SQLT_STR),
    MEL_COL(Sts011, SQLT_STR),
    MEL_COL(Sts012, SQLT_STR),
    MEL_COL(Sts013, SQLT_STR),
    MEL_COL(Sts014, SQLT_STR),
    MEL_COL(Sts015, SQLT_STR),
    MEL_COL(Sts016, SQLT_STR),
    MEL_COL(KeyDat, SQLT_STR),
    MEL_COL(KeyUhr, SQLT_STR),
    MEL_COL(KeySek, SQLT_STR),
    MEL_COL(KeyUbg, SQLT_STR),
    MEL_COL(KeyAug, SQLT_STR),
    MEL_COL(MelMsk, SQLT_STR),
    MEL_COL(MelAwn, SQLT_STR),
    MEL_COL(MelFcd, SQLT_STR),
    MEL_COL(MelTrm, SQLT_STR),
    MEL_COL(MelOff, SQLT_STR),
    {offsetof(MelRec, MelFnr), offsetof(MelHv, MelFnr), sizeof(MelHv::MelFnr), SQLT_INT2},
    MEL_COL(MelGum, SQLT_FLT8),
    MEL_COL(MelFam, SQLT_FLT8),
    MEL_COL(MelMam, SQLT_FLT8),
    MEL_COL(MelNam, SQLT_FLT8),
    MEL_COL(MelZt1, SQLT_FLT8),
    MEL_COL(MelZt2, SQLT_FLT8),
    MEL_COL(MelZt3, SQLT_FLT8),
    MEL_COL(MelMee, SQLT_STR),
    MEL_COL(MelAec, SQLT_STR),
    MEL_COL(MelTrc, SQLT_STR),
    MEL_COL(MelErf, SQLT_STR),
    MEL_COL(MelKsb, SQLT_STR),
    MEL_COL(MelKdt, SQLT_STR),
    MEL_COL(MelKfc, SQLT_STR),
    MEL_COL(MelKgm, SQLT_FLT8),
    MEL_COL(MelKfm, SQLT_FLT8),
    MEL_COL(MelKmm, SQLT_FLT8),
    MEL_COL(MelKnm, SQLT_FLT8),
    MEL_COL(KeyTnr, SQLT_STR),
    MEL_HV(ObjTyp2, SQLT_STR),
    MEL_HV(MelFcd2, SQLT_STR),
    MEL_HV(KeyDtm, SQLT_STR),
    MEL_HV(MelFnrRead, SQLT_INT2),
};

}  // namespace

int32_t hvSize(int v) { return kMelVars[v].size; }

char* hvAddr(int v) { return reinterpret_cast<char*>(&melHv) + kMelVars[v].hvOff; }

SqlVar hvVar(int v, int dir) { return {dir, hvAddr(v), kMelVars[v].size, kMelVars[v].type}; }

// Puts a text into the host variable v (cut to its width).
void hvPutVar(int v, const char* src) {
  dbSetText(hvAddr(v), static_cast<size_t>(kMelVars[v].size), src);
}

int hvSlots(const char* text, const int* byNumber, int numbers, SqlVar* slots, int max) {
  int n = 0;
  for (const char* p = std::strstr(text, ":b"); p != nullptr; p = std::strstr(p + 2, ":b")) {
    int num = 0;
    const char* d = p + 2;
    if (*d < '0' || *d > '9') continue;
    for (; *d >= '0' && *d <= '9'; ++d) num = num * 10 + (*d - '0');
    if (num >= numbers || byNumber[num] == V_NONE || n >= max) return -1;
    slots[n++] = hvVar(byNumber[num], SQL_IN);
  }
  return n;
}

namespace {

// ---------------------------------------------------------------------------
// The booking update. It sets only what the job changes: the error number,
// the booking's date and time in both date columns, and the change stamp.
// Every other column keeps what the row holds, so a NULL stays NULL and a
// text wider than the job's field (SQLite has no widths) stays whole; a
// write-back of the whole record would store the record's cut texts, its 0
// for a NULL number and its NULL for an empty text. Other programs write
// while the job runs: the update changes the row only where its date, time
// and number are still those the walk read (a NULL number reads as 0); where
// another program changed them meanwhile, nothing is written and the status
// is 1403: its change wins.

const char kMelUpd[] =
    "update Qvl560Mel  set KeyDat=TO_DATE(:b0,'yyyymmddHH24MISS'),"
    "KeyUhr=TO_DATE(:b1,'yyyymmddHH24MISS'),MelFnr=:b2,MelDat=sysdate "
    "where ((((KeyBnr=:b3 and KeyLfn=:b4) and TO_CHAR(KeyDat,'yyyymmdd')=:b5) and "
    "TO_CHAR(KeyUhr,'HH24MISS')=:b6) and coalesce(MelFnr,0)=:b7)";

constexpr int MEL_NUPD = 8;  // placeholder numbers, one slot each

const int kMelUpdVars[MEL_NUPD] = {V_KeyDtm, V_KeyDtm, V_MelFnr, V_KeyBnr,
                                   V_KeyLfn, V_KeyDat, V_KeyUhr, V_MelFnrRead};

}  // namespace

void Mel_CopyOut(MelRec* rec, int32_t status) {
  if (status != 0) {
    rec->KeyBnr = 0;
    rec->KeyLfn = 0;
    rec->MelGum = 0;
    rec->MelFam = 0;
    rec->MelMam = 0;
    rec->MelNam = 0;
    rec->MelKgm = 0;
    rec->MelKfm = 0;
    rec->MelKmm = 0;
    rec->MelKnm = 0;
    return;
  }
  char* base = reinterpret_cast<char*>(rec);
  for (int v = V_KeyBnr; v <= V_KeyTnr; ++v) {
    const MelVarDef& d = kMelVars[v];
    char* dst = base + d.recOff;
    switch (d.type) {
      case SQLT_STR: dbSetText(dst, static_cast<size_t>(d.size), hvAddr(v)); break;
      case SQLT_INT2: {
        int32_t wide = melHv.MelFnr;
        std::memcpy(dst, &wide, sizeof wide);
        break;
      }
      default: std::memcpy(dst, hvAddr(v), static_cast<size_t>(d.size)); break;
    }
  }
}

void Mel_WalkToRec(const MelWalkRec* walk, MelRec* rec) {
  *rec = MelRec{};
  melWalkFields(rec, walk);
}

int32_t Mel_PKeyUpd(const MelRec* rec, int32_t readFnr, int flags, SqlFailFn onFail) {
  melHv.mel.KeyBnr = rec->KeyBnr;
  melHv.mel.KeyLfn = rec->KeyLfn;
  melHv.MelFnr = static_cast<int16_t>(static_cast<uint16_t>(rec->MelFnr & 0xFFFF));
  melHv.MelFnrRead = static_cast<int16_t>(static_cast<uint16_t>(readFnr & 0xFFFF));
  dbSetText(melHv.mel.KeyDat, rec->KeyDat);
  dbSetText(melHv.mel.KeyUhr, rec->KeyUhr);
  // Both date columns take the booking's full date and time.
  std::snprintf(melHv.KeyDtm, sizeof melHv.KeyDtm, "%8s%6s", melHv.mel.KeyDat, melHv.mel.KeyUhr);
  SqlVar slots[MEL_NUPD];
  int n = hvSlots(kMelUpd, kMelUpdVars, MEL_NUPD, slots, MEL_NUPD);
  if (n < 0) {
    hvClear(&melHv);
    return MEL_BAD_FAMILY;
  }
  SqlStmt st{SQL_UPDATE, nullptr, kMelUpd, slots, n, nullptr};
  return hvWrite(&melHv, "Mel_PKeyUpd_Sp", &st, flags, onFail);
}
