// The walk streams against the walk cursors: each stream must hold, for every
// scope of its listing, exactly the rows that scope's own walk cursor gives
// from 00:00:00 of the day on, and no row beside them; the job orders them
// (tests/check/StreamOrderTest.cpp holds that order against the walks). The fixture holds what the engines' orders and
// conditions could take apart: dates with a time of day, times with a date,
// bookings of one second told apart by KeySek or only by their key, NULL
// dates and times, the first day at 00:00:00, the day before at 23:59:59,
// and on each engine what it can store besides (SQLite: other date forms; a
// PostgreSQL timestamp: infinity, a year past 9999).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/DbMel.h"
#include "db/DbTest.h"
#include "platform/Sql.h"

namespace {

const char* const kDay = "20240602";

// One booking of the fixture: KeyLfn, then KeyDat and KeyUhr as
// yyyymmddHH24MISS (nullptr: NULL), KeySek and the code; KeyBnr is the row's
// place in kRows plus the scope's base, so rows of one scope share nothing but
// what they are meant to share.
struct Row {
  int lfn;
  const char* dat;
  const char* uhr;
  const char* sek;
  const char* fcd;
};

const Row kRows[] = {
    {1, "20240602000000", "19000101000000", "00", "A01"},  // the first day at 00:00:00: in
    {1, "20240602000000", "19000101000000", "0", "A02"},   // ... with a KeySek before "00": out
    {1, "20240602000000", "19000101000000", nullptr, "A02"},  // ... without KeySek: out
    {1, "20240602000000", nullptr, "00", "A02"},              // the first day without a time: out
    {1, "20240601235959", "20240602100000", "00", "A02"},     // the day before, late: out
    {1, nullptr, "19000101100000", "00", "A02"},              // no date: out
    {1, "20240602010000", "19000101060000", "00", "A02"},     // a date with a time of day ...
    {1, "20240602233000", "19000101050000", "00", "A01"},     // ... that orders against the time
    {1, "20240603000000", "20301231070000", "00", "A02"},     // a time with a date ...
    {1, "20240603000000", "19000101080000", "00", "A01"},     // ... that orders against the time
    {1, "20240603000000", "19000101090000", "01", "A02"},     // one second, KeySek decides
    {1, "20240603000000", "19000101090000", "00", "A01"},
    {2, "20240603000000", "19000101090000", "00", "A02"},     // and then the key: KeyBnr, KeyLfn
    {1, "20240603000000", "19000101090000", "00", "A03"},
    {1, "20240604000000", nullptr, "00", "A07"},              // a later day without a time: last of its day
    {1, "20240604000000", "19000101235959", "00", "A04"},
    {1, "20240604000000", "19000101000000", "", "A05"},       // an empty KeySek: out only on the first day
};
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// The scopes of the fixture: kind, workplace, order head, position, person.
// Order positions carry any text as their person.
struct Scope {
  const char* obj;
  const char* apl;
  const char* apk;
  const char* app;
  const char* pnr;
};

const Scope kScopes[] = {
    {"M_A", "WP1", "H1", "00010", "00000000"}, {"M_A", "WP1", "H1", "00020", "X"},
    {"M_A", "WP1", "H2", "00010", "00000000"}, {"M_A", "WP2", "H1", "00010", ""},
    {"MPA", "WP1", "H1", "00010", "P1"},       {"MPA", "WP1", "H1", "00010", "P2"},
    {"MPA", "WP1", "H2", "00010", "P1"},       {"MPA", "WP2", "H1", "00010", "P1"},
    {"M__", "WP1", "", "", ""},
};

std::string dateOrNull(const char* v) {
  return v ? std::string("TO_DATE('") + v + "','yyyymmddHH24MISS')" : "NULL";
}

// The columns a walk and a stream deliver alike, as one text.
std::string rowText(const MelRec& r) {
  return std::to_string(r.KeyBnr) + "/" + std::to_string(r.KeyLfn) + " " + r.ObjTyp + " " + r.KeyApl + " " +
         r.KeyApk + " " + r.KeyApp + " " + r.KeyPnr + " " + r.KeyDat + " " + r.KeyUhr + " [" + r.KeySek + "] " +
         r.MelFcd + " " + std::to_string(r.MelFnr);
}

// One stream: its member, its Open arguments, the listing that names its
// scopes and how a scope's key and walk are formed from the listing's keys.
struct StreamCase {
  const char* name;
  MelCursorId stream;
  std::vector<const char*> args;  // the listing's keys; the day follows
  bool person;                    // scopes of kind MPA, else M_A
};

const StreamCase kStreams[] = {
    {"MA_APL", MEL_CUR_STR_MA_APL, {"WP1"}, false},
    {"MPA_APL", MEL_CUR_STR_MPA_APL, {"WP1"}, true},
    {"MA_APP", MEL_CUR_STR_MA_APP, {"H1", "00010"}, false},
    {"MPA_APP", MEL_CUR_STR_MPA_APP, {"H1", "00010"}, true},
    {"MPA_PNR", MEL_CUR_STR_MPA_PNR, {"P1"}, true},
};

class StreamTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    int base = 0;
    for (const Scope& s : kScopes) {
      base += 100;
      for (int i = 0; i < kRowCount; ++i) {
        const Row& r = kRows[i];
        // The tie on KeyBnr: the row with KeyLfn 2 shares the number of the one before it.
        const int bnr = base + (r.lfn == 2 ? i - 1 : i);
        exec("insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyApl,KeyApk,KeyApp,KeyPnr,KeyDat,KeyUhr,KeySek,MelFcd,"
             "MelFnr) values (" + std::to_string(bnr) + "," + std::to_string(r.lfn) + "," + sqlText(s.obj) + "," +
             sqlText(s.apl) + "," + sqlText(s.apk) + "," + sqlText(s.app) + "," + sqlText(s.pnr) + "," +
             dateOrNull(r.dat) + "," + dateOrNull(r.uhr) + "," + sqlText(r.sek) + "," + sqlText(r.fcd) + "," +
             std::to_string(i % 3 == 0 ? 5011 : 0) + ")");
      }
    }
    // What each engine can store besides the job's own form, on the rows of
    // the two scopes (one of each kind) that every stream holds.
    if (GetParam().find("sqlite") != std::string::npos) {
      exec("update Qvl560Mel set KeyDat='2024-06-03' where KeyBnr in (109,509)");
      exec("update Qvl560Mel set KeyDat=julianday('2024-06-03 12:00:00') where KeyBnr in (110,510)");
      exec("update Qvl560Mel set KeyUhr='2024-06-04T23:59:58', KeyDat='2024-06-04T01:00' where KeyBnr in (116,516)");
      exec("update Qvl560Mel set KeyUhr='not a time' where KeyBnr in (115,515)");
    } else {
      exec("update Qvl560Mel set KeyUhr='infinity' where KeyBnr in (109,509)");
      exec("update Qvl560Mel set KeyDat='20241-06-03 10:00:00' where KeyBnr in (110,510)");
    }
  }

  // The keys the listing of sc names.
  std::vector<std::vector<std::string>> listing(const StreamCase& sc) {
    std::vector<std::vector<std::string>> keys;
    char a[16] = "", b[16] = "", c[16] = "";
    auto add = [&](std::initializer_list<const char*> k) { keys.push_back(std::vector<std::string>(k.begin(), k.end())); };
    switch (sc.stream) {
      case MEL_CUR_STR_MA_APL:
        EXPECT_EQ(0, Mel_MA_PRFAPL_Open(sc.args[0], kDay));
        while (Mel_MA_PRFAPL_Read(a, b) == 0) add({sc.args[0], a, b, ""});
        Mel_MA_PRFAPL_Close();
        break;
      case MEL_CUR_STR_MPA_APL:
        EXPECT_EQ(0, Mel_MPA_PRFAPL_Open(sc.args[0], kDay));
        while (Mel_MPA_PRFAPL_Read(a, b, c) == 0) add({sc.args[0], a, b, c});
        Mel_MPA_PRFAPL_Close();
        break;
      case MEL_CUR_STR_MA_APP:
        EXPECT_EQ(0, Mel_MA_PRFAPP_Open(sc.args[0], sc.args[1], kDay));
        while (Mel_MA_PRFAPP_Read(a) == 0) add({a, sc.args[0], sc.args[1], ""});
        Mel_MA_PRFAPP_Close();
        break;
      case MEL_CUR_STR_MPA_APP:
        EXPECT_EQ(0, Mel_MPA_PRFAPP_Open(sc.args[0], sc.args[1], kDay));
        while (Mel_MPA_PRFAPP_Read(a, b) == 0) add({a, sc.args[0], sc.args[1], b});
        Mel_MPA_PRFAPP_Close();
        break;
      default:
        EXPECT_EQ(0, Mel_MPA_PRFPNR_Open(sc.args[0], kDay));
        while (Mel_MPA_PRFPNR_Read(a, b, c) == 0) add({a, b, c, sc.args[0]});
        Mel_MPA_PRFPNR_Close();
        break;
    }
    return keys;
  }

  // The rows the walk cursor of one scope gives from 00:00:00 of the day on.
  std::vector<std::string> walk(bool person, const std::vector<std::string>& k) {
    std::vector<std::string> rows;
    MelRec rec{};
    if (person) {
      EXPECT_EQ(0, Mel_Prf_MPA_Open(k[0].c_str(), k[1].c_str(), k[2].c_str(), k[3].c_str(), kDay, "000000", "00"));
      while (Mel_Prf_MPA_Read(&rec) == 0) rows.push_back(rowText(rec));
      Mel_Prf_MPA_Close();
    } else {
      EXPECT_EQ(0, Mel_Prf_MA_Open(k[0].c_str(), k[1].c_str(), k[2].c_str(), kDay, "000000", "00"));
      while (Mel_Prf_MA_Read(&rec) == 0) rows.push_back(rowText(rec));
      Mel_Prf_MA_Close();
    }
    return rows;
  }
};

TEST_P(StreamTest, EveryStreamHoldsItsScopesWalks) {
  for (const StreamCase& sc : kStreams) {
    SCOPED_TRACE(sc.name);
    std::vector<const char*> args = sc.args;
    args.push_back(kDay);
    ASSERT_EQ(0, Mel_CurOpen(sc.stream, args.data(), static_cast<int>(args.size())));
    // The stream's rows by scope, in whatever order they came.
    std::map<std::string, std::vector<std::string>> got;
    MelWalkRec w{};
    int32_t status = 0;
    while ((status = Mel_CurReadWalk(sc.stream, &w)) == 0) {
      EXPECT_FALSE(w.KeyCut);
      MelRec rec{};
      Mel_WalkToRec(&w, &rec);
      const std::string key =
          std::string(w.KeyApl) + "|" + w.KeyApk + "|" + w.KeyApp + "|" + (sc.person ? w.KeyPnr : "");
      got[key].push_back(rowText(rec));
    }
    EXPECT_EQ(SQLS_NOTFOUND, status);
    Mel_CurClose(sc.stream);

    const std::vector<std::vector<std::string>> scopes = listing(sc);
    EXPECT_GE(scopes.size(), 2u) << "the fixture gives the stream more than one scope";
    size_t walked = 0;
    for (const std::vector<std::string>& k : scopes) {
      const std::string key = k[0] + "|" + k[1] + "|" + k[2] + "|" + k[3];
      std::vector<std::string> want = walk(sc.person, k);
      EXPECT_LT(5u, want.size()) << key;
      std::sort(want.begin(), want.end());
      std::sort(got[key].begin(), got[key].end());
      EXPECT_EQ(want, got[key]) << key;
      walked += want.size();
    }
    size_t streamed = 0;
    for (const auto& e : got) streamed += e.second.size();
    EXPECT_EQ(walked, streamed) << "rows of no listed scope";
  }
}

DB_ENGINE_SUITE(StreamTest);

}  // namespace
