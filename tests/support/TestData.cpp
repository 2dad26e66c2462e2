// Rows for the check and end-to-end tests, in the job's dialect.
#include "TestData.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "TestDb.h"

namespace {

std::string q(const std::string& s) { return "'" + s + "'"; }

std::string dt(const std::string& stamp) {
  return "TO_DATE('" + stamp + "','yyyymmddHH24MISS')";
}

}  // namespace

void testInsBooking(const std::string& alias, const TestBookingRec& b) {
  std::string sql =
      "insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyPnr,KeyApl,KeyApk,KeyApp,"
      "Sts00E,Sts00R,Sts00A,Sts00U,Sts00S,Sts006,Sts007,Sts008,Sts009,Sts010,Sts011,Sts012,"
      "Sts013,Sts014,Sts015,Sts016,KeyDat,KeyUhr,KeySek,KeyUbg,KeyAug,MelMsk,MelFcd,MelAwn,"
      "MelTrm,MelOff,MelFnr,MelGum,MelFam,MelMam,MelNam,MelMee,MelZt1,MelZt2,MelZt3,MelAec,"
      "MelTrc,MelKsb,MelKdt,MelKfc,MelKgm,MelKfm,MelKmm,MelKnm,KeyTnr,MelDat,MelErf) values (" +
      std::to_string(b.bnr) + ",1," + q(b.obj) + "," + q(b.pnr) + "," + q(b.apl) + "," +
      q(b.apk) + "," + q(b.app) +
      ",'J','N','J','N','J','1','2','3','4','5','6','7','8','9','A','B'," + dt(b.stamp) + "," +
      dt(b.stamp) + "," + q(b.sek) + ",'UBG01','AUG1','MSK'," + q(b.fcd) +
      ",'AWN00001','T1','O'," + std::to_string(b.fnr) +
      ",1.5,2.5,3.5,4.5,'STK',0.25,0.5,0.75,'E','T','KSB00001'," + dt(b.stamp) +
      ",'KFC',5.5,6.5,7.5,8.5,'TNR-0000000000000001',sysdate,'ERF00001')";
  testExec(alias, sql);
}

void testInsMarker(const std::string& alias, const std::string& obj, const std::string& apl,
                   const std::string& apk, const std::string& app, const std::string& pnr,
                   const std::string& mdt) {
  testExec(alias,
           "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,"
           "MrkEsb,MrkDat) values ('PRF'," +
               q(apl) + "," + q(apk) + "," + q(app) + "," + q(pnr) + ",0," + dt(mdt) + "," +
               q(obj) + ",'ESB00001',sysdate)");
}

void testInsErr(const std::string& alias, const std::string& ber, const std::string& fun,
                const std::string& obj, const std::string& apl, const std::string& apk,
                const std::string& app, const std::string& pnr, const std::string& edt,
                int32_t fnr, int32_t bnr) {
  testExec(alias,
           "insert into Qvl554Err (ErrErf,ErrEdt,ErrBer,ErrPnr,ErrApl,ErrApk,ErrApp,ErrFnr,"
           "ErrBnr,ErrPgm,ErrFun,ErrDat,ErrObj) values (''," +
               dt(edt) + "," + q(ber) + "," + q(pnr) + "," + q(apl) + "," + q(apk) + "," +
               q(app) + "," + std::to_string(fnr) + "," + std::to_string(bnr) +
               ",'EARLIER'," + q(fun) + ",sysdate," + q(obj) + ")");
}

void testInsNzp(const std::string& alias, int32_t nfh) {
  // Two days either way: a test that saves the row and runs the job again
  // after midnight (the long fault sweep takes minutes) still finds it valid.
  std::string from = testStampFromNow(-2 * 86400).substr(0, 8);
  std::string to = testStampFromNow(2 * 86400).substr(0, 8);
  testExec(alias,
           "insert into Qvl591Nzp (NzpAkz,NzpGvn,NzpGbi,NzpAak,NzpAwt,NzpKjh,NzpKmn,NzpKwo,"
           "NzpKtg,NzpAan,NzpVfh,NzpNfh,NzpMrk,NzpAus,NzpAdt) values (9,"
           "TO_DATE('" + from + "','yyyymmdd'),TO_DATE('" + to + "','yyyymmdd'),1,2,3,4,5,6,0,0," +
               std::to_string(nfh) + ",7,'old',sysdate)");
}

std::map<int32_t, int32_t> testFnrs(const std::string& alias) {
  std::map<int32_t, int32_t> out;
  for (const auto& row : testQuery(alias, "select KeyBnr, MelFnr from Qvl560Mel")) {
    out[std::stoi(row[0])] = std::stoi(row[1]);
  }
  return out;
}

std::vector<std::string> testErrRows(const std::string& alias) {
  std::vector<std::string> out;
  for (const auto& r : testQuery(alias,
                                 "select ErrBnr, ErrFnr, ErrObj, "
                                 "TO_CHAR(ErrEdt,'yyyymmddHH24MISS'), ErrApl, ErrApk, ErrApp, "
                                 "ErrPnr, ErrBer, ErrFun, ErrPgm from Qvl554Err")) {
    out.push_back(r[0] + " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4] + "/" + r[5] + "/" +
                  r[6] + "/" + r[7] + " " + r[8] + " " + r[9] + " " + r[10]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> testMarkers(const std::string& alias) {
  std::vector<std::string> out;
  for (const auto& r : testQuery(alias,
                                 "select MrkObj, MrkApl, MrkApk, MrkApp, MrkPnr, "
                                 "TO_CHAR(MrkMdt,'yyyymmddHH24MISS') from Qvl563Mrk")) {
    out.push_back(r[0] + " " + r[1] + "/" + r[2] + "/" + r[3] + "/" + r[4] + " " + r[5]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string testStampFromNow(int64_t seconds) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

std::vector<std::vector<std::string>> testDumpData(const std::string& alias) {
  auto rows = testQuery(
      alias,
      "select KeyBnr, KeyLfn, ObjTyp, KeyPnr, KeyApl, KeyApk, KeyApp, Sts00E, Sts00R, Sts00A, "
      "Sts00U, Sts00S, Sts006, Sts007, Sts008, Sts009, Sts010, Sts011, Sts012, Sts013, Sts014, "
      "Sts015, Sts016, TO_CHAR(KeyDat,'yyyymmddHH24MISS'), TO_CHAR(KeyUhr,'yyyymmddHH24MISS'), "
      "KeySek, KeyUbg, KeyAug, MelMsk, MelFcd, MelAwn, MelTrm, MelOff, MelFnr, MelGum, MelFam, "
      "MelMam, MelNam, MelMee, MelZt1, MelZt2, MelZt3, MelAec, MelTrc, MelKsb, "
      "TO_CHAR(MelKdt,'yyyymmddHH24MISS'), MelKfc, MelKgm, MelKfm, MelKmm, MelKnm, KeyTnr, MelErf "
      "from Qvl560Mel order by KeyBnr, KeyLfn");
  auto err = testQuery(alias,
                       "select ErrBer, ErrFun, TO_CHAR(ErrEdt,'yyyymmddHH24MISS'), ErrPnr, "
                       "ErrApk, ErrApp, ErrApl, ErrBnr, ErrFnr, ErrPgm, ErrObj, ErrErf "
                       "from Qvl554Err");
  std::sort(err.begin(), err.end());
  rows.insert(rows.end(), err.begin(), err.end());
  return rows;
}

std::string testReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> testLines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}
