// SQL runtime: runs every statement of the job on one database session, one
// call per statement, on SQLite (the embedded default), PostgreSQL, or
// either of them through an ODBC data source.
//
// Statement texts are written in the job's dialect: host variables :b0..:bN
// (one slot per occurrence, in the order they occur in the text; the numbers
// themselves carry no meaning), TO_CHAR(x,'yyyymmdd' | 'HH24MISS' |
// 'yyyymmddHH24MISS'), TO_DATE(x, same formats), sysdate, trunc(sysdate),
// "select <list> into :bA,:bB,... from ..." for single-row selects. The
// runtime translates each text once per session and keeps the prepared
// statement. Savepoints travel by name.
//
// The only result is the status code: 0 success; 1403 no row (single-row
// select without a row, update or delete touching no row, fetch past the last
// row); negative an error number (SqlStatus below; README, "Status codes").
#pragma once

#include <cstdint>

// Status codes of the runtime. Where the classic client has a well-known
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
  SQLS_TXNLOST = -2091,  // the server had aborted the transaction: the commit rolled back
  SQLS_CHECK = -2290,
  SQLS_LOST = -3113,
  SQLS_NOTCONNECTED = -3114,
  SQLS_NOMEM = -4030,
  SQLS_TOOLONG = -12899,
  SQLS_NOSERVICE = -12154,
  SQLS_NOLISTENER = -12541,
  SQLS_UNSUPPORTED = -28500  // an ODBC data source of a database the job is not made for
};

enum SqlKind : int {
  SQL_CONNECT,      // vars[0]: the connect text "user/password@alias" (input, text)
  SQL_COMMIT,
  SQL_ROLLBACK,
  SQL_SAVEPOINT,    // text: the savepoint's name, e.g. "Mel_PKeyUpd_Sp" (a letter or '_',
  SQL_ROLLBACK_TO,  // then letters, digits, '_'; any case; fewer than 64 characters)
  SQL_INSERT,
  SQL_UPDATE,
  SQL_DELETE,
  SQL_SELECT,       // single-row select with an into list
  SQL_OPEN,         // cursor open: text and input vars; cursor names the cursor
  SQL_FETCH,        // next row of cursor into the output vars
  SQL_CLOSE         // close cursor
};

enum SqlType : int {
  SQLT_STR,   // terminated text; len counts the terminator (buffer size)
  SQLT_INT4,  // int32_t
  SQLT_INT2,  // int16_t
  SQLT_FLT8   // double
};

enum SqlDir : int { SQL_IN, SQL_OUT };

// One host variable slot.
struct SqlVar {
  int dir;       // SQL_IN or SQL_OUT
  void* addr;
  int32_t len;   // bytes at addr (for text: buffer size including terminator)
  int type;      // SqlType
};

// One call of the runtime.
struct SqlStmt {
  int kind;             // SqlKind
  const char* cursor;   // cursor name for SQL_OPEN/FETCH/CLOSE, else nullptr
  const char* text;     // statement text, or the savepoint's name; nullptr for
                        // CONNECT/COMMIT/ROLLBACK/FETCH/CLOSE
  const SqlVar* vars;   // slots in placeholder order (for SELECT: into outputs first)
  int nvars;
  int16_t* ind;         // shared NULL indicator of the outputs, or nullptr:
                        // a NULL met by an output without indicator fails with -1405;
                        // with one, it sets *ind = -1 and gives "" or 0.
};

// Runs one statement on the session and returns its status code.
int32_t sqlExec(const SqlStmt* st);

// Receives the status of a write that was sent without waiting (SQLW_NOWAIT)
// and failed, or touched no row (1403).
typedef void (*SqlFailFn)(int32_t status);

// How sqlWrite may send its write.
enum SqlWriteFlags : int {
  SQLW_WAIT = 0,
  // The caller does not examine the status. In a transaction without a change
  // in effect that has not reached the server, an engine may then send the
  // write as a transaction of its own and return 0 at once, without waiting
  // for the server (PostgreSQL; through ODBC the write waits in the client
  // and leaves before the next statement). A failure found later, of the
  // statement or of its commit (a check deferred to the commit refused the
  // row), undoes only that write and goes to onFail (when not null); one
  // whose answer the session never got because the connection failed goes
  // there as -3113. That happens at the latest before the result of the next
  // statement that waits for the server, at the next other commit, at
  // sqlSettle and at sqlDisconnect, and never from within the log. Engines
  // that wait for every statement run it as any write.
  SQLW_NOWAIT = 1
};

// The table modules' write as one operation: sets the savepoint named
// savepoint ("<operation>_Sp"), runs st (an insert, update or delete), then
// commits when st gave 0 or rolls back to the savepoint otherwise, so a
// failed write leaves nothing behind. Each of the three is a statement of its
// own (sqlCounts, the fault seam). In a transaction without a change in
// effect an engine may send the commit together with the statement
// (PostgreSQL: one round trip instead of two); the commit, or the rollback to
// the savepoint, then finds nothing left to do. Returns the status of st, or,
// when st gave 0 and its commit failed and ended the transaction without
// committing it (a check deferred to the commit refused the row; the
// connection was lost), the commit's status. flags: SqlWriteFlags; onFail
// only with SQLW_NOWAIT.
int32_t sqlWrite(const char* savepoint, const SqlStmt* st, int flags, SqlFailFn onFail);

// Waits for the writes sent without waiting and hands their failures on.
// Returns 0, or the error that ended the session.
int32_t sqlSettle();

// Tells that the cursor of st (an SQL_OPEN) is about to be opened with these
// very inputs. Where the session holds no transaction, an engine that can
// (PostgreSQL) sends its query now, so that the server runs it while the
// caller goes on; the open of that cursor with the same text and inputs,
// again outside a transaction, then takes its result instead of running it
// again, and tells its failure. The rows are those committed when the
// query ran, which may be before the session's own writes sent since (or
// sent without waiting and not yet settled): only for rows the session has
// not written meanwhile. It is no statement of its own (sqlCounts, the
// fault seam): the open is. Elsewhere it does nothing.
void sqlOpenAhead(const SqlStmt* st);

// Whether the session holds a transaction: one that a statement began and
// that no commit or rollback has ended yet, whether or not it has reached the
// server. A commit that fails and leaves this false ended it without
// committing it.
bool sqlInTransaction();

// Ends the session (closes cursors, rolls back what is open, disconnects).
// The job never calls it; tests and tools do between sessions.
void sqlDisconnect();

// Makes the sessions of later connects read-only: SQLite opens the file
// read-only, PostgreSQL runs every transaction read-only, so any write fails
// with the engine's error. Companion programs that only look set it before
// SQL_CONNECT; the job never does.
void sqlSetReadOnly(bool readOnly);

// Name of the engine of the open session: "sqlite", "postgres", "odbc", or ""
// when not connected.
const char* sqlEngine();

// The database an ODBC data source reached when the last connect refused it
// (SQLS_UNSUPPORTED), as its driver names it; "" otherwise.
const char* sqlRefusedDbms();

// Work of the runtime in this process: statements run through sqlExec, and
// round trips to a database server waited for (PostgreSQL; SQLite has none).
struct SqlCounts {
  uint64_t statements;
  uint64_t roundTrips;
};
SqlCounts sqlCounts();
