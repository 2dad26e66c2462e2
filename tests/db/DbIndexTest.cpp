// The statements of the table modules that must be searched by an index, as
// each engine receives them: the booking cursors and walk streams, the error deletes
// and count and the marker statements, taken from the session after the real
// table operations ran. Each engine's translation must carry its index bound
// where it adds one, and the engine's own plan of the translated text, on a
// database made from sql/<engine>/schema.sql, must search an index of the
// table by the statement's keys. A cursor text, a rewrite in platform/ or an
// index in the schema that drifts apart fails here, not in a benchmark.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "db/DbMel.h"
#include "db/DbTest.h"
#include "platform/SqlEngine.h"

namespace {

// One statement: the table operation that sends it, the text its engine
// translation must contain (the index bound; nullptr where the engine adds
// none), and the texts that the engine's plan must show.
struct IndexCase {
  const char* op;
  std::function<void()> run;
  const char* liteBound;
  const char* pgBound;
  std::vector<const char*> litePlan;
  std::vector<const char*> pgPlan;
};

const char* const kDat = "20240201";

void melOpenClose(MelCursorId cur, std::initializer_list<const char*> args) {
  Mel_CurOpen(cur, args.begin(), static_cast<int>(args.size()));
  Mel_CurClose(cur);
}

std::vector<IndexCase> indexCases() {
  static MelRec rec;
  static MrkRec mrk;
  // SQLite: the position bound lets the search start at the date
  // ("<expr>>?" after the keys); the listings search their date expression.
  // PostgreSQL: the walks and listings get "KeyDat>=$N" as an index condition.
  const char* walkLite = ">=min(coalesce(";
  const char* rdbckLite = "<=max(coalesce(";
  const char* dayPg = ">=$";
  return {
      {"Mel_Prf_M", [] { Mel_Prf_M_Open("WP01", kDat, "000000", "00"); Mel_Prf_M_Close(); },
       walkLite, dayPg, {"USING INDEX Qvl560Mel_Apl (ObjTyp=? AND KeyApl=? AND <expr>>?)"}, {"keyapl", "keydat >="}},
      {"Mel_PrfRdBck_M", [] { Mel_PrfRdBck_M_Open("WP01", kDat, "000000", "00"); Mel_PrfRdBck_M_Close(); },
       rdbckLite, nullptr, {"(ObjTyp=? AND KeyApl=? AND <expr><?)"}, {"keyapl"}},
      {"Mel_Prf_MA", [] { Mel_Prf_MA_Open("WP01", "H1", "00010", kDat, "000000", "00"); Mel_Prf_MA_Close(); },
       walkLite, dayPg, {"USING INDEX Qvl560Mel_Pos (ObjTyp=? AND KeyApl=? AND KeyApk=? AND KeyApp=? AND <expr>>?)"},
       {"keyapp", "keydat >="}},
      {"Mel_PrfRdBck_MA",
       [] { Mel_PrfRdBck_MA_Open("WP01", "H1", "00010", kDat, "000000", "00"); Mel_PrfRdBck_MA_Close(); }, rdbckLite,
       nullptr, {"USING INDEX Qvl560Mel_Pos (ObjTyp=? AND KeyApl=? AND KeyApk=? AND KeyApp=? AND <expr><?)"}, {"keyapp"}},
      {"Mel_Prf_MPA",
       [] { Mel_Prf_MPA_Open("WP01", "H1", "00010", "P1", kDat, "000000", "00"); Mel_Prf_MPA_Close(); }, walkLite, dayPg,
       {"USING INDEX Qvl560Mel_Scope (ObjTyp=? AND KeyApl=? AND KeyApk=? AND KeyApp=? AND KeyPnr=? AND <expr>>?)"},
       {"objtyp", "keydat >="}},
      {"Mel_PrfRdBck_MPA",
       [] { Mel_PrfRdBck_MPA_Open("WP01", "H1", "00010", "P1", kDat, "000000", "00"); Mel_PrfRdBck_MPA_Close(); },
       rdbckLite, nullptr,
       {"USING INDEX Qvl560Mel_Scope (ObjTyp=? AND KeyApl=? AND KeyApk=? AND KeyApp=? AND KeyPnr=? AND <expr><?)"},
       {"objtyp"}},
      {"Mel_PRFALL", [] { Mel_PRFALL_Open(kDat); Mel_PRFALL_Close(); }, nullptr, dayPg,
       {"USING INDEX Qvl560Mel_Dat (ObjTyp=? AND <expr>>?)"}, {"keydat >="}},
      {"Mel_MA_PRFAPL", [] { Mel_MA_PRFAPL_Open("WP01", kDat); Mel_MA_PRFAPL_Close(); }, nullptr, dayPg,
       {"(ObjTyp=? AND KeyApl=? AND <expr>>?)"}, {"keyapl", "keydat >="}},
      {"Mel_MA_PRFAPK", [] { Mel_MA_PRFAPK_Open("H1", kDat); Mel_MA_PRFAPK_Close(); }, nullptr, dayPg,
       {"SEARCH Qvl560Mel USING INDEX"}, {"keyapk", "keydat >="}},
      {"Mel_MA_PRFAPP", [] { Mel_MA_PRFAPP_Open("H1", "00010", kDat); Mel_MA_PRFAPP_Close(); }, nullptr, dayPg,
       {"USING INDEX Qvl560Mel_Apk (ObjTyp=? AND KeyApk=? AND KeyApp=? AND <expr>>?)"}, {"keyapp", "keydat >="}},
      {"Mel_MPA_PRFAPP", [] { Mel_MPA_PRFAPP_Open("H1", "00010", kDat); Mel_MPA_PRFAPP_Close(); }, nullptr, dayPg,
       {"USING INDEX Qvl560Mel_Apk (ObjTyp=? AND KeyApk=? AND KeyApp=? AND <expr>>?)"}, {"keyapp", "keydat >="}},
      {"Mel_MPA_PRFAPL", [] { Mel_MPA_PRFAPL_Open("WP01", kDat); Mel_MPA_PRFAPL_Close(); }, nullptr, dayPg,
       {"(ObjTyp=? AND KeyApl=? AND <expr>>?)"}, {"keyapl", "keydat >="}},
      {"Mel_MPA_PRFPNR", [] { Mel_MPA_PRFPNR_Open("P1", kDat); Mel_MPA_PRFPNR_Close(); }, nullptr, dayPg,
       {"USING INDEX Qvl560Mel_Pnr (ObjTyp=? AND KeyPnr=? AND <expr>>?)"}, {"keypnr", "keydat >="}},
      {"Mel_Str_MA_APL", [] { melOpenClose(MEL_CUR_STR_MA_APL, {"WP01", kDat}); }, walkLite, dayPg,
       {"(ObjTyp=? AND KeyApl=? AND <expr>>?)"}, {"keyapl", "keydat >="}},
      {"Mel_Str_MPA_APL", [] { melOpenClose(MEL_CUR_STR_MPA_APL, {"WP01", kDat}); }, walkLite, dayPg,
       {"(ObjTyp=? AND KeyApl=? AND <expr>>?)"}, {"keyapl", "keydat >="}},
      {"Mel_Str_MA_APP", [] { melOpenClose(MEL_CUR_STR_MA_APP, {"H1", "00010", kDat}); }, walkLite, dayPg,
       {"USING INDEX Qvl560Mel_Apk (ObjTyp=? AND KeyApk=? AND KeyApp=? AND <expr>>?)"}, {"keyapp", "keydat >="}},
      {"Mel_Str_MPA_APP", [] { melOpenClose(MEL_CUR_STR_MPA_APP, {"H1", "00010", kDat}); }, walkLite, dayPg,
       {"USING INDEX Qvl560Mel_Apk (ObjTyp=? AND KeyApk=? AND KeyApp=? AND <expr>>?)"}, {"keyapp", "keydat >="}},
      {"Mel_Str_MPA_PNR", [] { melOpenClose(MEL_CUR_STR_MPA_PNR, {"P1", kDat}); }, walkLite, dayPg,
       {"USING INDEX Qvl560Mel_Pnr (ObjTyp=? AND KeyPnr=? AND <expr>>?)"}, {"keypnr", "keydat >="}},
      {"Err_PRFDelM", [] { Err_PRFDelM("WP01", kDat, "000000"); }, nullptr, nullptr,
       {"USING INDEX Qvl554Err_Scope (ErrApl=? AND ErrObj=? AND ErrBer=? AND ErrFun=?)"}, {"errapl", "errobj"}},
      {"Err_PRFDelMA", [] { Err_PRFDelMA("WP01", "H1", "00010", kDat, "000000"); }, nullptr, nullptr,
       {"USING INDEX Qvl554Err_Scope (ErrApl=? AND ErrObj=? AND ErrBer=? AND ErrFun=?)"}, {"errapl", "errobj"}},
      {"Err_PRFDelMPA", [] { Err_PRFDelMPA("WP01", "H1", "00010", "P1", kDat, "000000"); }, nullptr, nullptr,
       {"USING INDEX Qvl554Err_Scope (ErrApl=? AND ErrObj=? AND ErrBer=? AND ErrFun=?)"}, {"errapl", "errobj"}},
      {"Err_CountFcd", [] { int32_t n = 0; Err_CountFcd("PRF", &n); }, nullptr, nullptr,
       {"USING COVERING INDEX Qvl554Err_Fun (ErrFun=?)"}, {"errfun"}},
      {"Err_PRFRow", [] { Err_PRFRow_Open(kDat, "000000"); Err_PRFRow_Close(); }, nullptr, nullptr,
       {"USING INDEX Qvl554Err_Fun (ErrFun=?)"}, {"errfun"}},
      {"Mrk_PKeyReadk", [] { mrk = MrkRec{}; Mrk_PKeyReadk(&mrk); }, nullptr, nullptr,
       {"USING INDEX sqlite_autoindex_Qvl563Mrk_1 (MrkKng=? AND MrkApl=? AND MrkApk=? AND MrkApp=? AND MrkPnr=? AND MrkBnr=?)"},
       {"mrkapl", "mrkbnr"}},
      {"Mrk_PKeyDel", [] { mrk = MrkRec{}; Mrk_PKeyDel(&mrk); }, nullptr, nullptr,
       {"USING INDEX sqlite_autoindex_Qvl563Mrk_1 (MrkKng=? AND MrkApl=? AND MrkApk=? AND MrkApp=? AND MrkPnr=? AND MrkBnr=?)"},
       {"mrkapl", "mrkbnr"}},
      {"Mrk_MrkKng", [] { Mrk_MrkKng_Open("PRF"); Mrk_MrkKng_Close(); }, nullptr, nullptr,
       {"USING INDEX Qvl563Mrk_Kng (MrkKng=?)"}, {"mrkkng"}},
      {"Mel_PKeyUpd", [] { rec = MelRec{}; Mel_PKeyUpd(&rec, 0); }, nullptr, nullptr,
       {"USING INDEX sqlite_autoindex_Qvl560Mel_1 (KeyBnr=? AND KeyLfn=?)"}, {"keybnr", "keylfn"}},
  };
}

// The dialect texts that the session translated while run ran: the statement
// of one table operation (a single text, as no operation sends two).
std::vector<std::string> newTexts(const std::function<void()>& run) {
  std::set<std::string> before;
  for (const auto& e : sqlSessionTranslations()) before.insert(e.first);
  run();
  std::vector<std::string> out;
  for (const auto& e : sqlSessionTranslations())
    if (!before.count(e.first)) out.push_back(e.first);
  return out;
}

const SqlTrans* translationOf(const std::string& text) {
  for (const auto& e : sqlSessionTranslations())
    if (e.first == text) return e.second;
  return nullptr;
}

// SQLite's plan of an engine text, its detail lines joined; inputs unbound.
std::string litePlan(const std::string& path, const std::string& text) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + path;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + text).c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out = sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "\n";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// PostgreSQL's generic plan of an engine text with sequential scans ruled
// out, so that it tells whether an index can serve the statement at all,
// whatever the size of the tables. Every input is given a value of its type.
std::string pgPlan(const std::string& uri, const std::string& text) {
  PGconn* c = PQconnectdb(uri.c_str());
  std::string out;
  auto exec = [c, &out](const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) out += PQerrorMessage(c);
    for (int i = 0; ok && i < PQntuples(r); ++i) out += std::string(PQgetvalue(r, i, 0)) + "\n";
    PQclear(r);
  };
  exec("SET enable_seqscan = off");
  exec("SET plan_cache_mode = force_generic_plan");
  PGresult* r = PQprepare(c, "idx", text.c_str(), 0, nullptr);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!ok) {
    out = PQerrorMessage(c);
    PQfinish(c);
    return out;
  }
  r = PQdescribePrepared(c, "idx");
  std::string args;
  for (int i = 0; i < PQnparams(r); ++i) {
    Oid t = PQparamtype(r, i);
    args += i ? "," : "(";
    args += t == 1114 ? "'2024-02-01 00:00:00'" : (t == 20 || t == 21 || t == 23 || t == 701) ? "1" : "'x'";
  }
  if (!args.empty()) args += ")";
  PQclear(r);
  out.clear();
  exec("EXPLAIN EXECUTE idx" + args);
  PQfinish(c);
  return out;
}

// The index conditions of a PostgreSQL plan, or the whole plan when it has none.
std::string pgIndexConds(const std::string& plan) {
  std::string out;
  for (size_t b = 0, e; b < plan.size(); b = e + 1) {
    e = plan.find('\n', b);
    if (e == std::string::npos) e = plan.size();
    std::string line = plan.substr(b, e - b);
    if (line.find("Index Cond:") != std::string::npos) out += line + "\n";
  }
  return out.empty() ? plan : out;
}

// On PostgreSQL, rows and statistics so that the planner weighs the indexes
// against each other as on a site: many workplaces, one function code, one
// marker kind. (Sequential scans are ruled out in any case.)
class DbIndexTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (GetParam() != "postgres") return;
    exec("insert into Qvl560Mel (KeyBnr,KeyLfn,ObjTyp,KeyApl,KeyApk,KeyApp,KeyPnr,KeyDat,KeyUhr,KeySek,MelFcd) "
         "select g,1,(array['M__','M_A','MPA'])[g%3+1],'WP'||(g%300),'H'||(g%700),'000'||(g%10),'P'||(g%60),"
         "timestamp '2024-02-02 00:00:00'-(g%400)*interval '1 day',timestamp '2024-01-01 08:00:00','00','A01' "
         "from generate_series(1,20000) g");
    exec("insert into Qvl554Err (ErrBer,ErrFun,ErrApl,ErrApk,ErrApp,ErrPnr,ErrObj,ErrEdt,ErrBnr,ErrFnr) "
         "select 'SFD','PRF','WP'||(g%300),'H'||(g%700),'000'||(g%10),'P'||(g%60),'M_A',"
         "timestamp '2024-02-02 00:00:00'-(g%400)*interval '1 day',g,5011 from generate_series(1,20000) g");
    exec("insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkObj,MrkMdt) "
         "select 'PRF','WP'||(g%3),'H1','00010','P'||g,g,'MPA',timestamp '2024-02-02 00:00:00' "
         "from generate_series(1,20000) g");
    exec("analyze");
  }
};

TEST_P(DbIndexTest, EveryIndexedStatementCarriesItsBoundAndIsSearchedByAnIndex) {
  const bool lite = GetParam() == "sqlite";
  const std::string where = alias.substr(alias.find(':') + 1);
  int cursors = 0;
  std::string last;  // the text the case before translated
  for (const IndexCase& c : indexCases()) {
    std::vector<std::string> texts = newTexts(c.run);
    // The walk streams of the two scope kinds of one listing ask alike (the
    // kind is a bind): the second translates nothing new.
    if (texts.empty() && !last.empty() && std::string(c.op).rfind("Mel_Str_MPA_", 0) == 0) texts = {last};
    ASSERT_EQ(1u, texts.size()) << c.op << ": one statement translated";
    last = texts[0];
    if (texts[0].find("from Qvl560Mel") != std::string::npos && texts[0].rfind("select", 0) == 0) ++cursors;
    const SqlTrans* t = translationOf(texts[0]);
    ASSERT_NE(nullptr, t) << c.op;
    const char* bound = lite ? c.liteBound : c.pgBound;
    if (bound) {
      EXPECT_NE(std::string::npos, t->text.find(bound)) << c.op << " lost its bound:\n" << t->text;
    }
    if (!lite) {
      EXPECT_EQ(c.pgBound ? 1u : 0u, t->lowBounds.size()) << c.op << "\n" << t->text;
    }
    const std::string plan = lite ? litePlan(where, t->text) : pgPlan(alias, t->text);
    const std::string searched = lite ? plan : pgIndexConds(plan);
    for (const char* want : lite ? c.litePlan : c.pgPlan)
      EXPECT_NE(std::string::npos, searched.find(want)) << c.op << ": no \"" << want << "\" in the search\n" << plan;
    EXPECT_EQ(std::string::npos, plan.find(lite ? "SCAN Qvl5" : "Seq Scan")) << c.op << " reads a whole table\n" << plan;
    // A walk stream's cost was the engine's sort: the job orders its rows.
    if (std::string(c.op).rfind("Mel_Str_", 0) == 0) {
      EXPECT_EQ(std::string::npos, plan.find(lite ? "TEMP B-TREE" : "Sort")) << c.op << " sorts\n" << plan;
    }
  }
  EXPECT_EQ(static_cast<int>(MEL_CUR_COUNT), cursors) << "the booking cursors and walk streams";
}

DB_ENGINE_SUITE(DbIndexTest);

}  // namespace
