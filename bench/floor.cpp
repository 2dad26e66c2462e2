// The bench's floor: the least a client must do to receive the rows a check
// reads. It runs one query and throws every row away, and prints the number of
// rows it received. Built by bench/run.sh and used by it alone; it shares
// nothing with the job's runtime, so that the job's own costs stay out of it.
//
//   floor sqlite FILE SQL                  steps the prepared statement, reads each column
//   floor pg-text URI SQL [SETTING...]     COPY (SQL) TO STDOUT, text format, into nothing
//   floor pg-binary URI SQL [SETTING...]   the same in binary format
//
// Each SETTING (NAME=VALUE, e.g. enable_sort=off) is set for the session
// before the COPY: the planner's first choice is not always the fastest way
// to hand out the rows, and a client may ask for another.
//
// On SQLite a column is read the way its value is stored (a number as a
// number, a text as its bytes), since that is the cheapest the engine offers;
// the bytes are summed so that no read can be left out. On PostgreSQL COPY
// streams the rows without a cursor, a round trip per batch or the whole
// result held in the client: one request, then rows until the end.
#include <sqlite3.h>

#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr, "usage: floor sqlite FILE SQL | floor pg-text|pg-binary URI SQL [NAME=VALUE...]\n");
  return 2;
}

int floorSqlite(const char* file, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "floor: %s: %s\n", file, db ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_close(db);
    return 1;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  const int ncol = sqlite3_column_count(st);
  uint64_t rows = 0;
  uint64_t sum = 0;
  int rc = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < ncol; ++i) {
      if (sqlite3_column_type(st, i) == SQLITE_INTEGER) {
        sum += static_cast<uint64_t>(sqlite3_column_int64(st, i));
      } else {
        const unsigned char* t = sqlite3_column_text(st, i);
        const int n = sqlite3_column_bytes(st, i);
        if (t != nullptr && n > 0) sum += t[0] + t[n - 1] + static_cast<uint64_t>(n);
      }
    }
  }
  const bool ok = rc == SQLITE_DONE;
  if (!ok) std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!ok) return 1;
  std::printf("%llu rows\n", static_cast<unsigned long long>(rows));
  std::fprintf(stderr, "floor: sum %llu\n", static_cast<unsigned long long>(sum));
  return 0;
}

// A binary COPY's first message carries the file header before its first row
// (or alone), the last one the trailer, a field count of -1.
constexpr char kBinaryHeader[] = "PGCOPY\n\377\r\n";
constexpr int kBinaryHeaderLen = 11 + 4 + 4;

int16_t fieldCount(const char* p) {
  return static_cast<int16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

int floorPg(const char* uri, const char* sql, bool binary, char** settings, int nsettings) {
  PGconn* c = PQconnectdb(uri);
  if (PQstatus(c) != CONNECTION_OK) {
    std::fprintf(stderr, "floor: %s", PQerrorMessage(c));
    PQfinish(c);
    return 1;
  }
  for (int i = 0; i < nsettings; ++i) {
    const char* eq = std::strchr(settings[i], '=');
    if (eq == nullptr) {
      std::fprintf(stderr, "floor: a setting is NAME=VALUE, not %s\n", settings[i]);
      PQfinish(c);
      return 2;
    }
    // set_config takes the name and the value as parameters: neither is SQL.
    const std::string name(settings[i], static_cast<size_t>(eq - settings[i]));
    const char* values[2] = {name.c_str(), eq + 1};
    PGresult* s = PQexecParams(c, "SELECT set_config($1, $2, false)", 2, nullptr, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(s) == PGRES_TUPLES_OK;
    PQclear(s);
    if (!ok) {
      std::fprintf(stderr, "floor: %s", PQerrorMessage(c));
      PQfinish(c);
      return 1;
    }
  }
  std::string copy = std::string("COPY (") + sql + ") TO STDOUT" + (binary ? " (FORMAT binary)" : "");
  PGresult* r = PQexec(c, copy.c_str());
  if (PQresultStatus(r) != PGRES_COPY_OUT) {
    std::fprintf(stderr, "floor: %s", PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return 1;
  }
  PQclear(r);
  uint64_t rows = 0;
  uint64_t bytes = 0;
  char* buf = nullptr;
  int n = 0;
  while ((n = PQgetCopyData(c, &buf, 0)) > 0) {
    bytes += static_cast<uint64_t>(n);
    const char* p = buf;
    int len = n;
    if (binary && len >= kBinaryHeaderLen && std::memcmp(p, kBinaryHeader, 11) == 0) {
      p += kBinaryHeaderLen;
      len -= kBinaryHeaderLen;
    }
    if (!binary || (len >= 2 && fieldCount(p) >= 0)) ++rows;
    PQfreemem(buf);
  }
  bool ok = n == -1;
  while ((r = PQgetResult(c)) != nullptr) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK) ok = false;
    PQclear(r);
  }
  if (!ok) std::fprintf(stderr, "floor: %s", PQerrorMessage(c));
  PQfinish(c);
  if (!ok) return 1;
  std::printf("%llu rows\n", static_cast<unsigned long long>(rows));
  std::fprintf(stderr, "floor: %llu bytes of rows\n", static_cast<unsigned long long>(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string how = argv[1];
  if (how == "sqlite" && argc == 4) return floorSqlite(argv[2], argv[3]);
  if (how == "pg-text") return floorPg(argv[2], argv[3], false, argv + 4, argc - 4);
  if (how == "pg-binary") return floorPg(argv[2], argv[3], true, argv + 4, argc - 4);
  return usage();
}
