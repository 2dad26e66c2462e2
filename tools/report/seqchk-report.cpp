// seqchk-report: writes what the job found as a page a person can look at
// (--html), and as CSV files and JSON for scripts. Reaches the database like
// the job (the installation's login file under SEQCHKRUN_KEY, run from the
// job's working directory) or through --db ALIAS with the password in
// SEQCHK_DB_PASSWORD, and never writes to it: the session is read-only.
//
// Outputs are all or nothing: each is written to a temporary file beside its
// target, and only when every one of them is complete are they renamed into
// place; a failure leaves every file as it was.
//
// Exit codes: 0 done, 1 the database or an output failed, 2 a wrong command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "config/Ini.h"
#include "db/DbDb.h"
#include "platform/Sql.h"
#include "platform/Sys.h"
#include "tools/ToolArgs.h"
#include "tools/ToolLogin.h"
#include "tools/report/Rpt.h"

namespace {

struct RptArgs {
  const char* db = nullptr;
  const char* user = "";
  const char* html = nullptr;
  const char* csv = nullptr;
  const char* json = nullptr;
  const char* previous = nullptr;
  const char* history = nullptr;
  bool verbose = false;
  bool check = false;        // --check: the monitoring plugin, no outputs
  bool openDaysGiven = false;
  RptCheckOptRec chk{RPT_CHECK_MAX_AGE, -1};
  bool chkGiven = false;     // --max-age or --warn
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
      "  --timelines N      timelines drawn at most (default 200): the longest open pairs\n"
      "                     (up to half of them), then the newest findings\n"
      "  --now STAMP        report time yyyymmddHHMMSS (default: the clock); later\n"
      "                     bookings and findings are left out\n"
      "  --open-days N      how far back from the report time the open pairs are looked\n"
      "                     for, in days (default 31, at most 3660)\n"
      "  --previous FILE    an earlier --json output: marks what is new since, lists\n"
      "                     what is gone\n"
      "  --history FILE     appends this report's counts to FILE and draws the trend of\n"
      "                     its last 90 lines\n"
      "  --verbose          one line per phase on stderr: rows read and seconds\n"
      "  --chunk N          bookings per query while reading the open pairs (default 20000);\n"
      "                     memory grows with it\n"
      "  --db ALIAS         the database (\"sqlite:PATH\", \"postgresql://...\" or a service\n"
      "                     name); the password, if any, comes from SEQCHK_DB_PASSWORD.\n"
      "                     Without it: the job's login file, read from the working\n"
      "                     directory as the job reads it, under SEQCHKRUN_KEY\n"
      "  --user NAME        login user for --db\n"
      "  --check            a monitoring plugin: one status line with performance data,\n"
      "                     exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; writes no file.\n"
      "                     Looks back 2 days for open pairs unless --open-days is given\n"
      "  --max-age HOURS    --check: CRITICAL when the last run is older (default 26)\n"
      "  --warn N           --check: WARNING when the findings of the last run or the pairs\n"
      "                     open ten hours and more exceed N (default: no WARNING)\n",
      f);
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
    } else if (!std::strcmp(k, "--previous")) {
      a->previous = v;
    } else if (!std::strcmp(k, "--history")) {
      a->history = v;
    } else if (!std::strcmp(k, "--verbose")) {
      a->verbose = ok = true;
      --i;  // takes no value
    } else if (!std::strcmp(k, "--from") || !std::strcmp(k, "--now")) {
      const bool day = k[2] == 'f';
      if (v && !(day ? RptValidDay(v) : RptValidStamp(v))) {
        std::fprintf(stderr, "seqchk-report: %s %s is not a %s\n", k, v, day ? "date (yyyymmdd)" : "time (yyyymmddHHMMSS)");
        return false;
      }
      ok = v && (day ? setText(o->From, v) : setText(o->Now, v));
    } else if (!std::strcmp(k, "--open-days")) {
      ok = number(v, 1, 3660, &o->OpenDays);
      a->openDaysGiven = true;
    } else if (!std::strcmp(k, "--check")) {
      a->check = ok = true;
      --i;  // takes no value
    } else if (!std::strcmp(k, "--max-age")) {
      ok = number(v, 1, 8760, &a->chk.MaxAgeHours);
      a->chkGiven = true;
    } else if (!std::strcmp(k, "--warn")) {
      ok = number(v, 0, 2000000000, &a->chk.Warn);
      a->chkGiven = true;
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
  if (a->check && (a->html || a->csv || a->json || a->history || a->previous)) {
    std::fprintf(stderr, "seqchk-report: --check writes no file: leave out --html, --csv, --json, --history, --previous\n");
    return false;
  }
  if (a->chkGiven && !a->check) {
    std::fprintf(stderr, "seqchk-report: --max-age and --warn belong to --check\n");
    return false;
  }
  if (!a->check && !a->html && !a->csv && !a->json) {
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

bool verbose = false;
double phaseAt = 0;

// --verbose: one line per phase with what it read and how long it took.
void phaseDone(const char* phase, int64_t rows, const char* what) {
  const double t = nowSeconds();
  if (verbose) {
    endProgress();
    std::fprintf(stderr, "seqchk-report: %s: %lld %s read in %.2f s\n", phase, static_cast<long long>(rows), what,
                 t - phaseAt);
  }
  phaseAt = t;
}

bool fail(const char* what, int32_t status) {
  endProgress();
  if (status == SQLS_NOTABLE)
    std::fprintf(stderr, "seqchk-report: %s failed: the job's tables are missing in this database (status %d)\n",
                 what, status);
  else
    std::fprintf(stderr, "seqchk-report: %s failed: status %d\n", what, status);
  return false;
}

bool readAll(RptDataRec* d) {
  phaseAt = nowSeconds();
  int32_t st = RptReadRun(&d->Run);
  if (st != 0) return fail("reading the statistics row", st);
  st = RptReadMarkers(&d->MarkerCount, &d->Markers);
  if (st != 0) return fail("reading the markers", st);
  st = RptReadFindings(&d->Opt, &d->Findings);
  if (st != 0) return fail("reading the findings", st);
  phaseDone("findings", static_cast<int64_t>(d->Findings.size()), "rows");
  st = RptReadOpen(&d->Opt, &d->Open, &d->OpenRead, showOpenProgress);
  if (st != 0) return fail("reading the open pairs", st);
  phaseDone("open pairs", d->OpenRead, "bookings");
  // A name that matches nothing is most likely mistyped. A finding, or a pair
  // opened in the window, already proves it is there (both are read narrowed
  // to it); else one booking of the window does.
  const bool seen = !d->Findings.empty() || std::any_of(d->Open.begin(), d->Open.end(), [](const RptOpenRec& o) {
    return !o.BeforeFrom;
  });
  if (d->Opt.Apl[0] && !seen) {
    st = RptReadNamed(&d->Opt, "KeyApl", d->Opt.Apl, &d->AplFound);
    if (st != 0) return fail("looking for the workplace", st);
  }
  if (d->Opt.Pnr[0] && !seen) {
    st = RptReadNamed(&d->Opt, "KeyPnr", d->Opt.Pnr, &d->PnrFound);
    if (st != 0) return fail("looking for the person", st);
  }
  RptPlanTimelines(d);
  int64_t bookings = 0;
  for (size_t i = 0; i < d->Timelines.size(); ++i) {
    st = RptReadTimeline(&d->Timelines[i]);
    if (st != 0) return fail("reading a timeline", st);
    // A report time in the past shows the scope as it stood then.
    std::erase_if(d->Timelines[i].Bookings,
                  [d](const RptBkgRec& b) { return std::strcmp(b.Stamp, d->Opt.Now) > 0; });
    bookings += static_cast<int64_t>(d->Timelines[i].Bookings.size());
    if (progressDue()) {
      std::fprintf(stderr, "\rseqchk-report: timelines: %zu of %zu ", i + 1, d->Timelines.size());
      std::fflush(stderr);
    }
  }
  phaseDone("timelines", bookings, "bookings");
  endProgress();
  return true;
}

// ---- outputs, all or nothing

// One file to write: its target, the temporary beside it, and what goes in.
struct Output {
  std::string target;
  std::function<bool(FILE*)> write;
  std::string temp;
};

// A name beside target that no other file has, most likely.
std::string tempBeside(const std::string& target) {
  static std::mt19937_64 rnd{std::random_device{}() ^ static_cast<uint64_t>(nowSeconds() * 1e9)};
  const std::filesystem::path p(target);
  char tag[24];
  std::snprintf(tag, sizeof tag, ".%016llx", static_cast<unsigned long long>(rnd()));
  return (p.parent_path() / ("." + p.filename().string() + tag + ".tmp")).string();
}

// Writes out to its temporary; on failure tells why and removes it.
bool writeTemp(Output* out) {
  out->temp = tempBeside(out->target);
  errno = 0;
  FILE* f = std::fopen(out->temp.c_str(), "wb");
  int err = f ? 0 : errno;
  if (f) {
    if (!out->write(f) || std::ferror(f)) err = errno ? errno : EIO;
    if (std::fflush(f) != 0 && !err) err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
  }
  if (!err) return true;
  std::fprintf(stderr, "seqchk-report: writing %s failed: %s\n", out->target.c_str(), std::strerror(err));
  if (f) std::remove(out->temp.c_str());
  out->temp.clear();
  return false;
}

bool writeAll(std::vector<Output>* outs) {
  bool ok = true;
  for (Output& o : *outs) {
    ok = writeTemp(&o);
    if (!ok) break;
  }
  // A folder in a target's place would refuse the rename after others were
  // done: found before any.
  for (const Output& o : *outs) {
    std::error_code ec;
    if (ok && std::filesystem::is_directory(o.target, ec)) {
      std::fprintf(stderr, "seqchk-report: writing %s failed: %s\n", o.target.c_str(), std::strerror(EISDIR));
      ok = false;
    }
  }
  for (Output& o : *outs) {
    if (o.temp.empty()) continue;
    std::error_code ec;
    if (ok) std::filesystem::rename(o.temp, o.target, ec);
    if (ok && ec)
      std::fprintf(stderr, "seqchk-report: writing %s failed: %s\n", o.target.c_str(), ec.message().c_str());
    ok = ok && !ec;
    if (!ok) std::remove(o.temp.c_str());
  }
  return ok;
}

// Fails at once, before the database is read, when a file cannot be made in
// the folder an output goes to; for --csv, the folder itself or, when it is
// still to be made, its parent.
bool targetWritable(const char* option, const char* target, bool isDir) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(target);
  if (!isDir || !std::filesystem::is_directory(dir, ec)) dir = dir.parent_path();
  if (dir.empty()) dir = ".";
  std::string probe = tempBeside((dir / "probe").string());
  FILE* f = std::fopen(probe.c_str(), "wb");
  if (f) {
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
  }
  std::fprintf(stderr, "seqchk-report: %s %s: cannot write in %s: %s\n", option, target, dir.string().c_str(),
               std::strerror(errno));
  return false;
}

// ---- connecting, with the reason in words

// whyOut: where to put the reason instead of telling it on stderr.
bool connect(const RptArgs& a, std::string* whyOut = nullptr) {
  const std::string why = toolConnect(a.user, a.db);
  if (why.empty()) return true;
  if (whyOut) *whyOut = why;
  else std::fprintf(stderr, "seqchk-report: cannot connect to the database: %s\n", why.c_str());
  return false;
}

// The stderr line for a --workplace or --person that names nothing.
void notFound(const RptOptRec& o, const char* what, const char* name) {
  std::fprintf(stderr,
               "seqchk-report: %s %s has no bookings or findings from %.4s-%.2s-%.2s (names are case-sensitive)\n",
               what, name, o.From, o.From + 4, o.From + 6);
}

}  // namespace

int main(int argc, char** argv) {
  if (toolVersionAsked("seqchk-report", argc, argv)) return 0;
  showTerm = sysIsTerminal(SYS_STDERR);
  startAt = nowSeconds();
  static RptDataRec d{};
  d.Opt.Timelines = 200;
  d.Opt.Chunk = RPT_CHUNK_ROWS;
  d.Opt.OpenDays = RPT_OPEN_DAYS;
  d.AplFound = d.PnrFound = true;
  RptArgs a;
  if (!parseArgs(argc, argv, &a, &d.Opt)) return RptCheckAsked(argc, argv) ? RptCheckBadLine() : 2;
  if (a.check && !a.openDaysGiven) d.Opt.OpenDays = RPT_CHECK_OPEN_DAYS;
  verbose = a.verbose;
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  if (!d.Opt.Now[0]) std::strftime(d.Opt.Now, sizeof d.Opt.Now, "%Y%m%d%H%M%S", &lt);
  if (!d.Opt.From[0]) {
    char today[9];
    std::snprintf(today, sizeof today, "%.8s", d.Opt.Now);
    RptAddDays(today, -7, d.Opt.From);
  }
  RptSecsStamp(RptStampSecs(d.Opt.Now) - int64_t{86400} * d.Opt.OpenDays, d.Opt.OpenFrom);
  if (a.check) {
    sqlSetReadOnly(true);
    std::string why;
    const bool up = connect(a, &why);
    const int code = RptCheck(&d.Opt, &a.chk, up ? nullptr : why.c_str());
    if (up) sqlDisconnect();
    return code;
  }

  bool ok = (!a.html || targetWritable("--html", a.html, false)) &&
            (!a.json || targetWritable("--json", a.json, false)) &&
            (!a.csv || targetWritable("--csv", a.csv, true)) &&
            (!a.history || targetWritable("--history", a.history, false));
  std::string history;
  ok = ok && (!a.previous || RptLoadPrevious(a.previous, &d)) && (!a.history || RptLoadHistory(a.history, &history, &d));
  if (!ok) return 1;

  sqlSetReadOnly(true);
  if (!connect(a)) return 1;
  d.Engine = sqlEngine();
  ok = readAll(&d);
  sqlDisconnect();
  if (!ok) return 1;
  if (!d.AplFound) notFound(d.Opt, "workplace", d.Opt.Apl);
  if (!d.PnrFound) notFound(d.Opt, "person", d.Opt.Pnr);
  RptComparePrevious(&d);
  const RptHistRec now = RptHistOf(&d);
  if (a.history) {
    const size_t keep = RPT_HISTORY_SHOWN - 1;
    if (d.History.size() > keep) d.History.erase(d.History.begin(), d.History.end() - static_cast<ptrdiff_t>(keep));
    d.History.push_back(now);
  }

  std::vector<Output> outs;
  if (a.html) outs.push_back({a.html, [](FILE* f) { return RptWriteHtml(&d, f); }, ""});
  if (a.json) outs.push_back({a.json, [](FILE* f) { return RptWriteJson(&d, f); }, ""});
  if (a.csv) {
    std::error_code ec;
    std::filesystem::create_directory(a.csv, ec);
    if (ec) {
      std::fprintf(stderr, "seqchk-report: cannot create %s: %s\n", a.csv, ec.message().c_str());
      return 1;
    }
    outs.push_back({std::string(a.csv) + "/findings.csv", [](FILE* f) { return RptWriteFindingsCsv(&d, f); }, ""});
    outs.push_back({std::string(a.csv) + "/open-pairs.csv", [](FILE* f) { return RptWriteOpenCsv(&d, f); }, ""});
  }
  if (a.history) {
    // The old lines as they were, malformed ones too, and this report's.
    if (!history.empty() && history.back() != '\n') history += '\n';
    history += RptHistLine(now);
    outs.push_back({a.history, [&history](FILE* f) { return std::fputs(history.c_str(), f) >= 0; }, ""});
  }
  phaseAt = nowSeconds();
  if (!writeAll(&outs)) return 1;
  if (verbose) std::fprintf(stderr, "seqchk-report: outputs: %zu files written in %.2f s\n", outs.size(), nowSeconds() - phaseAt);
  std::printf("seqchk-report: %zu findings from %.4s-%.2s-%.2s, %zu timelines, %zu pairs open (%zu for ten hours "
              "or more)\n",
              d.Findings.size(), d.Opt.From, d.Opt.From + 4, d.Opt.From + 6, d.Timelines.size(), d.Open.size(),
              static_cast<size_t>(now.LongOpen));
  if (d.HasPrevious) {
    auto fresh = [](const auto& v) { return std::count_if(v.begin(), v.end(), [](const auto& r) { return r.New; }); };
    std::printf("seqchk-report: since %.4s-%.2s-%.2s %.2s:%.2s: %td findings and %td open pairs new, %zu findings and "
                "%zu open pairs gone\n",
                d.PreviousNow, d.PreviousNow + 4, d.PreviousNow + 6, d.PreviousNow + 8, d.PreviousNow + 10,
                fresh(d.Findings), fresh(d.Open), d.GoneFindings.size(), d.GoneOpen.size());
  }
  return 0;
}
