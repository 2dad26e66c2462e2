// seqchk-mark: asks for one scope to be checked again from a day on, by
// writing a re-check request (a marker of kind "PRF" in Qvl563Mrk) that the
// next run of mode T serves, as it serves every other program's markers.
//
//   seqchk-mark --workplace APL [--order-head APK --position APP] [--person PNR] --from YYYYMMDD
//
// The scope's level follows from the keys given: the workplace alone "M__",
// with order head and position "M_A", with the person as well "MPA"; the
// key parts a level does not have hold their zero placeholders. The marker
// time is 00:00:00 of the day, so mode T checks from that day on; MrkBnr is
// 0, as the upkeep and mode T look markers up; MrkEsb names the writer
// ("SEQMARK"). A marker of the same key that asks for a later day is moved
// to this one; one that asks for the same or an earlier day is kept.
//
// Other programs write markers meanwhile: the read only chooses which write
// to try and what to tell, and each write holds its condition itself (the
// move only while the stored time is later, the insert only while the key
// is free), so a request of another program is never lost or made later.
//
// Reaches the database like the job (the installation's login file under
// its key, SEQCHKRUN_KEY or the service's credential, run from the job's
// working directory) or through --db
// ALIAS with the password in SEQCHK_DB_PASSWORD.
//
// Exit codes: 0 done, 1 the database failed, 2 a wrong command line.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/Ini.h"
#include "datetime/Dt.h"
#include "db/DbDb.h"
#include "db/DbMel.h"
#include "platform/Sql.h"
#include "tools/ToolArgs.h"
#include "tools/ToolLogin.h"

namespace {

const char* const kProg = "seqchk-mark";
// MrkEsb of the markers this program writes: who asked, in eight characters.
const char* const kWriter = "SEQMARK";

struct MarkArgs {
  const char* db = nullptr;
  const char* user = "";
  const char* apl = nullptr;
  const char* apk = nullptr;
  const char* app = nullptr;
  const char* pnr = nullptr;
  const char* from = nullptr;
};

void usage(FILE* f) {
  std::fputs(
      "usage: seqchk-mark --workplace APL [--order-head APK --position APP] [--person PNR]\n"
      "                   --from YYYYMMDD [--db ALIAS [--user NAME]]\n"
      "  asks for the scope to be checked again from 00:00 of the day on, by the next\n"
      "  run of the job in mode T (a marker of kind PRF)\n"
      "  --workplace APL    the workplace (up to 10 characters)\n"
      "  --order-head APK   with --position: the order position at the workplace\n"
      "  --position APP     (up to 12 and 5 characters)\n"
      "  --person PNR       with both: the person on that order position (up to 8)\n"
      "  --from YYYYMMDD    the first day to check again\n"
      "  --db ALIAS         the database (\"sqlite:PATH\", \"postgresql://...\" or a service\n"
      "                     name); the password, if any, comes from SEQCHK_DB_PASSWORD.\n"
      "                     Without it: the job's login file, read from the working\n"
      "                     directory as the job reads it, under SEQCHKRUN_KEY\n"
      "  --user NAME        login user for --db\n"
      "  --version          the version\n",
      f);
}

// A day of the calendar, yyyymmdd, from year 1 on.
bool markValidDay(const char* v) {
  if (std::strlen(v) != 8 || std::strspn(v, "0123456789") != 8) return false;
  const int32_t y = dtReadNumber(v, 4), m = dtReadNumber(v + 4, 2), d = dtReadNumber(v + 6, 2);
  return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= dtMonthDays(m, y);
}

// A key value: one to width characters.
bool markKeyOk(const char* opt, const char* v, size_t width) {
  if (!*v) {
    std::fprintf(stderr, "%s: %s is empty\n", kProg, opt);
    return false;
  }
  if (std::strlen(v) > width) {
    std::fprintf(stderr, "%s: %s %s is longer than %zu characters\n", kProg, opt, v, width);
    return false;
  }
  return true;
}

bool markIsOption(const char* v) {
  for (const char* o : {"--workplace", "--order-head", "--position", "--person", "--from", "--db", "--user", "--help",
                        "--version"})
    if (!std::strcmp(v, o)) return true;
  return false;
}

bool parseArgs(int argc, char** argv, MarkArgs* a) {
  struct KeyOpt {
    const char* name;
    const char* MarkArgs::*field;
    size_t width;
  };
  static const KeyOpt keys[] = {{"--workplace", &MarkArgs::apl, 10},
                                {"--order-head", &MarkArgs::apk, 12},
                                {"--position", &MarkArgs::app, 5},
                                {"--person", &MarkArgs::pnr, 8}};
  for (int i = 1; i < argc; ++i) {
    const char* k = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // "--workplace --from 20240310" lacks the workplace, not the date; a
    // name that only begins with "--" is still a name.
    if (v && markIsOption(v)) v = nullptr;
    bool known = true;
    const KeyOpt* key = nullptr;
    for (const KeyOpt& o : keys)
      if (!std::strcmp(k, o.name)) key = &o;
    if (!std::strcmp(k, "--help") || !std::strcmp(k, "-h")) {
      usage(stdout);
      std::exit(0);
    } else if (key) {
      if (v && !markKeyOk(k, v, key->width)) return false;
      a->*key->field = v;
    } else if (!std::strcmp(k, "--from")) {
      if (v && !markValidDay(v)) {
        std::fprintf(stderr, "%s: --from %s is not a date (yyyymmdd)\n", kProg, v);
        return false;
      }
      a->from = v;
    } else if (!std::strcmp(k, "--db")) {
      a->db = v;
    } else if (!std::strcmp(k, "--user")) {
      a->user = v ? v : "";
    } else {
      known = false;
    }
    if (!toolTaken(kProg, k, v, known, v != nullptr, usage)) return false;
    ++i;
  }
  const char* missing = !a->apl ? "--workplace" : !a->from ? "--from" : nullptr;
  if (missing) {
    std::fprintf(stderr, "%s: %s is missing\n", kProg, missing);
    usage(stderr);
    return false;
  }
  if (!a->apk != !a->app) {
    std::fprintf(stderr, "%s: --order-head and --position name an order position together: give both\n", kProg);
    return false;
  }
  if (a->pnr && !a->apk) {
    std::fprintf(stderr, "%s: a person is checked on an order position: give --order-head and --position too\n",
                 kProg);
    return false;
  }
  return true;
}

// ---- connecting, with the reason in words

bool connect(const MarkArgs& a) {
  const std::string why = toolConnect(a.user, a.db);
  if (why.empty()) return true;
  std::fprintf(stderr, "%s: cannot connect to the database: %s\n", kProg, why.c_str());
  return false;
}

bool dbFailed(const char* what, int32_t st) {
  if (st == SQLS_NOTABLE)
    std::fprintf(stderr, "%s: %s failed: the job's tables are missing in this database (status %d)\n", kProg, what,
                 st);
  else
    std::fprintf(stderr, "%s: %s failed: status %d\n", kProg, what, st);
  return false;
}

// ---- the scope

// Whether the booking table holds a booking of one of the scope codes in kinds
// with the given key columns; the first such booking is enough.
int32_t markHasBookings(const char* kinds, const std::vector<std::pair<const char*, const char*>>& keys,
                        bool* found) {
  *found = false;
  std::string text = std::string("select KeyBnr  from Qvl560Mel where ObjTyp in (") + kinds + ")";
  for (size_t i = 0; i < keys.size(); ++i) text += std::string(" and ") + keys[i].first + "=:b" + std::to_string(i);
  text += " limit 1";
  // The key texts travel as values of their widths, as the job binds them.
  char buf[4][12 + 1] = {};
  std::vector<SqlVar> in;
  for (size_t i = 0; i < keys.size(); ++i) {
    dbSetText(buf[i], keys[i].second);
    in.push_back(dbIn(buf[i]));
  }
  SqlStmt open{SQL_OPEN, "Mark_Scope", text.c_str(), in.data(), static_cast<int>(in.size()), nullptr};
  int32_t st = sqlExec(&open);
  if (st != 0) return st;
  int32_t bnr = 0;
  int16_t ind = 0;
  SqlVar out[] = {dbOut(bnr)};
  SqlStmt fetch{SQL_FETCH, "Mark_Scope", nullptr, out, 1, &ind};
  st = sqlExec(&fetch);
  SqlStmt close{SQL_CLOSE, "Mark_Scope", nullptr, nullptr, 0, nullptr};
  (void)sqlExec(&close);
  *found = st == 0;
  return st == SQLS_NOTFOUND ? 0 : st;
}

// A scope without any booking is most likely mistyped: refused with the
// name as given, before anything is written. Returns the exit code that
// ends the run (1 the database failed, 2 no such scope), or 0 to go on.
int scopeKnown(const MarkArgs& a) {
  struct Level {
    const char* what;
    const char* kinds;
    size_t nkeys;
  };
  static const Level levels[] = {{"the workplace", "'M__','M_A','MPA'", 1},
                                 {"the order position", "'M_A','MPA'", 3},
                                 {"the person", "'MPA'", 4}};
  const std::vector<std::pair<const char*, const char*>> keys = {
      {"KeyApl", a.apl}, {"KeyApk", a.apk}, {"KeyApp", a.app}, {"KeyPnr", a.pnr}};
  const size_t given = a.pnr ? 4 : a.apk ? 3 : 1;
  for (const Level& l : levels) {
    if (l.nkeys > given) break;
    bool found = false;
    const int32_t st = markHasBookings(l.kinds, {keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(l.nkeys)}, &found);
    if (st != 0) {
      dbFailed((std::string("looking for ") + l.what).c_str(), st);
      return 1;
    }
    if (found) continue;
    if (l.nkeys == 1)
      std::fprintf(stderr, "%s: workplace %s has no bookings (names are case-sensitive)\n", kProg, a.apl);
    else if (l.nkeys == 3)
      std::fprintf(stderr, "%s: order position %s %s has no bookings at workplace %s (names are case-sensitive)\n",
                   kProg, a.apk, a.app, a.apl);
    else
      std::fprintf(stderr,
                   "%s: person %s has no bookings on order position %s %s at workplace %s (names are "
                   "case-sensitive)\n",
                   kProg, a.pnr, a.apk, a.app, a.apl);
    return 2;
  }
  return 0;
}

// ---- the marker

// The marker the command line asks for.
MrkRec markOf(const MarkArgs& a) {
  MrkRec m{};
  dbSetText(m.MrkKng, "PRF");
  dbSetText(m.MrkApl, a.apl);
  dbSetText(m.MrkApk, a.apk ? a.apk : "000000000000");
  dbSetText(m.MrkApp, a.app ? a.app : "00000");
  dbSetText(m.MrkPnr, a.pnr ? a.pnr : "00000000");
  m.MrkBnr = 0;
  dbSetText(m.MrkObj, a.pnr ? "MPA" : a.apk ? "M_A" : "M__");
  std::snprintf(m.MrkMdt, sizeof m.MrkMdt, "%.8s000000", a.from);
  dbSetText(m.MrkEsb, kWriter);
  return m;
}

// A marker time in words: its day, and its time of day unless 00:00:00.
std::string markWhen(const char* mdt) {
  if (!*mdt) return "no time";
  if (std::strlen(mdt) != 14) return mdt;
  char s[24];
  if (!std::strcmp(mdt + 8, "000000")) std::snprintf(s, sizeof s, "%.4s-%.2s-%.2s", mdt, mdt + 4, mdt + 6);
  else std::snprintf(s, sizeof s, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s", mdt, mdt + 4, mdt + 6, mdt + 8, mdt + 10, mdt + 12);
  return s;
}

// Writes the request: the insert where the key is free, the move where a
// marker asks for a later time, a new write stamp only where one asks for the
// same or an earlier time. A write that finds the table changed since the read (the
// key taken, the marker moved or gone) reads again and tries once more.
// Returns the exit code.
int markWrite(const MrkRec& want) {
  for (int round = 0; round < 2; ++round) {
    MrkRec cur = want;
    int32_t st = Mrk_PKeyReadk(&cur);
    if (st != 0 && st != SQLS_NOTFOUND) {
      dbFailed("reading the marker", st);
      return 1;
    }
    const bool found = st == 0;
    // A marker without a time makes mode T check nothing: it is moved. One
    // that asks for enough keeps its time but is recorded again: a run of
    // the job that read it before may have walked the scope before the
    // correction this request is for, and must leave it.
    const bool keep = found && cur.MrkMdt[0] && std::strcmp(cur.MrkMdt, want.MrkMdt) <= 0;
    st = keep ? Mrk_DatUpd(&want) : found ? Mrk_MdtUpd(&want) : Mrk_PKeyIns(&want);
    // A commit of the write that failed and left the transaction open would
    // be undone by the disconnect: it gets one more commit, whose failure
    // is the write's.
    if (st == 0 && sqlInTransaction()) {
      SqlStmt commit{SQL_COMMIT, nullptr, nullptr, nullptr, 0, nullptr};
      st = sqlExec(&commit);
      if (st != 0) {
        dbFailed("committing the marker", st);
        return 1;
      }
    }
    if (st == 0) {
      if (keep)
        std::printf("marker kept: it already asks for %s\n", markWhen(cur.MrkMdt).c_str());
      else if (found)
        std::printf("marker moved from %s to %s\n", markWhen(cur.MrkMdt).c_str(), markWhen(want.MrkMdt).c_str());
      else
        std::printf("marker written\n");
      return 0;
    }
    if (st != SQLS_NOTFOUND && st != SQLS_UNIQUE) {
      dbFailed("writing the marker", st);
      return 1;
    }
  }
  std::fprintf(stderr, "%s: the marker was changed by another program meanwhile, twice: nothing written; "
                       "run %s again\n", kProg, kProg);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolVersionAsked(kProg, argc, argv)) return 0;
  MarkArgs a;
  if (!parseArgs(argc, argv, &a)) return 2;
  if (!connect(a)) return 1;
  int rc = scopeKnown(a);
  if (rc == 0) rc = markWrite(markOf(a));
  sqlDisconnect();
  return rc;
}
