// Fault seam of the SQL runtime, compiled only into the test build of the job
// (SeqChkRun-faults, define SEQCHK_FAULT_SEAM); in every other build this file
// is empty. It lets a test fail any one statement of a run, or kill the
// process right after any one commit, and see which statements a run made.
//
// Environment of the test build (numbers count from 1, per process):
//   SEQCHK_FAULT_STMT=N         statement N fails without running
//   SEQCHK_FAULT_STATUS=-S      with this status (default -1115, an I/O error)
//   SEQCHK_KILL_AFTER_COMMIT=K  SIGKILL right after the K-th successful commit
//   SEQCHK_FAULT_COUNT=PATH     at the end: "<statements> <commits>\n"
//   SEQCHK_FAULT_TRACE=PATH     one line per statement:
//                               "<n>\t<kind>\t<cursor>\t<status>\t<text>\n"
//   SEQCHK_HOLD_AFTER_OPEN=C,.. right after the first successful open of one
//   SEQCHK_HOLD_FILE=PATH       of the named cursors: creates PATH.held and
//                               waits until PATH exists (at most 120 s), so
//                               that a test can change the tables at a point
//                               of the run it knows, as another program would
//   SEQCHK_HOLD_AFTER_TEXT=T    the same, right after the first statement
//                               whose text holds T (any kind, any status)
#ifdef SEQCHK_FAULT_SEAM

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/SqlEngine.h"

namespace {

struct SqlFaultRec {
  bool ready;
  long failAt;        // 0: none
  int32_t status;
  long killAfter;     // 0: none
  long statements;
  long commits;
  const char* countPath;
  FILE* trace;
  const char* holdCursors;  // ",C1,C2," or null
  const char* holdText;     // or null
  const char* holdFile;
  bool held;
};

SqlFaultRec g_fault{};

// Reads a whole decimal number of the environment; 0 when unset or not one.
long sqlFaultEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return 0;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return *end == '\0' ? n : 0;
}

void sqlFaultWriteCount() {
  if (g_fault.countPath == nullptr) return;
  FILE* f = std::fopen(g_fault.countPath, "w");
  if (f == nullptr) return;
  std::fprintf(f, "%ld %ld\n", g_fault.statements, g_fault.commits);
  std::fclose(f);
}

void sqlFaultAtExit() {
  sqlFaultWriteCount();
  if (g_fault.trace != nullptr) std::fclose(g_fault.trace);
  g_fault.trace = nullptr;
}

void sqlFaultInit() {
  g_fault.ready = true;
  g_fault.failAt = sqlFaultEnv("SEQCHK_FAULT_STMT");
  long s = sqlFaultEnv("SEQCHK_FAULT_STATUS");
  g_fault.status = s < 0 && s >= INT32_MIN ? static_cast<int32_t>(s) : SQLS_IOERR;
  g_fault.killAfter = sqlFaultEnv("SEQCHK_KILL_AFTER_COMMIT");
  const char* c = std::getenv("SEQCHK_FAULT_COUNT");
  g_fault.countPath = c != nullptr && *c != '\0' ? c : nullptr;
  const char* t = std::getenv("SEQCHK_FAULT_TRACE");
  if (t != nullptr && *t != '\0') g_fault.trace = std::fopen(t, "w");
  static std::string holdList;
  const char* h = std::getenv("SEQCHK_HOLD_AFTER_OPEN");
  const char* hf = std::getenv("SEQCHK_HOLD_FILE");
  const char* ht = std::getenv("SEQCHK_HOLD_AFTER_TEXT");
  if (h != nullptr && *h != '\0' && hf != nullptr && *hf != '\0') {
    holdList = std::string(",") + h + ",";
    g_fault.holdCursors = holdList.c_str();
  }
  if (ht != nullptr && *ht != '\0' && hf != nullptr && *hf != '\0') g_fault.holdText = ht;
  if (g_fault.holdCursors != nullptr || g_fault.holdText != nullptr) g_fault.holdFile = hf;
  std::atexit(sqlFaultAtExit);
}

bool sqlFaultExists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Whether st is the statement to hold after: the open of a named cursor, or
// a statement whose text holds the hold text.
bool sqlFaultHoldsAt(const SqlStmt* st, int32_t status) {
  if (g_fault.holdText != nullptr && st->text != nullptr && std::strstr(st->text, g_fault.holdText) != nullptr)
    return true;
  if (g_fault.holdCursors == nullptr || st->kind != SQL_OPEN || status != SQLS_OK || st->cursor == nullptr)
    return false;
  const std::string name = std::string(",") + st->cursor + ",";
  return std::strstr(g_fault.holdCursors, name.c_str()) != nullptr;
}

// Holds the run after the statement of the hold until the test lets it go.
void sqlFaultHold(const SqlStmt* st, int32_t status) {
  if (g_fault.holdFile == nullptr || g_fault.held || !sqlFaultHoldsAt(st, status)) return;
  g_fault.held = true;
  const std::string go = g_fault.holdFile;
  if (FILE* f = std::fopen((go + ".held").c_str(), "w")) std::fclose(f);
  for (int i = 0; i < 12000 && !sqlFaultExists(go); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One trace line; the text flattened to one line and cut, never the values
// of host variables (the connect text is one).
void sqlFaultTrace(const SqlStmt* st, int32_t status) {
  if (g_fault.trace == nullptr) return;
  char text[161];
  size_t n = 0;
  for (const char* p = st->text; p != nullptr && *p != '\0' && n + 1 < sizeof text; ++p)
    text[n++] = (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
  text[n] = '\0';
  std::fprintf(g_fault.trace, "%ld\t%d\t%s\t%d\t%s\n", g_fault.statements, st->kind,
               st->cursor != nullptr ? st->cursor : "", status, text);
  std::fflush(g_fault.trace);
}

}  // namespace

bool sqlFaultBefore(const SqlStmt* st, int32_t* status) {
  if (!g_fault.ready) sqlFaultInit();
  ++g_fault.statements;
  if (st == nullptr || g_fault.statements != g_fault.failAt) return false;
  *status = g_fault.status;
  sqlFaultTrace(st, *status);
  return true;
}

int32_t sqlFaultAfter(const SqlStmt* st, int32_t status) {
  if (st == nullptr) return status;
  sqlFaultTrace(st, status);
  sqlFaultHold(st, status);
  if (st->kind == SQL_COMMIT && status == SQLS_OK) {
    ++g_fault.commits;
    if (g_fault.commits == g_fault.killAfter) {
      // A write sent without waiting committed with it: the kill comes once
      // the server has done so, as after any other commit.
      (void)sqlSettle();
      if (g_fault.trace != nullptr) std::fflush(g_fault.trace);
      std::raise(SIGKILL);
    }
  }
  return status;
}

#endif  // SEQCHK_FAULT_SEAM
