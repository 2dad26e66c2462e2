// Run statistics: read and update of the job's row of Qvl591Nzp.
//
// Like every table module, this one keeps its own host variables, filled right
// before a statement and cleared right after it.
#include "db/Dbstd.h"

#include <cstddef>
#include <cstring>

#include "db/DbDb.h"
#include "platform/Sql.h"

namespace {

struct NzpHv {
  int32_t NzpAkz;
  char NzpGvn[8 + 1];
  char NzpGbi[8 + 1];
  int32_t NzpAak;
  int32_t NzpAwt;
  int32_t NzpKjh;
  int32_t NzpKmn;
  int32_t NzpKwo;
  int32_t NzpKtg;
  int32_t NzpAan;
  int32_t NzpVfh;
  int32_t NzpNfh;
  int32_t NzpMrk;
  char NzpAus[8 + 1];
  int16_t Ind;  // the shared NULL indicator; never examined
};

NzpHv hv;

// Empties every host variable; run after each statement.
void hvClear() { std::memset(&hv, 0, sizeof hv); }

// Copies src into dst, cut to N - 1 characters and terminated.
template <size_t N>
void hvPut(char (&dst)[N], const char* src) {
  size_t n = src != nullptr ? strnlen(src, N - 1) : 0;
  std::memcpy(dst, src != nullptr ? src : "", n);
  dst[n] = '\0';
}

template <size_t N>
SqlVar vIn(char (&buf)[N]) { return {SQL_IN, buf, static_cast<int32_t>(N), SQLT_STR}; }
SqlVar vIn(int32_t& v) { return {SQL_IN, &v, sizeof v, SQLT_INT4}; }
template <size_t N>
SqlVar vOut(char (&buf)[N]) { return {SQL_OUT, buf, static_cast<int32_t>(N), SQLT_STR}; }
SqlVar vOut(int32_t& v) { return {SQL_OUT, &v, sizeof v, SQLT_INT4}; }

}  // namespace

int32_t Nzp_PKeyRead(NzpRec* rec) {
  hv.NzpAkz = rec->NzpAkz;
  // Outputs in into-list order, then the key for the where clause. NzpAkz is
  // both: the key is taken before the output is written.
  SqlVar vars[] = {
      vOut(hv.NzpAkz), vOut(hv.NzpGvn), vOut(hv.NzpGbi), vOut(hv.NzpAak), vOut(hv.NzpAwt),
      vOut(hv.NzpKjh), vOut(hv.NzpKmn), vOut(hv.NzpKwo), vOut(hv.NzpKtg), vOut(hv.NzpAan),
      vOut(hv.NzpVfh), vOut(hv.NzpNfh), vOut(hv.NzpAus), vOut(hv.NzpMrk),
      vIn(hv.NzpAkz),
  };
  SqlStmt st{SQL_SELECT, nullptr,
             "select NzpAkz ,TO_CHAR(NzpGvn,'yyyymmdd') ,TO_CHAR(NzpGbi,'yyyymmdd') ,NzpAak ,"
             "NzpAwt ,NzpKjh ,NzpKmn ,NzpKwo ,NzpKtg ,NzpAan ,NzpVfh ,NzpNfh ,NzpAus ,NzpMrk "
             "into :b0,:b2,:b4,:b6,:b8,:b10,:b12,:b14,:b16,:b18,:b20,:b22,:b24,:b26  "
             "from Qvl591Nzp where ((NzpAkz=:b0 and NzpGvn<trunc(sysdate)) and "
             "NzpGbi>trunc(sysdate))",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), &hv.Ind};
  int32_t status = sqlExec(&st);
  if (status == 0) {
    rec->NzpAkz = hv.NzpAkz;
    hvPut(rec->NzpGvn, hv.NzpGvn);
    hvPut(rec->NzpGbi, hv.NzpGbi);
    rec->NzpAak = hv.NzpAak;
    rec->NzpAwt = hv.NzpAwt;
    rec->NzpKjh = hv.NzpKjh;
    rec->NzpKmn = hv.NzpKmn;
    rec->NzpKwo = hv.NzpKwo;
    rec->NzpKtg = hv.NzpKtg;
    rec->NzpAan = hv.NzpAan;
    rec->NzpVfh = hv.NzpVfh;
    rec->NzpNfh = hv.NzpNfh;
    rec->NzpMrk = hv.NzpMrk;
    hvPut(rec->NzpAus, hv.NzpAus);
  }
  hvClear();
  return status;
}

int32_t Nzp_PKeyUpd(const NzpRec* rec) {
  hv.NzpAan = rec->NzpAan;
  hv.NzpVfh = rec->NzpVfh;
  hv.NzpNfh = rec->NzpNfh;
  hvPut(hv.NzpAus, rec->NzpAus);
  hv.NzpAkz = rec->NzpAkz;
  hvPut(hv.NzpGvn, rec->NzpGvn);
  hvPut(hv.NzpGbi, rec->NzpGbi);
  SqlVar vars[] = {vIn(hv.NzpAan), vIn(hv.NzpVfh), vIn(hv.NzpNfh), vIn(hv.NzpAus),
                   vIn(hv.NzpAkz), vIn(hv.NzpGvn), vIn(hv.NzpGbi)};
  SqlStmt st{SQL_UPDATE, nullptr,
             "update QVL591Nzp  set NzpAdt=sysdate,NzpAan=:b0,NzpVfh=:b1,NzpNfh=:b2,NzpAus=:b3 "
             "where ((NzpAkz=:b4 and NzpGvn=TO_DATE(:b5,'yyyymmdd')) and "
             "NzpGbi=TO_DATE(:b6,'yyyymmdd'))",
             vars, static_cast<int>(sizeof vars / sizeof vars[0]), nullptr};
  int32_t status = dbWrite("Nzp_PKeyUpd_Sp", &st);
  hvClear();
  return status;
}
