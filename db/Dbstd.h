// Run statistics: the job's row of Qvl591Nzp.
#pragma once

#include <cstdint>

struct NzpRec {
  int32_t NzpAkz;
  char NzpGvn[8 + 1];  // yyyymmdd
  char NzpGbi[8 + 1];  // yyyymmdd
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
};

// Reads the row of key rec->NzpAkz whose period began before today and ends
// after the start of today. On 0 all fourteen fields are filled; otherwise
// rec is unchanged (1403: no such row).
int32_t Nzp_PKeyRead(NzpRec* rec);

// Writes NzpAdt := sysdate, NzpAan, NzpVfh, NzpNfh, NzpAus of the row keyed by
// (NzpAkz, NzpGvn, NzpGbi) and commits.
int32_t Nzp_PKeyUpd(const NzpRec* rec);
