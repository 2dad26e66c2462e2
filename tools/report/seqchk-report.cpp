// seqchk-report: writes what the job found as a page a person can look at
// (--html), and as CSV files and JSON for scripts. Reaches the database like
// the job (the installation's login file under SEQCHKRUN_KEY, run from the
// job's working directory) or through --db ALIAS with the password in
// SEQCHK_DB_PASSWORD, and never writes to it: the session is read-only.
//
// Exit codes: 0 done, 1 the database or an output failed, 2 a wrong command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "db/DbDb.h"
#include "platform/Sql.h"
#include "platform/Sys.h"
#include "tools/ToolArgs.h"
#include "tools/report/Rpt.h"

namespace {

struct RptArgs {
  const char* db = nullptr;
  const char* user = "";
  const char* html = nullptr;
  const char* csv = nullptr;
  const char* json = nullptr;
};

void usage(FILE* f) {
  std::fputs(
      "usage: seqchk-report [--html FILE] [--csv DIR] [--json FILE] [options]\n"
      "  --html FILE        the page: last run, findings by number and day, the list of\n"
      "                     findings, their timelines, the pairs open now\n"
      "  --csv DIR          findings.csv and open-pairs.csv into DIR (created if missing)\n"
      "  --json FILE        findings and open pairs as one JSON document\n"
      "  --from YYYYMMDD    first day of the window (default: seven days before today)\n"
      "  --workplace APL    only this workplace\n"
      "  --person PNR       only this person (person scopes)\n"
      "  --timelines N      timelines for the first N findings (default 200)\n"
      "  --now STAMP        report time yyyymmddHHMMSS (default: the clock)\n"
      "  --chunk N          bookings per query while reading the open pairs (default 20000);\n"
      "                     memory grows with it\n"
      "  --db ALIAS         the database (\"sqlite:PATH\", \"postgresql://...\" or a service\n"
      "                     name); the password, if any, comes from SEQCHK_DB_PASSWORD.\n"
      "                     Without it: the job's login file, read from the working\n"
      "                     directory as the job reads it, under SEQCHKRUN_KEY\n"
      "  --user NAME        login user for --db\n",
      f);
}

bool digits(const char* s, size_t n) {
  if (std::strlen(s) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A whole decimal number in [lo, hi].
bool number(const char* v, int32_t lo, int32_t hi, int32_t* out) {
  int64_t n = 0;
  if (!toolInt(v, lo, hi, &n)) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

template <size_t N>
bool setText(char (&dst)[N], const char* v) {
  if (!v || std::strlen(v) >= N) return false;
  std::memcpy(dst, v, std::strlen(v) + 1);
  return true;
}

bool parseArgs(int argc, char** argv, RptArgs* a, RptOptRec* o) {
  for (int i = 1; i < argc; ++i) {
    const char* k = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = v != nullptr, known = true;
    if (!std::strcmp(k, "--help") || !std::strcmp(k, "-h")) {
      usage(stdout);
      std::exit(0);
    } else if (!std::strcmp(k, "--db")) {
      a->db = v;
    } else if (!std::strcmp(k, "--user")) {
      a->user = v ? v : "";
    } else if (!std::strcmp(k, "--html")) {
      a->html = v;
    } else if (!std::strcmp(k, "--csv")) {
      a->csv = v;
    } else if (!std::strcmp(k, "--json")) {
      a->json = v;
    } else if (!std::strcmp(k, "--from")) {
      ok = v && digits(v, 8) && setText(o->From, v);
    } else if (!std::strcmp(k, "--now")) {
      ok = v && digits(v, 14) && setText(o->Now, v);
    } else if (!std::strcmp(k, "--workplace")) {
      ok = v && setText(o->Apl, v);
    } else if (!std::strcmp(k, "--person")) {
      ok = v && setText(o->Pnr, v);
    } else if (!std::strcmp(k, "--timelines")) {
      ok = number(v, 0, 100000, &o->Timelines);
    } else if (!std::strcmp(k, "--chunk")) {
      ok = number(v, 1, 10000000, &o->Chunk);
    } else {
      known = false;
    }
    if (!toolTaken("seqchk-report", k, v, known, ok, usage)) return false;
    ++i;
  }
  if (!a->html && !a->csv && !a->json) {
    std::fprintf(stderr, "seqchk-report: give at least one of --html, --csv, --json\n");
    usage(stderr);
    return false;
  }
  return true;
}

// ---- progress on a terminal, as the job shows it

bool showTerm = false;
bool progressShown = false;
double startAt = 0, lastShow = 0;

double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Only once a read has taken a while, at most four times a second, on one line.
bool progressDue() {
  if (!showTerm) return false;
  double t = nowSeconds();
  if (t - startAt < 1.0 || t - lastShow < 0.25) return false;
  lastShow = t;
  progressShown = true;
  return true;
}

void showOpenProgress(int64_t read) {
  if (progressDue()) {
    std::fprintf(stderr, "\rseqchk-report: open pairs: %lld bookings read ", static_cast<long long>(read));
    std::fflush(stderr);
  }
}

void endProgress() {
  if (progressShown) std::fputc('\n', stderr);
  progressShown = false;
}

bool fail(const char* what, int32_t status) {
  endProgress();
  std::fprintf(stderr, "seqchk-report: %s failed: status %d\n", what, status);
  return false;
}

bool readAll(RptDataRec* d) {
  int32_t st = RptReadRun(&d->Run);
  if (st != 0) return fail("reading the statistics row", st);
  st = RptReadMarkers(&d->MarkerCount, &d->Markers);
  if (st != 0) return fail("reading the markers", st);
  st = RptReadFindings(&d->Opt, &d->Findings);
  if (st != 0) return fail("reading the findings", st);
  size_t lines = std::min(d->Findings.size(), static_cast<size_t>(d->Opt.Timelines));
  d->Timelines.resize(lines);
  for (size_t i = 0; i < lines; ++i) {
    RptFndRec& fnd = d->Findings[i];
    RptTimelineRec& tl = d->Timelines[i];
    const ErrRec& e = fnd.Err;
    fnd.Timeline = static_cast<int32_t>(i);
    dbSetText(tl.ObjTyp, e.ErrObj);
    const char* keys[4] = {e.ErrApl, e.ErrApk, e.ErrApp, e.ErrPnr};
    for (int k = 0; k < 4; ++k) dbSetText(tl.Key[k], keys[k]);
    dbSetText(tl.Center, e.ErrEdt);
    tl.MarkBnr = e.ErrBnr;
    tl.Fnr = e.ErrFnr;
    st = RptReadTimeline(&tl);
    if (st != 0) return fail("reading a timeline", st);
    if (progressDue()) {
      std::fprintf(stderr, "\rseqchk-report: timelines: %zu of %zu ", i + 1, lines);
      std::fflush(stderr);
    }
  }
  st = RptReadOpen(&d->Opt, &d->Open, &d->OpenRead, showOpenProgress);
  if (st != 0) return fail("reading the open pairs", st);
  endProgress();
  return true;
}

bool writeFile(const char* path, bool (*writer)(const RptDataRec*, FILE*), const RptDataRec* d) {
  FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "seqchk-report: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  bool ok = writer(d, f);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "seqchk-report: writing %s failed\n", path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  showTerm = sysIsTerminal(SYS_STDERR);
  startAt = nowSeconds();
  static RptDataRec d{};
  d.Opt.Timelines = 200;
  d.Opt.Chunk = RPT_CHUNK_ROWS;
  d.Opt.OpenDays = RPT_OPEN_DAYS;
  d.AplFound = d.PnrFound = true;
  RptArgs a;
  if (!parseArgs(argc, argv, &a, &d.Opt)) return 2;
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  if (!d.Opt.Now[0]) std::strftime(d.Opt.Now, sizeof d.Opt.Now, "%Y%m%d%H%M%S", &lt);
  if (!d.Opt.From[0]) {
    char today[9];
    std::snprintf(today, sizeof today, "%.8s", d.Opt.Now);
    RptAddDays(today, -7, d.Opt.From);
  }

  sqlSetReadOnly(true);
  int32_t st = a.db ? dbConnectAlias(a.user, a.db) : dbConnect();
  if (st != 0) {
    std::fprintf(stderr, "seqchk-report: cannot connect to the database: status %d\n", st);
    return 1;
  }
  d.Engine = sqlEngine();
  bool ok = readAll(&d);
  sqlDisconnect();
  if (!ok) return 1;

  if (a.html) ok = writeFile(a.html, RptWriteHtml, &d) && ok;
  if (a.json) ok = writeFile(a.json, RptWriteJson, &d) && ok;
  if (a.csv) {
    std::error_code ec;
    std::filesystem::create_directory(a.csv, ec);
    if (ec) {
      std::fprintf(stderr, "seqchk-report: cannot create %s: %s\n", a.csv, ec.message().c_str());
      ok = false;
    } else {
      ok = RptWriteCsv(&d, a.csv) && ok;
    }
  }
  if (!ok) return 1;
  size_t longOnes = 0;
  for (const RptOpenRec& o : d.Open)
    if (o.AgeSec >= RPT_LONG_OPEN) ++longOnes;
  std::printf("seqchk-report: %zu findings from %.4s-%.2s-%.2s, %zu timelines, %zu pairs open (%zu for ten hours "
              "or more)\n",
              d.Findings.size(), d.Opt.From, d.Opt.From + 4, d.Opt.From + 6, d.Timelines.size(), d.Open.size(),
              longOnes);
  return 0;
}
