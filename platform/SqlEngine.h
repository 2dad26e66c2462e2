// SQL runtime internals shared by the dispatcher (Sql.cpp) and the two engine
// backends (SqlSqlite.cpp, SqlPg.cpp): status numbers, the translated
// statement, the values that cross between them, and each engine's operations.
// Nothing outside platform/ and the test fixtures includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Sql.h"

// Status numbers of the runtime. Where the classic client has a well-known
// number for the condition it is used; other engine errors are encoded
// reversibly: SQLite -(1000000 + extended result code), PostgreSQL
// -(2^30 + SQLSTATE packed six bits per character).
enum SqlStatus : int32_t {
  SQLS_OK = 0,
  SQLS_NOTFOUND = 1403,
  SQLS_UNIQUE = -1,
  SQLS_DEADLOCK = -60,
  SQLS_BUSY = -54,
  SQLS_SYNTAX = -900,
  SQLS_NOCOLUMN = -904,
  SQLS_NOTABLE = -942,
  SQLS_MAXCURSORS = -1000,
  SQLS_BADCURSOR = -1001,
  SQLS_BADOUTPUTS = -1007,
  SQLS_NOTBOUND = -1008,
  SQLS_BADCALL = -1009,
  SQLS_LOGIN = -1017,
  SQLS_CANTOPEN = -1034,
  SQLS_NOSAVEPOINT = -1086,
  SQLS_NOTNULL = -1400,
  SQLS_NULLNOIND = -1405,
  SQLS_TOOMANYROWS = -1422,
  SQLS_NUMOVERFLOW = -1438,
  SQLS_OUTOVERFLOW = -1455,
  SQLS_CORRUPT = -1578,
  SQLS_FULL = -1653,
  SQLS_INVNUMBER = -1722,
  SQLS_DATEFMT = -1821,
  SQLS_DATERANGE = -1843,
  SQLS_BADDATE = -1861,
  SQLS_IOERR = -1115,
  SQLS_CHECK = -2290,
  SQLS_LOST = -3113,
  SQLS_NOTCONNECTED = -3114,
  SQLS_NOMEM = -4030,
  SQLS_TOOLONG = -12899,
  SQLS_NOSERVICE = -12154,
  SQLS_NOLISTENER = -12541
};

// Bases of the reversible encodings of other engine errors.
constexpr int32_t SQLS_SQLITE_BASE = 1000000;
constexpr int32_t SQLS_PG_BASE = 1 << 30;

enum SqlDialect : int { SQLD_SQLITE, SQLD_PG };

// Date formats the dialect knows for TO_CHAR and TO_DATE.
enum SqlDateFmt : uint8_t {
  SQLF_NONE,
  SQLF_DATE,   // 'yyyymmdd'
  SQLF_TIME,   // 'HH24MISS'
  SQLF_STAMP   // 'yyyymmddHH24MISS'
};

// A dialect statement translated for one engine.
struct SqlTrans {
  std::string text;            // engine text; inputs are ?1..?n (SQLite) or $1..$n
  int nout = 0;                // length of the into list of a single-row select
  std::vector<uint8_t> inFmt;  // per input: SQLF_NONE, or the TO_DATE format whose
                               // text the runtime checks and binds as 'YYYY-MM-DD HH:MM:SS'
  // Lower date bounds the runtime adds as inputs after the host inputs, in
  // order (PostgreSQL): per bound the host inputs (0-based) whose 'yyyymmdd'
  // texts it follows. See sqlLowBoundValue.
  std::vector<std::vector<int>> lowBounds;
};

// One input value as an engine binds it; s is terminated and lives until the
// engine call returns.
enum SqlValType : int { SQLV_NULL, SQLV_INT, SQLV_DBL, SQLV_TEXT };
struct SqlVal {
  int type;      // SqlValType
  int hostType;  // SqlType of the host variable it came from
  int64_t i;
  double d;
  const char* s;
  int32_t n;     // bytes of s without terminator
};

// One output value as an engine delivers it; s need not be terminated and is
// valid until the next call into the engine.
typedef SqlVal SqlCell;

// A connect text taken apart. Every field is terminated.
struct SqlLogin {
  char user[101];
  char pass[101];
  char alias[101];
};

// Operations of one engine. Each returns a status of the runtime; the engine
// maps its own errors in one place. Cursor slots are 0..SQL_MAX_CURSORS-1.
constexpr int SQL_MAX_CURSORS = 16;

struct SqlEngineOps {
  const char* name;
  SqlDialect dialect;
  bool beginForCursor;  // an open starts the transaction (else cursors live outside it)

  // Opens the session; on failure nothing stays open.
  int32_t (*connect)(const SqlLogin* login);
  // Rolls back what is open, frees every statement and cursor, disconnects.
  void (*disconnect)();
  // Time zone literal for sysdate (PostgreSQL), or "" .
  const char* (*zone)();

  // Transaction control. begin may be deferred to the next statement.
  int32_t (*begin)();
  int32_t (*commit)();
  int32_t (*rollback)();
  int32_t (*savepoint)(const char* name);
  int32_t (*rollbackTo)(const char* name);
  // Ends a transaction that holds no changes (writes that touched no row at
  // most). PostgreSQL sends it with the next statement: such a transaction
  // holds no row and keeps no other session waiting.
  int32_t (*endClean)();
  // True while the engine holds an open transaction.
  bool (*inTxn)();

  // Runs an insert, update or delete; *changes is the number of rows touched.
  int32_t (*write)(const SqlTrans* t, const SqlVal* in, int nin, int64_t* changes);
  // Runs a single-row select: 0 and the row's cells, 1403, -1422 or an error.
  int32_t (*selectRow)(const SqlTrans* t, const SqlVal* in, int nin, const SqlCell** cells,
                       int* ncol);
  // Opens a cursor in slot; ownChanges: the session has uncommitted writes
  // that the cursor must see.
  int32_t (*open)(int slot, const SqlTrans* t, const SqlVal* in, int nin, bool ownChanges);
  // Next row of the cursor: 0 and its cells, 1403 at the end, or an error.
  int32_t (*fetch)(int slot, const SqlCell** cells, int* ncol);
  // Closes the cursor; the slot is free afterwards whatever the status.
  int32_t (*close)(int slot);
};

extern const SqlEngineOps sqlSqliteOps;
extern const SqlEngineOps sqlPgOps;

// The engine of this build that serves the alias, or null when none does
// (the build's engine list: SqlEnginesPosix.cpp, SqlEnginesWin.cpp).
const SqlEngineOps* sqlEngineFor(const char* alias);

// Translates a dialect text for an engine; zone is the PostgreSQL time zone
// literal of sysdate (ignored for SQLite). Returns 0 or a status (-1821
// unknown date format, -1861/-1843 a TO_DATE literal that is no date, -900).
int32_t sqlTranslate(SqlDialect d, const char* text, const char* zone, SqlTrans* out);

// Checks the text s (exactly the digits of fmt) and writes the date as
// 'YYYY-MM-DD HH:MM:SS' into iso. Returns 0, -1861 (not the digits of the
// format) or -1843 (a field out of range). HH24MISS alone takes the first day
// of the current month, as the classic client does.
int32_t sqlDateToIso(const char* s, int32_t n, int fmt, char iso[20]);

// Value of a lower date bound from the 'yyyymmdd' texts of its inputs (NULL
// ones are skipped): the least as 'YYYY-MM-DD 00:00:00' when every one is a
// valid date, else '-infinity', which excludes nothing.
void sqlLowBoundValue(const SqlVal* in, const std::vector<int>& slots, char out[20]);

// Writes a double in the shortest form that reads back as the same value.
void sqlFormatDouble(double d, char* buf, int size);

#ifdef SEQCHK_FAULT_SEAM
// Fault seam of the test build (SqlFault.cpp), called by sqlExec around each
// statement. Before: true when this statement is to fail without running,
// with the status in *status. After: takes the statement's status and returns
// it; may end the process with SIGKILL right after a successful commit.
bool sqlFaultBefore(const SqlStmt* st, int32_t* status);
int32_t sqlFaultAfter(const SqlStmt* st, int32_t status);
#endif
