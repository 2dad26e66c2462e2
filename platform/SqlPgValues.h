// PostgreSQL engine of the SQL runtime: how values cross libpq
// (SqlPgValues.cpp). The runtime's inputs go as text parameters with the type
// of their host variable; the results come as text and become the runtime's
// cells and packed rows. Included by SqlPg.cpp only.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "platform/SqlEngine.h"

// Text forms of the inputs; values[i] points into texts or is NULL.
struct PgParams {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<Oid> types;
};
void pgParams(const SqlVal* in, int nin, PgParams* p);

// Cells of row row of a result into *cells; their texts live as long as the
// result.
void pgRowCells(const PGresult* r, int row, std::vector<SqlCell>* cells);

// Collects the result of a cursor's query, just sent on c, into rows: the
// rows one by one, read off the connection in single-row mode so no second
// copy of the result is ever held, then the closing result (TUPLES_OK or the
// error), which is returned; null when the connection gave none.
PGresult* pgCollectRows(PGconn* c, std::string* rows);
