// The engines of the POSIX build: SQLite for "sqlite:PATH", PostgreSQL (libpq)
// for every other alias (a URI or a service name).
#include "platform/SqlEngine.h"

#include <cstring>

const SqlEngineOps* sqlEngineFor(const char* alias) {
  return std::strncmp(alias, "sqlite:", 7) == 0 ? &sqlSqliteOps : &sqlPgOps;
}

uint64_t sqlEngineRoundTrips() {
  return sqlSqliteOps.roundTrips() + sqlPgOps.roundTrips();
}
