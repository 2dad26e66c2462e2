// SQL runtime: the session. Every statement of the job passes through
// sqlExec, or three of them through sqlWrite (savepoint, write, commit or
// rollback to the savepoint), and so through one door (sqlStep) that counts
// them. The session keeps the cursor table with each cursor's packed result
// and the one record of the session's transaction, finds each text's
// translation (SqlTranslate.cpp), converts host variables (SqlHost.cpp) and
// hands the engine (SqlSqlite.cpp, SqlPg.cpp, SqlOdbc.cpp) what to run.
//
// The transaction
// ---------------
// This file alone decides when a transaction begins and ends; an engine runs
// what it is asked and keeps back only what has not left the client yet.
//
// States:  NONE   no transaction
//          CLEAN  a transaction without a change in effect
//          DIRTY  a transaction with a change in effect
// The job's savepoints form a stack; each remembers whether the transaction
// was DIRTY when it was set ("dirty savepoint") or not ("clean savepoint").
//
// Event                            State        Engine call          Next state
// savepoint X                      NONE         begin, savepoint X   CLEAN
//                                  CLEAN/DIRTY  savepoint X          unchanged
// insert/update/delete             NONE         begin, then write    as below
//   touching rows                  any          write                DIRTY
//   touching none (1403), failing  any          write                unchanged
//   of sqlWrite, in a              CLEAN        write, commitAfter   NONE when the engine
//   transaction without change                                       committed it: after a
//                                                                    write touching rows with
//                                                                    an empty savepoint stack,
//                                                                    else keeping the stack
//   also SQLW_NOWAIT, the engine   CLEAN        sendWrite            NONE; sqlWrite's
//   sends it as its own                                              commit is its own
// commit, rollback, disconnect     any          settle first         as below
// select, open, fetch, close       any          (no transaction)     unchanged
// commit                           NONE         -                    NONE
//                                  CLEAN/DIRTY  commit               NONE
// rollback                         NONE         -                    NONE
//                                  CLEAN        endClean             NONE
//                                  DIRTY        rollback             NONE
// rollback to dirty savepoint X    DIRTY        rollbackTo X         DIRTY
// rollback to clean savepoint X    NONE         -                    NONE
//                                  CLEAN        endClean             NONE
//                                  DIRTY        rollback             NONE
// the engine ended it by itself    any          -                    NONE
// connection lost                  any          disconnect           not connected
//
// Commit and rollback empty the savepoint stack; a rollback to X drops the
// savepoints set after X and keeps X. A clean savepoint marks a point where
// nothing was in effect, so going back to it means ending the engine's
// transaction: a failed write of the job then holds no lock (SQLite) and no
// transaction (PostgreSQL) until its next successful write. X stays usable
// afterwards and undoes, again by ending the transaction, whatever comes
// after it.
//
// What the engines send for the calls:
//   call         SQLite (at once)   PostgreSQL
//   begin        BEGIN              BEGIN, waiting for the next statement
//   savepoint X  SAVEPOINT x        SAVEPOINT x, waiting for the next statement
//   commit       COMMIT             COMMIT (nothing if BEGIN never left; -2091
//                                   and ROLLBACK if the server aborted it)
//   rollback     ROLLBACK           ROLLBACK (nothing if BEGIN never left)
//   endClean     ROLLBACK           ROLLBACK, waiting for the next statement
//   rollbackTo X ROLLBACK TO x      nothing if SAVEPOINT x never left, else
//                                   ROLLBACK TO SAVEPOINT x
// A write with commitAfter: PostgreSQL sends COMMIT behind it in the same
// round trip (skipped by the server when the write fails); SQLite leaves the
// commit to the commit call; ODBC runs it alone in the driver's autocommit
// when BEGIN never left, else (PostgreSQL) sends COMMIT in the same call. With SQLW_NOWAIT as well, PostgreSQL
// drops the BEGIN and savepoints still waiting and sends the write alone with
// a Sync, which makes it a transaction of its own, and reads its result with
// the next statement's (sendWrite, settle). A commit that PostgreSQL refuses
// (a check deferred to the commit) ends the transaction without committing
// it: sent with the write, or as the write's own Sync, the refusal is the
// write's failure; as the commit call, it is that call's status, and the
// session's transaction is over (NONE) all the same.
// On PostgreSQL a statement inside a transaction travels between SAVEPOINT
// seqchk_stmt and its RELEASE, or right behind a waiting savepoint of the
// job, which then serves as its guard (SqlPg.cpp). Names go to the engines
// in lower case, as both engines compare them.
#include "platform/Sql.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/SqlEngine.h"

namespace {

// Translations kept per session; a job has a few dozen texts, the cap only
// guards tools that build texts on the fly.
constexpr size_t kMaxTranslations = 2000;
constexpr int kMaxName = 64;
constexpr size_t kKeepRows = 1 << 20;  // a closed cursor keeps at most this much memory
constexpr int kFetchCells = 64;         // columns of a row that a fetch unpacks on the stack

// A cursor: its result, packed (SqlRows.cpp) as the engine read it at the
// open, and the next row to fetch. Fetching and closing never reach the
// engine, so the session's later writes, commits and rollbacks leave the
// result alone on every engine.
struct SqlCursor {
  bool open;
  char name[kMaxName];
  std::string rows;
  size_t pos;
  uint64_t isoDate;  // its translation's (SqlTrans)
  uint64_t isoTime;
};

struct SqlSavepoint {
  char name[kMaxName];  // in lower case
  bool dirtyAtSet;      // the transaction was DIRTY when it was set
};

enum SqlTxnState : int { TXN_NONE, TXN_CLEAN, TXN_DIRTY };

struct SqlSession {
  const SqlEngineOps* eng;
  int txn;  // SqlTxnState
  std::vector<SqlSavepoint> sps;
  SqlCursor cur[SQL_MAX_CURSORS];
  std::vector<SqlCell> cells;  // the row last fetched, when wider than kFetchCells
  std::unordered_map<std::string, SqlTrans> trans;
};

SqlSession g_sql{};
uint64_t g_statements = 0;  // statements of sqlExec and sqlWrite in this process
bool g_readOnly = false;    // sqlSetReadOnly, for the next connects

// ------------------------------------------------------------ transaction

void sqlTxnEnded() {
  g_sql.txn = TXN_NONE;
  g_sql.sps.clear();
}

// Begins the engine's transaction unless one is open.
int32_t sqlTxnBegin() {
  if (g_sql.txn != TXN_NONE) return SQLS_OK;
  int32_t r = g_sql.eng->begin();
  if (r == SQLS_OK) g_sql.txn = TXN_CLEAN;
  return r;
}

// Ends the engine's transaction by undoing what it holds.
int32_t sqlTxnUndo() {
  if (g_sql.txn == TXN_NONE) return SQLS_OK;
  int32_t r = g_sql.txn == TXN_DIRTY ? g_sql.eng->rollback() : g_sql.eng->endClean();
  if (r == SQLS_OK) g_sql.txn = TXN_NONE;
  return r;
}

// A savepoint name as the job gives it: a letter or '_' first, then letters,
// digits and '_', shorter than kMaxName. Copied in lower case into out.
int32_t sqlSavepointName(const char* name, char out[kMaxName]) {
  if (!name) return SQLS_BADCALL;
  size_t n = std::strlen(name);
  if (n == 0 || n >= kMaxName || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return SQLS_SYNTAX;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(std::isalnum(c) || c == '_')) return SQLS_SYNTAX;
    out[i] = static_cast<char>(std::tolower(c));
  }
  out[n] = '\0';
  return SQLS_OK;
}

// Waits for the writes the engine sent without waiting.
int32_t sqlEngineSettle() {
  return g_sql.eng->settle ? g_sql.eng->settle() : SQLS_OK;
}

// sentCommit: the commit of a write that left as a transaction of its own,
// which committed with it; any other commit waits for such writes first.
int32_t sqlCommit(bool sentCommit) {
  int32_t r = sentCommit ? SQLS_OK : sqlEngineSettle();
  if (r != SQLS_OK) return r;
  if (g_sql.txn != TXN_NONE) r = g_sql.eng->commit();
  if (r == SQLS_OK || !g_sql.eng->inTxn()) sqlTxnEnded();
  return r;
}

int32_t sqlRollback() {
  int32_t r = sqlEngineSettle();
  if (r != SQLS_OK) return r;
  r = sqlTxnUndo();
  if (r == SQLS_OK || !g_sql.eng->inTxn()) sqlTxnEnded();
  return r;
}

int32_t sqlSavepoint(const SqlStmt* st) {
  SqlSavepoint sp{};
  int32_t r = sqlSavepointName(st->text, sp.name);
  if (r == SQLS_OK) r = sqlTxnBegin();
  if (r == SQLS_OK) r = g_sql.eng->savepoint(sp.name);
  if (r != SQLS_OK) return r;
  sp.dirtyAtSet = g_sql.txn == TXN_DIRTY;
  g_sql.sps.push_back(sp);
  return SQLS_OK;
}

int32_t sqlRollbackTo(const SqlStmt* st) {
  char name[kMaxName];
  int32_t r = sqlSavepointName(st->text, name);
  if (r != SQLS_OK) return r;
  size_t at = g_sql.sps.size();
  while (at > 0 && std::strcmp(g_sql.sps[at - 1].name, name) != 0) --at;
  if (at == 0) return SQLS_NOSAVEPOINT;
  const bool dirtyAtSet = g_sql.sps[at - 1].dirtyAtSet;
  r = dirtyAtSet ? g_sql.eng->rollbackTo(name) : sqlTxnUndo();
  if (r != SQLS_OK) return r;
  g_sql.sps.resize(at);
  return SQLS_OK;
}

// ---------------------------------------------------------------- session

// Closes a cursor; a result of up to kKeepRows keeps its memory for the
// next, the walks of one scope after another being much alike.
void sqlDropRows(SqlCursor* c) {
  c->pos = 0;
  if (c->rows.capacity() > kKeepRows) std::string().swap(c->rows);
  else c->rows.clear();
}

void sqlFreeCursor(SqlCursor* c) {
  c->open = false;
  sqlDropRows(c);
}

// Forgets the session after the connection is gone.
void sqlDrop() {
  if (g_sql.eng) {
    (void)sqlEngineSettle();  // their failures are still the job's to hear
    g_sql.eng->disconnect();
  }
  g_sql.eng = nullptr;
  sqlTxnEnded();
  for (SqlCursor& c : g_sql.cur) sqlFreeCursor(&c);
  g_sql.trans.clear();
}

// After every statement: a lost connection ends the session; an engine that
// ended the transaction by itself (SQLite after an I/O error rolls back
// everything) leaves no savepoint behind.
int32_t sqlAfter(int32_t r) {
  if (r == SQLS_LOST) {
    sqlDrop();
    return r;
  }
  if (g_sql.txn != TXN_NONE && !g_sql.eng->inTxn()) sqlTxnEnded();
  return r;
}

int32_t sqlConnect(const SqlStmt* st) {
  if (st->nvars < 1 || !st->vars[0].addr || st->vars[0].type != SQLT_STR || st->vars[0].len <= 0)
    return SQLS_BADCALL;
  if (g_sql.eng) sqlDrop();
  SqlLogin login{};
  const SqlVar* v = &st->vars[0];
  int32_t r = sqlSplitLogin(static_cast<const char*>(v->addr), sqlStrLen(v), &login);
  login.readOnly = g_readOnly;
  if (r == SQLS_OK) {
    const SqlEngineOps* eng = sqlEngineFor(login.alias);
    r = eng ? eng->connect(&login) : SQLS_NOSERVICE;
    if (r == SQLS_OK) {
      g_sql.eng = eng;
      sqlTxnEnded();
    }
  }
  sqlWipe(&login, sizeof login);
  return r;
}

// Finds the translation of a dialect text, translating it on first use.
int32_t sqlTrans(const char* text, const SqlTrans** t) {
  if (!text) return SQLS_BADCALL;
  auto it = g_sql.trans.find(text);
  if (it != g_sql.trans.end()) {
    *t = &it->second;
    return SQLS_OK;
  }
  SqlTrans tr;
  SqlDialect d = g_sql.eng->sessionDialect ? g_sql.eng->sessionDialect() : g_sql.eng->dialect;
  int32_t r = sqlTranslate(d, text, g_sql.eng->zone(), &tr);
  if (r != SQLS_OK) return r;
  if (g_sql.trans.size() >= kMaxTranslations) g_sql.trans.clear();
  *t = &g_sql.trans.emplace(text, std::move(tr)).first->second;
  return SQLS_OK;
}

int sqlCountDir(const SqlStmt* st, int dir) {
  int n = 0;
  for (int i = 0; i < st->nvars; ++i)
    if (st->vars[i].dir == dir) ++n;
  return n;
}

// The slot found last: a walk fetches row after row of one cursor, which is
// then found with one comparison instead of one per open cursor.
int g_lastCursor = 0;

int sqlFindCursor(const char* name) {
  const SqlCursor& last = g_sql.cur[g_lastCursor];
  if (last.open && std::strcmp(last.name, name) == 0) return g_lastCursor;
  for (int i = 0; i < SQL_MAX_CURSORS; ++i)
    if (g_sql.cur[i].open && std::strcmp(g_sql.cur[i].name, name) == 0) return g_lastCursor = i;
  return -1;
}

// --------------------------------------------------------- statement kinds

// The translation and input values of a statement with a text. Only a
// single-row select has an into list, which names each of its outputs.
int32_t sqlBind(const SqlStmt* st, const SqlTrans** t, SqlInputs* in) {
  int32_t r = sqlTrans(st->text, t);
  if (r != SQLS_OK) return r;
  if (st->kind == SQL_SELECT && (*t)->nout != sqlCountDir(st, SQL_OUT)) return SQLS_BADOUTPUTS;
  if (st->kind != SQL_SELECT && (*t)->nout != 0) return SQLS_SYNTAX;
  return sqlInputs(st, *t, in);
}

// What sqlWrite tells the statements it runs; a plain sqlExec tells nothing.
struct SqlStepCtx {
  bool commitNext;   // the write: its commit, or a rollback to its savepoint, follows
  bool noWait;       // the write: SQLW_NOWAIT
  SqlFailFn onFail;  // the write: where a failure learnt later goes
  bool sent;         // the write left as a transaction of its own; for the
                     // commit: that transaction committed with it
};

int32_t sqlRunWrite(const SqlStmt* st, SqlStepCtx* a) {
  const SqlTrans* t = nullptr;
  SqlInputs in;
  int32_t r = sqlBind(st, &t, &in);
  if (r != SQLS_OK) return r;
  r = sqlTxnBegin();
  if (r != SQLS_OK) return r;
  const bool commitAfter = a && a->commitNext && g_sql.txn == TXN_CLEAN;
  if (commitAfter && a->noWait && g_sql.eng->sendWrite &&
      g_sql.eng->sendWrite(t, in.vals.data(), static_cast<int>(in.vals.size()), a->onFail, &r)) {
    if (r == SQLS_OK) {
      sqlTxnEnded();
      a->sent = true;
    }
    return r;
  }
  int64_t changes = 0;
  r = g_sql.eng->write(t, in.vals.data(), static_cast<int>(in.vals.size()), &changes, commitAfter);
  if (r == SQLS_OK && changes == 0) r = SQLS_NOTFOUND;
  if (r == SQLS_OK) g_sql.txn = TXN_DIRTY;
  // The engine committed with the statement, or ended the transaction when
  // the commit was refused: a write that changed nothing or was refused
  // leaves its savepoints usable, each clean, as after a rollback to one.
  if (commitAfter && !g_sql.eng->inTxn()) {
    if (r == SQLS_OK) {
      sqlTxnEnded();
    } else {
      g_sql.txn = TXN_NONE;
    }
  }
  return r;
}

int32_t sqlSelect(const SqlStmt* st) {
  const SqlTrans* t = nullptr;
  SqlInputs in;
  int32_t r = sqlBind(st, &t, &in);
  if (r != SQLS_OK) return r;
  const SqlCell* cells = nullptr;
  int ncol = 0;
  r = g_sql.eng->selectRow(t, in.vals.data(), static_cast<int>(in.vals.size()), &cells, &ncol);
  if (r != SQLS_OK) return r;
  if ((t->isoDate | t->isoTime) != 0) {
    std::vector<SqlCell> own(cells, cells + ncol);
    char iso[64][8];
    sqlIsoToDigits(own.data(), ncol, t->isoDate, t->isoTime, iso);
    return sqlOutputs(st, own.data(), ncol);
  }
  return sqlOutputs(st, cells, ncol);
}

int32_t sqlOpen(const SqlStmt* st) {
  if (!st->cursor || std::strlen(st->cursor) >= kMaxName) return SQLS_BADCALL;
  int slot = sqlFindCursor(st->cursor);
  if (slot >= 0) {  // opening an open cursor runs it anew
    sqlFreeCursor(&g_sql.cur[slot]);
  } else {
    for (int i = 0; i < SQL_MAX_CURSORS && slot < 0; ++i)
      if (!g_sql.cur[i].open) slot = i;
    if (slot < 0) return SQLS_MAXCURSORS;
  }
  const SqlTrans* t = nullptr;
  SqlInputs in;
  int32_t r = sqlBind(st, &t, &in);
  if (r != SQLS_OK) return r;
  SqlCursor& c = g_sql.cur[slot];
  r = g_sql.eng->open(t, in.vals.data(), static_cast<int>(in.vals.size()), &c.rows);
  if (r != SQLS_OK) {
    sqlFreeCursor(&c);
    return r;
  }
  c.open = true;
  std::snprintf(c.name, kMaxName, "%s", st->cursor);
  c.isoDate = t->isoDate;
  c.isoTime = t->isoTime;
  return SQLS_OK;
}

int32_t sqlFetch(const SqlStmt* st) {
  if (!st->cursor) return SQLS_BADCALL;
  int slot = sqlFindCursor(st->cursor);
  if (slot < 0) return SQLS_BADCURSOR;
  SqlCursor& c = g_sql.cur[slot];
  // The row's cells point into the result; the usual rows fit on the stack,
  // so that a fetch allocates nothing and touches no other memory.
  SqlCell cells[kFetchCells];
  const int n = sqlUnpackRowTo(c.rows, &c.pos, cells, kFetchCells);
  char iso[64][8];  // sqlIsoToDigits touches nothing where the masks are empty
  if (n >= 0) {
    sqlIsoToDigits(cells, n, c.isoDate, c.isoTime, iso);
    return sqlOutputs(st, cells, n);
  }
  if (n == -2 && sqlUnpackRow(c.rows, &c.pos, &g_sql.cells)) {
    const int wide = static_cast<int>(g_sql.cells.size());
    sqlIsoToDigits(g_sql.cells.data(), wide, c.isoDate, c.isoTime, iso);
    return sqlOutputs(st, g_sql.cells.data(), wide);
  }
  // Past the last row the result is of no more use: its memory goes,
  // while the cursor stays open and answers 1403.
  sqlDropRows(&c);
  return SQLS_NOTFOUND;
}

int32_t sqlClose(const SqlStmt* st) {
  if (!st->cursor) return SQLS_BADCALL;
  int slot = sqlFindCursor(st->cursor);
  if (slot < 0) return SQLS_BADCURSOR;
  sqlFreeCursor(&g_sql.cur[slot]);
  return SQLS_OK;
}

int32_t sqlRun(const SqlStmt* st, SqlStepCtx* a) {
  if (!st) return SQLS_BADCALL;
  if (st->nvars < 0 || (st->nvars > 0 && !st->vars)) return SQLS_BADCALL;
  if (st->kind == SQL_CONNECT) return sqlConnect(st);
  if (!g_sql.eng) return SQLS_NOTCONNECTED;
  int32_t r;
  switch (st->kind) {
    case SQL_COMMIT: r = sqlCommit(a && a->sent); break;
    case SQL_ROLLBACK: r = sqlRollback(); break;
    case SQL_SAVEPOINT: r = sqlSavepoint(st); break;
    case SQL_ROLLBACK_TO: r = sqlRollbackTo(st); break;
    case SQL_INSERT:
    case SQL_UPDATE:
    case SQL_DELETE: r = sqlRunWrite(st, a); break;
    case SQL_SELECT: r = sqlSelect(st); break;
    case SQL_OPEN: r = sqlOpen(st); break;
    case SQL_FETCH: r = sqlFetch(st); break;
    case SQL_CLOSE: r = sqlClose(st); break;
    default: return SQLS_BADCALL;
  }
  return sqlAfter(r);
}

// The one door of every statement, of sqlExec and of sqlWrite alike. The
// fault seam exists only in the test build of the job (SEQCHK_FAULT_SEAM); the
// job itself has no trace of it. A failure it makes up comes, like a real
// failure of a statement that waits, after the writes sent without waiting
// have been heard of, so the log tells them in the order of a real run.
int32_t sqlStep(const SqlStmt* st, SqlStepCtx* a) {
  ++g_statements;
#ifdef SEQCHK_FAULT_SEAM
  int32_t injected = 0;
  if (sqlFaultBefore(st, &injected)) {
    if (g_sql.eng) (void)sqlAfter(sqlEngineSettle());
    return injected;
  }
#endif
  int32_t r = sqlRun(st, a);
#ifdef SEQCHK_FAULT_SEAM
  r = sqlFaultAfter(st, r);
#endif
  return r;
}

}  // namespace

int32_t sqlExec(const SqlStmt* st) {
  return sqlStep(st, nullptr);
}

int32_t sqlWrite(const char* savepoint, const SqlStmt* st, int flags, SqlFailFn onFail) {
  SqlStmt sp{SQL_SAVEPOINT, nullptr, savepoint, nullptr, 0, nullptr};
  (void)sqlStep(&sp, nullptr);
  SqlStepCtx w{true, (flags & SQLW_NOWAIT) != 0, onFail, false};
  int32_t status = sqlStep(st, &w);
  if (status == SQLS_OK) {
    // A check that waits for the commit (a deferred constraint) refuses the
    // write only there, and the engine then ends the transaction without
    // committing it: that is the write's failure. A commit that fails and
    // leaves the transaction open (a busy SQLite file) leaves the write in
    // it for the next commit, and one after a write that committed with its
    // statement finds nothing of it left to fail.
    const bool open = sqlInTransaction();
    SqlStmt commit{SQL_COMMIT, nullptr, nullptr, nullptr, 0, nullptr};
    SqlStepCtx c{false, false, nullptr, w.sent};
    int32_t committed = sqlStep(&commit, &c);
    if (committed != SQLS_OK && open && !sqlInTransaction()) status = committed;
  } else {
    SqlStmt back{SQL_ROLLBACK_TO, nullptr, savepoint, nullptr, 0, nullptr};
    (void)sqlStep(&back, nullptr);
  }
  return status;
}

int32_t sqlSettle() {
  if (!g_sql.eng) return SQLS_OK;
  return sqlAfter(sqlEngineSettle());
}

void sqlOpenAhead(const SqlStmt* st) {
  if (!g_sql.eng || !g_sql.eng->openAhead || g_sql.txn != TXN_NONE || st->kind != SQL_OPEN) return;
  const SqlTrans* t = nullptr;
  SqlInputs in;
  if (sqlBind(st, &t, &in) != SQLS_OK) return;
  g_sql.eng->openAhead(t, in.vals.data(), static_cast<int>(in.vals.size()));
}

bool sqlInTransaction() {
  return g_sql.eng && g_sql.txn != TXN_NONE;
}

void sqlDisconnect() {
  sqlDrop();
}

const char* sqlEngine() {
  return g_sql.eng ? g_sql.eng->name : "";
}

std::vector<std::pair<std::string, const SqlTrans*>> sqlSessionTranslations() {
  std::vector<std::pair<std::string, const SqlTrans*>> out;
  for (const auto& e : g_sql.trans) out.emplace_back(e.first, &e.second);
  return out;
}

SqlCounts sqlCounts() {
  return {g_statements, sqlEngineRoundTrips()};
}

void sqlSetReadOnly(bool readOnly) {
  g_readOnly = readOnly;
}
