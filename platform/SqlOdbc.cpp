// ODBC engine of the SQL runtime: an "odbc:NAME" alias names a data source
// (DSN) of the driver manager (unixODBC on Linux, Windows' own on Windows).
//
// The login's user and password go to SQLConnect as arguments of their own:
// no connection string is ever built, so no value can add a keyword to it.
// Neither is kept after the connect nor written anywhere.
//
// At connect the driver says which database it reaches (SQL_DBMS_NAME). The
// engine then speaks that database's dialect, the same translation and index
// bounds as its native engine: "PostgreSQL" (psqlODBC) or "SQLite" (the
// SQLite ODBC driver). Any other database is refused (SQLS_UNSUPPORTED):
// nobody has run the job's statements on it, and sqlRefusedDbms() names it
// for the log.
//
// Transactions: the driver stays in autocommit; the session's transaction
// is BEGIN ... COMMIT or ROLLBACK, and the job's savepoints are SAVEPOINT /
// ROLLBACK TO SAVEPOINT statements, all of which both databases know. Sent as
// statements they are the database's own; with autocommit off, psqlODBC
// was seen to roll back the whole transaction, guard and all, when a
// statement failed right after the BEGIN it had sent itself. As on the native
// PostgreSQL engine, BEGIN and the job's savepoints wait for the next
// statement, and a rollback to a savepoint that never left costs nothing. A
// write that would begin the transaction and commit it (sqlWrite) runs alone
// in autocommit: a transaction of its own, one round trip, and a failure
// undoes it whole; on PostgreSQL one sent without waiting (SQLW_NOWAIT) waits
// in the client and leaves with the others (odbcSendWrite). PostgreSQL
// aborts the whole transaction on any error, so inside a transaction each
// statement runs between SAVEPOINT seqchk_stmt and its RELEASE, in one call
// with the control that waits (odbcCarried), and a
// failed one is rolled back to that guard: it undoes only itself, as on the
// native engines. SQLite undoes a failed statement by itself. A COMMIT that
// PostgreSQL refuses (a check deferred to the commit) ends the transaction
// there as well, so the session's next write begins a fresh one.
//
// A cursor reads its whole result at open, in blocks of rows, and keeps it
// packed in memory, as the native engines do: later writes and commits of the
// session cannot reach it, whatever the driver does to open statements at a
// commit. A query sent ahead of its open runs on threads of the engine
// (odbcOpenAhead and the section before it).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The runtime's header before the ODBC ones: these define SQL_COMMIT,
// SQL_ROLLBACK, SQL_UPDATE, SQL_DELETE and SQL_CLOSE as macros, which would
// break the runtime's statement kinds of the same names. Below, those names
// are ODBC's.
#include "platform/SqlEngine.h"

#ifdef _WIN32
#include <windows.h>  // the ODBC headers of Windows build on its types
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

namespace {

constexpr size_t kMaxStatements = 500;  // prepared statements kept per session
constexpr SQLULEN kLoginTimeout = 10;   // seconds the driver may take to connect
constexpr int kBusyMs = 5000;           // SQLite: wait for another writer this long

// A prepared statement: its handle, and per '?' of its text the input
// (0-based) that goes there, since the dialects number their inputs and may
// use them out of order.
struct OdbcPrepared {
  SQLHSTMT h;
  std::vector<int> order;
  bool cellwise;  // its result had a text wider than its buffer: read cell by cell
};

SQLHENV g_env = SQL_NULL_HENV;
SQLHDBC g_dbc = SQL_NULL_HDBC;
bool g_connected = false;
// PostgreSQL with SEQCHKRUN_PG_READER=1: a second connection of the same
// data source and login, read-only, for the queries sent ahead (the reader,
// see odbcOpenAhead). g_reader: queries sent ahead go there; false once it
// failed them (the job's thread's alone).
SQLHDBC g_rdbc = SQL_NULL_HDBC;
bool g_reader = false;
// The connection that the thread's statements run on.
thread_local const SQLHDBC* t_dbc = &g_dbc;
bool g_gdBlock = false;  // the driver reads a cell of any row of a block (SQL_GD_BLOCK)
SqlDialect g_dialect = SQLD_SQLITE;
bool g_txn = false;  // a transaction of the session is open, its BEGIN sent or waiting
// Transaction control that waits to travel with the next statement, in the
// order in which it is sent: what has not left the client yet.
struct OdbcWaiting {
  bool rollback;                        // ends a transaction without changes (PostgreSQL)
  bool begin;
  std::vector<std::string> savepoints;  // the job's, oldest first
};
OdbcWaiting g_wait{};
// The driver lost the session's transaction behind its back (psqlODBC with
// UseDeclareFetch=1 rolls back all of it when a fetch fails): every statement
// fails with -2091 until the session ends the transaction, and its commit
// says -2091 instead of committing what came after, as an aborted
// transaction does on the native PostgreSQL engine.
bool g_lost = false;
std::string g_zone = "'UTC'";
char g_refused[64] = "";  // SQL_DBMS_NAME of the last database refused at connect
std::atomic<uint64_t> g_roundTrips{0};
typedef std::unordered_map<std::string, OdbcPrepared> OdbcPrepMap;  // engine text -> statement
OdbcPrepMap g_prep;  // the job's statements
// The statements of the thread that runs: the job's, or a worker's (queries
// sent ahead, see odbcOpenAhead).
thread_local OdbcPrepMap* t_prep = &g_prep;
// PostgreSQL: the job's engine texts that the server has parsed in this
// session (see odbcCarried).
std::unordered_set<std::string> g_parsed;
std::vector<SqlCell> g_cells;
std::string g_rowBuf;  // the packed row of a single-row select
thread_local std::string g_text;  // scratch for one text cell read in pieces

// ------------------------------------------------------------ diagnostics

struct OdbcDiag {
  char state[6];
  SQLINTEGER native;
  char msg[512];
};

// The first diagnostic record of a handle, or state "" when it has none.
OdbcDiag odbcDiag(SQLSMALLINT type, SQLHANDLE h) {
  OdbcDiag d{};
  SQLCHAR state[6] = {};
  SQLCHAR msg[512] = {};
  SQLSMALLINT len = 0;
  if (h && SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &d.native, msg, sizeof msg, &len))) {
    std::memcpy(d.state, state, sizeof d.state);
    d.state[5] = '\0';
    std::snprintf(d.msg, sizeof d.msg, "%s", reinterpret_cast<const char*>(msg));
  }
  return d;
}

// The one place where the driver's errors become status numbers: the
// states of the driver manager and of ODBC itself first, then the database's
// own. The SQLite driver says HY000 for nearly everything, with SQLite's
// primary result code as the native code and SQLite's message; psqlODBC
// passes on the server's SQLSTATE.
int32_t odbcStatusOf(const OdbcDiag& d) {
  if (std::strlen(d.state) != 5) return SQLS_LOST;
  static const struct {
    const char* state;
    int32_t status;
  } kMap[] = {
      {"IM002", SQLS_NOSERVICE}, {"IM003", SQLS_NOSERVICE},  {"IM004", SQLS_NOSERVICE}, {"IM006", SQLS_NOSERVICE},
      {"IM010", SQLS_NOSERVICE}, {"08001", SQLS_NOLISTENER}, {"08004", SQLS_LOGIN},     {"08S01", SQLS_LOST},
      {"HYT00", SQLS_BUSY},      {"HYT01", SQLS_NOLISTENER}, {"HY001", SQLS_NOMEM},
  };
  for (const auto& m : kMap)
    if (std::strcmp(d.state, m.state) == 0) return m.status;
  const bool lite = g_connected ? g_dialect == SQLD_SQLITE : std::strstr(d.msg, "[SQLite]") != nullptr;
  if (lite && std::strcmp(d.state, "HY000") == 0 && d.native > 0 && d.native < 256)
    return sqlLiteCodeStatus(static_cast<int>(d.native), d.msg);
  return sqlPgStateStatus(d.state);
}

int32_t odbcStatus(SQLSMALLINT type, SQLHANDLE h) {
  return odbcStatusOf(odbcDiag(type, h));
}

// A failed connect. psqlODBC says 08001 for every failure and passes on its
// client library's message, which tells a missing database and a refused
// login; any other is taken as no server listening.
int32_t odbcConnectStatus(const OdbcDiag& d) {
  if (std::strcmp(d.state, "08001") == 0) {
    const int32_t r = sqlPgConnectMessage(d.msg);
    return r == SQLS_CANTOPEN || r == SQLS_LOGIN ? r : SQLS_NOLISTENER;
  }
  int32_t r = odbcStatusOf(d);
  return r == SQLS_LOST ? SQLS_NOLISTENER : r;
}

// psqlODBC reports a lost server connection with the generic state of the
// statement; the connection's own state tells.
bool odbcDead() {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(SQLGetConnectAttr(*t_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

int32_t odbcStmtStatus(SQLHSTMT h) {
  int32_t r = odbcStatus(SQL_HANDLE_STMT, h);
  return odbcDead() ? SQLS_LOST : r;
}

void odbcTrip() {
  if (g_dialect == SQLD_PG) ++g_roundTrips;
}

// -------------------------------------------------------------- statements

// The engine text with each numbered input ($n or ?n) as a bare '?', and
// the input of each '?' in order. Literals are left as they are.
std::string odbcMarkers(const std::string& text, std::vector<int>* order) {
  const char mark = g_dialect == SQLD_PG ? '$' : '?';
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == mark && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      int n = 0;
      while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') n = n * 10 + (text[++i] - '0');
      order->push_back(n - 1);
      out.push_back('?');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

void odbcFreeStatements(OdbcPrepMap* prep) {
  for (auto& e : *prep) SQLFreeHandle(SQL_HANDLE_STMT, e.second.h);
  prep->clear();
}

// A new statement prepared for an engine text into *p; on failure nothing
// is left allocated.
int32_t odbcNewStatement(SQLHDBC dbc, const std::string& text, OdbcPrepared* p) {
  *p = OdbcPrepared{SQL_NULL_HSTMT, {}, false};
  std::string marked = odbcMarkers(text, &p->order);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &p->h))) return odbcStatus(SQL_HANDLE_DBC, dbc);
  SQLRETURN rc = SQLPrepare(p->h, reinterpret_cast<SQLCHAR*>(marked.data()), static_cast<SQLINTEGER>(marked.size()));
  if (!SQL_SUCCEEDED(rc)) {
    int32_t r = odbcStmtStatus(p->h);
    SQLFreeHandle(SQL_HANDLE_STMT, p->h);
    p->h = SQL_NULL_HSTMT;
    return r;
  }
  return SQLS_OK;
}

// The prepared statement of an engine text, closed and ready.
int32_t odbcPrepare(const std::string& text, OdbcPrepared** out) {
  auto it = t_prep->find(text);
  if (it != t_prep->end()) {
    *out = &it->second;
    return SQLS_OK;
  }
  if (t_prep->size() >= kMaxStatements) odbcFreeStatements(t_prep);  // cursors hold no statement
  OdbcPrepared p{SQL_NULL_HSTMT, {}, false};
  int32_t r = odbcNewStatement(g_dbc, text, &p);
  if (r != SQLS_OK) return r;
  *out = &t_prep->emplace(text, std::move(p)).first->second;
  return SQLS_OK;
}

// Runs a statement without inputs (transaction control, session settings)
// on connection dbc.
int32_t odbcRunOn(SQLHDBC dbc, const char* text) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h))) return odbcStatus(SQL_HANDLE_DBC, dbc);
  odbcTrip();
  SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
  int32_t r = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? SQLS_OK : odbcStmtStatus(h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  return r;
}

// The same on the connection of the thread's statements.
int32_t odbcRun(const char* text) {
  return odbcRunOn(*t_dbc, text);
}

// Binds the inputs in the order of the statement's markers; ind lives until
// the execution.
int32_t odbcBind(OdbcPrepared* p, const SqlVal* in, int nin, std::vector<SQLLEN>* ind) {
  SQLFreeStmt(p->h, SQL_RESET_PARAMS);
  ind->assign(p->order.size(), 0);
  for (size_t k = 0; k < p->order.size(); ++k) {
    int at = p->order[k];
    if (at < 0 || at >= nin) return SQLS_NOTBOUND;
    const SqlVal& v = in[at];
    SQLUSMALLINT no = static_cast<SQLUSMALLINT>(k + 1);
    SQLLEN* len = &(*ind)[k];
    SQLRETURN rc;
    switch (v.type) {
      case SQLV_INT: {
        SQLSMALLINT sqlType = v.hostType == SQLT_INT2 ? SQL_SMALLINT : v.hostType == SQLT_INT4 ? SQL_INTEGER : SQL_BIGINT;
        rc = SQLBindParameter(p->h, no, SQL_PARAM_INPUT, SQL_C_SBIGINT, sqlType, 0, 0,
                              const_cast<int64_t*>(&v.i), 0, len);
        break;
      }
      case SQLV_DBL:
        rc = SQLBindParameter(p->h, no, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                              const_cast<double*>(&v.d), 0, len);
        break;
      case SQLV_TEXT:
        *len = v.n;
        rc = SQLBindParameter(p->h, no, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                              static_cast<SQLULEN>(v.n > 0 ? v.n : 1), 0, const_cast<char*>(v.s), v.n, len);
        break;
      default:
        *len = SQL_NULL_DATA;
        rc = SQLBindParameter(p->h, no, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, len);
        break;
    }
    if (!SQL_SUCCEEDED(rc)) return odbcStmtStatus(p->h);
  }
  return SQLS_OK;
}

// Reads column i of the current row of h as text into g_text, in pieces
// until the driver has no more; *null when it is NULL. False on the driver's
// failure.
bool odbcGetText(SQLHSTMT h, SQLUSMALLINT i, bool* null) {
  g_text.clear();
  *null = false;
  char piece[512];
  for (;;) {
    SQLLEN len = 0;
    SQLRETURN rc = SQLGetData(h, i, SQL_C_CHAR, piece, sizeof piece, &len);
    if (rc == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(rc)) return false;
    if (len == SQL_NULL_DATA) {
      *null = true;
      return true;
    }
    size_t got = (len == SQL_NO_TOTAL || len >= static_cast<SQLLEN>(sizeof piece)) ? sizeof piece - 1
                                                                                    : static_cast<size_t>(len);
    g_text.append(piece, got);
    if (rc == SQL_SUCCESS) return true;
  }
}

// Appends the current row of h to a packed result. On failure the buffer
// is left as it was, a run of whole rows.
int32_t odbcPackRow(SQLHSTMT h, std::string* buf) {
  const size_t start = buf->size();
  auto fail = [h, buf, start]() {
    buf->resize(start);
    return odbcStmtStatus(h);
  };
  SQLSMALLINT ncol = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(h, &ncol))) return fail();
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(ncol); ++i) {
    SQLSMALLINT type = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(h, i, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr))) return fail();
    SQLLEN len = 0;
    if (type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT) {
      int64_t v = 0;
      if (!SQL_SUCCEEDED(SQLGetData(h, i, SQL_C_SBIGINT, &v, 0, &len))) return fail();
      if (len == SQL_NULL_DATA) sqlPackNull(buf);
      else sqlPackInt(buf, v);
      continue;
    }
    if (type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_REAL) {
      double v = 0;
      if (!SQL_SUCCEEDED(SQLGetData(h, i, SQL_C_DOUBLE, &v, 0, &len))) return fail();
      if (len == SQL_NULL_DATA) sqlPackNull(buf);
      else sqlPackDouble(buf, v);
      continue;
    }
    // Everything else as text.
    bool null = false;
    if (!odbcGetText(h, i, &null)) return fail();
    if (null) sqlPackNull(buf);
    else sqlPackText(buf, g_text.data(), static_cast<int32_t>(g_text.size()));
  }
  sqlPackRowEnd(buf);
  return SQLS_OK;
}

// What a statement is run for: a write (rows touched), a single-row select
// (the row into g_rowBuf), a cursor (every row into rows), or a write whose
// rows touched are the rows of its result (odbcExecuteJob).
enum OdbcUse { OU_WRITE, OU_ROW, OU_ROWS, OU_COUNT };

// A cursor's result is fetched in blocks of rows into buffers bound once,
// one array per column, in place of a call per cell: the cells' calls were
// most of what the ODBC engine spent beyond the native one on a long read.
constexpr SQLULEN kBlockRows = 64;
constexpr SQLULEN kMaxBoundText = 4096;  // bytes of a text cell bound for a column of a known size
constexpr SQLULEN kWideText = 256;       // bytes of a text cell bound for any other column

enum OdbcCellKind { OC_INT, OC_DBL, OC_TEXT };
struct OdbcBlockCol {
  int kind;        // OdbcCellKind
  SQLLEN width;    // bytes of one cell's buffer (a text's with its terminator)
  std::vector<char> data;
  std::vector<SQLLEN> ind;
};
thread_local std::vector<OdbcBlockCol> g_blockCols;

// Binds the columns of h to arrays of kBlockRows cells. False when the
// driver refuses.
bool odbcBindBlocks(SQLHSTMT h) {
  SQLSMALLINT ncol = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(h, &ncol)) || ncol <= 0) return false;
  g_blockCols.resize(static_cast<size_t>(ncol));
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(ncol); ++i) {
    OdbcBlockCol& c = g_blockCols[i - 1];
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(h, i, nullptr, 0, nullptr, &type, &size, nullptr, nullptr))) return false;
    SQLSMALLINT ctype = SQL_C_CHAR;
    if (type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT) {
      c.kind = OC_INT;
      c.width = sizeof(int64_t);
      ctype = SQL_C_SBIGINT;
    } else if (type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_REAL) {
      c.kind = OC_DBL;
      c.width = sizeof(double);
      ctype = SQL_C_DOUBLE;
    } else {
      // A character column's size counts characters; in UTF-8 one takes up
      // to four bytes. Other types come as their text, a few dozen bytes. A
      // column of no known or of a large size (a text, which psqlODBC gives
      // as 8190 characters) gets a buffer for the short texts the job reads;
      // a longer one is read again (odbcFetchBlocks).
      c.kind = OC_TEXT;
      c.width = static_cast<SQLLEN>(size == 0 || size > kMaxBoundText / 4 ? kWideText : size < 16 ? 64 : 4 * size + 1);
    }
    c.data.resize(static_cast<size_t>(c.width) * kBlockRows);
    c.ind.resize(kBlockRows);
    if (!SQL_SUCCEEDED(SQLBindCol(h, i, ctype, c.data.data(), c.width, c.ind.data()))) return false;
  }
  return true;
}

// Packs a cursor's whole result, fetched in blocks. A text wider than its
// buffer (SQLite keeps texts longer than their column's declared width) is
// read again from its row in pieces where the driver can go back to a row of
// the block (SQL_GD_BLOCK); where it cannot, the cursor is to be read again
// cell by cell (*again). *done is false when the result cannot be read in
// blocks and nothing was fetched: the caller then reads it row by row.
int32_t odbcFetchBlocks(SQLHSTMT h, std::string* rows, bool* done, bool* again) {
  SQLULEN fetched = 0;
  *done = false;
  bool bound = SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlockRows), 0)) &&
               SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) && odbcBindBlocks(h);
  int32_t r = SQLS_OK;
  if (bound) {
    *done = true;
    while (r == SQLS_OK && !*again) {
      SQLRETURN rc = SQLFetch(h);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        r = odbcStmtStatus(h);
        break;
      }
      for (SQLULEN row = 0; row < fetched && r == SQLS_OK && !*again; ++row) {
        const size_t start = rows->size();
        for (size_t k = 0; k < g_blockCols.size(); ++k) {
          const OdbcBlockCol& c = g_blockCols[k];
          const SQLLEN len = c.ind[row];
          const char* cell = c.data.data() + static_cast<size_t>(c.width) * row;
          if (len == SQL_NULL_DATA) {
            sqlPackNull(rows);
          } else if (c.kind == OC_INT) {
            int64_t v;
            std::memcpy(&v, cell, sizeof v);
            sqlPackInt(rows, v);
          } else if (c.kind == OC_DBL) {
            double v;
            std::memcpy(&v, cell, sizeof v);
            sqlPackDouble(rows, v);
          } else if (len != SQL_NO_TOTAL && len < c.width) {
            sqlPackText(rows, cell, static_cast<int32_t>(len));
          } else if (g_gdBlock) {
            bool null = false;
            if (!SQL_SUCCEEDED(SQLSetPos(h, static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)) ||
                !odbcGetText(h, static_cast<SQLUSMALLINT>(k + 1), &null)) {
              rows->resize(start);
              r = odbcStmtStatus(h);
              break;
            }
            sqlPackText(rows, g_text.data(), static_cast<int32_t>(g_text.size()));
          } else {
            *again = true;
            break;
          }
        }
        if (r == SQLS_OK && !*again) sqlPackRowEnd(rows);
      }
    }
  }
  SQLFreeStmt(h, SQL_UNBIND);
  SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0);
  return r;
}

// Collects the result of an executed statement. blocks: a cursor's result
// may be fetched in blocks; *again as for odbcFetchBlocks.
int32_t odbcResult(SQLHSTMT h, int use, int64_t* changes, std::string* rows, bool blocks, bool* again) {
  if (use == OU_WRITE) {
    SQLLEN n = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(h, &n))) return odbcStmtStatus(h);
    *changes = n;
    return SQLS_OK;
  }
  if (use == OU_COUNT) {
    SQLLEN n = 0;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(h))) ++n;
    if (rc != SQL_NO_DATA) return odbcStmtStatus(h);
    *changes = n;
    return SQLS_OK;
  }
  if (use == OU_ROW) {
    g_rowBuf.clear();
    SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) return SQLS_NOTFOUND;
    if (!SQL_SUCCEEDED(rc)) return odbcStmtStatus(h);
    int32_t r = odbcPackRow(h, &g_rowBuf);
    if (r != SQLS_OK) return r;
    rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) return SQLS_OK;
    return SQL_SUCCEEDED(rc) ? SQLS_TOOMANYROWS : odbcStmtStatus(h);
  }
  bool done = false;
  int32_t r = blocks ? odbcFetchBlocks(h, rows, &done, again) : SQLS_OK;
  if (done) return r;
  for (;;) {
    SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) return SQLS_OK;
    if (!SQL_SUCCEEDED(rc)) return odbcStmtStatus(h);
    r = odbcPackRow(h, rows);
    if (r != SQLS_OK) return r;
  }
}

// Whether a status of a statement leaves it done, with or without a row.
bool odbcDone(int32_t r) {
  return r == SQLS_OK || r == SQLS_NOTFOUND || r == SQLS_TOOMANYROWS;
}

// Runs an engine text of one statement, or of several with the job's at
// position at among them, with the job's inputs, and collects the job's
// statement's result; the others' are passed over. The first failure of
// any of them is the status.
int32_t odbcExecute(const std::string& text, int at, const SqlVal* in, int nin, int use, int64_t* changes,
                    std::string* rows) {
  OdbcPrepared* p = nullptr;
  int32_t r = odbcPrepare(text, &p);
  std::vector<SQLLEN> ind;
  if (r == SQLS_OK) r = odbcBind(p, in, nin, &ind);
  if (r != SQLS_OK) return r;
  const size_t start = rows ? rows->size() : 0;
  bool again = false;
  do {
    odbcTrip();
    SQLRETURN rc = SQLExecute(p->h);
    // A text of several statements is read in blocks only where a wide text
    // needs no second run of them all.
    const bool blocks = !p->cellwise && (at == 0 || g_gdBlock);
    again = false;
    for (int i = 0;; ++i) {
      if (!SQL_SUCCEEDED(rc) && !(rc == SQL_NO_DATA && i == 0)) {
        if (rc != SQL_NO_DATA) r = odbcStmtStatus(p->h);
        break;
      }
      if (i == at) {
        if (rc == SQL_NO_DATA) *changes = 0;  // a searched update or delete that touched no row
        else r = odbcResult(p->h, use, changes, rows, blocks, &again);
        if (!odbcDone(r) || at == 0 || again) break;
      }
      rc = SQLMoreResults(p->h);
    }
    SQLFreeStmt(p->h, SQL_CLOSE);
    if (again) {
      p->cellwise = true;
      rows->resize(start);
    }
  } while (again);
  if (r == SQLS_SYNTAX) {  // a text the server could not parse is prepared anew if it comes again
    SQLFreeHandle(SQL_HANDLE_STMT, p->h);
    t_prep->erase(text);
  }
  return r;
}

// Forgets a transaction that never reached the server: its BEGIN and
// savepoints still wait, so there is nothing to end.
void odbcForgetUnsent() {
  g_wait.begin = false;
  g_wait.savepoints.clear();
  g_txn = false;
}

// SQLite: sends the control that waits, each as its own call (nothing of
// it crosses a network).
int32_t odbcSendWaiting() {
  int32_t r = SQLS_OK;
  if (g_wait.begin) {
    r = odbcRun("BEGIN");
    if (r != SQLS_OK) return r;
    g_wait.begin = false;
  }
  while (!g_wait.savepoints.empty()) {
    r = odbcRun(("SAVEPOINT " + g_wait.savepoints.front()).c_str());
    if (r != SQLS_OK) return r;
    g_wait.savepoints.erase(g_wait.savepoints.begin());
  }
  return SQLS_OK;
}

// Runs a statement of the job inside a PostgreSQL transaction, or behind a
// ROLLBACK that waits, as one text in one call: the control that waits, the
// statement between the guard and its release (or right behind the job's
// savepoint that waited, which marks the same point), and the commit when
// asked. The driver then sends it as one query, its inputs in place as
// literals. Such a text begins with the control, so psqlODBC sets no
// savepoint of its own before it, whatever its rollback level. The server
// parses the whole text before it runs any of it: a statement it cannot
// parse would abort the open transaction before its guard is set. So a
// statement runs so, inside a transaction that has reached the server, only
// once the server has parsed it in this session; until then its control,
// the statement and what follows travel as calls of their own. After a
// failure the transaction is back where it was before the statement, with
// the job's savepoints set; with the commit, it is ended.
int32_t odbcCarried(const SqlTrans* t, const SqlVal* in, int nin, int use, int64_t* changes, std::string* rows,
                    bool commitAfter) {
  const bool inTxn = g_txn;
  const bool guard = inTxn && g_wait.savepoints.empty();
  const std::string back = guard ? std::string(SQL_PG_GUARD) : inTxn ? g_wait.savepoints.back() : std::string();
  std::string before, after;
  int at = 0;
  auto add = [&before, &at](const std::string& s) {
    before += s;
    before += "; ";
    ++at;
  };
  if (g_wait.rollback) add("ROLLBACK");
  if (g_wait.begin) add("BEGIN");
  for (const std::string& sp : g_wait.savepoints) add("SAVEPOINT " + sp);
  if (guard) add(SQL_PG_GUARD_SET);
  if (guard && !commitAfter) after += std::string("; ") + SQL_PG_GUARD_RELEASE;
  if (commitAfter) after += "; COMMIT";
  int32_t r;
  if (g_wait.begin || g_parsed.count(t->text)) {
    r = odbcExecute(before + t->text + after, at, in, nin, use, changes, rows);
  } else {
    before.resize(before.size() - 2);
    r = odbcRun(before.c_str());
    if (r == SQLS_OK) r = odbcExecute(t->text, 0, in, nin, use, changes, rows);
    if (odbcDone(r) && !after.empty()) {
      int32_t a = odbcRun(after.c_str() + 2);
      if (a != SQLS_OK) r = a;
    }
  }
  if (r == SQLS_LOST) return r;
  if (r != SQLS_SYNTAX) g_parsed.insert(t->text);
  const OdbcWaiting sent = g_wait;
  g_wait = OdbcWaiting{};
  if (odbcDone(r)) {
    if (commitAfter) g_txn = false;
    return r;
  }
  if (commitAfter || sent.begin) {
    // The statement failed and the server skipped the commit, or the commit
    // was refused and has ended the transaction; or the transaction began
    // with the statement, and psqlODBC rolls back such a one when the
    // statement fails in it. Either way nothing of it is left to keep: the
    // ROLLBACK makes sure. A transaction of the session that goes on after
    // the failure has its BEGIN and savepoints waiting again, as before.
    if (odbcRun("ROLLBACK") == SQLS_LOST) return SQLS_LOST;
    if (commitAfter) {
      g_txn = false;
    } else {
      g_wait.begin = true;
      g_wait.savepoints = sent.savepoints;
    }
  } else if (!inTxn) {
    g_wait.rollback = sent.rollback;  // a text the server could not parse ran nothing
  } else {
    std::string undo = "ROLLBACK TO SAVEPOINT " + back;
    if (guard) undo += std::string("; ") + SQL_PG_GUARD_RELEASE;
    int32_t u = odbcRun(undo.c_str());
    if (u == SQLS_LOST) return u;
    if (u != SQLS_OK) {  // the server lost the guard: the transaction is given up
      odbcRun("ROLLBACK");
      g_lost = true;
    }
  }
  return r;
}

// ------------------------------------------- writes sent without waiting

// PostgreSQL: a write of sqlWrite with SQLW_NOWAIT that would begin the
// transaction waits in the client (odbcSendWrite) and leaves with the others
// that wait, all in one text and one round trip, before the next statement
// of the session, its commit or rollback, sqlSettle or the disconnect
// (odbcFlush). psqlODBC puts the inputs of a text of several statements in as
// literals, and the server would plan each write afresh; each write text is
// therefore prepared on the server once per session under a name of ours,
// and the text runs it with EXECUTE, each input a literal that the engine
// quotes (odbcLiteral).
//
// Each write is a transaction of its own inside the text (BEGIN; EXECUTE;
// COMMIT), so a failure, of the write or of its commit (a check deferred to
// the commit), undoes only that write. The server stops at the first error
// and skips the rest of the text, and psqlODBC then gives that error alone,
// without the results before it. So the prepared statement runs the job's
// write as a data-modifying WITH and, in the write's own transaction, appends
// "<number of the write>:<rows touched> " to the session's setting
// seqchk.sent, which a write undone leaves as it was. The text ends by
// reading the setting, and after a failure a second round trip reads it:
// each write found there committed (touching no row: 1403); the first one
// not found failed with the error; the ones after it never ran and leave
// again. A write never heard of because the connection failed is lost.
struct OdbcServerStmt {
  std::string name;  // of the statement prepared on the server; "" where the server refused it
  uint64_t runs;
  uint64_t replanAt;  // prepared afresh at this many runs, as the native engine does
};
// Statements of ours prepared on one session, per engine text: the writes
// sent without waiting, and the queries run together (odbcRunGroup).
struct OdbcServerStmts {
  std::unordered_map<std::string, OdbcServerStmt> byText;
  unsigned seq = 0;  // of the last name given
};
struct OdbcUnsent {
  uint64_t seq;      // the write's number in the session
  std::string call;  // "EXECUTE name(...)"
  SqlFailFn onFail;
};
constexpr size_t kMaxUnsent = 256;        // writes that wait in the client at most
constexpr size_t kMaxServerStmts = 100;  // texts of one kind prepared on the server per session
constexpr uint64_t kFirstReplan = 1000;
OdbcServerStmts g_serverWrites;
std::vector<OdbcUnsent> g_unsent;  // oldest first
uint64_t g_writeSeq = 0;
// What the session's literals may hold: psqlODBC's Unicode driver talks
// UTF-8; with standard_conforming_strings off a backslash inside a literal
// escapes, and such a value waits instead.
bool g_pgUtf8 = false;
bool g_pgPlainStrings = false;

// Whether the n bytes at s are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF) without a zero byte.
bool odbcUtf8(const char* s, int32_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  for (int32_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const int more = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 0;
    if (more == 0 || i + more >= n) return false;
    for (int k = 1; k <= more; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    const unsigned d = p[i + 1];
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
      return false;
    i += 1 + more;
  }
  return true;
}

// Whether the n bytes at s are ASCII without a zero byte: the same
// characters in every encoding a session may talk.
bool odbcAscii(const char* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (s[i] <= 0) return false;
  return true;
}

// Appends an input as a literal of the write's EXECUTE: NULL, or the text the
// native engine sends as the parameter, in quotes. Only a quote has a meaning
// inside such a literal, and it is doubled. False for a text that no literal
// of this session can hold as it is (bytes that are no UTF-8 where the
// session talks UTF-8, anything but ASCII where it talks another encoding, a
// backslash where it escapes); that write then waits for its round trip as a
// bound input.
bool odbcLiteral(const SqlVal& v, std::string* out) {
  char buf[40];
  const char* s = buf;
  int32_t n = 0;
  switch (v.type) {
    case SQLV_INT: n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i)); break;
    case SQLV_DBL: n = std::snprintf(buf, sizeof buf, "%.17g", v.d); break;
    case SQLV_TEXT:
      s = v.s;
      n = v.n;
      if (!(g_pgUtf8 ? odbcUtf8(s, n) : odbcAscii(s, n)) ||
          (!g_pgPlainStrings && std::memchr(s, '\\', static_cast<size_t>(n))))
        return false;
      break;
    default: *out += "NULL"; return true;
  }
  out->push_back('\'');
  for (int32_t i = 0; i < n; ++i) {
    if (s[i] == '\'') out->push_back('\'');
    out->push_back(s[i]);
  }
  out->push_back('\'');
  return true;
}

// The type of an input of a statement prepared on the server: that of its
// host variable, as the native engine gives it, else left to the server.
const char* odbcPgType(int hostType) {
  return hostType == SQLT_INT4   ? "integer"
         : hostType == SQLT_INT2 ? "smallint"
         : hostType == SQLT_FLT8 ? "double precision"
                                 : "unknown";
}

// The statement in *stmts that runs engine text text on the server as body()
// with inputs of the types of in and then of more (null: none), prepared now
// under prefix and a number where it was not or is due for a fresh plan,
// once ready(replacing) allows it. Null where the server refused it (for the
// rest of the session), too many texts are, or ready() says no.
template <typename Body, typename Ready>
OdbcServerStmt* odbcServerStmt(OdbcServerStmts* stmts, const char* prefix, const std::string& text, const SqlVal* in,
                               int nin, const char* more, Body body, Ready ready) {
  auto it = stmts->byText.find(text);
  if (it != stmts->byText.end() && (it->second.name.empty() || it->second.runs < it->second.replanAt))
    return it->second.name.empty() ? nullptr : &it->second;
  const bool replacing = it != stmts->byText.end();
  if (!replacing && stmts->byText.size() >= kMaxServerStmts) return nullptr;
  if (!ready(replacing)) return nullptr;
  it = stmts->byText.find(text);  // what ready() handed on may have sent writes
  std::string sql;
  uint64_t replanAt = kFirstReplan;
  if (it != stmts->byText.end()) {
    sql = "DEALLOCATE " + it->second.name + "; ";
    replanAt = it->second.replanAt * 4;
    stmts->byText.erase(it);
  }
  const std::string name = prefix + std::to_string(++stmts->seq);
  sql += "PREPARE " + name;
  for (int i = 0; i < nin; ++i) {
    sql += i == 0 ? " (" : ", ";
    sql += odbcPgType(in[i].hostType);
  }
  if (more) {
    sql += nin == 0 ? " (" : ", ";
    sql += more;
  }
  sql += nin == 0 && !more ? " AS " : ") AS ";
  sql += body();
  const bool prepared = odbcRun(sql.c_str()) == SQLS_OK;
  OdbcServerStmt& st = stmts->byText.emplace(text, OdbcServerStmt{prepared ? name : "", 0, replanAt}).first->second;
  return prepared ? &st : nullptr;
}

// Runs a text of several statements and reads the one value of its last
// result (a setting read by SELECT) into *value. Returns 0 or the status of
// the first failure.
int32_t odbcLastValue(const std::string& text, size_t results, std::string* value) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &h))) return odbcStatus(SQL_HANDLE_DBC, g_dbc);
  // Nothing in the text is an escape of ODBC's: the driver leaves it alone.
  SQLSetStmtAttr(h, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
  odbcTrip();
  SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                               static_cast<SQLINTEGER>(text.size()));
  for (size_t i = 1; i < results && SQL_SUCCEEDED(rc); ++i) rc = SQLMoreResults(h);
  int32_t r = SQLS_OK;
  bool null = false;
  if (!SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(SQLFetch(h)) || !odbcGetText(h, 1, &null)) r = odbcStmtStatus(h);
  *value = g_text;
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  return r;
}

constexpr const char* kSentRead = "SELECT current_setting('seqchk.sent', true)";

// What a flush learnt of its writes: per write that failed or touched no
// row the caller's function and the status, in order of sending.
typedef std::vector<std::pair<SqlFailFn, int32_t>> OdbcFailed;

// Sends a batch of writes, in one round trip while none fails, and notes in
// *failed the ones that failed or touched no row. Returns 0, or SQLS_LOST
// when the connection failed.
int32_t odbcFlushBatch(std::vector<OdbcUnsent> pending, OdbcFailed* failed) {
  int32_t r = SQLS_OK;
  while (!pending.empty()) {
    std::vector<OdbcUnsent> batch;
    batch.swap(pending);
    std::string text;
    for (const OdbcUnsent& w : batch) {
      text += text.empty() ? "BEGIN; SET seqchk.sent = ''; " : "BEGIN; ";
      text += w.call;
      text += "; COMMIT; ";
    }
    text += kSentRead;
    std::string sent;
    const int32_t st = odbcLastValue(text, 3 * batch.size() + 2, &sent);
    // After a failure the server had rolled back the failed write, and the
    // setting says which ones committed before it. Should even that not be
    // read, the writes are taken as never heard of.
    if (st != SQLS_OK && st != SQLS_LOST) r = odbcLastValue(std::string("ROLLBACK; ") + kSentRead, 2, &sent);
    if (st == SQLS_LOST) r = st;
    size_t at = 0;  // the writes before it committed
    for (size_t pos = 0; r == SQLS_OK && at < batch.size() && pos < sent.size();) {
      char* end = nullptr;
      const uint64_t seq = std::strtoull(sent.c_str() + pos, &end, 10);
      if (*end != ':') break;
      const long long rows = std::strtoll(end + 1, &end, 10);
      pos = static_cast<size_t>(end - sent.c_str()) + 1;
      if (seq < batch[at].seq) continue;  // left by an earlier text whose first write failed
      if (seq != batch[at].seq) break;
      if (rows == 0 && batch[at].onFail) failed->emplace_back(batch[at].onFail, SQLS_NOTFOUND);
      ++at;
    }
    if (st == SQLS_OK) continue;  // the text ran whole: every write committed
    if (r != SQLS_OK) {
      for (size_t i = at; i < batch.size(); ++i)
        if (batch[i].onFail) failed->emplace_back(batch[i].onFail, SQLS_LOST);
      break;
    }
    if (at < batch.size()) {
      if (batch[at].onFail) failed->emplace_back(batch[at].onFail, st);
      pending.assign(batch.begin() + static_cast<long>(at) + 1, batch.end());  // never ran: again
    }
  }
  return r == SQLS_LOST ? r : SQLS_OK;
}

// Sends the writes that wait and hands on their failures and writes
// touching no row, in order of sending, once all are known. Only where
// nothing is left to the engine's threads (odbcWait). Returns 0, or
// SQLS_LOST when the connection failed.
int32_t odbcFlush() {
  OdbcFailed failed;
  std::vector<OdbcUnsent> batch;
  batch.swap(g_unsent);
  const int32_t r = odbcFlushBatch(std::move(batch), &failed);
  for (const auto& f : failed) f.first(f.second);
  return r;
}

// ------------------------------------------------ queries sent ahead

// Neither driver executes asynchronously, so a query sent ahead of its open
// (SqlEngineOps::openAhead) runs on threads of the engine, on the session's
// own connection: the server runs it, and the driver reads and converts its
// result, while the job checks what it read before, as on the native
// PostgreSQL engine's one session. The writes that waited in the client
// before it leave first, from there too (odbcFlushBatch), so the session
// sees its statements in the order the job gave them.
//
// Two workers take the tasks in the order handed over, each once the
// connection is free for it (its turn): a flush of writes, or a query's
// execution; on PostgreSQL together with the queries of the same text that
// wait right behind it, in one round trip (odbcRunGroup). On PostgreSQL the
// worker then fetches and packs the results and closes its statement while
// the other worker's task has the connection: psqlODBC reads a whole result
// at the execution, so the server runs the next query while the driver
// converts the last one, and each result is freed by the thread that
// allocated it. Through the SQLite driver, which guards no
// connection against two threads at once (nor does SQLite, set up without
// locks, odbcLiteLibrary), a query keeps the connection until it is fetched.
//
// With the reader (SEQCHKRUN_PG_READER=1) the queries go there, in turns of
// its own, while the session's connection has flushes to run: the server
// runs a query on the reader while a flush runs on the session, and no flush
// waits behind a query. Otherwise a query goes to the connection with fewer
// tasks waiting (odbcAheadOnReader), so that the server runs two at once.
// The reader's rows are those committed when the query ran there, as on the
// native engine's reader, so the job tells ahead only bookings it has not
// written meanwhile; its open takes them after the outcomes of the flushes
// handed over before it. A query that fails there (the reader lost, or any
// failure) only means that its open runs on the session as any open does
// and tells its own failure; nothing more goes to the reader in that
// session.
//
// The job's thread makes no call into the driver on the session's
// connection while a task there is not done: every operation of the session
// that reaches the driver first waits for all of them (odbcWait), and the
// open of a query sent ahead waits for that query and the flushes before
// it only. Each thread keeps statements of its own and its own scratch
// buffers; the failures of the writes sent so go to their functions on the
// job's thread, in order, before the result of any later statement.
struct OdbcTask {
  bool query;                       // a query sent ahead; else a flush of writes
  bool rollbackFirst;               // a ROLLBACK waited (PostgreSQL): it leaves first
  bool onReader = false;            // a query that runs on the reader
  uint64_t seq = 0;                 // its turn on its connection
  std::vector<OdbcUnsent> writes;   // a flush's
  std::string text;                 // a query's engine text and inputs
  std::vector<std::string> texts;   // the inputs' texts, which in[].s point to
  std::vector<SqlVal> in;
  bool done = false;                // under g_work.mu: run, a query's rows packed
  bool stale = false;               // its open ran in a transaction instead: never taken
  bool again = false;               // a text wider than its buffer: its open runs as any open
  int32_t status = SQLS_LOST;
  OdbcPrepared stmt{SQL_NULL_HSTMT, {}, false};  // PostgreSQL: between its run and its fetch
  std::string rows;
  OdbcFailed failed;                // a flush's
};
// With the reader four, so that each connection runs a task while the last
// results are packed.
constexpr int kWorkers = 2;
constexpr int kReaderWorkers = 4;
struct OdbcWorker {
  std::vector<std::thread> threads;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<OdbcTask*> pending;  // not yet taken, in order
  uint64_t handed[2] = {0, 0};    // tasks handed over, per connection (the session's, the reader)
  uint64_t turn[2] = {0, 0};      // the task that has the connection, or is next to
  bool quit = false;
};
// Never destroyed: the process may end with the workers waiting on it.
OdbcWorker& g_work = *new OdbcWorker;
// A worker's statements closed, per connection (the session's, the reader)
// and engine text, for its next query of that text (PostgreSQL).
typedef std::unordered_map<std::string, std::vector<OdbcPrepared>> OdbcClosedMap;
thread_local OdbcClosedMap* t_closed = nullptr;
// What was handed over and not yet handed on, in order. Only the job's
// thread changes it; the workers read the tasks they took.
std::vector<std::unique_ptr<OdbcTask>> g_tasks;
// Each query holds one cursor's result at most: the job tells ahead a stream
// or two, a workplace's walk and the read-backs of one stream's scopes.
constexpr size_t kMaxAhead = 32;

// PostgreSQL: runs a query sent ahead on a statement of its own, on the
// connection the worker took it for (t_dbc), and leaves its result there.
int32_t odbcExecuteAhead(OdbcTask* t) {
  OdbcPrepared p{SQL_NULL_HSTMT, {}, false};
  int32_t r = SQLS_OK;
  OdbcClosedMap& closed = t_closed[t->onReader];
  auto it = closed.find(t->text);
  if (it != closed.end() && !it->second.empty()) {
    p = std::move(it->second.back());
    it->second.pop_back();
  } else if ((r = odbcNewStatement(*t_dbc, t->text, &p)) != SQLS_OK) {
    return r;
  }
  std::vector<SQLLEN> ind;
  r = odbcBind(&p, t->in.data(), static_cast<int>(t->in.size()), &ind);
  if (r == SQLS_OK) {
    const SQLRETURN rc = SQLExecute(p.h);
    odbcTrip();  // counted once the server has answered
    if (!SQL_SUCCEEDED(rc)) r = rc == SQL_NO_DATA ? SQLS_OK : odbcStmtStatus(p.h);
  }
  if (r != SQLS_OK) {
    SQLFreeStmt(p.h, SQL_CLOSE);
    // A text the server could not parse is prepared anew if it comes again.
    if (r == SQLS_SYNTAX) SQLFreeHandle(SQL_HANDLE_STMT, p.h);
    else closed[t->text].push_back(std::move(p));
    return r;
  }
  t->stmt = std::move(p);
  return SQLS_OK;
}

// The part of a task that needs the connection. A PostgreSQL query's result
// is left in t->stmt for odbcFetchAhead.
void odbcRunTask(OdbcTask* t) {
  int32_t r = t->rollbackFirst ? odbcRun("ROLLBACK") : SQLS_OK;
  if (r == SQLS_OK && t->query && g_dialect == SQLD_PG) {
    r = odbcExecuteAhead(t);
  } else if (r == SQLS_OK && t->query) {
    int64_t changes = 0;
    r = odbcExecute(t->text, 0, t->in.data(), static_cast<int>(t->in.size()), OU_ROWS, &changes, &t->rows);
  } else if (r == SQLS_OK) {
    r = odbcFlushBatch(std::move(t->writes), &t->failed);
  } else if (!t->query) {
    for (const OdbcUnsent& w : t->writes)
      if (w.onFail) t->failed.emplace_back(w.onFail, SQLS_LOST);
  }
  if (r != SQLS_OK) t->rows.clear();
  t->status = r;
}

// PostgreSQL: packs a query's result and closes its statement, for the
// worker's next query of that text.
void odbcFetchAhead(OdbcTask* t) {
  int64_t changes = 0;
  bool again = false;
  const int32_t r = odbcResult(t->stmt.h, OU_ROWS, &changes, &t->rows, !t->stmt.cellwise, &again);
  if (again) t->stmt.cellwise = true;
  if (r != SQLS_OK || again) t->rows.clear();
  t->again = again;
  t->status = r;
  SQLFreeStmt(t->stmt.h, SQL_CLOSE);
  t_closed[t->onReader][t->text].push_back(std::move(t->stmt));
  t->stmt = OdbcPrepared{SQL_NULL_HSTMT, {}, false};
}

// PostgreSQL: queries of one text that wait for the connection one behind
// the other (the read-backs of a stream's scopes, told at once) run in one
// text and one round trip, each as EXECUTE of the text prepared on the
// server once per connection under a name of ours, its inputs as literals
// (odbcLiteral), as the writes sent without waiting do. psqlODBC reads every
// result of such a text at its execution; the worker then packs them in
// order, each task done once its rows are. Should the text fail, each query
// runs again alone and tells its own outcome.
constexpr size_t kMaxGroup = 16;
// Per connection (the session's, the reader), used only in its turn.
OdbcServerStmts g_serverQueries[2];
// A worker's statement for such texts, per connection.
thread_local SQLHSTMT t_multi[2] = {SQL_NULL_HSTMT, SQL_NULL_HSTMT};

// The statement that runs t's text on its connection (odbcServerStmt).
OdbcServerStmt* odbcServerQuery(const OdbcTask& t) {
  return odbcServerStmt(&g_serverQueries[t.onReader], "seqchk_q", t.text, t.in.data(), static_cast<int>(t.in.size()),
                        nullptr, [&t] { return t.text; }, [](bool) { return true; });
}

// The first task that waits and whose connection is free for it, taken
// from what waits (under g_work.mu); null when there is none.
OdbcTask* odbcNextInTurn() {
  bool seen[2] = {false, false};
  for (auto it = g_work.pending.begin(); it != g_work.pending.end() && !(seen[0] && seen[1]); ++it) {
    OdbcTask* t = *it;
    if (seen[t->onReader]) continue;
    seen[t->onReader] = true;
    if (t->seq == g_work.turn[t->onReader]) {
      g_work.pending.erase(it);
      return t;
    }
  }
  return nullptr;
}

// The queries that follow t in its connection's turns with its text, taken
// from what waits (under g_work.mu), t first.
std::vector<OdbcTask*> odbcGroupOf(OdbcTask* t) {
  std::vector<OdbcTask*> group{t};
  if (!t->query || g_dialect != SQLD_PG || t->rollbackFirst) return group;
  for (auto it = g_work.pending.begin(); it != g_work.pending.end() && group.size() < kMaxGroup;) {
    OdbcTask* u = *it;
    if (u->onReader != t->onReader) {
      ++it;
      continue;
    }
    if (!u->query || u->seq != group.back()->seq + 1 || u->rollbackFirst || u->text != t->text) break;
    group.push_back(u);
    it = g_work.pending.erase(it);
  }
  return group;
}

// Runs a group of queries in one text and leaves their results on the
// statement returned; where that cannot be, runs each alone (odbcRunTask)
// and returns null.
SQLHSTMT odbcRunGroup(const std::vector<OdbcTask*>& group) {
  std::string text;
  OdbcServerStmt* q = odbcServerQuery(*group[0]);
  bool literal = q != nullptr;
  for (size_t k = 0; literal && k < group.size(); ++k) {
    text += "EXECUTE " + q->name;
    const OdbcTask& u = *group[k];
    for (size_t i = 0; literal && i < u.in.size(); ++i) {
      text += i == 0 ? "(" : ", ";
      literal = odbcLiteral(u.in[i], &text);
    }
    text += u.in.empty() ? "; " : "); ";
  }
  SQLHSTMT& h = t_multi[group[0]->onReader];
  if (literal && h == SQL_NULL_HSTMT && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, *t_dbc, &h))) {
    // Nothing in the text is an escape of ODBC's: the driver leaves it alone.
    SQLSetStmtAttr(h, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
  }
  if (literal && h != SQL_NULL_HSTMT) {
    odbcTrip();
    const SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    if (SQL_SUCCEEDED(rc)) {
      q->runs += group.size();
      return h;
    }
    SQLFreeStmt(h, SQL_CLOSE);
  }
  for (OdbcTask* u : group) odbcRunTask(u);
  return SQL_NULL_HSTMT;
}

// Packs the result of the group's k-th query from h, where the results of
// the ones before it were packed.
void odbcFetchGroup(SQLHSTMT h, size_t k, OdbcTask* t) {
  int64_t changes = 0;
  bool again = false;
  int32_t r = k == 0 || SQL_SUCCEEDED(SQLMoreResults(h)) ? SQLS_OK : odbcStmtStatus(h);
  if (r == SQLS_OK) r = odbcResult(h, OU_ROWS, &changes, &t->rows, true, &again);
  if (r != SQLS_OK || again) t->rows.clear();
  t->again = again;
  t->status = r;
}

void odbcWorkerMain() {
  OdbcPrepMap prep;
  OdbcClosedMap closed[2];
  t_prep = &prep;
  t_closed = closed;
  std::unique_lock<std::mutex> lock(g_work.mu);
  for (;;) {
    // A task is taken only once its connection is free for it, so that the
    // ones behind it still wait to be taken with it.
    OdbcTask* t = nullptr;
    g_work.cv.wait(lock, [&t] { return (t = odbcNextInTurn()) != nullptr || (g_work.quit && g_work.pending.empty()); });
    if (t == nullptr) break;
    uint64_t& turn = g_work.turn[t->onReader];
    const std::vector<OdbcTask*> group = odbcGroupOf(t);
    t_dbc = t->onReader ? &g_rdbc : &g_dbc;
    SQLHSTMT multi = SQL_NULL_HSTMT;
    if (!(g_work.quit && t->query)) {  // when the session ends nobody opens it
      lock.unlock();
      if (group.size() > 1) multi = odbcRunGroup(group);
      else odbcRunTask(t);
      lock.lock();
    }
    turn += group.size();
    g_work.cv.notify_all();
    for (size_t k = 0; k < group.size(); ++k) {
      OdbcTask* u = group[k];
      if (multi != SQL_NULL_HSTMT || u->stmt.h != SQL_NULL_HSTMT) {
        lock.unlock();
        if (multi != SQL_NULL_HSTMT) odbcFetchGroup(multi, k, u);
        else odbcFetchAhead(u);
        lock.lock();
      }
      u->done = true;
      g_work.cv.notify_all();
    }
    if (multi != SQL_NULL_HSTMT) {
      lock.unlock();
      SQLFreeStmt(multi, SQL_CLOSE);
      lock.lock();
    }
  }
  lock.unlock();
  for (OdbcClosedMap& c : closed)
    for (auto& e : c)
      for (OdbcPrepared& p : e.second) SQLFreeHandle(SQL_HANDLE_STMT, p.h);
  for (SQLHSTMT h : t_multi)
    if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
  odbcFreeStatements(&prep);
}

void odbcWorkerStop();

// The workers, started on first use. False when they could not be started:
// the work then waits for the job's own thread.
bool odbcWorkerUp() {
  if (!g_work.threads.empty()) return true;
  // The job may end without a disconnect: the workers end before the
  // process's statics and libraries do, sending what writes they were handed.
  static const bool atExit = std::atexit(odbcWorkerStop) == 0;
  (void)atExit;
  g_work.quit = false;
  try {
    for (int i = 0; i < (g_reader ? kReaderWorkers : kWorkers); ++i) g_work.threads.emplace_back(odbcWorkerMain);
  } catch (...) {
    odbcWorkerStop();
    return false;
  }
  return true;
}

// Hands a task to the workers, which are up.
void odbcHandOver(std::unique_ptr<OdbcTask> t) {
  std::lock_guard<std::mutex> lock(g_work.mu);
  t->seq = g_work.handed[t->onReader]++;
  g_work.pending.push_back(t.get());
  g_tasks.push_back(std::move(t));
  g_work.cv.notify_all();
}

// Whether the job's thread waits for u before it calls into the driver on
// the session's connection: all but the queries on the reader that an open
// may still take.
bool odbcOnSession(const OdbcTask& u) {
  return !u.onReader || u.stale;
}

// Waits until t and what odbcHandOn(t) hands on are done.
void odbcAwait(const OdbcTask* t) {
  std::unique_lock<std::mutex> lock(g_work.mu);
  g_work.cv.wait(lock, [t] {
    for (const auto& u : g_tasks) {
      if (u.get() == t) break;
      if (!u->done && (!u->query || u->stale)) return false;
    }
    return t->done;
  });
}

// Hands on what the flushes before upTo (every one when null) learnt, and
// forgets them and the stale queries; all of them are done. 0, or SQLS_LOST
// when one found the connection failed.
int32_t odbcHandOn(const OdbcTask* upTo) {
  int32_t r = SQLS_OK;
  OdbcFailed failed;
  for (auto it = g_tasks.begin(); it != g_tasks.end() && it->get() != upTo;) {
    OdbcTask* t = it->get();
    if (t->query && !t->stale) {
      ++it;
      continue;
    }
    if (!t->query) {
      failed.insert(failed.end(), t->failed.begin(), t->failed.end());
      if (t->status == SQLS_LOST) r = SQLS_LOST;
    }
    it = g_tasks.erase(it);
  }
  for (const auto& f : failed) f.first(f.second);
  return r;
}

// Before the job's thread calls into the driver: waits until every task is
// done and hands on what the flushes learnt. The results of queries sent
// ahead stay for their opens.
int32_t odbcWait() {
  if (g_tasks.empty()) return SQLS_OK;
  {
    std::unique_lock<std::mutex> lock(g_work.mu);
    g_work.cv.wait(lock, [] {
      return std::all_of(g_tasks.begin(), g_tasks.end(),
                         [](const std::unique_ptr<OdbcTask>& t) { return t->done || !odbcOnSession(*t); });
    });
  }
  return odbcHandOn(nullptr);
}

// Ends the workers once they have done what they were handed; each frees
// its statements.
void odbcWorkerStop() {
  if (!g_work.threads.empty()) {
    {
      std::lock_guard<std::mutex> lock(g_work.mu);
      g_work.quit = true;
      g_work.cv.notify_all();
    }
    for (std::thread& th : g_work.threads) th.join();
    g_work.threads.clear();
  }
  g_work.pending.clear();
  for (int c = 0; c < 2; ++c) g_work.handed[c] = g_work.turn[c] = 0;
  g_tasks.clear();
}

bool odbcSameInputs(const OdbcTask& a, const std::string& text, const SqlVal* in, int nin) {
  if (a.text != text || a.in.size() != static_cast<size_t>(nin)) return false;
  for (int i = 0; i < nin; ++i) {
    const SqlVal& x = a.in[static_cast<size_t>(i)];
    const SqlVal& y = in[i];
    if (x.type != y.type || x.hostType != y.hostType) return false;
    if (x.type == SQLV_INT && x.i != y.i) return false;
    if (x.type == SQLV_DBL && std::memcmp(&x.d, &y.d, sizeof x.d) != 0) return false;
    if (x.type == SQLV_TEXT && (x.n != y.n || (x.n > 0 && std::memcmp(x.s, y.s, static_cast<size_t>(x.n)) != 0)))
      return false;
  }
  return true;
}

// The query sent ahead with these very inputs and not yet taken, or null.
OdbcTask* odbcFindAhead(const std::string& text, const SqlVal* in, int nin) {
  for (const auto& t : g_tasks)
    if (t->query && !t->stale && odbcSameInputs(*t, text, in, nin)) return t.get();
  return nullptr;
}

// Hands the writes that wait to the threads, which are up.
void odbcHandOverWrites() {
  auto t = std::make_unique<OdbcTask>();
  t->query = false;
  t->rollbackFirst = false;  // a write waits only where no ROLLBACK does (odbcSendWrite)
  t->writes.swap(g_unsent);
  odbcHandOver(std::move(t));
}

// The statement that runs a write text on the server (odbcServerStmt): the
// job's write as a data-modifying WITH that notes the write's number, its
// last input, in seqchk.sent. Null when the server refuses it: the text then
// waits for its round trip as any other, for the rest of the session.
OdbcServerStmt* odbcServerWrite(const SqlTrans* t, const SqlVal* in, int nin) {
  auto body = [t, nin] {
    const std::string seq = "$" + std::to_string(nin + 1);
    // Its result is one row of one boolean, not the setting, which grows
    // with each write of the text.
    return "WITH seqchk_w AS (" + t->text + " RETURNING 1) SELECT set_config('seqchk.sent', "
           "coalesce(current_setting('seqchk.sent', true), '') || " + seq + "::text || ':' || count(*)::text || ' ', "
           "false) = '' FROM seqchk_w";
  };
  auto ready = [](bool replacing) {
    if (odbcWait() != SQLS_OK) return false;  // the connection failed: the write learns it
    return !replacing || odbcFlush() == SQLS_OK;  // the writes that wait name the old statement
  };
  return odbcServerStmt(&g_serverWrites, "seqchk_w", t->text, in, nin, "bigint", body, ready);
}

// SqlEngineOps::sendWrite. Only a write that would begin the transaction,
// whose text the session has run before (so that its failure to parse or
// plan is never learnt late), and whose inputs literals can hold.
bool odbcSendWrite(const SqlTrans* t, const SqlVal* in, int nin, SqlFailFn onFail, int32_t* status) {
  if (!g_connected || g_dialect != SQLD_PG || g_lost || g_wait.rollback || !g_wait.begin) return false;
  if (!g_prep.count(t->text)) return false;
  std::string call;
  for (int i = 0; i < nin; ++i) {
    call += i == 0 ? "(" : ", ";
    if (!odbcLiteral(in[i], &call)) return false;
  }
  OdbcServerStmt* w = odbcServerWrite(t, in, nin);
  if (w == nullptr) return false;
  if (g_unsent.size() >= kMaxUnsent) {
    if (!g_work.threads.empty()) {
      odbcHandOverWrites();
    } else {
      *status = odbcFlush();
      if (*status != SQLS_OK) return true;
    }
  }
  ++w->runs;
  const uint64_t seq = ++g_writeSeq;
  call += (nin == 0 ? "(" : ", ") + std::to_string(seq) + ")";
  g_unsent.push_back(OdbcUnsent{seq, "EXECUTE " + w->name + call, onFail});
  odbcForgetUnsent();
  *status = SQLS_OK;
  return true;
}

// SqlEngineOps::settle; also what every operation that reaches the driver
// does first.
int32_t odbcSettle() {
  if (odbcWait() == SQLS_LOST) {
    g_unsent.clear();
    return SQLS_LOST;
  }
  return g_unsent.empty() ? SQLS_OK : odbcFlush();
}

// Runs a statement of the job alone (odbcExecute). The SQLite ODBC driver
// keeps a statement prepared from one execution to the next only when it
// takes it for a query (its text begins with SELECT, PRAGMA or WITH); any
// other text it prepares anew at each execution, and preparing an update of
// the bookings, whose indexes SQLite must keep up, cost nearly as much as
// running it. So a write goes to it behind a WITH that names nothing the
// write uses, and gives back a row per row it touched (RETURNING), which
// the engine counts (OU_COUNT). For SQLite it is the same statement: a
// failed one still undoes only itself.
int32_t odbcExecuteJob(const SqlTrans* t, const SqlVal* in, int nin, int use, int64_t* changes,
                       std::string* rows) {
  if (g_dialect != SQLD_SQLITE || use != OU_WRITE) return odbcExecute(t->text, 0, in, nin, use, changes, rows);
  return odbcExecute("WITH seqchk_w AS (SELECT 1) " + t->text + " RETURNING NULL", 0, in, nin, OU_COUNT, changes,
                     rows);
}

// Runs a statement of the job with its inputs and collects its result.
// commitAfter: see SqlEngineOps::write.
int32_t odbcStatement(const SqlTrans* t, const SqlVal* in, int nin, int use, int64_t* changes,
                      std::string* rows, bool commitAfter = false) {
  if (!g_connected) return SQLS_NOTCONNECTED;
  if (odbcSettle() == SQLS_LOST) return SQLS_LOST;
  if (g_lost) return SQLS_TXNLOST;
  // A write that would begin the transaction and commit it runs alone in
  // the driver's autocommit: a transaction of its own, which a failure
  // undoes whole, and the BEGIN and savepoints that waited for it never
  // leave. One round trip, the statement prepared on the server.
  if (commitAfter && g_wait.begin && !g_wait.rollback) {
    odbcForgetUnsent();
    return odbcExecuteJob(t, in, nin, use, changes, rows);
  }
  if (g_dialect == SQLD_SQLITE) {
    int32_t r = odbcSendWaiting();
    if (r != SQLS_OK) return r;
    return odbcExecuteJob(t, in, nin, use, changes, rows);
  }
  if (g_txn || g_wait.rollback) return odbcCarried(t, in, nin, use, changes, rows, commitAfter);
  return odbcExecute(t->text, 0, in, nin, use, changes, rows);
}

void odbcFreeAll() {
  odbcWorkerStop();
  if (g_rdbc) {
    SQLDisconnect(g_rdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, g_rdbc);
  }
  g_rdbc = SQL_NULL_HDBC;
  g_reader = false;
  for (OdbcServerStmts& q : g_serverQueries) q = OdbcServerStmts{};
  odbcFreeStatements(&g_prep);
  g_parsed.clear();
  if (g_dbc) {
    if (g_connected) SQLDisconnect(g_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, g_dbc);
  }
  if (g_env) SQLFreeHandle(SQL_HANDLE_ENV, g_env);
  g_dbc = SQL_NULL_HDBC;
  g_env = SQL_NULL_HENV;
  g_connected = false;
  g_txn = false;
  g_wait = OdbcWaiting{};
  g_lost = false;
  g_unsent.clear();
  g_serverWrites = OdbcServerStmts{};
}

// Logs in on dbc: the login as arguments of their own, never inside a
// connection string.
SQLRETURN odbcLogin(SQLHDBC dbc, const char* dsn, const SqlLogin* login) {
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeout), 0);
  return SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn)), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(login->user)), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(login->pass)), SQL_NTS);
}

// Reads the session's time zone and what its literals may hold
// (odbcLiteral), then sets the session up as the native PostgreSQL engine
// does: UTC, ISO dates, no notices, read-only on request.
int32_t odbcPgSession(bool readOnly) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  std::string zone = "UTC";
  g_pgUtf8 = false;
  g_pgPlainStrings = false;
  const char* facts = "SELECT current_setting('TimeZone'), current_setting('client_encoding'), "
                      "current_setting('standard_conforming_strings')";
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &h))) {
    ++g_roundTrips;
    if (SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(facts)), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(h))) {
      char z[128] = {};
      SQLLEN len = 0;
      if (SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_CHAR, z, sizeof z, &len)) && len > 0) zone = z;
      g_pgUtf8 = SQL_SUCCEEDED(SQLGetData(h, 2, SQL_C_CHAR, z, sizeof z, &len)) && std::strcmp(z, "UTF8") == 0;
      g_pgPlainStrings = SQL_SUCCEEDED(SQLGetData(h, 3, SQL_C_CHAR, z, sizeof z, &len)) && std::strcmp(z, "on") == 0;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  g_zone = sqlPgZoneLiteral(zone.c_str());
  return odbcRun(sqlPgSetup(readOnly).c_str()) == SQLS_OK ? SQLS_OK : SQLS_CANTOPEN;
}

// The SQLite library of the process, set up before its first use. On Linux
// the SQLite ODBC driver uses the system's library, the same one the job
// links for its native engine, so both share one copy and its set-up. By
// default that copy serializes every call on a connection and counts every
// allocation under a lock of its own; the driver copies each cell of a
// result into an allocation of its own and frees it at the close, so a long
// read took several locks per cell (measured: an eighth of the instructions
// of a re-check through the driver). The job uses a connection from one
// thread only, as the native engine already tells SQLite
// (SQLITE_OPEN_NOMUTEX), and reads no memory statistics. Once SQLite has
// been used in the process the set-up stays as it is (SQLite refuses the
// change); on Windows the driver brings its own copy, which this does not
// reach.
void odbcLiteLibrary() {
  static bool done = false;
  if (done) return;
  done = true;
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// Runs a statement without inputs that gives one row, and its first cell as
// text into out (cut to n - 1 bytes; "" when NULL or without a row).
int32_t odbcRunText(const char* text, char* out, size_t n) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  out[0] = '\0';
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &h))) return odbcStatus(SQL_HANDLE_DBC, g_dbc);
  SQLLEN len = 0;
  SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
  if (SQL_SUCCEEDED(rc)) rc = SQLGetData(h, 1, SQL_C_CHAR, out, static_cast<SQLLEN>(n), &len);
  int32_t r = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? SQLS_OK : odbcStmtStatus(h);
  if (r != SQLS_OK || rc == SQL_NO_DATA || len == SQL_NULL_DATA) out[0] = '\0';
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  return r;
}

// SQLite as the native engine opens it: WAL, a busy timeout; read-only on
// request (the driver cannot open the file read-only by itself). The sync
// level is the native engine's too, whatever the driver or the data source
// set (the driver sets NORMAL unless its SyncPragma says otherwise): NORMAL
// in WAL mode, where a power loss may take back the last commits but never
// the file's consistency; FULL where the file could not switch to WAL, as
// NORMAL there could cost the file itself.
int32_t odbcLiteSession(bool readOnly) {
  char busy[40];
  std::snprintf(busy, sizeof busy, "PRAGMA busy_timeout = %d", kBusyMs);
  int32_t r = odbcRun(busy);
  if (r != SQLS_OK) return r;
  if (readOnly) return odbcRun("PRAGMA query_only = 1");
  char mode[16];
  r = odbcRunText("PRAGMA journal_mode = WAL", mode, sizeof mode);
  if (r != SQLS_OK) return r;
  return odbcRun(std::strcmp(mode, "wal") == 0 ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
}

// The reader, where the job's environment asks for it (SEQCHKRUN_PG_READER=1,
// as for the native engine): the session's data source and login once more,
// set up as the session is and read-only. Where it cannot be had, the
// queries sent ahead run on the session's connection.
void odbcReaderConnect(const char* dsn, const SqlLogin* login) {
  const char* on = std::getenv("SEQCHKRUN_PG_READER");
  if (on == nullptr || std::strcmp(on, "1") != 0) return;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, g_env, &g_rdbc))) {
    g_rdbc = SQL_NULL_HDBC;
    return;
  }
  ++g_roundTrips;
  if (SQL_SUCCEEDED(odbcLogin(g_rdbc, dsn, login))) {
    if (odbcRunOn(g_rdbc, sqlPgSetup(true).c_str()) == SQLS_OK) {
      g_reader = true;
      return;
    }
    SQLDisconnect(g_rdbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, g_rdbc);
  g_rdbc = SQL_NULL_HDBC;
}

// ------------------------------------------------------------ operations

int32_t odbcConnect(const SqlLogin* login) {
  const char* dsn = login->alias + 5;  // after "odbc:"
  g_refused[0] = '\0';
  if (*dsn == '\0') return SQLS_NOSERVICE;
  odbcFreeAll();
  odbcLiteLibrary();  // before the driver's first call into SQLite
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env))) return SQLS_NOMEM;
  SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, g_env, &g_dbc))) {
    odbcFreeAll();
    return SQLS_NOMEM;
  }
  if (!SQL_SUCCEEDED(odbcLogin(g_dbc, dsn, login))) {
    int32_t r = odbcConnectStatus(odbcDiag(SQL_HANDLE_DBC, g_dbc));
    odbcFreeAll();
    return r;
  }
  g_connected = true;
  SQLUINTEGER gd = 0;
  g_gdBlock = SQL_SUCCEEDED(SQLGetInfo(g_dbc, SQL_GETDATA_EXTENSIONS, &gd, sizeof gd, nullptr)) && (gd & SQL_GD_BLOCK);
  char dbms[64] = {};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(g_dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &len))) dbms[0] = '\0';
  int32_t r = SQLS_OK;
  if (std::strcmp(dbms, "PostgreSQL") == 0) {
    g_dialect = SQLD_PG;
    r = odbcPgSession(login->readOnly);
    if (r == SQLS_OK) odbcReaderConnect(dsn, login);
  } else if (std::strcmp(dbms, "SQLite") == 0) {
    g_dialect = SQLD_SQLITE;
    g_zone = "";
    r = odbcLiteSession(login->readOnly);
  } else {
    std::snprintf(g_refused, sizeof g_refused, "%s", dbms[0] ? dbms : "?");
    r = SQLS_UNSUPPORTED;
  }
  if (r != SQLS_OK) {
    odbcFreeAll();
    return r;
  }
  return SQLS_OK;
}

void odbcDisconnect() {
  if (g_connected) odbcSettle();
  if (g_connected && g_txn && !g_wait.begin) odbcRun("ROLLBACK");
  odbcFreeAll();
}

const char* odbcZone() {
  return g_zone.c_str();
}

SqlDialect odbcDialect() {
  return g_dialect;
}

int32_t odbcBegin() {
  if (!g_connected) return SQLS_NOTCONNECTED;
  if (!g_txn) {
    g_wait.begin = true;
    g_txn = true;
  }
  return SQLS_OK;
}

// Commits or rolls back.
int32_t odbcEnd(const char* how) {
  if (!g_connected) return SQLS_NOTCONNECTED;
  if (odbcSettle() == SQLS_LOST) return SQLS_LOST;
  if (!g_txn) return SQLS_OK;
  if (g_wait.begin) {
    odbcForgetUnsent();
    return SQLS_OK;
  }
  g_wait.savepoints.clear();  // the end ends them
  if (g_lost) {
    g_lost = false;
    int32_t r = odbcEnd("ROLLBACK");
    return std::strcmp(how, "COMMIT") == 0 ? SQLS_TXNLOST : r;
  }
  int32_t r = odbcRun(how);
  // A COMMIT that PostgreSQL refuses (a check deferred to the commit) has
  // rolled back the transaction; one that SQLite refuses (busy, a deferred
  // foreign key) leaves it open, to be committed again or rolled back.
  if (r == SQLS_OK || std::strcmp(how, "ROLLBACK") == 0 || g_dialect == SQLD_PG) g_txn = false;
  if (r != SQLS_OK && odbcDead()) r = SQLS_LOST;
  return r;
}

int32_t odbcCommit() {
  return odbcEnd("COMMIT");
}

int32_t odbcRollback() {
  return odbcEnd("ROLLBACK");
}

// A transaction without changes: on PostgreSQL its ROLLBACK waits for the
// next statement.
int32_t odbcEndClean() {
  if (!g_connected) return SQLS_NOTCONNECTED;
  if (g_txn && !g_wait.begin && !g_lost && g_dialect == SQLD_PG) {
    g_wait.savepoints.clear();
    g_wait.rollback = true;
    g_txn = false;
    return SQLS_OK;
  }
  return odbcRollback();
}

int32_t odbcSavepoint(const char* name) {
  if (g_lost) return SQLS_TXNLOST;
  g_wait.savepoints.emplace_back(name);
  return SQLS_OK;
}

int32_t odbcRollbackTo(const char* name) {
  if (g_lost) return SQLS_TXNLOST;
  if (odbcSettle() == SQLS_LOST) return SQLS_LOST;
  // Waiting savepoints form the newest part of the stack: when the named one
  // is among them, nothing after it reached the server either.
  for (size_t i = g_wait.savepoints.size(); i-- > 0;)
    if (g_wait.savepoints[i] == name) {
      g_wait.savepoints.resize(i + 1);
      return SQLS_OK;
    }
  g_wait.savepoints.clear();
  return odbcRun((std::string("ROLLBACK TO SAVEPOINT ") + name).c_str());
}

bool odbcInTxn() {
  return g_connected && g_txn;
}

int32_t odbcWrite(const SqlTrans* t, const SqlVal* in, int nin, int64_t* changes, bool commitAfter) {
  *changes = 0;
  return odbcStatement(t, in, nin, OU_WRITE, changes, nullptr, commitAfter);
}

int32_t odbcSelectRow(const SqlTrans* t, const SqlVal* in, int nin, const SqlCell** cells, int* ncol) {
  int64_t changes = 0;
  int32_t r = odbcStatement(t, in, nin, OU_ROW, &changes, nullptr);
  if (r != SQLS_OK) return r;
  size_t pos = 0;
  sqlUnpackRow(g_rowBuf, &pos, &g_cells);
  *cells = g_cells.data();
  *ncol = static_cast<int>(g_cells.size());
  return SQLS_OK;
}

int32_t odbcOpen(const SqlTrans* t, const SqlVal* in, int nin, std::string* rows) {
  int64_t changes = 0;
  OdbcTask* a = g_tasks.empty() ? nullptr : odbcFindAhead(t->text, in, nin);
  if (a && (g_txn || g_wait.rollback || g_lost)) {
    // Inside a transaction the open runs there; what was sent ahead for it
    // is of another time, and no later open takes it.
    a->stale = true;
  } else if (a) {
    // Its status is the open's: outside a transaction it ran as the open
    // would, in the driver's autocommit.
    odbcAwait(a);
    const int32_t w = odbcHandOn(a);
    const int32_t r = w == SQLS_LOST ? SQLS_LOST : a->status;
    // On the reader a failure is the reader's: the open runs on the session.
    const bool readerFailed = a->onReader && r != SQLS_OK && w != SQLS_LOST;
    if (readerFailed) g_reader = false;
    const bool again = a->again || readerFailed;
    if (r == SQLS_OK && !again) rows->swap(a->rows);
    std::erase_if(g_tasks, [a](const std::unique_ptr<OdbcTask>& u) { return u.get() == a; });
    if (!again) return r;
  }
  return odbcStatement(t, in, nin, OU_ROWS, &changes, rows);
}

// With the reader, whether a query told ahead runs there: behind the last
// task handed over when that one is a query of the same text still waiting
// to be taken (so that they run in one text); else there while the session
// has a flush to run, which every open waits for; else on the connection
// with fewer tasks waiting, the reader when even. The rows are the same
// either way: each query runs outside a transaction and sees what was
// committed when it ran.
bool odbcAheadOnReader(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_work.mu);
  const OdbcTask* last = g_work.pending.empty() ? nullptr : g_work.pending.back();
  if (last && last->query && last->text == text) return last->onReader;
  const bool flushing = std::any_of(g_tasks.begin(), g_tasks.end(),
                                    [](const std::unique_ptr<OdbcTask>& u) { return !u->query && !u->done; });
  return flushing || g_work.handed[1] - g_work.turn[1] <= g_work.handed[0] - g_work.turn[0];
}

// SqlEngineOps::openAhead: only a text the session has run (its first run
// tells a failure to parse), only outside a transaction. The writes that
// wait leave first, and a ROLLBACK that waited before them.
void odbcOpenAhead(const SqlTrans* t, const SqlVal* in, int nin) {
  if (!g_connected || g_txn || g_lost || !g_prep.count(t->text)) return;
  auto queries = [] {
    return static_cast<size_t>(
        std::count_if(g_tasks.begin(), g_tasks.end(), [](const std::unique_ptr<OdbcTask>& u) { return u->query; }));
  };
  if (queries() >= kMaxAhead) {
    // Results never taken make room: the job opened other cursors. A task
    // done is the job's thread's alone.
    std::lock_guard<std::mutex> lock(g_work.mu);
    std::erase_if(g_tasks, [](const std::unique_ptr<OdbcTask>& u) { return u->query && u->done; });
  }
  if (queries() >= kMaxAhead || odbcFindAhead(t->text, in, nin) || !odbcWorkerUp()) return;
  if (!g_unsent.empty()) odbcHandOverWrites();
  auto a = std::make_unique<OdbcTask>();
  a->query = true;
  a->onReader = g_reader && odbcAheadOnReader(t->text);
  a->rollbackFirst = g_wait.rollback && !a->onReader;
  a->text = t->text;
  a->texts.reserve(static_cast<size_t>(nin));
  for (int i = 0; i < nin; ++i) {
    SqlVal v = in[i];
    if (v.type == SQLV_TEXT) {
      a->texts.emplace_back(v.s, static_cast<size_t>(v.n));
      v.s = a->texts.back().c_str();
    }
    a->in.push_back(v);
  }
  if (a->rollbackFirst) g_wait.rollback = false;
  odbcHandOver(std::move(a));
}

uint64_t odbcRoundTrips() {
  return g_roundTrips;
}

}  // namespace

const SqlEngineOps sqlOdbcOps = {
    .name = "odbc",
    .dialect = SQLD_SQLITE,
    .connect = odbcConnect,
    .disconnect = odbcDisconnect,
    .zone = odbcZone,
    .begin = odbcBegin,
    .commit = odbcCommit,
    .rollback = odbcRollback,
    .savepoint = odbcSavepoint,
    .rollbackTo = odbcRollbackTo,
    .endClean = odbcEndClean,
    .inTxn = odbcInTxn,
    .write = odbcWrite,
    .selectRow = odbcSelectRow,
    .open = odbcOpen,
    .roundTrips = odbcRoundTrips,
    .sessionDialect = odbcDialect,
    .sendWrite = odbcSendWrite,
    .settle = odbcSettle,
    .openAhead = odbcOpenAhead,
};

const char* sqlRefusedDbms() {
  return g_refused;
}
