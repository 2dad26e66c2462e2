// The error table Qvl554Err: the insert of a finding, the deletes of a
// scope's findings, the read of this job's rows and their count.
//
// What a scope's findings are is said once, in kErrScopes: the key columns
// each scope code's deletes compare. The fast path of the checks keys the
// rows it reads by the same table (Err_PRFDelScope) and tells the rows apart
// by Err_PKeyInsDigest, which follows what the insert stores.
#include "db/DbMel.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "db/DbDb.h"
#include "db/DbHv.h"
#include "platform/Sql.h"

namespace {

struct ErrHv {
  ErrRec err;
  int32_t ErrCnt;
  int16_t Ind;  // the shared NULL indicator; never examined
};

ErrHv hv;

// The scope codes of this job's findings and the statements that delete
// them: from a time on (Del) or those of one booking at its exact time
// (DelBnr). Each text compares area, function, ErrApl, the keys its flags
// name, the scope code, (DelBnr: ErrBnr) and the time, in that order.
struct ErrScopeDef {
  const char* obj;
  bool position;  // compares ErrApk and ErrApp
  bool person;    // compares ErrPnr
  const char* delName;
  const char* delText;
  const char* bnrName;
  const char* bnrText;
};

const ErrScopeDef kErrScopes[] = {
    {"M__", false, false, "Err_PRFDelM",
     "delete from Qvl554Err  where ((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
     "ErrObj=:b3) and TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b4)",
     "Err_PRFDelMBnr",
     "delete from Qvl554Err  where (((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
     "ErrObj=:b3) and ErrBnr=:b4) and TO_CHAR(ErrEdt,'yyyymmddHH24MISS')=:b5)"},
    {"M_A", true, false, "Err_PRFDelMA",
     "delete from Qvl554Err  where ((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
     "ErrApk=:b3) and ErrApp=:b4) and ErrObj=:b5) and "
     "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b6)",
     "Err_PRFDelMABnr",
     "delete from Qvl554Err  where (((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
     "ErrApk=:b3) and ErrApp=:b4) and ErrObj=:b5) and ErrBnr=:b6) and "
     "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')=:b7)"},
    {"MPA", true, true, "Err_PRFDelMPA",
     "delete from Qvl554Err  where (((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
     "ErrApk=:b3) and ErrApp=:b4) and ErrPnr=:b5) and ErrObj=:b6) and "
     "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b7)",
     "Err_PRFDelMPABnr",
     "delete from Qvl554Err  where ((((((((ErrBer=:b0 and ErrFun=:b1) and ErrApl=:b2) and "
     "ErrApk=:b3) and ErrApp=:b4) and ErrPnr=:b5) and ErrObj=:b6) and ErrBnr=:b7) and "
     "TO_CHAR(ErrEdt,'yyyymmddHH24MISS')=:b8)"},
};
enum ErrScopeId : int { ERR_M, ERR_MA, ERR_MPA };

const ErrScopeDef* errScope(const char* obj) {
  for (const ErrScopeDef& d : kErrScopes) {
    if (std::strcmp(d.obj, obj) == 0) return &d;
  }
  return nullptr;
}

// Puts this job's area and function codes, the scope code and the time bound
// (date followed by time) of the error deletes and the read into the host
// variables.
void errPutScope(const char* obj, const char* dat, const char* uhr) {
  dbSetText(hv.err.ErrBer, "SFD");
  dbSetText(hv.err.ErrFun, "PRF");
  dbSetText(hv.err.ErrObj, obj);
  char d[8 + 1];
  char t[6 + 1];
  dbSetText(d, dat);
  dbSetText(t, uhr);
  std::snprintf(hv.err.ErrEdt, sizeof hv.err.ErrEdt, "%s%s", d, t);
}

// Deletes the findings of scope id with the keys its statements compare:
// from dat uhr on, or (bnr given) those of booking *bnr at exactly dat uhr.
int32_t errDel(ErrScopeId id, const char* apl, const char* apk, const char* app,
               const char* pnr, const int32_t* bnr, const char* dat, const char* uhr, int flags) {
  const ErrScopeDef& d = kErrScopes[id];
  errPutScope(d.obj, dat, uhr);
  dbSetText(hv.err.ErrApl, apl);
  SqlVar vars[9];
  int n = 0;
  vars[n++] = dbIn(hv.err.ErrBer);
  vars[n++] = dbIn(hv.err.ErrFun);
  vars[n++] = dbIn(hv.err.ErrApl);
  if (d.position) {
    dbSetText(hv.err.ErrApk, apk);
    dbSetText(hv.err.ErrApp, app);
    vars[n++] = dbIn(hv.err.ErrApk);
    vars[n++] = dbIn(hv.err.ErrApp);
  }
  if (d.person) {
    dbSetText(hv.err.ErrPnr, pnr);
    vars[n++] = dbIn(hv.err.ErrPnr);
  }
  vars[n++] = dbIn(hv.err.ErrObj);
  if (bnr != nullptr) {
    hv.err.ErrBnr = *bnr;
    vars[n++] = dbIn(hv.err.ErrBnr);
  }
  vars[n++] = dbIn(hv.err.ErrEdt);
  char savepoint[32];
  std::snprintf(savepoint, sizeof savepoint, "%s_Sp", bnr != nullptr ? d.bnrName : d.delName);
  SqlStmt st{SQL_DELETE, nullptr, bnr != nullptr ? d.bnrText : d.delText, vars, n, nullptr};
  return hvWrite(&hv, savepoint, &st, flags);
}

constexpr uint64_t ERR_FNV_BASIS = 14695981039346656037ull;
constexpr uint64_t ERR_FNV_PRIME = 1099511628211ull;

// The digest of the columns of a row of this job as the table holds them
// (a NULL text as the empty one) and whether any of them is NULL: 64-bit
// FNV-1a over the columns, each ended by a separator no text holds, then a
// final mix that spreads every bit over the word, so that the sum over a
// scope's rows tells sets apart.
uint64_t errDigest(const ErrRec* rec, bool hasNull) {
  char num[2][16];
  std::snprintf(num[0], sizeof num[0], "%d", static_cast<int>(rec->ErrBnr));
  std::snprintf(num[1], sizeof num[1], "%d", static_cast<int>(rec->ErrFnr));
  const char* const parts[] = {rec->ErrObj, rec->ErrApl, rec->ErrApk, rec->ErrApp,
                               rec->ErrPnr, rec->ErrEdt, num[0],      num[1],
                               rec->ErrPgm, rec->ErrErf, hasNull ? "N" : "-"};
  uint64_t h = ERR_FNV_BASIS;
  for (const char* part : parts) {
    for (const char* p = part; *p != '\0'; ++p) {
      h ^= static_cast<unsigned char>(*p);
      h *= ERR_FNV_PRIME;
    }
    h ^= 0x1fu;
    h *= ERR_FNV_PRIME;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

}  // namespace

int32_t Err_PKeyIns(const ErrRec* rec, int flags, SqlFailFn onFail) {
  dbCopyTexts(&hv.err, *rec, &ErrRec::ErrErf, &ErrRec::ErrEdt, &ErrRec::ErrBer, &ErrRec::ErrPnr,
              &ErrRec::ErrApl, &ErrRec::ErrApk, &ErrRec::ErrApp, &ErrRec::ErrPgm, &ErrRec::ErrFun,
              &ErrRec::ErrObj);
  hv.err.ErrFnr = rec->ErrFnr;
  hv.err.ErrBnr = rec->ErrBnr;
  SqlVar vars[] = {
      dbIn(hv.err.ErrErf), dbIn(hv.err.ErrEdt), dbIn(hv.err.ErrBer), dbIn(hv.err.ErrPnr),
      dbIn(hv.err.ErrApl), dbIn(hv.err.ErrApk), dbIn(hv.err.ErrApp), dbIn(hv.err.ErrFnr),
      dbIn(hv.err.ErrBnr), dbIn(hv.err.ErrPgm), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrObj),
  };
  SqlStmt st{SQL_INSERT, nullptr,
             "insert into Qvl554Err (ErrErf,ErrEdt,ErrBer,ErrPnr,ErrApl,ErrApk,ErrApp,ErrFnr,"
             "ErrBnr,ErrPgm,ErrFun,ErrDat,ErrObj) values (:b0,TO_DATE(:b1,'yyyymmddHH24MISS'),"
             ":b2,:b3,:b4,:b5,:b6,:b7,:b8,:b9,:b10,sysdate,:b11)",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), nullptr};
  return hvWrite(&hv, "Err_PKeyIns_Sp", &st, flags, onFail);
}

uint64_t Err_PKeyInsDigest(const ErrRec* rec) {
  // The runtime binds an empty text as NULL: those columns read back NULL.
  bool hasNull = false;
  for (const char* t : {rec->ErrObj, rec->ErrApl, rec->ErrApk, rec->ErrApp, rec->ErrPnr,
                        rec->ErrEdt, rec->ErrPgm, rec->ErrErf}) {
    hasNull = hasNull || t[0] == '\0';
  }
  return errDigest(rec, hasNull);
}

bool Err_PRFDelScope(ErrRec* rec) {
  const ErrScopeDef* d = errScope(rec->ErrObj);
  if (d == nullptr) return false;
  if (!d->position) {
    rec->ErrApk[0] = '\0';
    rec->ErrApp[0] = '\0';
  }
  if (!d->person) rec->ErrPnr[0] = '\0';
  return true;
}

int32_t Err_PRFDelM(const char* apl, const char* dat, const char* uhr, int flags) {
  return errDel(ERR_M, apl, "", "", "", nullptr, dat, uhr, flags);
}

int32_t Err_PRFDelMA(const char* apl, const char* apk, const char* app, const char* dat,
                     const char* uhr, int flags) {
  return errDel(ERR_MA, apl, apk, app, "", nullptr, dat, uhr, flags);
}

int32_t Err_PRFDelMPA(const char* apl, const char* apk, const char* app, const char* pnr,
                      const char* dat, const char* uhr, int flags) {
  return errDel(ERR_MPA, apl, apk, app, pnr, nullptr, dat, uhr, flags);
}

int32_t Err_PRFDelMBnr(const char* apl, int32_t bnr, const char* dat, const char* uhr, int flags) {
  return errDel(ERR_M, apl, "", "", "", &bnr, dat, uhr, flags);
}

int32_t Err_PRFDelMABnr(const char* apl, const char* apk, const char* app, int32_t bnr,
                        const char* dat, const char* uhr, int flags) {
  return errDel(ERR_MA, apl, apk, app, "", &bnr, dat, uhr, flags);
}

int32_t Err_PRFDelMPABnr(const char* apl, const char* apk, const char* app, const char* pnr,
                         int32_t bnr, const char* dat, const char* uhr, int flags) {
  return errDel(ERR_MPA, apl, apk, app, pnr, &bnr, dat, uhr, flags);
}

// One row per scope code and keys; a NULL key comes as the empty text, which
// names no scope, so one such row does not end the read.
int32_t Err_PRFRow_Open(const char* dat, const char* uhr) {
  errPutScope("", dat, uhr);
  SqlVar vars[] = {dbIn(hv.err.ErrBer), dbIn(hv.err.ErrFun), dbIn(hv.err.ErrEdt)};
  SqlStmt st{SQL_OPEN,
             "Err_PRFRow",
             "select ErrObj ,ErrApl ,ErrApk ,ErrApp ,ErrPnr ,TO_CHAR(ErrEdt,'yyyymmddHH24MISS') ,"
             "ErrBnr ,ErrFnr ,ErrPgm ,ErrErf  from Qvl554Err "
             "where ((ErrBer=:b0 and ErrFun=:b1) and TO_CHAR(ErrEdt,'yyyymmddHH24MISS')>=:b2)",
             vars,
             3,
             nullptr};
  return hvExec(&hv, &st);
}

int32_t Err_PRFRow_Read(ErrRec* rec, uint64_t* digest, bool* cut) {
  // Texts arrive one character wider than their fields, so that a value the
  // field would cut shows.
  struct {
    char ErrObj[3 + 2], ErrApl[10 + 2], ErrApk[12 + 2], ErrApp[5 + 2], ErrPnr[8 + 2];
    char ErrEdt[14 + 2];
    int32_t ErrBnr, ErrFnr;
    char ErrPgm[10 + 2], ErrErf[8 + 2];
  } b{};
  int16_t ind = 0;
  auto text = [](char* addr, size_t len) { return SqlVar{SQL_OUT, addr, static_cast<int32_t>(len), SQLT_STR}; };
  const SqlVar vars[] = {text(b.ErrObj, sizeof b.ErrObj), text(b.ErrApl, sizeof b.ErrApl),
                         text(b.ErrApk, sizeof b.ErrApk), text(b.ErrApp, sizeof b.ErrApp),
                         text(b.ErrPnr, sizeof b.ErrPnr), text(b.ErrEdt, sizeof b.ErrEdt),
                         SqlVar{SQL_OUT, &b.ErrBnr, sizeof b.ErrBnr, SQLT_INT4},
                         SqlVar{SQL_OUT, &b.ErrFnr, sizeof b.ErrFnr, SQLT_INT4},
                         text(b.ErrPgm, sizeof b.ErrPgm), text(b.ErrErf, sizeof b.ErrErf)};
  SqlStmt st{SQL_FETCH, "Err_PRFRow", nullptr, vars, 10, &ind};
  int32_t status = sqlExec(&st);
  if (status != 0) return status;
  *cut = std::strlen(b.ErrObj) > 3 || std::strlen(b.ErrApl) > 10 || std::strlen(b.ErrApk) > 12 ||
         std::strlen(b.ErrApp) > 5 || std::strlen(b.ErrPnr) > 8 || std::strlen(b.ErrEdt) > 14 ||
         std::strlen(b.ErrPgm) > 10 || std::strlen(b.ErrErf) > 8;
  dbSetText(rec->ErrObj, b.ErrObj);
  dbSetText(rec->ErrApl, b.ErrApl);
  dbSetText(rec->ErrApk, b.ErrApk);
  dbSetText(rec->ErrApp, b.ErrApp);
  dbSetText(rec->ErrPnr, b.ErrPnr);
  dbSetText(rec->ErrEdt, b.ErrEdt);
  rec->ErrBnr = b.ErrBnr;
  rec->ErrFnr = b.ErrFnr;
  dbSetText(rec->ErrPgm, b.ErrPgm);
  dbSetText(rec->ErrErf, b.ErrErf);
  *digest = errDigest(rec, ind == -1);
  return 0;
}

int32_t Err_PRFRow_Close() {
  SqlStmt st{SQL_CLOSE, "Err_PRFRow", nullptr, nullptr, 0, nullptr};
  return hvExec(&hv, &st);
}

int32_t Err_CountFcd(const char* fcd, int32_t* count) {
  dbSetText(hv.err.ErrFun, fcd);
  SqlVar vars[] = {dbOut(hv.ErrCnt), dbIn(hv.err.ErrFun)};
  SqlStmt st{SQL_SELECT, nullptr, "select count(*)  into :b0  from Qvl554Err where ErrFun=:b1",
             vars, 2, &hv.Ind};
  return hvFetch(&hv, &st, [&] { *count = hv.ErrCnt; });
}
