// Linked into the bench's counting copy of the job, SeqChkRun-counts, and
// nowhere else: at exit it writes the SQL runtime's counts of this process,
// "<statements> <round trips>\n", to the file that SEQCHK_SQL_COUNTS names.
// The job itself stays as it is; the copy differs only by this exit handler.
#include <cstdio>
#include <cstdlib>

#include "platform/Sql.h"

namespace {

void sqlCountsWrite() {
  const char* path = std::getenv("SEQCHK_SQL_COUNTS");
  if (path == nullptr || *path == '\0') return;
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  SqlCounts c = sqlCounts();
  std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(c.statements),
               static_cast<unsigned long long>(c.roundTrips));
  std::fclose(f);
}

// Registered before main runs, so that the handler runs on every normal exit.
const int g_registered = std::atexit(sqlCountsWrite);

}  // namespace
