// Run statistics: read and update of the job's row of Qvl591Nzp, through
// host variables of its own (db/DbHv.h).
#include "db/Dbstd.h"

#include "db/DbDb.h"
#include "db/DbHv.h"
#include "platform/Sql.h"

namespace {

// The row's columns in the record's own layout, and the shared NULL indicator.
struct NzpHv {
  NzpRec nzp;
  int16_t Ind;  // never examined
};

NzpHv hv;

}  // namespace

int32_t Nzp_PKeyRead(NzpRec* rec) {
  hv.nzp.NzpAkz = rec->NzpAkz;
  // Outputs in into-list order, then the key for the where clause. NzpAkz is
  // both: the key is taken before the output is written.
  SqlVar vars[] = {
      dbOut(hv.nzp.NzpAkz), dbOut(hv.nzp.NzpGvn), dbOut(hv.nzp.NzpGbi), dbOut(hv.nzp.NzpAak),
      dbOut(hv.nzp.NzpAwt), dbOut(hv.nzp.NzpKjh), dbOut(hv.nzp.NzpKmn), dbOut(hv.nzp.NzpKwo),
      dbOut(hv.nzp.NzpKtg), dbOut(hv.nzp.NzpAan), dbOut(hv.nzp.NzpVfh), dbOut(hv.nzp.NzpNfh),
      dbOut(hv.nzp.NzpAus), dbOut(hv.nzp.NzpMrk), dbIn(hv.nzp.NzpAkz),
  };
  SqlStmt st{SQL_SELECT,
             nullptr,
             "select NzpAkz ,TO_CHAR(NzpGvn,'yyyymmdd') ,TO_CHAR(NzpGbi,'yyyymmdd') ,NzpAak ,"
             "NzpAwt ,NzpKjh ,NzpKmn ,NzpKwo ,NzpKtg ,NzpAan ,NzpVfh ,NzpNfh ,NzpAus ,NzpMrk "
             "into :b0,:b2,:b4,:b6,:b8,:b10,:b12,:b14,:b16,:b18,:b20,:b22,:b24,:b26  "
             "from Qvl591Nzp where ((NzpAkz=:b0 and NzpGvn<trunc(sysdate)) and "
             "NzpGbi>trunc(sysdate))",
             vars,
             static_cast<int>(sizeof vars / sizeof vars[0]),
             &hv.Ind};
  return hvFetch(&hv, &st, [&] { *rec = hv.nzp; });  // the runtime terminates every text it delivers
}

int32_t Nzp_PKeyUpd(const NzpRec* rec) {
  hv.nzp.NzpAan = rec->NzpAan;
  hv.nzp.NzpVfh = rec->NzpVfh;
  hv.nzp.NzpNfh = rec->NzpNfh;
  dbSetText(hv.nzp.NzpAus, rec->NzpAus);
  hv.nzp.NzpAkz = rec->NzpAkz;
  dbSetText(hv.nzp.NzpGvn, rec->NzpGvn);
  dbSetText(hv.nzp.NzpGbi, rec->NzpGbi);
  SqlVar vars[] = {dbIn(hv.nzp.NzpAan), dbIn(hv.nzp.NzpVfh), dbIn(hv.nzp.NzpNfh), dbIn(hv.nzp.NzpAus),
                   dbIn(hv.nzp.NzpAkz), dbIn(hv.nzp.NzpGvn), dbIn(hv.nzp.NzpGbi)};
  SqlStmt st{SQL_UPDATE, nullptr,
             "update QVL591Nzp  set NzpAdt=sysdate,NzpAan=:b0,NzpVfh=:b1,NzpNfh=:b2,NzpAus=:b3 "
             "where ((NzpAkz=:b4 and NzpGvn=TO_DATE(:b5,'yyyymmdd')) and "
             "NzpGbi=TO_DATE(:b6,'yyyymmdd'))",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), nullptr};
  return hvWrite(&hv, "Nzp_PKeyUpd_Sp", &st);
}
