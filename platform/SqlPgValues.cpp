// PostgreSQL engine of the SQL runtime: how values cross libpq. Exports
// pgParams, pgRowCells and pgCollectRows (SqlPgValues.h).
#include "platform/SqlPgValues.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Type oids of the results and parameters we convert.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701;

std::vector<Oid> g_types;      // the column types of the result being read
std::vector<SqlCell> g_cells;  // the row being packed

// An integer column's text as the server writes it: an optional '-' and
// digits, never out of range of its type (strtoll's work without its
// locale, space and overflow handling, which a server's text never needs).
int64_t pgInt(const char* v) {
  const bool neg = *v == '-';
  if (neg) ++v;
  uint64_t u = 0;
  while (*v >= '0' && *v <= '9') u = u * 10 + static_cast<uint64_t>(*v++ - '0');
  return static_cast<int64_t>(neg ? 0 - u : u);
}

// One cell from its text as the server sent it (libpq terminates every
// value, so the numbers parse in place); s stays the caller's.
void pgCell(SqlCell* c, Oid t, const char* v, int32_t len) {
  *c = SqlCell{SQLV_NULL, SQLT_STR, 0, 0.0, nullptr, 0};
  if (len < 0) return;
  if (t == kInt2 || t == kInt4 || t == kInt8) {
    c->type = SQLV_INT;
    c->i = pgInt(v);
  } else if (t == kFloat4 || t == kFloat8) {
    c->type = SQLV_DBL;
    c->d = std::strtod(v, nullptr);
  } else {
    c->type = SQLV_TEXT;
    c->s = v;
    c->n = len;
  }
}

// The type of each column of a result.
void pgTypes(const PGresult* r, std::vector<Oid>* types) {
  types->resize(static_cast<size_t>(PQnfields(r)));
  for (size_t i = 0; i < types->size(); ++i) (*types)[i] = PQftype(r, static_cast<int>(i));
}

// Cells of one row of a result whose column types are types (pgTypes);
// valid while the result lives.
void pgCells(const PGresult* r, int row, const std::vector<Oid>& types, std::vector<SqlCell>* cells) {
  cells->resize(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    int col = static_cast<int>(i);
    // Only an empty value can be NULL: libpq gives NULL a length of 0.
    int32_t len = PQgetlength(r, row, col);
    if (len == 0 && PQgetisnull(r, row, col)) len = -1;
    pgCell(&(*cells)[i], types[i], PQgetvalue(r, row, col), len);
  }
}

// Appends row row of a result to a cursor's buffer, converted as a
// single-row select's cells are.
void pgPackRow(const PGresult* r, int row, const std::vector<Oid>& types, std::string* buf) {
  pgCells(r, row, types, &g_cells);
  sqlPackRow(buf, g_cells.data(), static_cast<int>(g_cells.size()));
}

}  // namespace

PGresult* pgCollectRows(PGconn* c, std::string* rows) {
  bool single = PQsetSingleRowMode(c) == 1;
  g_types.clear();  // each row of single-row mode comes as a result of its own, all of one shape
  for (;;) {
    PGresult* r = PQgetResult(c);
    if (!r) return nullptr;
    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
      if (g_types.empty()) pgTypes(r, &g_types);
      pgPackRow(r, 0, g_types, rows);
      PQclear(r);
      continue;
    }
    if (PQresultStatus(r) == PGRES_TUPLES_OK && !single) {
      pgTypes(r, &g_types);
      for (int row = 0; row < PQntuples(r); ++row) pgPackRow(r, row, g_types, rows);
    }
    return r;
  }
}

void pgParams(const SqlVal* in, int nin, PgParams* p) {
  p->texts.resize(static_cast<size_t>(nin));
  p->values.assign(static_cast<size_t>(nin), nullptr);
  p->types.assign(static_cast<size_t>(nin), 0);
  for (int i = 0; i < nin; ++i) {
    const SqlVal& v = in[i];
    size_t k = static_cast<size_t>(i);
    char buf[40];
    p->types[k] = v.hostType == SQLT_INT4 ? kInt4 : v.hostType == SQLT_INT2 ? kInt2 : v.hostType == SQLT_FLT8 ? kFloat8 : 0;
    switch (v.type) {
      case SQLV_INT:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i));
        p->texts[k] = buf;
        break;
      case SQLV_DBL:
        std::snprintf(buf, sizeof buf, "%.17g", v.d);
        p->texts[k] = buf;
        break;
      case SQLV_TEXT: p->texts[k].assign(v.s, static_cast<size_t>(v.n)); break;
      default: continue;
    }
    p->values[k] = p->texts[k].c_str();
  }
}


void pgRowCells(const PGresult* r, int row, std::vector<SqlCell>* cells) {
  std::vector<Oid> types;
  pgTypes(r, &types);
  pgCells(r, row, types, cells);
}

