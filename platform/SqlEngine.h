// SQL runtime internals shared by its files: the session (Sql.cpp), the
// translator (SqlTranslate.cpp), the date checks (SqlDate.cpp), the host
// variables (SqlHost.cpp), the login (SqlLogin.cpp), the packed rows of
// results (SqlRows.cpp), and per engine its backend and its index bounds
// (SqlSqlite.cpp, SqlSqliteBound.cpp; SqlPg.cpp with SqlPgValues.cpp,
// SqlPgBound.cpp; SqlOdbc.cpp, which speaks one of the two dialects); what
// every PostgreSQL session does, natively or through ODBC, is in
// SqlPgSession.cpp. Holds the translated statement, the
// values that cross between them and each engine's operations. Nothing outside platform/ and
// the tests includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Sql.h"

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
  // Result columns (bit i: the i-th of the first 64) that PostgreSQL gives in
  // its ISO form 'YYYY-MM-DD' or 'HH:MM:SS' where the dialect asked for the
  // digits of 'yyyymmdd' or 'HH24MISS' (sqlIsoToDigits turns them back); a
  // cell in any other form is the format's own text already.
  uint64_t isoDate = 0;
  uint64_t isoTime = 0;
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

// Packed rows (SqlRows.cpp): the one form in which the engines keep a result
// in the client. A buffer is a run of whole rows; a row is its cells, packed
// one by one and then ended, or all at once (sqlPackRow). Texts keep their
// length and every byte; an empty text stays apart from NULL. The machine's
// byte order: never stored or sent.
void sqlPackNull(std::string* buf);
void sqlPackInt(std::string* buf, int64_t i);
void sqlPackDouble(std::string* buf, double d);
// n bytes of s, which need not be terminated; a null s packs an empty text.
void sqlPackText(std::string* buf, const char* s, int32_t n);
// A cell by its type (SqlValType; any other packs NULL).
void sqlPackCell(std::string* buf, const SqlCell* c);
void sqlPackRowEnd(std::string* buf);
// A whole row of n cells and its end, as the calls above would pack it.
void sqlPackRow(std::string* buf, const SqlCell* cells, int n);
// Unpacks the row at *pos into *cells (cleared first, its capacity kept) and
// moves *pos past it; the cells' hostType is SQLT_STR and their texts point
// into buf, valid until buf changes. False at the end of buf (or where the
// bytes are no whole row), *pos unchanged.
bool sqlUnpackRow(const std::string& buf, size_t* pos, std::vector<SqlCell>* cells);
// The same into cells[0..max): the number of cells, *pos moved past the
// row; -1 at the end of buf (or where the bytes are no whole row), -2 when
// the row has more than max cells, *pos unchanged in both.
int sqlUnpackRowTo(const std::string& buf, size_t* pos, SqlCell* cells, int max);

// A connect text taken apart. Every field is terminated.
struct SqlLogin {
  char user[101];
  char pass[101];
  char alias[101];
  bool readOnly;  // sqlSetReadOnly: the session must not be able to write
};

// Operations of one engine. Each returns a status of the runtime; the engine
// maps its own errors in one place. The tables are written with designated
// initializers; an operation an engine lacks stays null where the comment
// allows it.
constexpr int SQL_MAX_CURSORS = 16;

struct SqlEngineOps {
  const char* name;
  SqlDialect dialect;

  // Opens the session; on failure nothing stays open.
  int32_t (*connect)(const SqlLogin* login);
  // Rolls back what is open, frees every statement, disconnects.
  void (*disconnect)();
  // Time zone literal for sysdate (PostgreSQL), or "" .
  const char* (*zone)();

  // Transaction control, called by the session's state machine only (see
  // Sql.cpp for when, and for what each engine sends). Savepoint names are
  // plain lower-case names.
  int32_t (*begin)();
  int32_t (*commit)();
  int32_t (*rollback)();
  int32_t (*savepoint)(const char* name);
  int32_t (*rollbackTo)(const char* name);
  // Ends a transaction that holds no change.
  int32_t (*endClean)();
  // False once the engine's transaction ended without being asked (SQLite
  // after an I/O error, PostgreSQL after a commit of an aborted transaction).
  bool (*inTxn)();

  // Runs an insert, update or delete; *changes is the number of rows touched.
  // commitAfter: the transaction holds no change and is committed when the
  // statement succeeds (sqlWrite); an engine may commit it right away,
  // or leave that to the commit call that follows. A commit made right away
  // and refused is the statement's failure, the transaction then ended.
  int32_t (*write)(const SqlTrans* t, const SqlVal* in, int nin, int64_t* changes, bool commitAfter);
  // Runs a single-row select: 0 and the row's cells, 1403, -1422 or an error.
  int32_t (*selectRow)(const SqlTrans* t, const SqlVal* in, int nin, const SqlCell** cells,
                       int* ncol);
  // Runs a cursor's query and packs its whole result into *rows (empty on
  // entry), so that the session's later writes and commits leave it alone;
  // the session fetches and closes it (Sql.cpp).
  int32_t (*open)(const SqlTrans* t, const SqlVal* in, int nin, std::string* rows);
  // Round trips to a server waited for in this process (0 for SQLite).
  uint64_t (*roundTrips)();
  // The dialect of the connected session, for an engine that learns it at
  // connect (ODBC); null where it is always `dialect`.
  SqlDialect (*sessionDialect)();

  // Writes whose caller does not wait for the result (SQLW_NOWAIT); null where
  // every write waits. sendWrite sends an insert, update or delete as a
  // transaction of its own and returns true with *status 0 without waiting
  // for the server, or with the error that kept it from leaving; false when
  // it cannot send this one so (the caller then runs it with write). The
  // transaction that waited to begin with it is then gone: nothing of it had
  // reached the server. A result that arrives later as a failure (of the
  // statement, or of the commit that ends its transaction), or as a write
  // touching no row (1403), goes to onFail when not null, in the order of
  // sending and before the result of any later statement; one never heard of
  // because the connection failed goes there as SQLS_LOST.
  bool (*sendWrite)(const SqlTrans* t, const SqlVal* in, int nin, SqlFailFn onFail, int32_t* status);
  // Waits for the results of every write sent so: 0, or the error that ended
  // the session.
  int32_t (*settle)();
  // Sends a cursor's query before its open (sqlOpenAhead), called only when
  // the session holds no transaction; null where every query waits for its
  // open. The open of the same text with the same inputs, again outside a
  // transaction, then gives that query's rows (after the failures of the
  // writes sent without waiting before it), or runs as any open where the
  // query failed. An engine may decline, and sends nothing then; one that
  // runs the query elsewhere (PostgreSQL: a second session) gives rows
  // without the session's writes that were not committed when it ran.
  void (*openAhead)(const SqlTrans* t, const SqlVal* in, int nin);
};

extern const SqlEngineOps sqlSqliteOps;
extern const SqlEngineOps sqlPgOps;
extern const SqlEngineOps sqlOdbcOps;

// The engine of this build that serves the alias, or null when none does
// (the build's engine list: SqlEnginesPosix.cpp, SqlEnginesWin.cpp).
const SqlEngineOps* sqlEngineFor(const char* alias);
// Round trips of every engine of the build in this process (sqlCounts).
uint64_t sqlEngineRoundTrips();

// Translates a dialect text for an engine; zone is the PostgreSQL time zone
// literal of sysdate (ignored for SQLite). Returns 0 or a status (-1821
// unknown date format, -1861/-1843 a TO_DATE literal that is no date, -900).
int32_t sqlTranslate(SqlDialect d, const char* text, const char* zone, SqlTrans* out);

// The dialect's digits of a cell that PostgreSQL gave in its ISO form for a
// column of SqlTrans::isoDate (date true: 'YYYY-MM-DD' -> yyyymmdd) or
// isoTime ('HH:MM:SS' -> HHMMSS) into out, with their number in *len; false
// for a cell of any other form, which is the format's own text already.
bool sqlIsoCell(bool date, const char* v, int32_t n, char (&out)[8], int32_t* len);
// sqlIsoCell over the first n cells of a row by the masks of its
// translation, each turned cell pointing to its slot of buf.
void sqlIsoToDigits(SqlCell* cells, int n, uint64_t dates, uint64_t times, char (*buf)[8]);

// The translations of the open session: each dialect text that the session
// has run, with the engine's text. For the tests that hold the table
// modules' texts against each engine's index bounds and indexes.
std::vector<std::pair<std::string, const SqlTrans*>> sqlSessionTranslations();

// Each engine's index bounds, added to a finished translation (the booking
// cursors' conditions; everything else is left as it is).
void sqlLiteAddBounds(SqlTrans* t);
void sqlPgAddBounds(SqlTrans* t);

// What every PostgreSQL session does, natively or through ODBC
// (SqlPgSession.cpp).
// The statement guard: inside a transaction each statement runs between
// SQL_PG_GUARD_SET and SQL_PG_GUARD_RELEASE, and a failed one is undone by
// SQL_PG_GUARD_BACK, as PostgreSQL aborts the whole transaction on any error.
constexpr const char* SQL_PG_GUARD = "seqchk_stmt";
constexpr const char* SQL_PG_GUARD_SET = "SAVEPOINT seqchk_stmt";
constexpr const char* SQL_PG_GUARD_RELEASE = "RELEASE SAVEPOINT seqchk_stmt";
constexpr const char* SQL_PG_GUARD_BACK = "ROLLBACK TO SAVEPOINT seqchk_stmt";
// The statements that set a session up after the connect, in order, as one
// text for one round trip (the server's own time zone is read before, for
// sysdate: "SHOW TimeZone").
std::string sqlPgSetup(bool readOnly);
// The server's time zone name as a quoted literal for sysdate.
std::string sqlPgZoneLiteral(const char* zone);
// A refused connect by its message (the client library gives no SQLSTATE):
// -1034, -12154, -1017 or -12541 where the message tells, else 0.
int32_t sqlPgConnectMessage(const char* msg);

// SQLite's result code (extended where the engine has it, else the primary
// one) with its message as a status (SqlStatus.cpp).
int32_t sqlLiteCodeStatus(int code, const char* msg);
// A five-character SQLSTATE: PostgreSQL's where the runtime has a number for
// it, class 08 as a lost connection, else -(SQLS_PG_BASE + its packing).
int32_t sqlPgStateStatus(const char* state);
// The packing of a SQLSTATE, six bits per character.
int32_t sqlPackedState(const char* state);

// Checks the text s (exactly the digits of fmt) and writes the date as
// 'YYYY-MM-DD HH:MM:SS' into iso. Returns 0, -1861 (not the digits of the
// format) or -1843 (a field out of range). HH24MISS alone takes the first day
// of the current month, as the classic client does.
int32_t sqlDateToIso(const char* s, int32_t n, int fmt, char iso[20]);

// Value of a lower date bound from the 'yyyymmdd' texts of its inputs (NULL
// ones are skipped): the least as 'YYYY-MM-DD 00:00:00' when every one is a
// valid date, else '-infinity', which excludes nothing.
void sqlLowBoundValue(const SqlVal* in, const std::vector<int>& slots, char out[20]);

// Length of a text host variable: up to the terminator, never past len.
int32_t sqlStrLen(const SqlVar* v);

// Input values of a call, in placeholder order, then the date bounds of the
// translation. Texts are copied so that each is terminated; an empty text is
// NULL, as the job's fixed-width texts are written back the way they were
// read. A TO_DATE input is checked here.
struct SqlInputs {
  std::vector<SqlVal> vals;
  std::vector<std::string> texts;
};
int32_t sqlInputs(const SqlStmt* st, const SqlTrans* t, SqlInputs* in);

// Stores a row into the output host variables of the call (see SqlHost.cpp
// for NULLs, cut texts and numbers that do not fit).
int32_t sqlOutputs(const SqlStmt* st, const SqlCell* cells, int ncol);

// Writes a double in the shortest form that reads back as the same value.
void sqlFormatDouble(double d, char* buf, int size);

// Splits "user/password@alias" of n characters into out. Returns 0, -12154
// (no alias) or -12899 (a part longer than 100 characters).
int32_t sqlSplitLogin(const char* s, int32_t n, SqlLogin* out);

// Overwrites memory that held a password so that it does not linger.
void sqlWipe(void* p, size_t n);

#ifdef SEQCHK_FAULT_SEAM
// Fault seam of the test build (SqlFault.cpp), called by sqlExec around each
// statement. Before: true when this statement is to fail without running,
// with the status in *status. After: takes the statement's status and returns
// it; may end the process with SIGKILL right after a successful commit.
bool sqlFaultBefore(const SqlStmt* st, int32_t* status);
int32_t sqlFaultAfter(const SqlStmt* st, int32_t status);
#endif
