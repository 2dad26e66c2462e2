// Database fixtures of the tests: engines, fresh databases with the job's
// schema, and plain statements on a connection of the test's own.
#include "TestDb.h"

#include <gtest/gtest.h>
#ifdef SEQCHK_TEST_WITH_PG  // builds without a PostgreSQL client (Windows) test SQLite only
#include <libpq-fe.h>
#endif
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Sql.h"
#include "platform/SqlEngine.h"
#include "TestSys.h"

namespace {

// The source tree: where this file sits, two folders up.
std::string testSourceDir() {
#ifdef SEQCHK_SOURCE_DIR
  return SEQCHK_SOURCE_DIR;
#else
  std::string f = __FILE__;
  size_t at = f.rfind("/tests/support/");
  return at == std::string::npos ? std::string(".") : f.substr(0, at);
#endif
}

std::string testSchema(const std::string& engine) {
  std::string path = testSourceDir() + "/sql/" + engine + "/schema.sql";
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  if (!in || ss.str().empty()) ADD_FAILURE() << "cannot read " << path;
  return ss.str();
}

[[maybe_unused]] bool testIsPg(const std::string& alias) {
  return alias.rfind("postgresql://", 0) == 0 || alias.rfind("postgres://", 0) == 0;
}

// --------------------------------------------------------------- SQLite

std::string g_tmpDir;
int g_dbCount = 0;

// The test databases go with the process that made them.
void testSqliteRemoveAll() {
  std::error_code ec;
  if (!g_tmpDir.empty()) std::filesystem::remove_all(g_tmpDir, ec);
}

std::string testSqliteCreate() {
  if (g_tmpDir.empty()) {
    g_tmpDir = testMakeTempDir(testTempBase() + "/seqchk-test.");
    if (g_tmpDir.empty()) {
      ADD_FAILURE() << "cannot create a scratch folder under " << testTempBase();
      return "";
    }
    std::atexit(testSqliteRemoveAll);
  }
  std::string path = g_tmpDir + "/db" + std::to_string(++g_dbCount) + ".db";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* err = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, testSchema("sqlite").c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) ADD_FAILURE() << "schema into " << path << ": " << (err ? err : sqlite3_errmsg(db));
  sqlite3_free(err);
  sqlite3_close(db);
  return "sqlite:" + path;
}

// ----------------------------------------------------------- PostgreSQL

[[maybe_unused]] std::string testPgBase() {
  const char* pg = std::getenv("SEQCHK_TEST_PG");
  return pg ? pg : "";
}

#ifdef SEQCHK_TEST_WITH_PG
PGconn* g_admin = nullptr;  // on the server's maintenance database
std::string g_template;     // database with the schema, copied for each test
std::vector<std::string> g_created;

// The URI of the server with its database name replaced.
std::string testPgUri(const std::string& base, const std::string& db) {
  size_t scheme = base.find("://");
  size_t path = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  size_t query = base.find('?');
  std::string head = base.substr(0, path != std::string::npos ? path : query != std::string::npos ? query : base.size());
  std::string tail = query != std::string::npos ? base.substr(query) : "";
  return head + "/" + db + tail;
}

bool testPgExec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) ADD_FAILURE() << "PostgreSQL: " << PQerrorMessage(c) << " in: " << sql.substr(0, 200);
  PQclear(r);
  return ok;
}

void testPgDropAll() {
  if (!g_admin) return;
  for (const std::string& d : g_created) {
    PGresult* r = PQexec(g_admin, ("DROP DATABASE IF EXISTS " + d + " WITH (FORCE)").c_str());
    PQclear(r);
  }
  if (!g_template.empty()) {
    PGresult* r = PQexec(g_admin, ("DROP DATABASE IF EXISTS " + g_template + " WITH (FORCE)").c_str());
    PQclear(r);
  }
  PQfinish(g_admin);
  g_admin = nullptr;
}

std::string testPgCreate() {
  std::string base = testPgBase();
  if (base.empty()) {
    ADD_FAILURE() << "PostgreSQL tests need SEQCHK_TEST_PG (start scripts/pg-test-server.sh)";
    return "";
  }
  if (!g_admin) {
    g_admin = PQconnectdb(base.c_str());
    if (PQstatus(g_admin) != CONNECTION_OK) {
      ADD_FAILURE() << "cannot connect to the test server: " << PQerrorMessage(g_admin);
      PQfinish(g_admin);
      g_admin = nullptr;
      return "";
    }
    PQclear(PQexec(g_admin, "SET client_min_messages = warning"));
    std::string tpl = "seqchk_tpl_" + std::to_string(testProcessId());
    if (!testPgExec(g_admin, "DROP DATABASE IF EXISTS " + tpl + " WITH (FORCE)") ||
        !testPgExec(g_admin, "CREATE DATABASE " + tpl))
      return "";
    PGconn* c = PQconnectdb(testPgUri(base, tpl).c_str());
    bool ok = PQstatus(c) == CONNECTION_OK && testPgExec(c, testSchema("postgres"));
    if (PQstatus(c) != CONNECTION_OK) ADD_FAILURE() << "template: " << PQerrorMessage(c);
    PQfinish(c);
    if (!ok) return "";
    g_template = tpl;
    std::atexit(testPgDropAll);
  }
  if (g_template.empty()) return "";
  std::string db = "seqchk_t_" + std::to_string(testProcessId()) + "_" + std::to_string(++g_dbCount);
  if (!testPgExec(g_admin, "CREATE DATABASE " + db + " TEMPLATE " + g_template)) return "";
  g_created.push_back(db);
  return testPgUri(base, db);
}
#else
std::string testPgCreate() {
  ADD_FAILURE() << "this build has no PostgreSQL client";
  return "";
}
#endif

// ----------------------------------------------------------------- ODBC

// Data sources this process added: "odbc:DSN" -> the native alias of the
// same database, and the sections of the process's own odbc.ini.
std::vector<std::pair<std::string, std::string>> g_odbcDsns;
std::string g_odbcIni;

// Parts of postgresql://user:password@host:port/db?...
struct TestPgParts {
  std::string user, password, host, port, db;
};

TestPgParts testPgParts(const std::string& uri) {
  TestPgParts p;
  size_t s = uri.find("://");
  s = s == std::string::npos ? 0 : s + 3;
  size_t end = uri.find_first_of("?", s);
  std::string rest = uri.substr(s, end == std::string::npos ? std::string::npos : end - s);
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string login = rest.substr(0, at);
    size_t colon = login.find(':');
    p.user = login.substr(0, colon);
    if (colon != std::string::npos) p.password = login.substr(colon + 1);
    rest = rest.substr(at + 1);
  }
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    p.db = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  size_t colon = rest.rfind(':');
  p.host = rest.substr(0, colon);
  if (colon != std::string::npos) p.port = rest.substr(colon + 1);
  return p;
}

// The data source of a native alias: the same database through ODBC.
std::string testOdbcAdd(const std::string& native) {
  if (native.empty()) return "";
  std::string lines;
  if (native.rfind("sqlite:", 0) == 0) {
    lines = "Driver=SeqChk SQLite\nDatabase=" + native.substr(7) + "\nNoCreat=1\n";
  } else {
    TestPgParts p = testPgParts(native);
    lines = "Driver=SeqChk PostgreSQL\nServername=" + p.host + "\nPort=" + p.port + "\nDatabase=" + p.db + "\n";
  }
  std::string alias = testOdbcDsn(lines);
  if (!alias.empty()) g_odbcDsns.emplace_back(alias, native);
  return alias;
}

// The native alias of the database behind an alias of testOdbcAdd.
std::string testNativeAlias(const std::string& alias) {
  for (const auto& d : g_odbcDsns)
    if (d.first == alias) return d.second;
  return alias;
}

}  // namespace

namespace {
// The process's odbc.ini goes with the process that made it.
void testOdbcRemoveAll() {
  std::error_code ec;
  if (!g_odbcIni.empty()) std::filesystem::remove_all(std::filesystem::path(g_odbcIni).parent_path(), ec);
}
}  // namespace

// The section goes into an odbc.ini of this process, which starts as a copy
// of the one the test command made; ODBCINI then names it, for this process
// and the programs it starts.
std::string testOdbcDsn(const std::string& lines) {
  static int count = 0;
  const char* base = std::getenv("ODBCINI");
  if (g_odbcIni.empty()) {
    std::string dir = testMakeTempDir(testTempBase() + "/seqchk-odbc.");
    if (dir.empty()) {
      ADD_FAILURE() << "cannot create a scratch folder under " << testTempBase();
      return "";
    }
    g_odbcIni = dir + "/odbc.ini";
    std::atexit(testOdbcRemoveAll);
    std::ifstream in(base ? base : "");
    std::ofstream out(g_odbcIni);
    out << in.rdbuf();
  }
  std::string dsn = "seqchk_t" + std::to_string(testProcessId()) + "_" + std::to_string(++count);
  std::ofstream out(g_odbcIni, std::ios::app);
  out << "\n[" << dsn << "]\n" << lines;
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << g_odbcIni;
    return "";
  }
  testSetEnv("ODBCINI", g_odbcIni.c_str());
  return "odbc:" + dsn;
}

namespace {

// ------------------------------------------- the test's own connection

// One open connection at a time, to the alias used last.
struct TestConn {
  std::string alias;
  sqlite3* lite = nullptr;
#ifdef SEQCHK_TEST_WITH_PG
  PGconn* pg = nullptr;
#else
  void* pg = nullptr;  // never set
#endif
  std::string zone;
};
TestConn g_conn;

void testConnClose() {
  if (g_conn.lite) sqlite3_close(g_conn.lite);
#ifdef SEQCHK_TEST_WITH_PG
  if (g_conn.pg) PQfinish(g_conn.pg);
#endif
  g_conn = TestConn{};
}

bool testConnOpen(const std::string& odbcOrNative) {
  const std::string alias = testNativeAlias(odbcOrNative);
  if (g_conn.alias == alias && (g_conn.lite || g_conn.pg)) return true;
  testConnClose();
  g_conn.alias = alias;
#ifdef SEQCHK_TEST_WITH_PG
  if (testIsPg(alias)) {
    g_conn.pg = PQconnectdb(alias.c_str());
    if (PQstatus(g_conn.pg) != CONNECTION_OK) {
      ADD_FAILURE() << "test connection: " << PQerrorMessage(g_conn.pg);
      testConnClose();
      return false;
    }
    // The runtime's sysdate is the server's local time; the test connection
    // translates the same way.
    PGresult* r = PQexec(g_conn.pg, "SHOW TimeZone");
    std::string z = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "UTC";
    PQclear(r);
    g_conn.zone = "'";
    for (char c : z) g_conn.zone += c == '\'' ? std::string("''") : std::string(1, c);
    g_conn.zone += "'";
    PQclear(PQexec(g_conn.pg, "SET TimeZone = 'UTC'; SET DateStyle = ISO; SET client_min_messages = warning"));
    return true;
  }
#endif
  if (alias.rfind("sqlite:", 0) != 0) {
    ADD_FAILURE() << "unknown alias " << alias;
    return false;
  }
  if (sqlite3_open_v2(alias.c_str() + 7, &g_conn.lite, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "test connection: " << sqlite3_errmsg(g_conn.lite);
    testConnClose();
    return false;
  }
  sqlite3_busy_timeout(g_conn.lite, 5000);
  return true;
}

bool testTranslate(const std::string& sql, SqlTrans* t) {
  int32_t r = sqlTranslate(g_conn.pg ? SQLD_PG : SQLD_SQLITE, sql.c_str(), g_conn.zone.c_str(), t);
  if (r != 0) ADD_FAILURE() << "cannot translate (" << r << "): " << sql;
  if (r == 0 && (!t->inFmt.empty() || t->nout != 0)) {
    ADD_FAILURE() << "test statements take no host variables: " << sql;
    r = -1;
  }
  return r == 0;
}

}  // namespace

std::vector<std::string> testEngines() {
  std::vector<std::string> engines{"sqlite"};
#ifdef SEQCHK_TEST_WITH_PG  // a build without a PostgreSQL client has none of its tests
  static bool told = false;
  const char* ci = std::getenv("CI");
  if (!testPgBase().empty() || (ci && std::strcmp(ci, "true") == 0)) {
    // On CI without a server the PostgreSQL cases still run, and fail.
    engines.push_back("postgres");
  } else if (!told) {
    told = true;
    std::fprintf(stderr, "\n******** SEQCHK_TEST_PG not set: PostgreSQL tests are SKIPPED ********\n\n");
  }
#endif
  return engines;
}

std::vector<std::string> testEnginesWithOdbc() {
  std::vector<std::string> engines = testEngines();
  static bool told = false;
  const char* odbc = std::getenv("SEQCHK_TEST_ODBC");
  const char* ci = std::getenv("CI");
  if ((odbc && *odbc) || (ci && std::strcmp(ci, "true") == 0)) {
    for (size_t i = 0, n = engines.size(); i < n; ++i) engines.push_back("odbc_" + engines[i]);
  } else if (!told) {
    told = true;
    std::fprintf(stderr, "\n******** SEQCHK_TEST_ODBC not set: ODBC tests are SKIPPED ********\n\n");
  }
  return engines;
}

bool testIsOdbc(const std::string& engine) {
  return engine.rfind("odbc_", 0) == 0;
}

std::string testDbLogin(const std::string& alias) {
  if (alias.rfind("odbc:", 0) != 0 || testNativeAlias(alias).rfind("sqlite:", 0) == 0) return "";
  TestPgParts p = testPgParts(testPgBase());
  return p.user + "/" + p.password;
}

std::string testDbCreate(const std::string& engine) {
  if (engine == "sqlite") return testSqliteCreate();
  if (engine == "postgres") return testPgCreate();
  if (engine == "odbc_sqlite") return testOdbcAdd(testSqliteCreate());
  if (engine == "odbc_postgres") return testOdbcAdd(testPgCreate());
  ADD_FAILURE() << "unknown engine " << engine;
  return "";
}

int32_t testDbConnect(const std::string& alias) {
  sqlDisconnect();
  std::string login = testDbLogin(alias);
  std::string text = (login.empty() ? "/" : login) + "@" + alias;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  SqlVar v{SQL_IN, buf.data(), static_cast<int32_t>(buf.size()), SQLT_STR};
  SqlStmt st{SQL_CONNECT, nullptr, nullptr, &v, 1, nullptr};
  return sqlExec(&st);
}

void testExec(const std::string& alias, const std::string& sql) {
  (void)sqlSettle();  // the session's writes sent without waiting land before this connection looks
  if (!testConnOpen(alias)) return;
  SqlTrans t;
  if (!testTranslate(sql, &t)) return;
#ifdef SEQCHK_TEST_WITH_PG
  if (g_conn.pg) {
    testPgExec(g_conn.pg, t.text);
    return;
  }
#endif
  char* err = nullptr;
  if (sqlite3_exec(g_conn.lite, t.text.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
    ADD_FAILURE() << "SQLite: " << (err ? err : "?") << " in: " << t.text.substr(0, 200);
  sqlite3_free(err);
}

std::vector<std::vector<std::string>> testQuery(const std::string& alias, const std::string& sql) {
  (void)sqlSettle();  // the session's writes sent without waiting land before this connection looks
  std::vector<std::vector<std::string>> rows;
  if (!testConnOpen(alias)) return rows;
  SqlTrans t;
  if (!testTranslate(sql, &t)) return rows;
#ifdef SEQCHK_TEST_WITH_PG
  if (g_conn.pg) {
    PGresult* r = PQexec(g_conn.pg, t.text.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      ADD_FAILURE() << "PostgreSQL: " << PQerrorMessage(g_conn.pg) << " in: " << t.text.substr(0, 200);
    } else {
      for (int i = 0; i < PQntuples(r); ++i) {
        rows.emplace_back();
        for (int j = 0; j < PQnfields(r); ++j) {
          char digits[8];
          int32_t len = 0;
          const bool iso = j < 64 && (((t.isoDate | t.isoTime) >> j) & 1) != 0 && !PQgetisnull(r, i, j) &&
                           sqlIsoCell(((t.isoDate >> j) & 1) != 0, PQgetvalue(r, i, j),
                                      PQgetlength(r, i, j), digits, &len);
          rows.back().push_back(PQgetisnull(r, i, j) ? "<NULL>"
                                : iso                ? std::string(digits, static_cast<size_t>(len))
                                                     : PQgetvalue(r, i, j));
        }
      }
    }
    PQclear(r);
    return rows;
  }
#endif
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(g_conn.lite, t.text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "SQLite: " << sqlite3_errmsg(g_conn.lite) << " in: " << t.text.substr(0, 200);
    return rows;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    rows.emplace_back();
    for (int j = 0; j < sqlite3_column_count(st); ++j) {
      char num[40];
      switch (sqlite3_column_type(st, j)) {
        case SQLITE_NULL: rows.back().push_back("<NULL>"); break;
        case SQLITE_INTEGER:
          std::snprintf(num, sizeof num, "%lld", static_cast<long long>(sqlite3_column_int64(st, j)));
          rows.back().push_back(num);
          break;
        case SQLITE_FLOAT:
          sqlFormatDouble(sqlite3_column_double(st, j), num, sizeof num);
          rows.back().push_back(num);
          break;
        default:
          rows.back().push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, j)));
          break;
      }
    }
  }
  if (rc != SQLITE_DONE) ADD_FAILURE() << "SQLite: " << sqlite3_errmsg(g_conn.lite) << " in: " << t.text;
  sqlite3_finalize(st);
  return rows;
}

void testEndOtherSessions(const std::string& alias, bool oneAsleep) {
  if (!testConnOpen(alias)) return;
#ifdef SEQCHK_TEST_WITH_PG
  if (g_conn.pg) {
    const char* others = "from pg_stat_activity where datname = current_database() and backend_type = 'client backend' "
                         "and pid <> pg_backend_pid()";
    for (int i = 0; oneAsleep && i < 1000; ++i) {
      PGresult* r = PQexec(g_conn.pg, (std::string("select count(*) ") + others + " and wait_event = 'PgSleep'").c_str());
      const bool asleep = PQresultStatus(r) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(r, 0, 0), "0") != 0;
      PQclear(r);
      if (asleep) break;
      if (i == 999) ADD_FAILURE() << "no session on " << alias << " fell asleep";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A session may end by itself meanwhile (the job's second one, once its
    // first is gone), so what counts is that none is left. The wait is
    // bounded: a session that outlives it fails the test.
    PGresult* r = PQexec(g_conn.pg, (std::string("select pg_terminate_backend(pid, 10000) ") + others).c_str());
    PQclear(r);
    for (int i = 0;; ++i) {
      r = PQexec(g_conn.pg, (std::string("select count(*) ") + others).c_str());
      const bool gone = PQresultStatus(r) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(r, 0, 0), "0") == 0;
      PQclear(r);
      if (gone) break;
      if (i == 1000) {
        ADD_FAILURE() << "sessions on " << alias << " not ended: " << PQerrorMessage(g_conn.pg);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return;
  }
#endif
  (void)oneAsleep;
  ADD_FAILURE() << "no server behind " << alias;
}

TestEngineFacts testEngineFacts(const std::string& engine) {
  const bool pg = engine == "postgres" || engine == "odbc_postgres";
  return {pg, pg, !pg, pg};
}
