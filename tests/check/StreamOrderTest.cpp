// The walk streams as the job groups them: the engine gives a stream's rows
// in no particular order, and each scope must still get exactly its walk
// cursor's rows in the walk cursor's order; where the job cannot be sure of
// that order, or the stream was cut, it serves no scope at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/CheckFixture.h"
#include "check/Prf.h"
#include "check/PrfFast.h"
#include "db/DbMel.h"
#include "support/TestData.h"

namespace {

const char* const kDay = "20240602";

std::string rowText(const MelWalkRec& r) {
  return std::to_string(r.KeyBnr) + "/" + std::to_string(r.KeyLfn) + " " + r.KeyApl + " " + r.KeyApk +
         " " + r.KeyApp + " " + r.KeyPnr + " " + r.KeyDat + " " + r.KeyUhr + " " + r.KeySek;
}

class StreamOrderTest : public CheckTest {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    PrfSetPath(PRF_PATH_RUN);
    // Inserted against the walk's order, scopes interleaved: within a scope
    // the date, the time, KeySek and the booking's key each decide somewhere.
    const char* const scopes[][4] = {{"WP2", "H1", "00010", "P1"}, {"WP1", "H2", "00010", "P1"},
                                     {"WP1", "H1", "00020", "P2"}, {"WP1", "H1", "00010", "P1"}};
    const char* const stamps[][2] = {
        {"20240603090000", "01"}, {"20240603090000", "00"}, {"20240602235959", "00"},
        {"20240603080000", "00"}, {"20240602000000", "00"}, {"20240601235959", "00"},
        {"20240603090000", "00"}};
    int bnr = 1000;
    for (const auto& st : stamps)
      for (const auto& sc : scopes)
        for (const char* obj : {"M_A", "MPA"})
          testInsBooking(alias, {--bnr, obj, sc[0], sc[1], sc[2], sc[3], st[0], "A02", 0, st[1]});
    // A tie on KeyBnr, told by KeyLfn: the person's row of the same second
    // and KeySek as the last one, in the last scope, takes its number.
    testExec(alias, "update Qvl560Mel set KeyLfn=2, KeyBnr=" + std::to_string(bnr) +
                        " where KeyBnr=" + std::to_string(bnr + 40));
    PrfModeBegin(kDay);
  }

  void TearDown() override {
    PrfModeEnd();
    PrfStrDrop(PRF_STR_MA);
    PrfStrDrop(PRF_STR_MPA);
    CheckTest::TearDown();
  }

  std::vector<std::string> walk(bool person, const MelWalkRec& k) {
    std::vector<std::string> rows;
    MelRec rec{};
    MelWalkRec w{};
    if (person) {
      EXPECT_EQ(0, Mel_Prf_MPA_Open(k.KeyApl, k.KeyApk, k.KeyApp, k.KeyPnr, kDay, "000000", "00"));
      while (Mel_Prf_MPA_Read(&rec) == 0) rows.push_back(recText(rec, &w));
      Mel_Prf_MPA_Close();
    } else {
      EXPECT_EQ(0, Mel_Prf_MA_Open(k.KeyApl, k.KeyApk, k.KeyApp, kDay, "000000", "00"));
      while (Mel_Prf_MA_Read(&rec) == 0) rows.push_back(recText(rec, &w));
      Mel_Prf_MA_Close();
    }
    return rows;
  }

  static std::string recText(const MelRec& r, MelWalkRec* w) {
    *w = {};
    w->KeyBnr = r.KeyBnr;
    w->KeyLfn = r.KeyLfn;
    std::snprintf(w->KeyApl, sizeof w->KeyApl, "%s", r.KeyApl);
    std::snprintf(w->KeyApk, sizeof w->KeyApk, "%s", r.KeyApk);
    std::snprintf(w->KeyApp, sizeof w->KeyApp, "%s", r.KeyApp);
    std::snprintf(w->KeyPnr, sizeof w->KeyPnr, "%s", r.KeyPnr);
    std::snprintf(w->KeyDat, sizeof w->KeyDat, "%s", r.KeyDat);
    std::snprintf(w->KeyUhr, sizeof w->KeyUhr, "%s", r.KeyUhr);
    std::snprintf(w->KeySek, sizeof w->KeySek, "%s", r.KeySek);
    return rowText(*w);
  }

  struct StreamCase {
    const char* name;
    int kind;
    MelCursorId cur;
    std::vector<const char*> args;
    size_t scopes;
  };

  std::vector<StreamCase> streams() {
    return {{"MA_APL", PRF_STR_MA, MEL_CUR_STR_MA_APL, {"WP1", kDay}, 3},
            {"MPA_APL", PRF_STR_MPA, MEL_CUR_STR_MPA_APL, {"WP1", kDay}, 3},
            {"MA_APP", PRF_STR_MA, MEL_CUR_STR_MA_APP, {"H1", "00010", kDay}, 2},
            {"MPA_APP", PRF_STR_MPA, MEL_CUR_STR_MPA_APP, {"H1", "00010", kDay}, 2},
            {"MPA_PNR", PRF_STR_MPA, MEL_CUR_STR_MPA_PNR, {"P1", kDay}, 3}};
  }
};

TEST_P(StreamOrderTest, EachScopeGetsItsWalkInTheWalksOrderAndTheScopesComeByKeyBytes) {
  for (const StreamCase& sc : streams()) {
    SCOPED_TRACE(sc.name);
    ASSERT_TRUE(PrfStrLoad(sc.kind, sc.cur, sc.args.data(), static_cast<int>(sc.args.size())));
    const MelWalkRec* first = nullptr;
    std::string lastKey;
    size_t n = 0;
    while (PrfStrNext(sc.kind, &first) == 0) {
      const MelWalkRec k = *first;
      const std::string key = std::string(k.KeyApl) + "|" + k.KeyApk + "|" + k.KeyApp + "|" +
                              (sc.kind == PRF_STR_MPA ? k.KeyPnr : "");
      EXPECT_LT(lastKey, key);
      lastKey = key;
      ++n;
      PrfRowsRec rows{};
      ASSERT_TRUE(PrfStrScope(sc.kind, k.KeyApl, k.KeyApk, k.KeyApp, k.KeyPnr, &rows)) << key;
      std::vector<std::string> got;
      for (int32_t i = 0; i < rows.n; ++i) got.push_back(rowText(rows.row[i]));
      const std::vector<std::string> want = walk(sc.kind == PRF_STR_MPA, k);
      EXPECT_EQ(6u, want.size()) << key;
      EXPECT_EQ(want, got) << key;
    }
    EXPECT_EQ(sc.scopes, n);
  }
}

// One row whose place the job cannot be sure of (a NULL time on a later day,
// which the engines order at different ends; a KeySek that is not two
// digits, or on SQLite, which has no widths, one longer than its field, whose
// cut text would tie with "00") and the stream serves no scope.
TEST_P(StreamOrderTest, ARowOfUnsureOrderServesNothing) {
  std::vector<const char*> sets = {"KeyUhr=NULL", "KeySek='1'", "KeySek=NULL"};
  if (GetParam().find("sqlite") != std::string::npos) sets.push_back("KeySek='001'");
  for (const char* set : sets) {
    SCOPED_TRACE(set);
    testExec(alias, std::string("update Qvl560Mel set ") + set + " where KeyBnr in (992,993)");
    for (const StreamCase& sc : streams()) {
      SCOPED_TRACE(sc.name);
      PrfStrLoad(sc.kind, sc.cur, sc.args.data(), static_cast<int>(sc.args.size()));
      const MelWalkRec* first = nullptr;
      EXPECT_EQ(SQLS_NOTFOUND, PrfStrNext(sc.kind, &first));
      PrfRowsRec rows{};
      EXPECT_FALSE(PrfStrScope(sc.kind, "WP1", "H1", "00010", "P1", &rows));
    }
    testExec(alias, "update Qvl560Mel set KeyUhr=KeyDat, KeySek='00' where KeyBnr in (992,993)");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, StreamOrderTest, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
