// seqchk-gen: fills the booking, marker and statistics tables with realistic
// shop-floor bookings, reproducibly from a seed, with a chosen share of
// sequence faults of each kind; for demos, tests and benchmarks.
//
// Shape of the data. Every workplace opens and closes each day ("M03" ...
// "M04", scope "M__"); in between it works through a few order positions one
// after the other ("A01"/"A02" set-up, "A03" ... "A07" production with
// "A04"/"A05" interruptions, scope "M_A"); a crew of persons logs on and off
// each position ("P05"/"P08", breaks "P06"/"P07", scope "MPA"), always for
// less than ten hours. Each day of a workplace depends only on the seed, the
// workplace and the date, so the same day comes out the same whatever range
// is generated around it.
//
// Faults are injected so that each one yields exactly one error row when the
// bookings are checked from the first generated day on:
//   5011  an opening booking is left out (M03, A01, A03, A04, P05, P06): its
//         closing booking comes without an opening one;
//   5012  an opening booking is booked twice (M03, A01, A03, A04, P05, P06),
//         or the last A05 of a production run is left out (A07 then finds
//         the interruption open): the earlier opening booking is marked;
//   5014  a person books P08 more than ten hours after P05;
//   5015  the P08 of the last shift of a person scope is left out, and that
//         P05 lies more than ten hours before the start of today.
// History days (before the first day) are clean, as if already checked.
//
// Output goes through the job's SQL runtime (--db ALIAS, batches of inserts
// per transaction) or into one CSV file per table (--csv DIR) for the
// engines' bulk loaders. Rows are streamed: memory holds one workplace's plan.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check/PrfCodes.h"
#include "db/DbDb.h"
#include "platform/Sql.h"
#include "tools/ToolArgs.h"
#include "tools/gen/Gen.h"

namespace {

void usage(FILE* f) {
  std::fprintf(f,
      "usage: seqchk-gen (--db ALIAS | --csv DIR) [options]\n"
      "  --db ALIAS          insert through the job's SQL runtime (\"sqlite:PATH\",\n"
      "                      \"postgresql://...\" or a service name); the tables must exist;\n"
      "                      the password, if any, comes from SEQCHK_DB_PASSWORD\n"
      "  --user NAME         login user for --db (default: none)\n"
      "  --csv DIR           write Qvl560Mel.csv, Qvl563Mrk.csv, Qvl591Nzp.csv into DIR\n"
      "                      (columns in table order, dates as 'YYYY-MM-DD HH:MM:SS', no header)\n"
      "  --seed N            random seed (default 1)\n"
      "  --workplaces N      workplaces (default 10)\n"
      "  --positions N       order positions to draw from (default 200)\n"
      "  --persons N         persons to draw from (default 50)\n"
      "  --days N            days of bookings (default 7)\n"
      "  --last-day YYYYMMDD last day (default yesterday)\n"
      "  --history-days N    clean, already checked days before the first day (default 0)\n"
      "  --runs N            order positions per workplace and day, average (default 4)\n"
      "  --crew N            persons per order position, average (default 3)\n"
      "  --bookings N        choose --runs so that the days hold about N bookings\n"
      "  --faults PCT        faulty bookings in percent, split evenly over the four\n"
      "                      kinds (default 1)\n"
      "  --fault-5011 PCT    share of one kind in percent (also -5012, -5014, -5015)\n"
      "  --markers N         markers of kind PRF, spread over all days (default 10)\n"
      "  --no-stats          write no statistics row\n"
      "  --first-bnr N       first booking number (default 1)\n"
      "  --batch N           rows per transaction with --db (default 5000)\n"
      "  --faults-out FILE   list every injected fault: KeyBnr,error number,scope,keys,time\n");
}

// Reads a decimal fraction; false when text is not one or out of range.
bool parseReal(const char* text, double lo, double hi, double* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (*end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

// Connects the runtime to the alias; the password comes from the
// environment, never from the command line.
bool connectDb(Gen* g) {
  const int32_t rc = dbConnectAlias(g->o.user, g->o.db);
  if (rc != 0) std::fprintf(stderr, "seqchk-gen: cannot connect to %s: status %" PRId32 "\n", g->o.db, rc);
  return rc == 0;
}

// The options that take a whole number into an int field of GenOpts.
struct GenIntOptRec {
  const char* name;
  int64_t lo, hi;
  int GenOpts::*field;
};
const GenIntOptRec kIntOpts[] = {
    {"--workplaces", 1, 99999, &GenOpts::workplaces}, {"--positions", 1, 3000000, &GenOpts::positions},
    {"--persons", 1, 9000000, &GenOpts::persons},     {"--days", 1, 36600, &GenOpts::days},
    {"--history-days", 0, 36600, &GenOpts::historyDays}, {"--crew", 1, 10, &GenOpts::crew},
    {"--markers", 0, 10000000, &GenOpts::markers},    {"--batch", 1, 10000000, &GenOpts::batch},
};

// The whole-number option named a, or nullptr.
const GenIntOptRec* genIntOpt(const char* a) {
  for (const GenIntOptRec& io : kIntOpts)
    if (!std::strcmp(a, io.name)) return &io;
  return nullptr;
}

// Parses the command line into o; false (after a message) when it is wrong.
bool parseArgs(int argc, char** argv, GenOpts* o) {
  bool anyKind = false;
  double total = -1;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t n = 0;
    bool ok = true, takes = true, known = true;
    if (const GenIntOptRec* io = genIntOpt(a)) {
      ok = v && toolInt(v, io->lo, io->hi, &n);
      if (ok) o->*io->field = static_cast<int>(n);
    } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      usage(stdout);
      std::exit(0);
    } else if (!std::strcmp(a, "--db")) {
      o->db = v;
      ok = v != nullptr;
    } else if (!std::strcmp(a, "--user")) {
      o->user = v ? v : "";
      ok = v != nullptr;
    } else if (!std::strcmp(a, "--csv")) {
      o->csv = v;
      ok = v != nullptr;
    } else if (!std::strcmp(a, "--faults-out")) {
      o->faultsOut = v;
      ok = v != nullptr;
    } else if (!std::strcmp(a, "--seed")) {
      ok = v && (toolInt(v, 0, INT64_MAX, &n));
      o->seed = static_cast<uint64_t>(n);
    } else if (!std::strcmp(a, "--last-day")) {
      ok = v && parseDay(v, &o->lastDay);
    } else if (!std::strcmp(a, "--runs")) {
      ok = v && parseReal(v, 1, 40, &o->runsPerDay);
    } else if (!std::strcmp(a, "--bookings")) {
      ok = v && toolInt(v, 1, 2000000000, &o->bookings);
    } else if (!std::strcmp(a, "--faults")) {
      ok = v && parseReal(v, 0, 25, &total);
    } else if (!std::strncmp(a, "--fault-", 8)) {
      int k = -1;
      for (int j = 0; j < 4; j++)
        if (std::atoi(a + 8) == PRF_FNR[j].fnr && std::strlen(a + 8) == 4) k = j;
      ok = k >= 0 && v && parseReal(v, 0, 25, &o->share[k]);
      if (ok && !anyKind) {
        // The first kind given alone sets the others to none unless --faults says otherwise.
        for (int j = 0; j < 4; j++)
          if (j != k) o->share[j] = -1;
      }
      anyKind = true;
    } else if (!std::strcmp(a, "--no-stats")) {
      o->stats = false;
      takes = false;
    } else if (!std::strcmp(a, "--first-bnr")) {
      ok = v && toolInt(v, 1, INT32_MAX, &o->firstBnr);
    } else {
      known = false;
    }
    if (!toolTaken("seqchk-gen", a, v, known, ok, usage)) return false;
    if (takes) i++;
  }
  for (int j = 0; j < 4; j++)
    if (o->share[j] < 0) o->share[j] = total >= 0 ? total / 4 : 0;
  if (total >= 0 && !anyKind)
    for (int j = 0; j < 4; j++) o->share[j] = total / 4;
  if ((o->db == nullptr) == (o->csv == nullptr)) {
    std::fprintf(stderr, "seqchk-gen: give exactly one of --db ALIAS and --csv DIR\n");
    usage(stderr);
    return false;
  }
  return true;
}

void printSummary(const Gen* g) {
  const GenOpts& o = g->o;
  char first[9], last[9], hist[9], uhr[7];
  fmtStamp(g->firstDay * 86400, first, uhr);
  fmtStamp((g->firstDay + o.days - 1) * 86400, last, uhr);
  fmtStamp(g->histDay * 86400, hist, uhr);
  const int64_t faults = g->fault[0] + g->fault[1] + g->fault[2] + g->fault[3];
  std::printf("seqchk-gen summary (seed %" PRIu64 ")\n", o.seed);
  std::printf("  days         %s..%s (%d)", first, last, o.days);
  if (o.historyDays > 0) std::printf(", history %s.. (%d days, clean)", hist, o.historyDays);
  std::printf("\n  workplaces   %d, order positions %d, persons %d\n", o.workplaces, o.positions, o.persons);
  std::printf("  bookings     %" PRId64 " (M__ %" PRId64 ", M_A %" PRId64 ", MPA %" PRId64
              "; history %" PRId64 ")\n",
              g->booked, g->byScope[0], g->byScope[1], g->byScope[2], g->bookedHist);
  std::printf("  faults       %" PRId64 "\n", faults);
  for (int k = 0; k < 4; k++) std::printf("  fault %d   %" PRId64 "\n", PRF_FNR[k].fnr, g->fault[k]);
  std::printf("  markers      %" PRId64 " (M__ %" PRId64 ", M_A %" PRId64 ", MPA %" PRId64
              "; %" PRId64 " dated before %s)\n",
              g->nMarkers, g->markersByLevel[0], g->markersByLevel[1], g->markersByLevel[2],
              g->markersBefore, first);
  if (o.stats)
    std::printf("  statistics   NzpAkz 9, valid %.8s..%.8s\n", g->nzp.gvn14, g->nzp.gbi14);
  else
    std::printf("  statistics   none\n");
}

}  // namespace

// Generates the bookings, markers and statistics row; exit code 0 on success.
int main(int argc, char** argv) {
  if (toolVersionAsked("seqchk-gen", argc, argv)) return 0;
  static Gen g{};
  if (!parseArgs(argc, argv, &g.o)) return 2;
  GenOpts& o = g.o;
  g.todayNo = today();
  if (o.lastDay < 0) o.lastDay = g.todayNo - 1;
  g.firstDay = o.lastDay - o.days + 1;
  g.histDay = g.firstDay - o.historyDays;
  g.bnr = o.firstBnr;
  if (o.bookings > 0) calibrateRuns(&o, g.firstDay);
  if (o.lastDay >= g.todayNo)
    std::fprintf(stderr, "seqchk-gen: the last day is not before today: no fault 5015 on days from today on\n");

  g.tMel.table = "Qvl560Mel";
  g.tMel.ncols = melColumns(&g.mel, g.tMel.cols);
  g.tMrk.table = "Qvl563Mrk";
  g.tMrk.ncols = mrkColumns(&g.mrk, g.tMrk.cols);
  g.tNzp.table = "Qvl591Nzp";
  g.tNzp.ncols = nzpColumns(&g.nzp, g.tNzp.cols);
  if (o.csv) {
    if (!openCsv(o.csv, "Qvl560Mel", &g.tMel) || !openCsv(o.csv, "Qvl563Mrk", &g.tMrk) ||
        !openCsv(o.csv, "Qvl591Nzp", &g.tNzp))
      return 1;
  } else {
    tabPrepare(&g.tMel);
    tabPrepare(&g.tMrk);
    tabPrepare(&g.tNzp);
    if (!connectDb(&g)) return 1;
  }
  if (o.faultsOut) {
    g.faults = std::fopen(o.faultsOut, "w");
    if (!g.faults) {
      std::fprintf(stderr, "seqchk-gen: cannot write %s: %s\n", o.faultsOut, std::strerror(errno));
      return 1;
    }
  }

  double carry[4] = {0, 0, 0, 0};
  int64_t nextMarker = 0;
  WpPlan plan;
  std::vector<Ev> ev;
  for (int w = 0; w < o.workplaces && !g.failed; w++) {
    plan.days.clear();
    plan.pos.clear();
    plan.persons.clear();
    for (int64_t day = g.histDay; day <= o.lastDay; day++) planDay(o, w, day, day < g.firstDay, &plan);
    markLastShifts(&plan);
    planFaults(o, w, g.todayNo, carry, &plan);
    for (const DayRun& d : plan.days) {
      if (g.failed) break;
      writeDay(&g, w, plan, d, &ev);
    }
    writeMarkers(&g, w, plan, &nextMarker);
  }
  if (o.stats && !g.failed) writeStats(&g);

  bool ok = !g.failed;
  if (o.csv) {
    ok = closeCsv(&g.tMel) && ok;
    ok = closeCsv(&g.tMrk) && ok;
    ok = closeCsv(&g.tNzp) && ok;
  } else if (ok) {
    ok = genExec(&g, SQL_COMMIT, nullptr, nullptr, 0) == 0;
  }
  if (g.faults && std::fclose(g.faults) != 0) ok = false;
  if (!o.csv) sqlDisconnect();
  if (!ok) {
    std::fprintf(stderr, "seqchk-gen: failed; the output is incomplete\n");
    return 1;
  }
  printSummary(&g);
  const double window = static_cast<double>(g.booked - g.bookedHist);
  if (o.bookings > 0 && (window < 0.9 * static_cast<double>(o.bookings) || window > 1.1 * static_cast<double>(o.bookings)))
    std::fprintf(stderr,
                 "seqchk-gen: %" PRId64 " bookings are out of reach with these workplaces, days and crews "
                 "(1 to 40 order positions per workplace and day); change --workplaces or --crew\n",
                 o.bookings);
  return 0;
}
