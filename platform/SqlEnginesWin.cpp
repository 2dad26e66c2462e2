// The engines of the Windows build: SQLite for "sqlite:PATH" only. There is
// no PostgreSQL client library here, so every other alias is not resolved
// (-12154) and the connect fails without trying a network.
#include "platform/SqlEngine.h"

#include <cstring>

const SqlEngineOps* sqlEngineFor(const char* alias) {
  return std::strncmp(alias, "sqlite:", 7) == 0 ? &sqlSqliteOps : nullptr;
}

uint64_t sqlEngineRoundTrips() {
  return sqlSqliteOps.roundTrips();
}
