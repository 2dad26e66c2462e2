// Database session: the one connection of a run, opened with the login of the
// configuration file, and the run's final commit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Sql.h"

// Reads the login with iniReadLogin, joins it into "user/password@alias"
// (at most 100 characters; a longer login fails without connecting) and
// connects. Returns 0 when connected, otherwise the runtime's status.
int32_t dbConnect();

// Environment variable that holds the password of dbConnectAlias.
constexpr const char* DB_PASSWORD_ENV = "SEQCHK_DB_PASSWORD";

// Connects as "user/password@alias" for the companion programs, which name
// the database on their command line: the password comes from the
// environment (DB_PASSWORD_ENV; none when unset), never from an argument, and
// the connect text is wiped afterwards. Returns the runtime's status.
int32_t dbConnectAlias(const char* user, const char* alias);

// Commits whatever is open. Its status is not examined.
void dbCommit();

// Runs one writing statement the way every table operation writes: sets the
// savepoint named savepoint ("<operation>_Sp"), runs st, then commits when st
// gave 0 or rolls back to the savepoint otherwise, so a failed statement
// leaves nothing behind (sqlWrite). Returns the status of st, or when st gave
// 0 and its commit failed and ended the transaction without committing it,
// the commit's status. The status of the savepoint and of a rollback is not
// examined. With SQLW_NOWAIT the caller does not examine the result: the
// write may travel without a wait for the server, so 0 then only says that it
// left, and a failure learnt later goes to onFail (when not null), which
// reports it.
int32_t dbWrite(const char* savepoint, const SqlStmt* st, int flags = SQLW_WAIT, SqlFailFn onFail = nullptr);

// Copies src into the text field dst of size bytes as a terminated string,
// cut to size - 1 characters; a null src gives the empty text. Every fixed-
// width text field of the job's records and host variables is filled so.
void dbSetText(char* dst, size_t size, const char* src);
template <size_t N>
inline void dbSetText(char (&dst)[N], const char* src) {
  dbSetText(dst, N, src);
}
// Copies the named text fields of one record into another of its kind, each
// as dbSetText does: dbCopyTexts(&to, from, &Rec::A, &Rec::B).
template <typename Rec, typename... T>
inline void dbCopyTexts(Rec* to, const Rec& from, T Rec::*... field) {
  (dbSetText(to->*field, from.*field), ...);
}

// A host variable of a table module: a text field travels with its width
// (the terminator included), a number as four bytes.
template <size_t N>
inline SqlVar dbIn(char (&buf)[N]) {
  return {SQL_IN, buf, static_cast<int32_t>(N), SQLT_STR};
}
inline SqlVar dbIn(int32_t& v) { return {SQL_IN, &v, sizeof v, SQLT_INT4}; }
template <size_t N>
inline SqlVar dbOut(char (&buf)[N]) {
  return {SQL_OUT, buf, static_cast<int32_t>(N), SQLT_STR};
}
inline SqlVar dbOut(int32_t& v) { return {SQL_OUT, &v, sizeof v, SQLT_INT4}; }
