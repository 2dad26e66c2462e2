// The check scopes of the modes M, K, F, P and A: list the keys that have
// bookings since the from-date, check each, keep its marker up to date.
#include <cstdint>

#include "check/Prf.h"
#include "db/DbMel.h"
#include "log/Msg.h"
#include "platform/Sql.h"

namespace {

// Zero placeholders of the key parts a scope does not have.
constexpr const char* PRF_NO_APK = "000000000000";
constexpr const char* PRF_NO_APP = "00000";
constexpr const char* PRF_NO_PNR = "00000000";

// Ends a listing: 1403 is its normal end, anything else is told.
void prfListEnd(const char* readLabel, int32_t st) {
  if (st != SQLS_NOTFOUND) msgFmsg(readLabel, "Cursor-Read fehlgeschlagen ", st);
}

}  // namespace

int32_t PrfApl(const char* apl, const char* dat) {
  int32_t total = PrfSeqM(apl, dat);
  PrfMrkClr(apl, PRF_NO_APK, PRF_NO_APP, PRF_NO_PNR, dat);

  char apk[12 + 1] = "";
  char app[5 + 1] = "";
  char pnr[8 + 1] = "";
  Mel_MA_PRFAPL_Open(apl, dat);  // a failed open shows as a failed first read
  int32_t st;
  while ((st = Mel_MA_PRFAPL_Read(apk, app)) == 0) {
    total += PrfSeqMA(apl, apk, app, dat);
    PrfMrkClr(apl, apk, app, PRF_NO_PNR, dat);
  }
  prfListEnd("Mel_MA_PRFAPL_Read", st);
  Mel_MA_PRFAPL_Close();

  Mel_MPA_PRFAPL_Open(apl, dat);
  while ((st = Mel_MPA_PRFAPL_Read(apk, app, pnr)) == 0) {
    total += PrfSeqMPA(apl, apk, app, pnr, dat);
    PrfMrkClr(apl, apk, app, pnr, dat);
  }
  prfListEnd("Mel_MPA_PRFAPL_Read", st);
  Mel_MPA_PRFAPL_Close();
  return total;
}

int32_t PrfApk(const char* apk, const char* dat) {
  int32_t total = 0;
  char app[5 + 1] = "";
  Mel_MA_PRFAPK_Open(apk, dat);
  int32_t st;
  while ((st = Mel_MA_PRFAPK_Read(app)) == 0) total += PrfApp(apk, app, dat);
  prfListEnd("Mel_MA_PRFAPK_Read", st);
  Mel_MA_PRFAPK_Close();
  return total;
}

int32_t PrfApp(const char* apk, const char* app, const char* dat) {
  int32_t total = 0;
  char apl[10 + 1] = "";
  char pnr[8 + 1] = "";
  Mel_MA_PRFAPP_Open(apk, app, dat);
  int32_t st;
  while ((st = Mel_MA_PRFAPP_Read(apl)) == 0) {
    total += PrfSeqMA(apl, apk, app, dat);
    PrfMrkClr(apl, apk, app, PRF_NO_PNR, dat);
  }
  prfListEnd("Mel_MA_PRFAPP_Read", st);
  Mel_MA_PRFAPP_Close();

  Mel_MPA_PRFAPP_Open(apk, app, dat);
  while ((st = Mel_MPA_PRFAPP_Read(apl, pnr)) == 0) {
    total += PrfSeqMPA(apl, apk, app, pnr, dat);
    PrfMrkClr(apl, apk, app, pnr, dat);
  }
  prfListEnd("Mel_MPA_PRFAPP_Read", st);
  Mel_MPA_PRFAPP_Close();
  return total;
}

int32_t PrfPnr(const char* pnr, const char* dat) {
  int32_t total = 0;
  char apl[10 + 1] = "";
  char apk[12 + 1] = "";
  char app[5 + 1] = "";
  Mel_MPA_PRFPNR_Open(pnr, dat);
  int32_t st;
  while ((st = Mel_MPA_PRFPNR_Read(apl, apk, app)) == 0) {
    total += PrfSeqMPA(apl, apk, app, pnr, dat);
    PrfMrkClr(apl, apk, app, pnr, dat);
  }
  prfListEnd("Mel_MPA_PRFPNR_Read", st);
  Mel_MPA_PRFPNR_Close();
  return total;
}

int32_t PrfAll(const char* dat) {
  int32_t total = 0;
  char apl[10 + 1] = "";
  Mel_PRFALL_Open(dat);
  int32_t st;
  while ((st = Mel_PRFALL_Read(apl)) == 0) total += PrfApl(apl, dat);
  prfListEnd("Mel_PRFALL_Read", st);
  Mel_PRFALL_Close();
  return total;
}
