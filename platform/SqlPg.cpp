// PostgreSQL engine of the SQL runtime (being built).
#include <libpq-fe.h>

#include "platform/SqlEngine.h"

namespace {
int32_t pgConnect(const SqlLogin*) { return SQLS_CANTOPEN; }
void pgDisconnect() {}
const char* pgZone() { return "'UTC'"; }
int32_t pgNop() { return SQLS_NOTCONNECTED; }
int32_t pgName(const char*) { return SQLS_NOTCONNECTED; }
bool pgInTxn() { return false; }
int32_t pgWrite(const SqlTrans*, const SqlVal*, int, int64_t*) { return SQLS_NOTCONNECTED; }
int32_t pgSelectRow(const SqlTrans*, const SqlVal*, int, const SqlCell**, int*) { return SQLS_NOTCONNECTED; }
int32_t pgOpen(int, const SqlTrans*, const SqlVal*, int, bool) { return SQLS_NOTCONNECTED; }
int32_t pgFetch(int, const SqlCell**, int*) { return SQLS_NOTCONNECTED; }
int32_t pgClose(int) { return SQLS_NOTCONNECTED; }
}  // namespace

const SqlEngineOps sqlPgOps = {
    "postgres", SQLD_PG, true, pgConnect, pgDisconnect, pgZone, pgNop, pgNop, pgNop, pgName, pgName,
    pgInTxn, pgWrite, pgSelectRow, pgOpen, pgFetch, pgClose,
};
