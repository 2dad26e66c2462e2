// PostgreSQL engine of the SQL runtime: one libpq connection in pipeline mode.
//
// PostgreSQL aborts the whole transaction on any error. Inside a transaction
// every statement therefore travels as SAVEPOINT seqchk_stmt, the statement,
// RELEASE SAVEPOINT seqchk_stmt in one round trip; after an error a second
// round trip rolls back to that guard, so a failed statement undoes only
// itself and the job's own savepoints stay usable.
//
// A check that waits for the commit (a deferred constraint, a deferred
// constraint trigger) refuses a row at COMMIT, or at the Sync that ends a
// pipeline sent outside a transaction block, its implicit commit: the
// refusal is the failure of the statements that transaction held, and the
// server has rolled it back. Every answer is read up to its pipeline's Sync,
// whatever its position, so the connection stays in step and usable; only a
// broken connection (PQstatus, no SQLSTATE, class 08, the server's ending of
// the session) is lost. Notices go to a notice processor, never into the
// results.
//
// The job's own savepoints cost no round trip of their own: "savepoint X"
// waits and travels in front of the next statement, the first place where it
// can matter, and then serves as that statement's guard; a rollback to a
// savepoint that never left the client has nothing to undo on the server.
//
// Dates: the session runs in UTC, so to_timestamp meets no daylight-saving
// gap; sysdate is the statement's time in the server's own time zone, read at
// connect.
//
// A cursor runs its query once at open, as one prepared statement in the
// same round trip as the guard, and keeps the rows packed in the client, read
// row by row off the connection (single-row mode) so no second copy of the
// result is ever held. The result is the one of the open: later writes of the
// session and commits leave it alone, as a held cursor's snapshot did, and it
// costs no FETCH and no CLOSE on the server. The job's results are one
// scope's bookings or one listing of keys.
//
// A cursor's query may also be sent ahead of its open (pgOpenAhead), outside
// any transaction, with a Sync of its own: the server runs it while the job
// works on what it read before, and the open of the same text with the same
// inputs, again outside any transaction, takes its rows. On the session it
// travels among the writes sent without waiting, and its rows are read in
// their turn; every statement that waits then waits for it too. With
// SEQCHKRUN_PG_READER=1 it goes instead on a second session of the same
// login, the reader (read-only, opened right after the session), where
// nothing of the session waits behind it. Whatever goes wrong on the reader
// (no connect, a failed query, a lost session) only means that the open runs
// on the session as any open does, and tells its own failure; the reader is
// then given up.
//
// Nothing of the job's lives in the database: statements use built-in
// functions only.
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/SqlEngine.h"
#include "platform/SqlPgValues.h"

namespace {

constexpr size_t kMaxStatements = 500;  // prepared statements kept per session


PGconn* g_pg = nullptr;
uint64_t g_roundTrips = 0;  // waits for the server in this process
std::string g_zone = "'UTC'";
// Transaction control that waits to travel with the next statement, in the
// order in which it is sent. It is what has not left the client yet, not a
// state of the transaction: the session keeps that (Sql.cpp).
struct PgWaiting {
  bool rollback;                        // ends a transaction without changes
  bool begin;
  std::vector<std::string> savepoints;  // the job's, oldest first
};
PgWaiting g_wait{};
// A statement prepared on the server. The server plans it anew only when a
// table's definition or statistics change, so a plan made while a table was
// empty (the error table of a first run) would scan it whole for the rest of
// the run as it grows; each statement is therefore prepared again after
// 1000, 4000, 16000 ... runs, so the plan follows the tables at little cost.
struct PgPrepared {
  std::string name;
  uint64_t runs;
  uint64_t replanAt;
};
constexpr uint64_t kFirstReplan = 1000;

std::unordered_map<std::string, PgPrepared> g_prep;  // engine text -> statement
unsigned g_prepSeq = 0;
// Writes sent without waiting for their results (pgSendWrite), oldest first;
// their results come before those of anything sent later.
struct PgAhead;
// What was sent on the session without waiting for its result, oldest
// first: a write (pgSendWrite) or a query sent ahead. Their results come
// before those of anything sent later.
struct PgUnawaited {
  SqlFailFn onFail;  // a write's
  PgAhead* ahead;    // a query's, else null
};
std::vector<PgUnawaited> g_unawaited;
// Each result is a few dozen bytes, so this many never fill the buffers
// between server and client while the client is still sending.
constexpr size_t kMaxUnawaited = 256;
PGresult* g_selRes = nullptr;

// A cursor's query sent ahead on the reader: what it was sent with, and
// once read, its packed rows and status.
struct PgAhead {
  std::string text;
  std::vector<std::string> values;  // the inputs' texts
  std::vector<bool> nulls;
  bool onReader;
  bool parse;  // on the reader: a Parse went in front of it
  bool read;
  bool stale;  // its open ran in a transaction instead: never taken
  int32_t status;
  std::string rows;
};
// Each holds one cursor's result at most: the job tells ahead a stream or
// two, a workplace's walk and the read-backs of one stream's scopes.
constexpr size_t kMaxAhead = 32;

std::vector<std::unique_ptr<PgAhead>> g_ahead;  // in the order sent, on either session

// The reader: the second session, and its prepared statements.
struct PgReader {
  PGconn* conn;
  bool givenUp;  // it failed: nothing more goes ahead on it in this session
  std::unordered_map<std::string, std::string> prep;  // engine text -> statement name
  unsigned seq;
};
PgReader g_reader{nullptr, false, {}, 0};
std::vector<SqlCell> g_cells;  // the row last selected

enum PgCmdKind { PC_TEXT, PC_PREPARE, PC_EXEC };

struct PgCmd {
  int kind;
  const char* text;  // PC_TEXT, PC_PREPARE
  const char* name;  // PC_PREPARE, PC_EXEC
  int n;
  const Oid* types;
  const char* const* values;
  std::string* rows;  // PC_EXEC of a cursor: its rows are packed here
};

PgCmd pgText(const char* text) {
  return {PC_TEXT, text, nullptr, 0, nullptr, nullptr, nullptr};
}

// The one place where PostgreSQL's errors become status numbers.
int32_t pgStatus(const PGresult* r) {
  const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (!st || std::strlen(st) != 5) return SQLS_LOST;  // no SQLSTATE: the connection failed
  return sqlPgStateStatus(st);
}

// A failed connect carries no SQLSTATE in libpq; its message and whether a
// password was asked for or used tell the cases apart.
int32_t pgConnectStatus(PGconn* c) {
  const int32_t r = sqlPgConnectMessage(PQerrorMessage(c));
  if ((r == SQLS_OK || r == SQLS_NOLISTENER) && PQconnectionNeedsPassword(c)) return SQLS_LOGIN;
  if (r != SQLS_OK) return r;
  return PQconnectionUsedPassword(c) ? SQLS_LOGIN : SQLS_CANTOPEN;
}

void pgNoNotice(void*, const char*) {}

// True while the session holds a transaction of the job on the server (one
// whose ROLLBACK waits counts as ended).
bool pgBlock() {
  if (g_wait.rollback) return false;
  PGTransactionStatusType s = PQtransactionStatus(g_pg);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
}

bool pgFailed(const PGresult* r) {
  ExecStatusType s = PQresultStatus(r);
  return s == PGRES_FATAL_ERROR || s == PGRES_PIPELINE_ABORTED || s == PGRES_BAD_RESPONSE ||
         s == PGRES_NONFATAL_ERROR;
}

// The status of the first error among results, or 0. Only an error the
// server or libpq gave counts: the results of commands skipped after it
// (PGRES_PIPELINE_ABORTED) say nothing of their own.
int32_t pgFirstError(const std::vector<PGresult*>& res) {
  for (PGresult* r : res)
    if (PQresultStatus(r) == PGRES_FATAL_ERROR) return pgStatus(r);
  return SQLS_OK;
}

// Reads what is left of a pipeline up to and including its Sync. Commands
// sent outside a transaction block form one transaction that the Sync
// commits, so a check that waits for the commit (a deferred constraint or
// constraint trigger) refuses there: libpq then gives an error result of its
// own, ended by a NULL, before the Sync's. That status goes to *status when
// it holds 0. Notices never arrive here: libpq hands them to the notice
// processor. False when the connection failed (PQstatus, an error without
// SQLSTATE or of class 08) or when the Sync never comes: libpq gives NULL
// twice only when nothing more is on its way.
bool pgReadSyncOn(PGconn* c, int32_t* status) {
  bool afterNull = false;
  for (;;) {
    PGresult* r = PQgetResult(c);
    if (!r) {
      if (afterNull || PQstatus(c) != CONNECTION_OK) return false;
      afterNull = true;
      continue;
    }
    afterNull = false;
    const ExecStatusType s = PQresultStatus(r);
    const int32_t st = s == PGRES_FATAL_ERROR || s == PGRES_BAD_RESPONSE ? pgStatus(r) : SQLS_OK;
    PQclear(r);
    if (s == PGRES_PIPELINE_SYNC) return PQstatus(c) == CONNECTION_OK;
    if (st == SQLS_LOST) return false;
    if (*status == SQLS_OK) *status = st;
  }
}

bool pgReadSync(int32_t* status) {
  return pgReadSyncOn(g_pg, status);
}

// Reads the result of the query sent ahead a off c, ended by its Sync: its
// rows and in a->status 0, or its error (SQLS_LOST for a result that is no
// error of the server's). False, with a->status SQLS_LOST, when the
// connection gave no result or no Sync.
bool pgReadAheadOn(PGconn* c, PgAhead* a) {
  a->read = true;
  a->status = SQLS_LOST;
  PGresult* res = pgCollectRows(c, &a->rows);
  if (!res) return false;
  const ExecStatusType s = PQresultStatus(res);
  const int32_t st = s == PGRES_TUPLES_OK ? SQLS_OK : s == PGRES_FATAL_ERROR ? pgStatus(res) : SQLS_LOST;
  PQclear(res);
  while (PGresult* extra = PQgetResult(c)) PQclear(extra);
  int32_t atSync = SQLS_OK;
  const bool synced = pgReadSyncOn(c, &atSync);
  if (synced) a->status = st != SQLS_OK ? st : atSync;
  if (a->status != SQLS_OK) a->rows.clear();
  return synced;
}

// The same for a query sent ahead on the session; r is SQLS_LOST when the
// connection failed before it (the query then failed so too). Returns r, or
// SQLS_LOST when the connection failed now.
int32_t pgReadAhead(PgAhead* a, int32_t r) {
  if (r != SQLS_OK || !g_pg) {
    a->read = true;
    a->status = SQLS_LOST;
    return SQLS_LOST;
  }
  return pgReadAheadOn(g_pg, a) && a->status != SQLS_LOST ? SQLS_OK : SQLS_LOST;
}

// Reads the results of the writes sent without waiting, each ended by its
// Sync, and hands the failures on once all are read, so that a handler meets
// the connection in step. A write refused at its Sync, which
// commits it, has failed as much as one refused at once. SQLS_LOST when
// the connection failed: the writes not heard of, and one whose commit was
// not heard of, are handed on as lost.
int32_t pgReadUnawaited(const PgAhead* upTo = nullptr) {
  std::vector<PgUnawaited> sent;
  sent.swap(g_unawaited);
  if (upTo) {  // what was sent after it stays unread
    auto end = std::find_if(sent.begin(), sent.end(), [upTo](const PgUnawaited& u) { return u.ahead == upTo; });
    if (end != sent.end()) {
      g_unawaited.assign(end + 1, sent.end());
      sent.erase(end + 1, sent.end());
    }
  }
  std::vector<std::pair<SqlFailFn, int32_t>> failed;
  int32_t r = SQLS_OK;
  for (const PgUnawaited& u : sent) {
    if (u.ahead) {
      r = pgReadAhead(u.ahead, r);
      continue;
    }
    SqlFailFn onFail = u.onFail;
    int32_t st = SQLS_LOST;
    PGresult* res = r == SQLS_OK && g_pg ? PQgetResult(g_pg) : nullptr;
    if (res) {
      if (PQresultStatus(res) == PGRES_FATAL_ERROR) st = pgStatus(res);
      else if (!pgFailed(res)) st = std::strtoll(PQcmdTuples(res), nullptr, 10) == 0 ? SQLS_NOTFOUND : SQLS_OK;
      PQclear(res);
      while (PGresult* extra = PQgetResult(g_pg)) PQclear(extra);
      int32_t atSync = SQLS_OK;
      if (st == SQLS_LOST || !pgReadSync(&atSync)) {
        r = SQLS_LOST;
        if (st == SQLS_OK) st = SQLS_LOST;
      } else if (atSync != SQLS_OK) {
        st = atSync;
      }
    } else {
      r = SQLS_LOST;
    }
    if (st != SQLS_OK && onFail) failed.emplace_back(onFail, st);
  }
  if (r != SQLS_OK) {  // the connection failed: nothing more comes
    for (const PgUnawaited& u : g_unawaited) {
      if (u.ahead) {
        u.ahead->read = true;
        u.ahead->status = SQLS_LOST;
      } else if (u.onFail) {
        failed.emplace_back(u.onFail, SQLS_LOST);
      }
    }
    g_unawaited.clear();
  }
  for (const auto& f : failed) f.first(f.second);
  return r;
}

// True when a status of pgPipeline says that the connection is gone, and
// with it the results.
bool pgGone(int32_t r) {
  return r == SQLS_LOST || r == SQLS_NOTCONNECTED;
}

// Takes in what arrived on the reader, so that the server never waits for
// room to send the rows of a query sent ahead.
void pgReaderPoll();

// Sends the commands in one pipeline and collects one result per command
// (PGRES_PIPELINE_ABORTED for those skipped after an error), after those of
// the writes sent without waiting. Returns 0; the status of an error the
// server gave at the Sync (pgReadSync: the transaction of commands sent
// outside a transaction block was refused at its commit and rolled back),
// every result collected all the same; or, when the connection failed,
// SQLS_LOST (SQLS_NOTCONNECTED without one), see pgGone. The caller clears
// the results.
int32_t pgPipeline(const std::vector<PgCmd>& cmds, std::vector<PGresult*>* res) {
  res->clear();
  if (!g_pg) return SQLS_NOTCONNECTED;
  for (const PgCmd& c : cmds) {
    int ok = 0;
    if (c.kind == PC_TEXT) ok = PQsendQueryParams(g_pg, c.text, 0, nullptr, nullptr, nullptr, nullptr, 0);
    else if (c.kind == PC_PREPARE) ok = PQsendPrepare(g_pg, c.name, c.text, c.n, c.types);
    else ok = PQsendQueryPrepared(g_pg, c.name, c.n, c.values, nullptr, nullptr, 0);
    if (!ok) return SQLS_LOST;
  }
  if (!PQpipelineSync(g_pg)) return SQLS_LOST;
  ++g_roundTrips;
  pgReaderPoll();
  if (!g_unawaited.empty() && pgReadUnawaited() != SQLS_OK) return SQLS_LOST;
  for (size_t i = 0; i < cmds.size(); ++i) {
    PGresult* r = cmds[i].rows ? pgCollectRows(g_pg, cmds[i].rows) : PQgetResult(g_pg);
    if (!r) return SQLS_LOST;
    res->push_back(r);
    while (PGresult* extra = PQgetResult(g_pg)) PQclear(extra);  // up to the NULL that ends it
  }
  int32_t atSync = SQLS_OK;
  if (!pgReadSync(&atSync)) return SQLS_LOST;
  return atSync;
}

void pgClearAll(std::vector<PGresult*>* res) {
  for (PGresult* r : *res) PQclear(r);
  res->clear();
}

// Puts the waiting control in front of *all: the ROLLBACK, the BEGIN and,
// with sendSavepoints, the job's savepoints (their texts kept in *texts);
// without, they are dropped, as the control that follows them ends them
// anyway. Returns the position of the BEGIN in *all, or -1; the BEGIN waits
// on until its result is known (pgSent).
long pgTakeWaiting(std::vector<PgCmd>* all, std::vector<std::string>* texts, bool sendSavepoints) {
  long begin = -1;
  if (g_wait.rollback) all->push_back(pgText("ROLLBACK"));
  if (g_wait.begin) {
    begin = static_cast<long>(all->size());
    all->push_back(pgText("BEGIN"));
  }
  if (sendSavepoints) {
    texts->reserve(g_wait.savepoints.size());
    for (const std::string& sp : g_wait.savepoints) {
      texts->push_back("SAVEPOINT " + sp);
      all->push_back(pgText(texts->back().c_str()));
    }
  }
  g_wait.rollback = false;
  g_wait.savepoints.clear();
  return begin;
}

// After a pipeline that carried the waiting BEGIN at position begin: it no
// longer waits once the server took it.
void pgSent(long begin, const std::vector<PGresult*>& res) {
  if (begin >= 0 && !pgFailed(res[static_cast<size_t>(begin)])) g_wait.begin = false;
}

// Runs commands of the job: the waiting control first, and inside a
// transaction the guard savepoint around them. *out receives the results of
// cmds (the caller clears them). Returns 0 or the status of the first error;
// after an error the transaction is back where it was before the commands,
// the job's savepoints set.
int32_t pgGuarded(const std::vector<PgCmd>& cmds, std::vector<PGresult*>* out, bool commitAfter = false) {
  bool inTxn = g_wait.begin || pgBlock();
  // A savepoint of the job set right in front of the commands marks the same
  // state as the guard would: rolling back to it undoes just the commands.
  bool guard = inTxn && g_wait.savepoints.empty();
  std::string back = guard ? std::string(SQL_PG_GUARD) : g_wait.savepoints.empty() ? std::string() : g_wait.savepoints.back();
  std::vector<PgCmd> all;
  std::vector<std::string> texts;
  long begin = pgTakeWaiting(&all, &texts, true);
  if (guard) all.push_back(pgText(SQL_PG_GUARD_SET));
  size_t first = all.size();
  all.insert(all.end(), cmds.begin(), cmds.end());
  if (guard) all.push_back(pgText(SQL_PG_GUARD_RELEASE));
  // A commit sent with the commands runs only when they succeed: after an
  // error the server skips the rest of the pipeline. A commit refused by a
  // check that waits for it (a deferred constraint) has rolled back the
  // transaction, which held nothing but the commands: the refusal is their
  // failure, and the transaction is gone, as the session sees (pgInTxn).
  if (commitAfter) all.push_back(pgText("COMMIT"));
  std::vector<PGresult*> res;
  const int32_t atSync = pgPipeline(all, &res);
  if (pgGone(atSync)) {
    pgClearAll(&res);
    return atSync;
  }
  pgSent(begin, res);
  int32_t status = pgFirstError(res);
  if (status == SQLS_OK) status = atSync;
  out->assign(res.begin() + static_cast<long>(first), res.begin() + static_cast<long>(first + cmds.size()));
  for (size_t i = 0; i < res.size(); ++i)
    if (i < first || i >= first + cmds.size()) PQclear(res[i]);
  if (status != SQLS_OK && inTxn && PQtransactionStatus(g_pg) == PQTRANS_INERROR) {
    std::string to = "ROLLBACK TO SAVEPOINT " + back;
    std::vector<PgCmd> undo{pgText(to.c_str())};
    if (guard) undo.push_back(pgText(SQL_PG_GUARD_RELEASE));
    std::vector<PGresult*> res2;
    int32_t rb = pgPipeline(undo, &res2);
    bool ok = rb == SQLS_OK && pgFirstError(res2) == SQLS_OK;
    pgClearAll(&res2);
    if (pgGone(rb)) return rb;
    if (!ok) {  // cannot happen unless the server lost our guard: give up the transaction
      pgPipeline({pgText("ROLLBACK")}, &res2);
      pgClearAll(&res2);
    }
  }
  return status;
}

// Adds the commands that run text with p: a Parse the first time or when the
// statement is due for a fresh plan, then the execution, then the release of
// the old statement (its text in *stale). *name receives the statement name,
// *replanAt the run count at which the new one is due, both to remember once
// the Parse succeeded.
void pgAddExec(const std::string& text, const PgParams& p, std::vector<PgCmd>* cmds, std::string* name,
               bool* parse, std::string* rows, std::string* stale, uint64_t* replanAt) {
  auto it = g_prep.find(text);
  *replanAt = kFirstReplan;
  stale->clear();
  if (it != g_prep.end() && ++it->second.runs >= it->second.replanAt) {
    *stale = "DEALLOCATE " + it->second.name;
    *replanAt = it->second.replanAt * 4;
    g_prep.erase(it);
    it = g_prep.end();
  }
  *parse = it == g_prep.end();
  if (*parse) {
    if (g_prep.size() >= kMaxStatements) {
      std::vector<PGresult*> res;
      pgPipeline({pgText("DEALLOCATE ALL")}, &res);
      pgClearAll(&res);
      g_prep.clear();
    }
    *name = "seqchk_s" + std::to_string(++g_prepSeq);
    cmds->push_back({PC_PREPARE, text.c_str(), name->c_str(), static_cast<int>(p.types.size()), p.types.data(), nullptr,
                     nullptr});
  } else {
    *name = it->second.name;
  }
  cmds->push_back({PC_EXEC, nullptr, name->c_str(), static_cast<int>(p.values.size()), nullptr, p.values.data(), rows});
  if (!stale->empty()) cmds->push_back(pgText(stale->c_str()));
}

// Runs a statement of the job with its inputs; *res is its result on 0. With
// rows, the statement is a cursor's query and its rows are packed there.
int32_t pgStatement(const std::string& text, const SqlVal* in, int nin, PGresult** res,
                    std::string* rows = nullptr, bool commitAfter = false) {
  PgParams p;
  pgParams(in, nin, &p);
  std::vector<PgCmd> cmds;
  std::string name, stale;
  bool parse = false;
  uint64_t replanAt = 0;
  pgAddExec(text, p, &cmds, &name, &parse, rows, &stale, &replanAt);
  std::vector<PGresult*> out;
  int32_t r = pgGuarded(cmds, &out, commitAfter);
  if (parse && !out.empty() && PQresultStatus(out[0]) == PGRES_COMMAND_OK)
    g_prep.emplace(text, PgPrepared{name, 0, replanAt});
  size_t at = parse ? 1 : 0;
  if (r == SQLS_OK) {
    *res = out[at];
    out[at] = nullptr;
  }
  for (PGresult* x : out) PQclear(x);
  return r;
}

// Runs transaction control of the job: no guard, the deferred BEGIN first.
// The job's savepoints that never left the client are forgotten: whatever
// control follows them (commit, rollback, rollback to an earlier savepoint)
// ends them anyway.
int32_t pgControl(const std::string& text) {
  std::vector<PgCmd> cmds;
  std::vector<std::string> texts;
  long begin = pgTakeWaiting(&cmds, &texts, false);
  cmds.push_back(pgText(text.c_str()));
  std::vector<PGresult*> res;
  int32_t r = pgPipeline(cmds, &res);
  if (!pgGone(r)) {
    pgSent(begin, res);
    int32_t failed = pgFirstError(res);
    if (failed != SQLS_OK) r = failed;
  }
  pgClearAll(&res);
  return r;
}

// ------------------------------------------------------------ operations

void pgReaderGiveUp();
void pgReaderConnect(const char* const* keys, const char* const* vals, bool uri);

// Sets a fresh session up (sqlPgSetup, all of it in one round trip) and puts
// it into pipeline mode; false when either fails.
bool pgSessionSetup(PGconn* c, bool readOnly) {
  PGresult* r = PQexec(c, sqlPgSetup(readOnly).c_str());
  ++g_roundTrips;
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok && PQenterPipelineMode(c);
}

int32_t pgConnect(const SqlLogin* login) {
  const char* alias = login->alias;
  bool uri = std::strncmp(alias, "postgresql://", 13) == 0 || std::strncmp(alias, "postgres://", 11) == 0;
  // Later entries win over what the URI says, earlier ones are defaults.
  std::vector<const char*> keys{"connect_timeout", "fallback_application_name"};
  std::vector<const char*> vals{"10", "SeqChkRun"};
  keys.push_back(uri ? "dbname" : "service");
  vals.push_back(alias);
  if (login->user[0]) {
    keys.push_back("user");
    vals.push_back(login->user);
  }
  if (login->pass[0]) {
    keys.push_back("password");
    vals.push_back(login->pass);
  }
  keys.push_back(nullptr);
  vals.push_back(nullptr);
  PGconn* c = PQconnectdbParams(keys.data(), vals.data(), uri ? 1 : 0);
  if (!c) return SQLS_NOMEM;
  if (PQstatus(c) != CONNECTION_OK) {
    int32_t r = pgConnectStatus(c);
    PQfinish(c);
    return r;
  }
  PQsetNoticeProcessor(c, pgNoNotice, nullptr);
  PGresult* r = PQexec(c, "SHOW TimeZone");
  ++g_roundTrips;
  g_zone = sqlPgZoneLiteral(PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "UTC");
  PQclear(r);
  if (!pgSessionSetup(c, login->readOnly)) {
    PQfinish(c);
    return SQLS_CANTOPEN;
  }
  g_pg = c;
  g_wait = PgWaiting{};
  g_prep.clear();
  const char* reader = std::getenv("SEQCHKRUN_PG_READER");
  if (reader != nullptr && std::strcmp(reader, "1") == 0) pgReaderConnect(keys.data(), vals.data(), uri);
  return SQLS_OK;
}

void pgDisconnect() {
  g_unawaited.clear();  // the session settled them, or they are lost with it
  pgReaderGiveUp();
  g_reader.givenUp = false;
  g_ahead.clear();
  PQclear(g_selRes);
  g_selRes = nullptr;
  if (g_pg) PQfinish(g_pg);  // the server rolls back what is open
  g_pg = nullptr;
  g_prep.clear();
  g_wait = PgWaiting{};
}

const char* pgZone() {
  return g_zone.c_str();
}

int32_t pgBegin() {
  if (!pgBlock()) g_wait.begin = true;
  return SQLS_OK;
}

// Forgets a transaction that never reached the server: BEGIN and savepoints
// still wait, so there is nothing to end.
void pgForgetUnsent() {
  g_wait.begin = false;
  g_wait.savepoints.clear();
}

int32_t pgCommit() {
  if (!pgBlock()) {
    pgForgetUnsent();
    return SQLS_OK;
  }
  if (PQtransactionStatus(g_pg) == PQTRANS_INERROR) {
    pgControl("ROLLBACK");
    return SQLS_TXNLOST;  // say so rather than report a commit
  }
  return pgControl("COMMIT");
}

int32_t pgRollback() {
  if (!pgBlock()) {
    pgForgetUnsent();
    return SQLS_OK;
  }
  return pgControl("ROLLBACK");
}

int32_t pgEndClean() {
  if (pgBlock()) g_wait.rollback = true;
  pgForgetUnsent();
  return SQLS_OK;
}

int32_t pgSavepoint(const char* name) {
  g_wait.savepoints.emplace_back(name);
  return SQLS_OK;
}

int32_t pgRollbackTo(const char* name) {
  // Waiting savepoints form the newest part of the stack: when the named one
  // is among them, nothing after it reached the server either.
  for (size_t i = g_wait.savepoints.size(); i-- > 0;)
    if (g_wait.savepoints[i] == name) {
      g_wait.savepoints.resize(i + 1);
      return SQLS_OK;
    }
  int32_t r = pgControl(std::string("ROLLBACK TO SAVEPOINT ") + name);
  if (r != SQLS_OK && r != SQLS_LOST && PQtransactionStatus(g_pg) == PQTRANS_INERROR) pgControl("ROLLBACK");
  return r;
}

bool pgInTxn() {
  return g_pg && (g_wait.begin || pgBlock());
}

int32_t pgWrite(const SqlTrans* t, const SqlVal* in, int nin, int64_t* changes, bool commitAfter) {
  PGresult* res = nullptr;
  int32_t r = pgStatement(t->text, in, nin, &res, nullptr, commitAfter);
  if (r != SQLS_OK) return r;
  *changes = std::strtoll(PQcmdTuples(res), nullptr, 10);
  PQclear(res);
  return SQLS_OK;
}

int32_t pgSelectRow(const SqlTrans* t, const SqlVal* in, int nin, const SqlCell** cells, int* ncol) {
  PQclear(g_selRes);
  g_selRes = nullptr;
  PGresult* res = nullptr;
  int32_t r = pgStatement(t->text, in, nin, &res);
  if (r != SQLS_OK) return r;
  int rows = PQntuples(res);
  if (rows != 1) {
    PQclear(res);
    return rows == 0 ? SQLS_NOTFOUND : SQLS_TOOMANYROWS;
  }
  g_selRes = res;
  pgRowCells(res, 0, &g_cells);
  *cells = g_cells.data();
  *ncol = static_cast<int>(g_cells.size());
  return SQLS_OK;
}

int32_t pgSettle();

// ------------------------------------------------------------ the reader

void pgReaderGiveUp() {
  if (g_reader.conn) PQfinish(g_reader.conn);
  g_reader.conn = nullptr;
  g_reader.givenUp = true;
  g_reader.prep.clear();
  std::erase_if(g_ahead, [](const std::unique_ptr<PgAhead>& a) { return a->onReader; });
}

// Opens the reader with the session's connect parameters, read-only; where
// it cannot be had, the queries sent ahead go on the session.
void pgReaderConnect(const char* const* keys, const char* const* vals, bool uri) {
  PGconn* c = PQconnectdbParams(keys, vals, uri ? 1 : 0);
  ++g_roundTrips;
  if (!c || PQstatus(c) != CONNECTION_OK) {
    PQfinish(c);
    return;
  }
  PQsetNoticeProcessor(c, pgNoNotice, nullptr);
  if (!pgSessionSetup(c, true)) {
    PQfinish(c);
    return;
  }
  g_reader.conn = c;
  g_reader.givenUp = false;
}

void pgReaderPoll() {
  if (g_reader.conn && !g_ahead.empty() && !PQconsumeInput(g_reader.conn)) pgReaderGiveUp();
}

// Whether queries sent ahead go on the reader.
bool pgReaderUp() {
  return g_reader.conn != nullptr;
}

// Reads the result of a (the next one not read on the reader), its Parse's
// first where one went in front of it; a query that failed there has its
// open run on the session. False when the reader failed.
bool pgReaderReadOne(PgAhead* a) {
  PGconn* c = g_reader.conn;
  if (a->parse) {
    PGresult* r = PQgetResult(c);
    if (!r) {
      a->read = true;
      a->status = SQLS_LOST;
      return false;
    }
    if (PQresultStatus(r) != PGRES_COMMAND_OK) g_reader.prep.erase(a->text);
    PQclear(r);
    while (PGresult* extra = PQgetResult(c)) PQclear(extra);
  }
  return pgReadAheadOn(c, a);
}

// Reads the reader's results in their order up to and including upTo's;
// false when the reader failed and was given up.
bool pgReaderRead(const PgAhead* upTo) {
  for (const auto& a : g_ahead) {
    if (a->read || !a->onReader) continue;
    if (!pgReaderReadOne(a.get())) {
      pgReaderGiveUp();
      return false;
    }
    if (a.get() == upTo) break;
  }
  return true;
}

// Nothing of a transaction is open on the server or waits to be sent.
bool pgOutsideTxn() {
  return g_pg && !g_wait.rollback && !g_wait.begin && g_wait.savepoints.empty() && !pgBlock();
}

bool pgSameInputs(const PgAhead& a, const std::string& text, const PgParams& p) {
  if (a.text != text || a.values.size() != p.values.size()) return false;
  for (size_t i = 0; i < p.values.size(); ++i) {
    if (a.nulls[i] != (p.values[i] == nullptr)) return false;
    if (p.values[i] != nullptr && a.values[i] != p.values[i]) return false;
  }
  return true;
}

// The query sent ahead with these very inputs, or null.
PgAhead* pgFindAhead(const std::string& text, const PgParams& p) {
  for (const auto& a : g_ahead)
    if (!a->stale && pgSameInputs(*a, text, p)) return a.get();
  return nullptr;
}

// Forgets what was sent ahead and read: one, or with all every one, and the
// stale ones in any case.
void pgDropRead(const PgAhead* one, bool all) {
  std::erase_if(g_ahead, [one, all](const std::unique_ptr<PgAhead>& a) {
    return a->read && (all || a->stale || a.get() == one);
  });
}

// The open of a query sent ahead: true with *r and its rows when it was
// taken; false when the open is to run on the session (on the reader, the
// query failed, or the reader did). Before rows from the reader, the
// session's writes sent without waiting are settled, as the open would have
// read their results first; on the session, those sent before it are read
// with it.
// The last of the queries of a's text sent ahead right behind a on its
// session, with nothing else between (the read-backs of one stream's
// scopes): they are read with a, so that they wait for the server once. On
// the session what was sent is in g_unawaited, on the reader in g_ahead.
const PgAhead* pgRunOfSame(const PgAhead* a) {
  auto lastOfRun = [a](auto it, auto end, auto ahead) {
    const PgAhead* last = a;
    while (it != end && ahead(*it) != a) ++it;
    if (it == end) return last;
    for (++it; it != end && ahead(*it) && ahead(*it)->onReader == a->onReader && ahead(*it)->text == a->text; ++it)
      last = ahead(*it);
    return last;
  };
  if (a->onReader)
    return lastOfRun(g_ahead.begin(), g_ahead.end(), [](const std::unique_ptr<PgAhead>& u) { return u.get(); });
  return lastOfRun(g_unawaited.begin(), g_unawaited.end(), [](const PgUnawaited& u) { return u.ahead; });
}

bool pgTakeAhead(PgAhead* a, std::string* rows, int32_t* r) {
  if (!a->onReader) {  // its status is the open's, as the session gave it
    if (!a->read) {
      ++g_roundTrips;
      (void)pgReadUnawaited(pgRunOfSame(a));
    }
    *r = a->status;
    if (*r == SQLS_OK) rows->swap(a->rows);
    pgDropRead(a, false);
    if (*r == SQLS_OK && PQstatus(g_pg) != CONNECTION_OK) *r = SQLS_LOST;
    return true;
  }
  if (!a->read) {
    ++g_roundTrips;
    if (!pgReaderRead(pgRunOfSame(a))) return false;  // given up: a is gone
  }
  const bool ok = a->status == SQLS_OK;
  if (ok) rows->swap(a->rows);
  pgDropRead(a, false);
  if (!ok) return false;
  *r = pgSettle();
  if (*r != SQLS_OK) rows->clear();
  return true;
}

int32_t pgOpen(const SqlTrans* t, const SqlVal* in, int nin, std::string* rows) {
  if (!g_ahead.empty()) {
    PgParams p;
    pgParams(in, nin, &p);
    PgAhead* a = pgFindAhead(t->text, p);
    int32_t r = SQLS_OK;
    if (a && pgOutsideTxn()) {
      if (pgTakeAhead(a, rows, &r)) return r;
    } else if (a) {
      // Inside a transaction the open runs there; what was sent ahead for
      // it is of another time, and no later open takes it.
      a->stale = true;
    }
    pgDropRead(nullptr, false);
  }
  PGresult* res = nullptr;
  int32_t r = pgStatement(t->text, in, nin, &res, rows);
  PQclear(res);
  return r;
}

uint64_t pgRoundTrips() {
  return g_roundTrips;
}

int32_t pgSettle() {
  if (g_unawaited.empty()) return SQLS_OK;
  ++g_roundTrips;
  int32_t r = pgReadUnawaited();
  if (r == SQLS_OK && PQstatus(g_pg) != CONNECTION_OK) r = SQLS_LOST;
  return r;
}

// Sends a write alone with its Sync, which makes it a transaction of its own
// (a failure undoes only it), without waiting for the result. Only a write
// that would begin the transaction: nothing of the session's is open on the
// server, and the BEGIN and savepoints that wait for it are dropped. A
// statement yet to be prepared, or due for a fresh plan, runs the usual way,
// so that a failed Parse is never learned late.
bool pgSendWrite(const SqlTrans* t, const SqlVal* in, int nin, SqlFailFn onFail, int32_t* status) {
  if (!g_pg || g_wait.rollback || pgBlock()) return false;
  auto it = g_prep.find(t->text);
  if (it == g_prep.end() || it->second.runs + 1 >= it->second.replanAt) return false;
  if (g_unawaited.size() >= kMaxUnawaited) {
    *status = pgSettle();
    if (*status != SQLS_OK) return true;
  }
  ++it->second.runs;
  PgParams p;
  pgParams(in, nin, &p);
  if (!PQsendQueryPrepared(g_pg, it->second.name.c_str(), static_cast<int>(p.values.size()), p.values.data(),
                           nullptr, nullptr, 0) ||
      !PQpipelineSync(g_pg)) {
    *status = SQLS_LOST;
    return true;
  }
  g_wait.begin = false;
  g_wait.savepoints.clear();
  g_unawaited.push_back({onFail, nullptr});
  pgReaderPoll();
  *status = SQLS_OK;
  return true;
}

// Sends a cursor's query ahead of its open, on the reader when there is one,
// else on the session, with a Sync of its own: only a text the session runs
// already (its first run tells a failure to parse), only outside a
// transaction.
void pgOpenAhead(const SqlTrans* t, const SqlVal* in, int nin) {
  const auto own = g_prep.find(t->text);
  if (!pgOutsideTxn() || own == g_prep.end()) return;
  // A result read and never taken makes room: the job opened other cursors.
  if (g_ahead.size() >= kMaxAhead) pgDropRead(nullptr, true);
  if (g_ahead.size() >= kMaxAhead) return;
  PgParams p;
  pgParams(in, nin, &p);
  if (pgFindAhead(t->text, p)) return;
  auto a = std::make_unique<PgAhead>();
  a->text = t->text;
  for (const char* v : p.values) {
    a->nulls.push_back(v == nullptr);
    a->values.emplace_back(v ? v : "");
  }
  a->read = false;
  a->stale = false;
  a->status = SQLS_LOST;
  a->onReader = pgReaderUp();
  a->parse = false;
  if (!a->onReader) {
    if (g_unawaited.size() >= kMaxUnawaited) return;
    if (own->second.runs + 1 >= own->second.replanAt) return;  // its fresh plan waits for its open
    if (!PQsendQueryPrepared(g_pg, own->second.name.c_str(), static_cast<int>(p.values.size()), p.values.data(),
                             nullptr, nullptr, 0))
      return;  // the connection failed: the next statement learns it
    // Queued: its place among the results is taken even when the Sync fails
    // (the connection failed; the open then learns it).
    (void)PQpipelineSync(g_pg);
    ++own->second.runs;
    g_unawaited.push_back({nullptr, a.get()});
    g_ahead.push_back(std::move(a));
    return;
  }
  PGconn* c = g_reader.conn;
  auto it = g_reader.prep.find(t->text);
  a->parse = it == g_reader.prep.end();
  std::string name;
  if (a->parse) {
    if (g_reader.prep.size() >= kMaxStatements) return;
    name = "seqchk_r" + std::to_string(++g_reader.seq);
    if (!PQsendPrepare(c, name.c_str(), t->text.c_str(), static_cast<int>(p.types.size()), p.types.data())) {
      pgReaderGiveUp();
      return;
    }
    g_reader.prep.emplace(t->text, name);
  } else {
    name = it->second;
  }
  if (!PQsendQueryPrepared(c, name.c_str(), static_cast<int>(p.values.size()), p.values.data(), nullptr, nullptr,
                           0) ||
      !PQpipelineSync(c)) {
    pgReaderGiveUp();
    return;
  }
  g_ahead.push_back(std::move(a));
}

}  // namespace

const SqlEngineOps sqlPgOps = {
    .name = "postgres",
    .dialect = SQLD_PG,
    .connect = pgConnect,
    .disconnect = pgDisconnect,
    .zone = pgZone,
    .begin = pgBegin,
    .commit = pgCommit,
    .rollback = pgRollback,
    .savepoint = pgSavepoint,
    .rollbackTo = pgRollbackTo,
    .endClean = pgEndClean,
    .inTxn = pgInTxn,
    .write = pgWrite,
    .selectRow = pgSelectRow,
    .open = pgOpen,
    .roundTrips = pgRoundTrips,
    .sessionDialect = nullptr,
    .sendWrite = pgSendWrite,
    .settle = pgSettle,
    .openAhead = pgOpenAhead,
};
