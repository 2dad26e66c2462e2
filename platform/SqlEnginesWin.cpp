// The engines of the Windows build: SQLite for "sqlite:PATH", ODBC for
// "odbc:DSN" through Windows' own driver manager. There is no PostgreSQL
// client library here, so every other alias is not resolved (-12154) and
// the connect fails without trying a network.
#include "platform/SqlEngine.h"

#include <cstring>

const SqlEngineOps* sqlEngineFor(const char* alias) {
  if (std::strncmp(alias, "sqlite:", 7) == 0) return &sqlSqliteOps;
  if (std::strncmp(alias, "odbc:", 5) == 0) return &sqlOdbcOps;
  return nullptr;
}

uint64_t sqlEngineRoundTrips() {
  return sqlSqliteOps.roundTrips() + sqlOdbcOps.roundTrips();
}
