// The engines of the POSIX build: SQLite for "sqlite:PATH", ODBC for
// "odbc:DSN" (unixODBC), PostgreSQL (libpq) for every other alias (a URI or a
// service name).
#include "platform/SqlEngine.h"

#include <cstring>

const SqlEngineOps* sqlEngineFor(const char* alias) {
  if (std::strncmp(alias, "sqlite:", 7) == 0) return &sqlSqliteOps;
  if (std::strncmp(alias, "odbc:", 5) == 0) return &sqlOdbcOps;
  return &sqlPgOps;
}

uint64_t sqlEngineRoundTrips() {
  return sqlSqliteOps.roundTrips() + sqlPgOps.roundTrips() + sqlOdbcOps.roundTrips();
}
