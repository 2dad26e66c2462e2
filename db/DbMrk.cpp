// The marker table Qvl563Mrk: the read of a scope's marker, the listing of
// the markers of one kind, the guarded delete of a served one, and the
// insert and guarded move of a re-check request (seqchk-mark).
#include "db/DbMel.h"

#include "db/DbDb.h"
#include "db/DbHv.h"
#include "platform/Sql.h"

namespace {

// The marker's columns in the record's own layout, and the shared NULL
// indicator (never examined).
struct MrkHv {
  MrkRec mrk;
  int16_t Ind;
};

MrkHv hv;

// Moves a fetched marker from the host variables into rec; MrkEsb only when
// the statement selected it (the key read does not).
void mrkCopyOut(MrkRec* rec, bool withEsb) {
  dbCopyTexts(rec, hv.mrk, &MrkRec::MrkKng, &MrkRec::MrkApl, &MrkRec::MrkApk, &MrkRec::MrkApp,
              &MrkRec::MrkPnr, &MrkRec::MrkMdt, &MrkRec::MrkObj);
  rec->MrkBnr = hv.mrk.MrkBnr;
  dbSetText(rec->MrkDat, hv.mrk.MrkDat);
  if (withEsb) dbSetText(rec->MrkEsb, hv.mrk.MrkEsb);
}

// Puts the six key fields of a marker into the host variables.
void mrkPutKey(const MrkRec* rec) {
  dbCopyTexts(&hv.mrk, *rec, &MrkRec::MrkKng, &MrkRec::MrkApl, &MrkRec::MrkApk, &MrkRec::MrkApp,
              &MrkRec::MrkPnr);
  hv.mrk.MrkBnr = rec->MrkBnr;
}

}  // namespace

int32_t Mrk_PKeyReadk(MrkRec* rec) {
  mrkPutKey(rec);
  // The into list comes first; the key values then fill the where clause.
  // Outputs and inputs share the column buffers: inputs are taken before any
  // output is written.
  SqlVar vars[] = {
      dbOut(hv.mrk.MrkKng), dbOut(hv.mrk.MrkApl), dbOut(hv.mrk.MrkApk), dbOut(hv.mrk.MrkApp),
      dbOut(hv.mrk.MrkPnr), dbOut(hv.mrk.MrkMdt), dbOut(hv.mrk.MrkObj), dbOut(hv.mrk.MrkBnr),
      dbOut(hv.mrk.MrkDat), dbIn(hv.mrk.MrkKng),  dbIn(hv.mrk.MrkApl),  dbIn(hv.mrk.MrkApk),  dbIn(hv.mrk.MrkApp),
      dbIn(hv.mrk.MrkPnr),  dbIn(hv.mrk.MrkBnr),
  };
  SqlStmt st{SQL_SELECT,
             nullptr,
             "select MrkKng ,MrkApl ,MrkApk ,MrkApp ,MrkPnr ,"
             "TO_CHAR(MrkMdt,'yyyymmddHH24MISS') ,MrkObj ,MrkBnr ,TO_CHAR(MrkDat,'yyyymmddHH24MISS') "
             "into :b0,:b2,:b4,:b6,:b8,:b10,:b12,:b14,:b16  from Qvl563Mrk "
             "where (((((MrkKng=:b0 and MrkApl=:b2) and MrkApk=:b4) and MrkApp=:b6) and "
             "MrkPnr=:b8) and MrkBnr=:b14)",
             vars,
             static_cast<int>(sizeof vars / sizeof vars[0]),
             &hv.Ind};
  return hvFetch(&hv, &st, [&] { mrkCopyOut(rec, false); });
}

int32_t Mrk_MrkKng_Open(const char* kng) {
  dbSetText(hv.mrk.MrkKng, kng);
  SqlVar vars[] = {dbIn(hv.mrk.MrkKng)};
  SqlStmt st{SQL_OPEN,
             "Mrk_MrkKng",
             "select MrkKng ,MrkApl ,MrkApk ,MrkApp ,MrkPnr ,MrkBnr ,"
             "TO_CHAR(MrkMdt,'yyyymmddHH24MISS') ,MrkObj ,MrkEsb ,TO_CHAR(MrkDat,'yyyymmddHH24MISS')  from Qvl563Mrk "
             "where MrkKng=:b0 order by MrkApl,MrkApk,MrkApp,MrkMdt",
             vars,
             1,
             nullptr};
  return hvExec(&hv, &st);
}

int32_t Mrk_MrkKng_Read(MrkRec* rec) {
  SqlVar vars[] = {
      dbOut(hv.mrk.MrkKng), dbOut(hv.mrk.MrkApl), dbOut(hv.mrk.MrkApk),
      dbOut(hv.mrk.MrkApp), dbOut(hv.mrk.MrkPnr), dbOut(hv.mrk.MrkBnr),
      dbOut(hv.mrk.MrkMdt), dbOut(hv.mrk.MrkObj), dbOut(hv.mrk.MrkEsb), dbOut(hv.mrk.MrkDat),
  };
  SqlStmt st{SQL_FETCH, "Mrk_MrkKng", nullptr, vars, static_cast<int>(sizeof vars / sizeof vars[0]),
             &hv.Ind};
  return hvFetch(&hv, &st, [&] { mrkCopyOut(rec, true); });
}

int32_t Mrk_MrkKng_Close() {
  SqlStmt st{SQL_CLOSE, "Mrk_MrkKng", nullptr, nullptr, 0, nullptr};
  return hvExec(&hv, &st);
}

int32_t Mrk_PKeyDel(const MrkRec* rec, int flags, SqlFailFn onFail) {
  mrkPutKey(rec);
  dbSetText(hv.mrk.MrkMdt, rec->MrkMdt);
  dbSetText(hv.mrk.MrkDat, rec->MrkDat);
  // A NULL time reads as the empty text, which binds as NULL: both sides
  // become one blank, so such a marker is still served.
  SqlVar vars[] = {dbIn(hv.mrk.MrkKng), dbIn(hv.mrk.MrkApl), dbIn(hv.mrk.MrkApk),
                   dbIn(hv.mrk.MrkApp), dbIn(hv.mrk.MrkPnr), dbIn(hv.mrk.MrkBnr),
                   dbIn(hv.mrk.MrkMdt), dbIn(hv.mrk.MrkDat)};
  SqlStmt st{SQL_DELETE, nullptr,
             "delete from Qvl563Mrk  where (((((((MrkKng=:b0 and MrkApl=:b1) and MrkApk=:b2) and "
             "MrkApp=:b3) and MrkPnr=:b4) and MrkBnr=:b5) and "
             "coalesce(TO_CHAR(MrkMdt,'yyyymmddHH24MISS'),' ')=coalesce(:b6,' ')) and "
             "coalesce(TO_CHAR(MrkDat,'yyyymmddHH24MISS'),' ')=coalesce(:b7,' '))",
             vars, 8, nullptr};
  return hvWrite(&hv, "Mrk_PKeyDel_Sp", &st, flags, onFail);
}

int32_t Mrk_PKeyIns(const MrkRec* rec) {
  mrkPutKey(rec);
  dbCopyTexts(&hv.mrk, *rec, &MrkRec::MrkMdt, &MrkRec::MrkObj, &MrkRec::MrkEsb);
  SqlVar vars[] = {dbIn(hv.mrk.MrkKng), dbIn(hv.mrk.MrkApl), dbIn(hv.mrk.MrkApk), dbIn(hv.mrk.MrkApp),
                   dbIn(hv.mrk.MrkPnr), dbIn(hv.mrk.MrkBnr), dbIn(hv.mrk.MrkMdt), dbIn(hv.mrk.MrkObj),
                   dbIn(hv.mrk.MrkEsb)};
  SqlStmt st{SQL_INSERT, nullptr,
             "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,MrkEsb,MrkDat) "
             "values (:b0,:b1,:b2,:b3,:b4,:b5,TO_DATE(:b6,'yyyymmddHH24MISS'),:b7,:b8,sysdate)",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), nullptr};
  return hvWrite(&hv, "Mrk_PKeyIns_Sp", &st);
}

int32_t Mrk_MdtUpd(const MrkRec* rec) {
  mrkPutKey(rec);
  dbSetText(hv.mrk.MrkMdt, rec->MrkMdt);
  // The time twice: once as the value, once as the bound of the guard.
  char mdt[14 + 1];
  dbSetText(mdt, rec->MrkMdt);
  SqlVar vars[] = {dbIn(hv.mrk.MrkMdt), dbIn(hv.mrk.MrkKng), dbIn(hv.mrk.MrkApl), dbIn(hv.mrk.MrkApk),
                   dbIn(hv.mrk.MrkApp), dbIn(hv.mrk.MrkPnr), dbIn(hv.mrk.MrkBnr), dbIn(mdt)};
  SqlStmt st{SQL_UPDATE, nullptr,
             "update Qvl563Mrk  set MrkMdt=TO_DATE(:b0,'yyyymmddHH24MISS'),MrkDat=sysdate "
             "where ((((((MrkKng=:b1 and MrkApl=:b2) and MrkApk=:b3) and MrkApp=:b4) and MrkPnr=:b5) and "
             "MrkBnr=:b6) and (MrkMdt is null or TO_CHAR(MrkMdt,'yyyymmddHH24MISS')>:b7))",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), nullptr};
  return hvWrite(&hv, "Mrk_MdtUpd_Sp", &st);
}

int32_t Mrk_DatUpd(const MrkRec* rec) {
  mrkPutKey(rec);
  dbSetText(hv.mrk.MrkMdt, rec->MrkMdt);
  SqlVar vars[] = {dbIn(hv.mrk.MrkKng), dbIn(hv.mrk.MrkApl), dbIn(hv.mrk.MrkApk), dbIn(hv.mrk.MrkApp),
                   dbIn(hv.mrk.MrkPnr), dbIn(hv.mrk.MrkBnr), dbIn(hv.mrk.MrkMdt)};
  SqlStmt st{SQL_UPDATE, nullptr,
             "update Qvl563Mrk  set MrkDat=sysdate "
             "where ((((((MrkKng=:b0 and MrkApl=:b1) and MrkApk=:b2) and MrkApp=:b3) and MrkPnr=:b4) and "
             "MrkBnr=:b5) and TO_CHAR(MrkMdt,'yyyymmddHH24MISS')<=:b6)",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), nullptr};
  return hvWrite(&hv, "Mrk_DatUpd_Sp", &st);
}
