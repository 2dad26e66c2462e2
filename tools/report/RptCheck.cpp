// seqchk-report --check: the state of the job as a monitoring plugin tells
// it, one status line on standard output with performance data after "|",
// and the exit code 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. It reads the
// statistics row and the pairs open at the report time through the report's
// own reads, over a short lookback (RPT_CHECK_OPEN_DAYS unless --open-days
// says otherwise), and writes no file.
//
// "Findings of the last run" are NzpNfh of the statistics row: the error rows
// of function "PRF" standing when the last run ended, which that run counted
// itself. The error rows cannot tell it: a run that finds in a scope what the
// table already holds writes nothing, so ErrDat keeps the time of an earlier
// run, and ErrEdt is the booking's time, not the run's.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Sql.h"
#include "tools/report/Rpt.h"

namespace {

// The reason of a failed read, as the report's messages give it.
std::string ckReadFailed(const char* what, int32_t st) {
  char buf[160];
  if (st == SQLS_NOTABLE)
    std::snprintf(buf, sizeof buf, "%s failed: the job's tables are missing in this database (status %d)", what, st);
  else
    std::snprintf(buf, sizeof buf, "%s failed: status %d", what, st);
  return buf;
}

int ckUnknown(const std::string& why) {
  std::printf("SEQCHKRUN UNKNOWN - %s\n", why.c_str());
  return RPT_CHECK_UNKNOWN;
}

// A whole number of hours or minutes, for the status line.
std::string ckAgo(int32_t sec) {
  char buf[32];
  if (sec >= 2 * 86400 || sec <= -2 * 86400)
    std::snprintf(buf, sizeof buf, "%d d", sec / 86400);
  else if (sec >= 3600 || sec <= -3600)
    std::snprintf(buf, sizeof buf, "%d h", sec / 3600);
  else
    std::snprintf(buf, sizeof buf, "%d min", sec / 60);
  return buf;
}

}  // namespace

bool RptCheckAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--check") == 0) return true;
  return false;
}

int RptCheckBadLine() {
  return ckUnknown("wrong command line for --check (see seqchk-report --help)");
}

int RptCheck(const RptOptRec* opt, const RptCheckOptRec* chk, const char* connectWhy) {
  if (connectWhy != nullptr) return ckUnknown(std::string("cannot connect to the database: ") + connectWhy);
  RptRunRec run{};
  int32_t st = RptReadRun(&run);
  if (st != 0) return ckUnknown(ckReadFailed("reading the statistics row", st));
  std::vector<RptOpenRec> open;
  int64_t read = 0;
  st = RptReadOpen(opt, &open, &read, nullptr);
  if (st != 0) return ckUnknown(ckReadFailed("reading the open pairs", st));
  int32_t longOpen = 0;
  for (const RptOpenRec& o : open)
    if (o.AgeSec >= RPT_LONG_OPEN) ++longOpen;

  const int64_t maxAge = int64_t{3600} * chk->MaxAgeHours;
  const bool warnSet = chk->Warn >= 0;
  char warn[16] = "";  // the warning field of the performance data, when there is one
  if (warnSet) std::snprintf(warn, sizeof warn, ";%d", chk->Warn);

  // Performance data: what is known, with the thresholds that apply to it.
  std::string perf;
  char buf[160];
  const bool ran = run.Found && run.NzpAdt[0] != '\0';
  const int32_t age = ran ? RptAge(opt, run.NzpAdt) : 0;
  if (ran) {
    std::snprintf(buf, sizeof buf, "age=%ds;;%lld findings=%d%s ", age, static_cast<long long>(maxAge), run.NzpNfh,
                  warn);
    perf += buf;
  }
  std::snprintf(buf, sizeof buf, "open_long=%d%s open=%zu", longOpen, warn, open.size());
  perf += buf;
  if (ran) {
    std::snprintf(buf, sizeof buf, " walked=%d", run.NzpAan);
    perf += buf;
  }

  int code = RPT_CHECK_OK;
  std::string text;
  if (!run.Found) {
    code = RPT_CHECK_CRITICAL;
    text = "no statistics row of the job is valid today (NzpAkz 9)";
  } else if (!ran) {
    code = RPT_CHECK_CRITICAL;
    text = "the job has not run in this statistics row's period yet (NzpAdt empty)";
  } else if (age > maxAge) {
    code = RPT_CHECK_CRITICAL;
    std::snprintf(buf, sizeof buf, "last run %s ago, older than %d h", ckAgo(age).c_str(), chk->MaxAgeHours);
    text = buf;
  } else {
    std::snprintf(buf, sizeof buf, "last run %s ago: ", ckAgo(age).c_str());
    text = buf;
    std::vector<std::string> over;
    if (warnSet && run.NzpNfh > chk->Warn) {
      std::snprintf(buf, sizeof buf, "%d findings of the last run exceed %d", run.NzpNfh, chk->Warn);
      over.push_back(buf);
    }
    if (warnSet && longOpen > chk->Warn) {
      std::snprintf(buf, sizeof buf, "%d pairs open ten hours and more exceed %d", longOpen, chk->Warn);
      over.push_back(buf);
    }
    if (over.empty()) {
      std::snprintf(buf, sizeof buf, "%d findings, %d pairs open ten hours and more", run.NzpNfh, longOpen);
      text += buf;
    } else {
      code = RPT_CHECK_WARNING;
      text += over[0];
      if (over.size() > 1) text += ", " + over[1];
    }
  }
  static const char* const kNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  std::printf("SEQCHKRUN %s - %s | %s\n", kNames[code], text.c_str(), perf.c_str());
  return code;
}
