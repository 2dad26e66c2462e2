// SeqChkRun: one run of the booking check. Starts the log, connects, runs the
// check mode named by the first parameter, writes the run statistics and
// commits. Everything that goes wrong is told in the log; the exit code is 0.
//
// Standard output stays silent. When standard error is a terminal, a long run
// shows its progress there, and every run ends with one line: the summary, or
// why the run ended early and where the log is. A scheduled run (standard
// error not a terminal) shows nothing.
//
// The one exception: "SeqChkRun --version" prints the version on standard
// output and ends, before the log is started or the database reached, so that
// an operator or a package check can ask without a working installation.
//
// When SEQCHKRUN_METRICS names a file, every end of the run, early ones
// included, replaces it with the run's figures for a monitor (app/RunMetrics.h).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/RunMetrics.h"
#include "check/Prf.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "log/Msg.h"
#include "platform/Sql.h"
#include "platform/Sys.h"
#include "tools/ToolArgs.h"

namespace {

constexpr const char* LOG_FILE = ".\\Msg\\SeqChkRun.Txt";
constexpr int32_t NZP_AKZ_JOB = 9;

// ---- operator display (standard error, terminal only) --------------------

bool showTerm = false;
bool progressShown = false;
double runStart = 0;
double lastShow = 0;

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Progress appears only once a run has taken a while, and at most four
// times a second, on one line that the next update overwrites.
void showProgress(const PrfCntRec* cnt) {
  double t = nowSeconds();
  if (t - runStart < 1.0 || t - lastShow < 0.25) return;
  lastShow = t;
  progressShown = true;
  std::fprintf(stderr, "\rSeqChkRun: %d scopes checked, %d bookings walked, %d marked ",
               cnt->Scopes, cnt->Walked, cnt->Marked);
  std::fflush(stderr);
}

void endProgressLine() {
  if (progressShown) std::fputc('\n', stderr);
  progressShown = false;
}

// The log as the operator finds it: below the working directory.
std::string logPath() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  if (ec) dir = ".";
  return (dir / "Msg" / "SeqChkRun.Txt").string();
}

void showEarlyEnd(const char* why) {
  if (!showTerm) return;
  endProgressLine();
  std::fprintf(stderr, "SeqChkRun: ended early: %s; see the log %s\n", why, logPath().c_str());
}

// ---- the run -------------------------------------------------------------

// The command line as it stands, whatever its length; parameters that were
// not given show as empty texts.
std::string paramText(const char* const p[7]) {
  int n = std::snprintf(nullptr, 0, "P1:%s P2:%s P3:%s P4:%s P5%s P6:%s P7%s", p[0], p[1], p[2],
                        p[3], p[4], p[5], p[6]);
  if (n < 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(text.data(), text.size() + 1, "P1:%s P2:%s P3:%s P4:%s P5%s P6:%s P7%s", p[0],
                p[1], p[2], p[3], p[4], p[5], p[6]);
  return text;
}

// What the run learnt, for its metrics file; filled as the run goes.
struct RunStateRec {
  bool connected;
  int32_t notFailures;  // FMSG entries that report no failure: the parameter entry
  RunMetricsRec m;
};

// The run, from the start of the log to the final commit; every end returns
// here, so main writes the figures of every run.
void seqRun(int argc, char** argv, RunStateRec* rs) {
  RunMetricsRec* m = &rs->m;
  // The labels of the metrics, as the fields below keep P1 and P2.
  dbSetText(m->Mode, argc > 1 ? argv[1] : "");
  dbSetText(m->P2, argc > 2 ? argv[2] : "");

  msgInit(7, LOG_FILE);

  int32_t st = dbConnect();
  if (st != 0) {
    msgFmsg("dbConnect", "Fehlerhafter Connect mit der DB ", st);
    if (st == SQLS_UNSUPPORTED) {
      // An ODBC data source of a database the job has never run on: say which.
      char which[120];
      std::snprintf(which, sizeof which, "Datenbank nicht unterstuetzt: %s", sqlRefusedDbms());
      msgFmsg("dbConnect", which, st);
    }
    char why[64];
    std::snprintf(why, sizeof why, "no database connection (status %d)", st);
    showEarlyEnd(why);
    return;
  }
  rs->connected = true;

  // Parameters beyond argc were not given: never read past the vector.
  const char* p[7];
  for (int i = 0; i < 7; ++i) p[i] = i + 1 < argc ? argv[i + 1] : "";
  const int32_t before = msgFailCount();
  msgFmsg("main", paramText(p).c_str(), -999);
  rs->notFailures = msgFailCount() - before;

  if (argc <= 2) {
    msgFmsg("Main()", "Mindestanzahl Parameter unterschritten", argc);
    showEarlyEnd("too few parameters (usage: SeqChkRun MODE P2 FROMDATE WORKPLACE ORDERHEAD "
                 "POSITION PERSON)");
    return;
  }

  char mode[1 + 1];
  char aus[8 + 1];
  char dat[8 + 1];
  char apl[10 + 1];
  char apk[12 + 1];
  char app[5 + 1];
  char pnr[8 + 1];
  dbSetText(mode, p[0]);
  dbSetText(aus, p[1]);
  dbSetText(dat, p[2]);
  dbSetText(apl, p[3]);
  dbSetText(apk, p[4]);
  dbSetText(app, p[5]);
  dbSetText(pnr, p[6]);

  // The per-scope statements stay selectable, to compare the two paths.
  const char* path = std::getenv("SEQCHKRUN_PATH");
  if (path != nullptr && std::strcmp(path, "scope") == 0) PrfSetPath(PRF_PATH_SCOPE);
  if (showTerm) PrfSetProgress(showProgress);
  int32_t walked = 0;
  switch (mode[0]) {
    case 'A': walked = PrfAll(dat); break;
    case 'F': walked = PrfApp(apk, app, dat); break;
    case 'K': walked = PrfApk(apk, dat); break;
    case 'M': walked = PrfApl(apl, dat); break;
    case 'P': walked = PrfPnr(pnr, dat); break;
    case 'T': walked = PrfMrk(); break;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Unbekannte Pruefkennung: %s", mode);
      msgFmsg("Main", text, -1);
      char why[64];
      std::snprintf(why, sizeof why, "unknown check mode '%s'", mode);
      showEarlyEnd(why);
      return;
    }
  }
  PrfSetProgress(nullptr);
  m->Walked = walked;

  NzpRec nzp{};
  nzp.NzpAkz = NZP_AKZ_JOB;
  st = Nzp_PKeyRead(&nzp);
  if (st != 0) {
    msgFmsg("Nzp_PKeyRead()", "Fehler bei ReadKey Qvl591Nzp", st);
    char why[96];
    std::snprintf(why, sizeof why,
                  "checks done and stored, but no statistics row valid today (status %d)",
                  st);
    showEarlyEnd(why);
    return;
  }
  m->HaveBefore = true;
  m->Before = nzp.NzpNfh;

  int32_t faults = 0;
  st = Err_CountFcd("PRF", &faults);
  if (st != 0) {
    msgFmsg("Err_CountFcd()", "Fehler beim Count Qvl554Err", st);
    faults = 0;
  } else {
    m->HaveAfter = true;
    m->After = faults;
  }

  nzp.NzpAan = walked;
  nzp.NzpVfh = nzp.NzpNfh;
  nzp.NzpNfh = faults;
  dbSetText(nzp.NzpAus, aus);
  st = Nzp_PKeyUpd(&nzp);
  if (st != 0) msgFmsg("Nzp_PKeyUpd()", "NzpSatz-updaten", st);

  dbCommit();
  m->Completed = true;

  if (showTerm) {
    endProgressLine();
    const PrfCntRec* cnt = PrfCounters();
    // Writes whose rows another program changed meanwhile were left to it;
    // the next run (or that program's marker) checks those rows again.
    char yielded[96] = "";
    if (cnt->Yielded > 0)
      std::snprintf(yielded, sizeof yielded, "%d writes skipped (rows changed meanwhile by another program); ",
                    cnt->Yielded);
    std::fprintf(stderr,
                 "SeqChkRun: mode %s: %d scopes checked, %d bookings walked, %d marked; %s"
                 "%d error rows of PRF (before: %d); log %s\n",
                 mode, cnt->Scopes, cnt->Walked, cnt->Marked, yielded, faults, nzp.NzpVfh,
                 logPath().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (toolVersionAsked("SeqChkRun", argc, argv)) return 0;
  showTerm = sysIsTerminal(SYS_STDERR);
  runStart = nowSeconds();

  static RunStateRec rs{};
  seqRun(argc, argv, &rs);

  const char* metrics = std::getenv(RUN_METRICS_ENV);
  if (metrics == nullptr || *metrics == '\0') return 0;
  // Writes that went without waiting report their failures now at the
  // latest, so that the figures count them.
  if (rs.connected) (void)sqlSettle();
  RunMetricsRec* m = &rs.m;
  m->EndUnix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  m->DurationSec = nowSeconds() - runStart;
  const PrfCntRec* cnt = PrfCounters();
  std::memcpy(m->ByFnr, cnt->ByFnr, sizeof m->ByFnr);
  m->MrkServed = cnt->MrkServed;
  m->Failures = msgFailCount() - rs.notFailures;
  (void)runMetricsWrite(metrics, m);
  return 0;
}
