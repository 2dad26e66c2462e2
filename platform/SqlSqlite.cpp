// SQLite engine of the SQL runtime: the database file of a "sqlite:PATH"
// alias, opened read-write (never created), in WAL mode with a busy timeout;
// read-only when the session is asked to be (sqlSetReadOnly).
//
// A cursor reads its whole result at open, on the session's own connection,
// and keeps it packed in memory. Within one connection SQLite has no
// isolation: a walk over an index whose columns the same connection updates
// may see rows again or skip them, so a cursor must not step while the
// session writes. Reading through connections of their own would give the
// same snapshot, but costs far more in a job that commits between cursor
// opens: every commit makes another connection drop its whole page cache at
// its next read, and a cursor that stays open over many commits (a listing)
// keeps the WAL from being reset, so it grows for the whole run. The results
// the job opens are one scope's bookings or one listing of keys; packed, a
// row of 53 columns takes about half a kilobyte.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/SqlEngine.h"

namespace {

constexpr int kBusyMs = 5000;           // wait for another writer this long
constexpr size_t kMaxStatements = 500;  // prepared statements kept per connection

struct LiteConn {
  sqlite3* db;
  std::unordered_map<std::string, sqlite3_stmt*> cache;
};

LiteConn g_lite{};  // the session's one connection
int32_t g_dateErr = 0;  // set by seqchk_to_date when it refuses a text
std::vector<SqlCell> g_cells;  // the row last fetched, selected or being packed
std::string g_rowBuf;          // the packed row of a single-row select

// The one place where SQLite's errors become status numbers.
int32_t liteStatus(sqlite3* db, int rc) {
  if (g_dateErr != 0) return g_dateErr;
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  if ((ext & 0xff) != (rc & 0xff)) ext = rc;
  return sqlLiteCodeStatus(ext, db ? sqlite3_errmsg(db) : "");
}

// seqchk_to_date(text, format): TO_DATE on a column expression. Only ever
// used in statements the runtime runs, never in the schema.
void liteToDate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  (void)argc;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const char* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  if (n == 0) {
    sqlite3_result_null(ctx);
    return;
  }
  char iso[20];
  int32_t r = sqlDateToIso(s, n, sqlite3_value_int(argv[1]), iso);
  if (r != SQLS_OK) {
    g_dateErr = r;
    sqlite3_result_error(ctx, "date text not valid for its format", -1);
    return;
  }
  sqlite3_result_text(ctx, iso, -1, SQLITE_TRANSIENT);
}

void liteClose(LiteConn* c) {
  for (auto& e : c->cache) sqlite3_finalize(e.second);
  c->cache.clear();
  if (c->db) sqlite3_close_v2(c->db);
  c->db = nullptr;
}

// Opens an existing database file for reading and writing, or for reading
// only; never creates one.
int32_t liteOpenDb(const char* path, bool readOnly, LiteConn* c) {
  // One thread uses the connection: the engine need not lock it for each call.
  const int mode = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path, &c->db, mode, nullptr);
  if (rc != SQLITE_OK) {
    int32_t r = liteStatus(nullptr, rc);
    liteClose(c);
    return r;
  }
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_timeout(c->db, kBusyMs);
  sqlite3_create_function(c->db, "seqchk_to_date", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          liteToDate, nullptr, nullptr);
  return SQLS_OK;
}

// The prepared statement of a text on a connection, reset and ready.
int32_t litePrepare(LiteConn* c, const std::string& text, sqlite3_stmt** out) {
  auto it = c->cache.find(text);
  if (it != c->cache.end()) {
    *out = it->second;
    return SQLS_OK;
  }
  g_dateErr = 0;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(c->db, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                              &st, nullptr);
  if (rc != SQLITE_OK) return liteStatus(c->db, rc);
  if (!st) return SQLS_SYNTAX;  // only white space
  if (c->cache.size() >= kMaxStatements) {
    for (auto& e : c->cache)
      if (!sqlite3_stmt_busy(e.second)) sqlite3_finalize(e.second);
    for (auto i = c->cache.begin(); i != c->cache.end();) {
      // keep the statements of open cursors; the rest were finalized above
      i = sqlite3_stmt_busy(i->second) ? std::next(i) : c->cache.erase(i);
    }
  }
  c->cache.emplace(text, st);
  *out = st;
  return SQLS_OK;
}

int32_t liteBind(LiteConn* c, sqlite3_stmt* st, const SqlVal* in, int nin) {
  if (sqlite3_bind_parameter_count(st) != nin) return SQLS_NOTBOUND;
  for (int i = 0; i < nin; ++i) {
    const SqlVal& v = in[i];
    int rc;
    switch (v.type) {
      case SQLV_INT: rc = sqlite3_bind_int64(st, i + 1, v.i); break;
      case SQLV_DBL: rc = sqlite3_bind_double(st, i + 1, v.d); break;
      case SQLV_TEXT: rc = sqlite3_bind_text(st, i + 1, v.s, v.n, SQLITE_TRANSIENT); break;
      default: rc = sqlite3_bind_null(st, i + 1); break;
    }
    if (rc != SQLITE_OK) return liteStatus(c->db, rc);
  }
  return SQLS_OK;
}

// Steps a statement; SQLITE_ROW, SQLITE_DONE or an error code.
int liteStep(sqlite3_stmt* st) {
  g_dateErr = 0;
  return sqlite3_step(st);
}

// Cells of the current row of st into g_cells; valid until st moves.
// Integers, doubles and NULLs as such, everything else (texts, and blobs)
// as its bytes. Each column is taken as one value and read through it: the
// statement's own column calls would enter and leave the connection two or
// three times a cell, which cost more than the rest of the packing. The
// session's connection is used by one thread only (SQLITE_OPEN_NOMUTEX), so
// reading the value unprotected is safe.
void liteCells(sqlite3_stmt* st) {
  const int n = sqlite3_column_count(st);
  g_cells.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    SqlCell& c = g_cells[static_cast<size_t>(i)];
    c = SqlCell{SQLV_NULL, SQLT_STR, 0, 0.0, nullptr, 0};
    sqlite3_value* v = sqlite3_column_value(st, i);
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER:
        c.type = SQLV_INT;
        c.i = sqlite3_value_int64(v);
        break;
      case SQLITE_FLOAT:
        c.type = SQLV_DBL;
        c.d = sqlite3_value_double(v);
        break;
      case SQLITE_NULL: break;
      default:
        c.type = SQLV_TEXT;
        c.s = reinterpret_cast<const char*>(sqlite3_value_text(v));
        c.n = c.s ? sqlite3_value_bytes(v) : 0;
        break;
    }
  }
}

// Appends the current row of st to a packed result.
void litePackRow(sqlite3_stmt* st, std::string* buf) {
  liteCells(st);
  sqlPackRow(buf, g_cells.data(), static_cast<int>(g_cells.size()));
}

void liteDone(sqlite3_stmt* st) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
}

// Runs a statement without parameters on the session (transaction control).
int32_t liteRun(const std::string& text) {
  if (!g_lite.db) return SQLS_NOTCONNECTED;
  sqlite3_stmt* st = nullptr;
  int32_t r = litePrepare(&g_lite, text, &st);
  if (r != SQLS_OK) return r;
  int rc = liteStep(st);
  r = (rc == SQLITE_DONE || rc == SQLITE_ROW) ? SQLS_OK : liteStatus(g_lite.db, rc);
  liteDone(st);
  return r;
}

// ------------------------------------------------------------ operations

int32_t liteConnect(const SqlLogin* login) {
  const char* path = login->alias + 7;  // after "sqlite:"
  if (*path == '\0') return SQLS_CANTOPEN;
  // A relative path stays a file name even where SQLite reads "file:" URIs.
  std::string p = (path[0] == '/') ? std::string(path) : std::string("./") + path;
  int32_t r = liteOpenDb(p.c_str(), login->readOnly, &g_lite);
  if (r != SQLS_OK) return r;
  // The first read also tells a file that is no database. A read-only
  // connection cannot switch the journal mode, so it only reads.
  sqlite3_stmt* st = nullptr;
  const char* first = login->readOnly ? "PRAGMA schema_version" : "PRAGMA journal_mode=WAL";
  int rc = sqlite3_prepare_v2(g_lite.db, first, -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    r = liteStatus(g_lite.db, rc);
    sqlite3_finalize(st);
    liteClose(&g_lite);
    return r;
  }
  const unsigned char* mode = sqlite3_column_text(st, 0);
  const bool wal = !login->readOnly && mode != nullptr &&
                   std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
  sqlite3_finalize(st);
  // In WAL mode NORMAL syncs at checkpoints, not at every commit: a power
  // loss may take back the last commits, never the file's consistency. The
  // job's writes are derived from the bookings, so its next run restores them;
  // a crash of the process alone loses nothing. Outside WAL mode NORMAL could
  // cost the file itself, so the default stays there.
  if (wal) {
    rc = sqlite3_exec(g_lite.db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      r = liteStatus(g_lite.db, rc);
      liteClose(&g_lite);
      return r;
    }
  }
  return SQLS_OK;
}

void liteDisconnect() {
  if (g_lite.db && !sqlite3_get_autocommit(g_lite.db)) sqlite3_exec(g_lite.db, "ROLLBACK", nullptr, nullptr, nullptr);
  liteClose(&g_lite);
}

const char* liteZone() {
  return "";
}

int32_t liteBegin() {
  return liteRun("BEGIN");
}

int32_t liteCommit() {
  if (sqlite3_get_autocommit(g_lite.db)) return SQLS_OK;
  return liteRun("COMMIT");
}

int32_t liteRollback() {
  if (sqlite3_get_autocommit(g_lite.db)) return SQLS_OK;
  return liteRun("ROLLBACK");
}

int32_t liteSavepoint(const char* name) {
  return liteRun(std::string("SAVEPOINT ") + name);
}

int32_t liteRollbackTo(const char* name) {
  return liteRun(std::string("ROLLBACK TO ") + name);
}

bool liteInTxn() {
  return g_lite.db && !sqlite3_get_autocommit(g_lite.db);
}

// The session's prepared statement of t with in bound to it; on failure
// nothing stays bound or busy and *out is null.
int32_t litePrepareBound(const SqlTrans* t, const SqlVal* in, int nin, sqlite3_stmt** out) {
  *out = nullptr;
  sqlite3_stmt* st = nullptr;
  int32_t r = litePrepare(&g_lite, t->text, &st);
  if (r == SQLS_OK) r = liteBind(&g_lite, st, in, nin);
  if (r != SQLS_OK) {
    if (st) liteDone(st);
    return r;
  }
  *out = st;
  return SQLS_OK;
}

int32_t liteWrite(const SqlTrans* t, const SqlVal* in, int nin, int64_t* changes, bool /*commitAfter*/) {
  sqlite3_stmt* st = nullptr;
  int32_t r = litePrepareBound(t, in, nin, &st);
  if (r != SQLS_OK) return r;
  int rc;
  while ((rc = liteStep(st)) == SQLITE_ROW) {
  }
  r = rc == SQLITE_DONE ? SQLS_OK : liteStatus(g_lite.db, rc);
  *changes = sqlite3_changes64(g_lite.db);
  liteDone(st);
  return r;
}

int32_t liteSelectRow(const SqlTrans* t, const SqlVal* in, int nin, const SqlCell** cells, int* ncol) {
  sqlite3_stmt* st = nullptr;
  int32_t r = litePrepareBound(t, in, nin, &st);
  if (r != SQLS_OK) return r;
  int rc = liteStep(st);
  if (rc == SQLITE_ROW) {
    g_rowBuf.clear();
    litePackRow(st, &g_rowBuf);  // the row outlives the statement's next step
    rc = liteStep(st);
    r = rc == SQLITE_ROW ? SQLS_TOOMANYROWS : rc == SQLITE_DONE ? SQLS_OK : liteStatus(g_lite.db, rc);
  } else {
    r = rc == SQLITE_DONE ? SQLS_NOTFOUND : liteStatus(g_lite.db, rc);
  }
  liteDone(st);
  if (r == SQLS_OK) {
    size_t pos = 0;
    sqlUnpackRow(g_rowBuf, &pos, &g_cells);
    *cells = g_cells.data();
    *ncol = static_cast<int>(g_cells.size());
  }
  return r;
}

int32_t liteOpen(const SqlTrans* t, const SqlVal* in, int nin, std::string* rows) {
  sqlite3_stmt* st = nullptr;
  int32_t r = litePrepareBound(t, in, nin, &st);
  if (r != SQLS_OK) return r;
  // The whole result now: from here on the session's writes do not reach
  // the cursor.
  int rc;
  while ((rc = liteStep(st)) == SQLITE_ROW) litePackRow(st, rows);
  r = rc == SQLITE_DONE ? SQLS_OK : liteStatus(g_lite.db, rc);
  liteDone(st);
  return r;
}

uint64_t liteRoundTrips() {
  return 0;  // in the process: no server to wait for
}

}  // namespace

const SqlEngineOps sqlSqliteOps = {
    .name = "sqlite",
    .dialect = SQLD_SQLITE,
    .connect = liteConnect,
    .disconnect = liteDisconnect,
    .zone = liteZone,
    .begin = liteBegin,
    .commit = liteCommit,
    .rollback = liteRollback,
    .savepoint = liteSavepoint,
    .rollbackTo = liteRollbackTo,
    .endClean = liteRollback,
    .inTxn = liteInTxn,
    .write = liteWrite,
    .selectRow = liteSelectRow,
    .open = liteOpen,
    .roundTrips = liteRoundTrips,
    .sessionDialect = nullptr,
    .sendWrite = nullptr,
    .settle = nullptr,
};
