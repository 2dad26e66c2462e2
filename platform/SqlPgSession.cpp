// SQL runtime: what every PostgreSQL session does, whether the native engine
// (SqlPg.cpp) or the ODBC engine (SqlOdbc.cpp) holds it: the setup after the
// connect, the time zone literal of sysdate, and the meaning of the message
// of a connect the server or its client library refused. Exports
// sqlPgSetup, sqlPgZoneLiteral and sqlPgConnectMessage (SqlEngine.h). No
// client library's header is included here: the Windows build has none.
#include <cstring>
#include <string>

#include "platform/SqlEngine.h"

std::string sqlPgSetup(bool readOnly) {
  // UTC, so to_timestamp meets no daylight-saving gap; ISO dates, so the
  // texts the runtime binds read the same on every server; no notices.
  std::string setup = "SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; SET client_min_messages = warning";
  if (readOnly) setup += "; SET default_transaction_read_only = on";
  return setup;
}

std::string sqlPgZoneLiteral(const char* zone) {
  std::string literal(1, '\'');
  for (const char* p = zone; *p; ++p) {
    if (*p == '\'') literal.push_back('\'');  // a quote inside the literal is doubled
    literal.push_back(*p);
  }
  literal.push_back('\'');
  return literal;
}

int32_t sqlPgConnectMessage(const char* m) {
  auto has = [m](const char* s) { return std::strstr(m, s) != nullptr; };
  if (has("database \"") && has("does not exist")) return SQLS_CANTOPEN;
  if (has("definition of service") || has("service file") || has("invalid URI") ||
      has("invalid connection option") || has("missing \"=\""))
    return SQLS_NOSERVICE;
  if (has("authentication failed") || has("no password supplied") || (has("role \"") && has("does not exist")))
    return SQLS_LOGIN;
  if (has("Connection refused") || has("could not translate host") || has("timeout expired") || has("No route") ||
      has("unreachable") || has("No such file or directory"))
    return SQLS_NOLISTENER;
  return SQLS_OK;
}
