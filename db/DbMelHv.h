// The booking table's host variables and column lists (internal to db/),
// shared by the booking record operations (DbMel.cpp) and the booking
// cursors (DbMelCur.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/DbDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"

// The booking columns in the record's own layout, so that a column has one
// buffer of one width in the record and in the host variables.
struct MelHv {
  MelRec mel;      // booking columns; MelDat is never bound
  int16_t MelFnr;  // the booking's MelFnr as it travels: 16 bits
  int16_t MelFnrRead;  // the MelFnr the write-back expects the row to hold
  // Second fixed codes of the cursors that accept two, and the booking's
  // date and time joined for the write.
  char ObjTyp2[3 + 1];
  char MelFcd2[3 + 1];
  char KeyDtm[14 + 1];

  int16_t Ind;  // the shared NULL indicator; never examined
};

extern MelHv melHv;

// The booking columns as host variables: where each lives in MelHv and, for
// those that are record fields, in MelRec.
enum MelVar : int {
  V_NONE,
  // The columns of the booking select list, in its order (MEL_SELECT_BOOKING).
  V_KeyBnr, V_KeyLfn, V_ObjTyp, V_KeyPnr, V_KeyApl, V_KeyApk, V_KeyApp,
  V_Sts00E, V_Sts00R, V_Sts00A, V_Sts00U, V_Sts00S, V_Sts006, V_Sts007, V_Sts008,
  V_Sts009, V_Sts010, V_Sts011, V_Sts012, V_Sts013, V_Sts014, V_Sts015, V_Sts016,
  V_KeyDat, V_KeyUhr, V_KeySek, V_KeyUbg, V_KeyAug, V_MelMsk, V_MelAwn, V_MelFcd,
  V_MelTrm, V_MelOff, V_MelFnr, V_MelGum, V_MelFam, V_MelMam, V_MelNam, V_MelZt1,
  V_MelZt2, V_MelZt3, V_MelMee, V_MelAec, V_MelTrc, V_MelErf, V_MelKsb, V_MelKdt,
  V_MelKfc, V_MelKgm, V_MelKfm, V_MelKmm, V_MelKnm, V_KeyTnr,
  // Host variables of their own.
  V_ObjTyp2, V_MelFcd2, V_KeyDtm, V_MelFnrRead,
  V_COUNT
};

// The width (bytes) of host variable v.
int32_t hvSize(int v);
// The address of host variable v in melHv.
char* hvAddr(int v);
// Host variable v as a bind slot of direction dir.
SqlVar hvVar(int v, int dir);
// Puts a text into the host variable v (cut to its width).
void hvPutVar(int v, const char* src);
// Builds the input slots of a statement: one per placeholder occurrence in
// text, in text order; ":bN" takes host variable byNumber[N]. Returns the
// number of slots, or -1 when a number has no host variable or max is too small.
int hvSlots(const char* text, const int* byNumber, int numbers, SqlVar* slots, int max);

// Status of a statement whose placeholders and host variables disagree (a
// fault of this module's tables, never of the data): "not all variables bound".
constexpr int32_t MEL_BAD_FAMILY = SQLS_NOTBOUND;

// The booking column list that every walk and read-back cursor selects, in
// its order: the host variables V_KeyBnr to V_KeyTnr.
#define MEL_SELECT_BOOKING                                                                   \
  "select KeyBnr ,KeyLfn ,ObjTyp ,KeyPnr ,KeyApl ,KeyApk ,KeyApp ,Sts00E ,Sts00R ,Sts00A ,"  \
  "Sts00U ,Sts00S ,Sts006 ,sts007 ,Sts008 ,Sts009 ,Sts010 ,Sts011 ,Sts012 ,Sts013 ,Sts014 ," \
  "Sts015 ,Sts016 ,TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,KeySek ,KeyUbg ,"  \
  "KeyAug ,MelMsk ,MelAwn ,MelFcd ,MelTrm ,MelOff ,MelFnr ,MelGum ,MelFam ,MelMam ,MelNam ,"  \
  "MelZt1 ,MelZt2 ,MelZt3 ,MelMee ,MelAec ,MelTrc ,MelErf ,MelKsb ,"                          \
  "TO_CHAR(MelKdt,'yyyymmddHH24MISS') ,MelKfc ,MelKgm ,MelKfm ,MelKmm ,MelKnm ,KeyTnr "       \
  " from Qvl560Mel "

constexpr int MEL_NSEL = V_KeyTnr - V_KeyBnr + 1;
static_assert(MEL_NSEL == 53, "one host variable for each column of MEL_SELECT_BOOKING");

// Copies the walk columns between records that name them alike (texts cut
// to the destination's widths).
template <typename To, typename From>
void melWalkFields(To* to, const From* from) {
  to->KeyBnr = from->KeyBnr;
  to->KeyLfn = from->KeyLfn;
  to->MelFnr = from->MelFnr;
  dbSetText(to->ObjTyp, from->ObjTyp);
  dbSetText(to->KeyPnr, from->KeyPnr);
  dbSetText(to->KeyApl, from->KeyApl);
  dbSetText(to->KeyApk, from->KeyApk);
  dbSetText(to->KeyApp, from->KeyApp);
  dbSetText(to->KeyDat, from->KeyDat);
  dbSetText(to->KeyUhr, from->KeyUhr);
  dbSetText(to->KeySek, from->KeySek);
  dbSetText(to->MelFcd, from->MelFcd);
}
