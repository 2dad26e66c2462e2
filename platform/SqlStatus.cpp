// SQL runtime: the databases' own error codes as status numbers, shared by
// the engines that meet them: SQLite's result codes (the SQLite engine, and
// the ODBC engine on the SQLite driver, which passes on the primary code),
// PostgreSQL's SQLSTATEs (the libpq engine, and the ODBC engine on psqlODBC).
#include <sqlite3.h>

#include <cstring>

#include "platform/SqlEngine.h"

int32_t sqlLiteCodeStatus(int code, const char* msg) {
  const char* m = msg ? msg : "";
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return SQLS_UNIQUE;
    case SQLITE_CONSTRAINT_NOTNULL: return SQLS_NOTNULL;
    case SQLITE_CONSTRAINT_CHECK: return SQLS_CHECK;
    default: break;
  }
  switch (code & 0xff) {
    case SQLITE_ERROR:
      if (std::strstr(m, "no such table")) return SQLS_NOTABLE;
      if (std::strstr(m, "no such column")) return SQLS_NOCOLUMN;
      if (std::strstr(m, "syntax error") || std::strstr(m, "incomplete input") ||
          std::strstr(m, "unrecognized token"))
        return SQLS_SYNTAX;
      break;
    case SQLITE_CONSTRAINT:  // the primary code only: the message tells the kind
      if (code != SQLITE_CONSTRAINT) break;
      if (std::strstr(m, "UNIQUE constraint") || std::strstr(m, "PRIMARY KEY")) return SQLS_UNIQUE;
      if (std::strstr(m, "NOT NULL constraint")) return SQLS_NOTNULL;
      if (std::strstr(m, "CHECK constraint")) return SQLS_CHECK;
      break;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: return SQLS_CANTOPEN;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return SQLS_BUSY;
    case SQLITE_FULL: return SQLS_FULL;
    case SQLITE_IOERR: return SQLS_IOERR;
    case SQLITE_CORRUPT: return SQLS_CORRUPT;
    case SQLITE_NOMEM: return SQLS_NOMEM;
    case SQLITE_TOOBIG: return SQLS_TOOLONG;
    case SQLITE_RANGE: return SQLS_NOTBOUND;
    default: break;
  }
  return -(SQLS_SQLITE_BASE + code);
}

int32_t sqlPackedState(const char* state) {
  int32_t v = 0;
  for (int i = 0; i < 5; ++i) v += ((state[i] - '0') & 0x3F) << (6 * i);
  return v;
}

int32_t sqlPgStateStatus(const char* state) {
  static const struct {
    const char* state;
    int32_t status;
  } kMap[] = {
      {"23505", SQLS_UNIQUE},     {"23502", SQLS_NOTNULL},   {"23514", SQLS_CHECK},
      {"42P01", SQLS_NOTABLE},    {"42703", SQLS_NOCOLUMN},  {"42601", SQLS_SYNTAX},
      {"28P01", SQLS_LOGIN},      {"28000", SQLS_LOGIN},     {"3D000", SQLS_CANTOPEN},
      {"08003", SQLS_NOTCONNECTED}, {"57P01", SQLS_LOST},    {"57P02", SQLS_LOST},
      {"57P03", SQLS_LOST},       {"40P01", SQLS_DEADLOCK},  {"55P03", SQLS_BUSY},
      {"22007", SQLS_BADDATE},    {"22008", SQLS_DATERANGE}, {"22001", SQLS_TOOLONG},
      {"22003", SQLS_NUMOVERFLOW}, {"22P02", SQLS_INVNUMBER}, {"53100", SQLS_FULL},
      {"58030", SQLS_IOERR},      {"XX001", SQLS_CORRUPT},   {"53200", SQLS_NOMEM},
      {"34000", SQLS_BADCURSOR},  {"3B001", SQLS_NOSAVEPOINT},
  };
  for (const auto& m : kMap)
    if (std::strcmp(state, m.state) == 0) return m.status;
  if (state[0] == '0' && state[1] == '8') return SQLS_LOST;
  return -(SQLS_PG_BASE + sqlPackedState(state));
}
