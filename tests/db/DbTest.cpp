// Helpers of the table-access tests: literals, sample bookings and their insert.
#include "DbTest.h"

#include <cstdio>
#include <cstring>

// Turns a MelRec into one insert statement for Qvl560Mel. melSample fills a complete record, melAt
// overwrites the scope, position and code of such a sample, and melInsert renders the fields as
// SQL literals in column order and hands the statement to testExec. Texts go through sqlText,
// which doubles embedded quotes, and floating-point figures go through num.
std::string sqlText(const char* s) {
  // A null pointer gives the bare word NULL without quotes, while an empty string gives a pair of
  // quotes with nothing between.
  if (s == nullptr) return "NULL";
  std::string out = "'";
  for (const char* p = s; *p != '\0'; ++p) {
    if (*p == '\'') out += '\'';
    out += *p;
  }
  return out + "'";
}

namespace {

// N is deduced from the destination array, so a longer text is cut to N-1 characters and always
// terminated; a plain pointer as destination does not compile.
template <size_t N>
void put(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src);
}

// Seventeen significant digits bring a double back unchanged: 0.1 is written as
// 0.10000000000000001. std::to_string would keep six decimals and turn -2.5e-7 into zero.
std::string num(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

}  // namespace

MelRec melSample() {
  MelRec r{};
  r.KeyBnr = 4711;
  r.KeyLfn = 3;
  put(r.ObjTyp, "M__");
  put(r.KeyPnr, "00000000");
  put(r.KeyApl, "W1");
  put(r.KeyApk, "000000000000");
  put(r.KeyApp, "00000");
  put(r.Sts00E, "E");
  put(r.Sts00R, "R");
  put(r.Sts00A, "A");
  put(r.Sts00U, "U");
  put(r.Sts00S, "S");
  put(r.Sts006, "6");
  put(r.Sts007, "7");
  put(r.Sts008, "8");
  put(r.Sts009, "9");
  put(r.Sts010, "a");
  put(r.Sts011, "b");
  put(r.Sts012, "c");
  put(r.Sts013, "d");
  put(r.Sts014, "e");
  put(r.Sts015, "f");
  put(r.Sts016, "g");
  put(r.KeyDat, "20240115");
  put(r.KeyUhr, "083000");
  put(r.KeySek, "00");
  put(r.KeyUbg, "12345");
  put(r.KeyAug, "AUG4");
  put(r.MelMsk, "MSK");
  put(r.MelFcd, "M03");
  put(r.MelAwn, "AWN45678");
  put(r.MelTrm, "T2");
  put(r.MelOff, "O");
  r.MelFnr = -12345;
  r.MelGum = 0.1;
  r.MelFam = 123456.789;
  r.MelMam = -2.5e-7;
  // Exactly representable as a double, and its text 1000000000000000.5 uses all seventeen digits
  // that num writes.
  r.MelNam = 1e15 + 0.5;
  put(r.MelMee, "MEE");
  r.MelZt1 = 1.0 / 3.0;
  r.MelZt2 = 42;
  r.MelZt3 = 7.25;
  put(r.MelAec, "X");
  put(r.MelTrc, "Y");
  put(r.MelKsb, "KSB45678");
  put(r.MelKdt, "20231231235959");
  put(r.MelKfc, "KFC");
  r.MelKgm = 1.5;
  r.MelKfm = 2.75;
  r.MelKmm = -3.125;
  r.MelKnm = 99999.0001;
  put(r.KeyTnr, "TNR34567890123456789");
  put(r.MelErf, "ERF45678");
  return r;
}

MelRec melAt(int32_t bnr, const char* obj, const char* apl, const char* apk, const char* app,
             const char* pnr, const char* dat, const char* uhr, const char* sek,
             const char* fcd) {
  MelRec r = melSample();
  r.KeyBnr = bnr;
  r.KeyLfn = 1;
  put(r.ObjTyp, obj);
  put(r.KeyApl, apl);
  put(r.KeyApk, apk);
  put(r.KeyApp, app);
  put(r.KeyPnr, pnr);
  put(r.KeyDat, dat);
  put(r.KeyUhr, uhr);
  put(r.KeySek, sek);
  put(r.MelFcd, fcd);
  // Replaces the sample's -12345, so the booking starts with no error number.
  r.MelFnr = 0;
  return r;
}

void melInsert(const std::string& alias, const MelRec& r) {
  // The values below are matched to these names by position only, so a column added or moved here
  // needs the same change in the sequence of appends.
  std::string cols =
      "KeyBnr,KeyLfn,ObjTyp,KeyPnr,KeyApl,KeyApk,KeyApp,Sts00E,Sts00R,Sts00A,Sts00U,Sts00S,"
      "Sts006,Sts007,Sts008,Sts009,Sts010,Sts011,Sts012,Sts013,Sts014,Sts015,Sts016,KeyDat,"
      "KeyUhr,KeySek,KeyUbg,KeyAug,MelMsk,MelFcd,MelAwn,MelTrm,MelOff,MelFnr,MelGum,MelFam,"
      "MelMam,MelNam,MelMee,MelZt1,MelZt2,MelZt3,MelAec,MelTrc,MelKsb,MelKdt,MelKfc,MelKgm,"
      "MelKfm,MelKmm,MelKnm,KeyTnr,MelDat,MelErf";
  std::string v = std::to_string(r.KeyBnr) + "," + std::to_string(r.KeyLfn);
  for (const char* s : {r.ObjTyp, r.KeyPnr, r.KeyApl, r.KeyApk, r.KeyApp, r.Sts00E, r.Sts00R,
                        r.Sts00A, r.Sts00U, r.Sts00S, r.Sts006, r.Sts007, r.Sts008, r.Sts009,
                        r.Sts010, r.Sts011, r.Sts012, r.Sts013, r.Sts014, r.Sts015, r.Sts016}) {
    v += "," + sqlText(s);
  }
  v += ",TO_DATE('" + std::string(r.KeyDat) + "','yyyymmdd')";
  // KeyUhr holds only hhmmss, so a fixed day goes in front: "083000" becomes 19000101083000.
  v += ",TO_DATE('19000101" + std::string(r.KeyUhr) + "','yyyymmddHH24MISS')";
  for (const char* s : {r.KeySek, r.KeyUbg, r.KeyAug, r.MelMsk, r.MelFcd, r.MelAwn, r.MelTrm,
                        r.MelOff}) {
    v += "," + sqlText(s);
  }
  v += "," + std::to_string(r.MelFnr);
  for (double d : {r.MelGum, r.MelFam, r.MelMam, r.MelNam}) v += "," + num(d);
  v += "," + sqlText(r.MelMee);
  for (double d : {r.MelZt1, r.MelZt2, r.MelZt3}) v += "," + num(d);
  for (const char* s : {r.MelAec, r.MelTrc, r.MelKsb}) v += "," + sqlText(s);
  v += ",TO_DATE('" + std::string(r.MelKdt) + "','yyyymmddHH24MISS')";
  v += "," + sqlText(r.MelKfc);
  for (double d : {r.MelKgm, r.MelKfm, r.MelKmm, r.MelKnm}) v += "," + num(d);
  v += "," + sqlText(r.KeyTnr);
  // Stands at the position of MelDat, between KeyTnr and MelErf, and is a constant rather than a
  // field of r.
  v += ",TO_DATE('20000101000000','yyyymmddHH24MISS')";
  v += "," + sqlText(r.MelErf);
  testExec(alias, "insert into Qvl560Mel (" + cols + ") values (" + v + ")");
}
