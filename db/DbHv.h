// Host variables of the table modules (internal to db/). Each module keeps
// its own record of them, fills it right before a statement and empties it
// right after, so that no value of one statement can reach the next one (a
// NULL column, for instance, never shows an earlier row's value).
#pragma once

#include <cstdint>
#include <cstring>

#include "db/DbDb.h"
#include "platform/Sql.h"

// Empties the host variables *hv.
template <typename Hv>
void hvClear(Hv* hv) {
  std::memset(hv, 0, sizeof *hv);
}

// Runs st without savepoint, then empties *hv. Returns the status of st.
template <typename Hv>
int32_t hvExec(Hv* hv, const SqlStmt* st) {
  int32_t status = sqlExec(st);
  hvClear(hv);
  return status;
}

// Runs a select or fetch; on status 0 copyOut() takes the outputs out of *hv
// before it is emptied. Returns the status of st.
template <typename Hv, typename CopyOut>
int32_t hvFetch(Hv* hv, const SqlStmt* st, CopyOut copyOut) {
  int32_t status = sqlExec(st);
  if (status == 0) copyOut();
  hvClear(hv);
  return status;
}

// Runs a writing statement the way every table operation writes (dbWrite,
// savepoint "<name>_Sp"; flags and onFail as there), then empties *hv.
// Returns dbWrite's status.
template <typename Hv>
int32_t hvWrite(Hv* hv, const char* savepoint, const SqlStmt* st, int flags = SQLW_WAIT,
                SqlFailFn onFail = nullptr) {
  int32_t status = dbWrite(savepoint, st, flags, onFail);
  hvClear(hv);
  return status;
}
