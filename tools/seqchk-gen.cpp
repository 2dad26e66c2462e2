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
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/DbDb.h"
#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "platform/Sql.h"

namespace {

// ---------------------------------------------------------------- options

struct GenOpts {
  uint64_t seed = 1;
  int workplaces = 10;
  int positions = 200;     // pool of order positions
  int persons = 50;        // pool of persons
  int days = 7;
  int64_t lastDay = -1;    // day number; -1: yesterday
  int historyDays = 0;
  double runsPerDay = 4;   // order positions per workplace and day, on average
  int crew = 3;            // persons per order position, on average
  int64_t bookings = 0;    // when > 0: choose runsPerDay to come near this
  double share[4] = {0.25, 0.25, 0.25, 0.25};  // percent of bookings: 5011 5012 5014 5015
  int markers = 10;
  bool stats = true;
  int64_t firstBnr = 1;
  int batch = 5000;
  const char* db = nullptr;
  const char* user = "";
  const char* csv = nullptr;
  const char* faultsOut = nullptr;
};

const int kFaultNo[4] = {5011, 5012, 5014, 5015};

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

// Reads a whole decimal number; false when text is not one or out of range.
bool parseInt(const char* text, int64_t lo, int64_t hi, int64_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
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

// Writes v as exactly width decimal digits (the low ones, zero-padded) and a
// terminator; the caller's buffer holds width + 1 bytes.
void putNum(char* out, int width, uint64_t v) {
  out[width] = '\0';
  for (int i = width - 1; i >= 0; i--, v /= 10) out[i] = static_cast<char>('0' + v % 10);
}

// ---------------------------------------------------------------- dates

// Days since 1970-01-01 of a Gregorian date (proleptic, any year).
int64_t dayFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Gregorian date of a day number.
void civilFromDay(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Day number of a yyyymmdd text that names a real date; false otherwise.
bool parseDay(const char* text, int64_t* day) {
  int64_t v = 0;
  if (std::strlen(text) != 8 || !parseInt(text, 10000101, 99991231, &v)) return false;
  const int y = static_cast<int>(v / 10000), m = static_cast<int>(v / 100 % 100),
            d = static_cast<int>(v % 100);
  if (m < 1 || m > 12 || d < 1) return false;
  int yy = 0, mm = 0, dd = 0;
  *day = dayFromCivil(y, m, d);
  civilFromDay(*day, &yy, &mm, &dd);
  return yy == y && mm == m && dd == d;
}

// Today's day number on the local clock.
int64_t today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return dayFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Local wall-clock seconds since 1970 as yyyymmdd (9 bytes) and HHMMSS (7 bytes).
void fmtStamp(int64_t t, char* dat, char* uhr) {
  int y = 0, m = 0, d = 0;
  const int64_t day = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  const int64_t s = t - day * 86400;
  civilFromDay(day, &y, &m, &d);
  putNum(dat, 8, static_cast<uint64_t>(y) * 10000 + static_cast<uint64_t>(m) * 100 + static_cast<uint64_t>(d));
  putNum(uhr, 6, static_cast<uint64_t>(s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60));
}

// t as yyyymmddHHMMSS (15 bytes).
void fmtStamp14(int64_t t, char* out) {
  fmtStamp(t, out, out + 8);
}

// ---------------------------------------------------------------- random

// splitmix64: small, fast and the same on every platform, so a seed gives the
// same rows everywhere (the standard distributions are not portable).
struct Rng {
  uint64_t s;
};

uint64_t rngNext(Rng* r) {
  uint64_t z = (r->s += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

Rng rngFor(uint64_t seed, uint64_t a, uint64_t b) {
  Rng r{seed};
  r.s = rngNext(&r) ^ (a * 0xD1B54A32D192ED03ULL);
  r.s = rngNext(&r) ^ (b * 0xABC98388FB8FAC03ULL);
  rngNext(&r);
  return r;
}

// Uniform integer in [lo, hi] (hi >= lo).
int64_t rngRange(Rng* r, int64_t lo, int64_t hi) {
  return lo + static_cast<int64_t>(rngNext(r) % static_cast<uint64_t>(hi - lo + 1));
}

// Uniform in [0, 1).
double rngUnit(Rng* r) { return static_cast<double>(rngNext(r) >> 11) * (1.0 / 9007199254740992.0); }

// A count that averages avg: floor(avg), one more with the fractional
// probability, then one less or one more with a third of a chance each.
int rngCount(Rng* r, double avg, int lo, int hi) {
  int n = static_cast<int>(avg);
  if (rngUnit(r) < avg - n) n++;
  const int64_t j = rngRange(r, 0, 2);
  if (j == 0 && n - 1 >= lo) n--;
  if (j == 2) n++;
  return std::max(lo, std::min(hi, n));
}

// ---------------------------------------------------------------- plan

// Fault kinds (index into kFaultNo) and how each is made.
enum FaultKind { F_NONE = -1, F_5011 = 0, F_5012 = 1, F_5014 = 2, F_5015 = 3 };

struct PersonRun {
  int pnr;
  int64_t p05, p08;
  int nbrk;
  int64_t brk[2][2];  // P06, P07
  int fault;          // FaultKind
  int variant;        // which booking the fault concerns
  bool last;          // last shift of its person scope in the generated days
};

struct PosRun {
  int pos;
  int64_t a01, a02, a03, a07;
  int nint;
  int64_t intr[2][2];  // A04, A05
  int fault;
  int variant;
  int firstPerson, nPersons;
};

struct DayRun {
  int64_t day;
  bool history;
  int64_t m03, m04;
  int fault;
  int variant;
  int firstPos, nPos;
};

struct WpPlan {
  std::vector<DayRun> days;
  std::vector<PosRun> pos;
  std::vector<PersonRun> persons;
};

// Draws n distinct values of [0, pool) into out.
void drawDistinct(Rng* r, int n, int pool, std::vector<int>* out) {
  out->clear();
  while (static_cast<int>(out->size()) < n) {
    const int v = static_cast<int>(rngRange(r, 0, pool - 1));
    if (std::find(out->begin(), out->end(), v) == out->end()) out->push_back(v);
  }
}

// Two (start, end) pairs inside [lo, hi], in order, at least a minute apart;
// n is lowered when the span is too short for them.
int placePairs(Rng* r, int n, int64_t lo, int64_t hi, int64_t minLen, int64_t maxLen,
               int64_t out[2][2]) {
  const int64_t span = hi - lo;
  if (span < 4 * maxLen) n = span >= 4 * minLen ? std::min(n, 1) : 0;
  for (int i = 0; i < n; i++) {
    const int64_t segLo = lo + span * i / n, segHi = lo + span * (i + 1) / n;
    const int64_t len = rngRange(r, minLen, std::min(maxLen, (segHi - segLo) / 3));
    const int64_t start = rngRange(r, segLo + 60, segHi - len - 60);
    out[i][0] = start;
    out[i][1] = start + len;
  }
  return n;
}

// Plans one day of workplace w: the workplace shift, its order positions and
// their crews. Depends only on seed, w and the date.
void planDay(const GenOpts& o, int w, int64_t day, bool history, WpPlan* p) {
  Rng r = rngFor(o.seed, static_cast<uint64_t>(w) + 1, static_cast<uint64_t>(day + 1000000));
  DayRun d{};
  d.day = day;
  d.history = history;
  d.fault = F_NONE;
  d.m03 = day * 86400 + 5 * 3600 + 1800 + rngRange(&r, 0, 1800);
  d.nPos = rngCount(&r, o.runsPerDay, 1, std::min(40, o.positions));
  d.firstPos = static_cast<int>(p->pos.size());
  // The positions share the day from about 06:00 to 21:30; a slot of at most
  // four hours keeps every shift of a person far below ten hours.
  const int64_t slot = std::min<int64_t>(4 * 3600, 15 * 3600 / d.nPos);
  const int64_t begin = d.m03 + rngRange(&r, 300, 900);
  std::vector<int> picks, crew;
  drawDistinct(&r, d.nPos, o.positions, &picks);
  int64_t end = begin;
  for (int i = 0; i < d.nPos; i++) {
    PosRun a{};
    a.pos = picks[i];
    a.fault = F_NONE;
    a.a01 = begin + slot * i + rngRange(&r, 0, slot / 20);
    a.a02 = a.a01 + slot / 10 + rngRange(&r, 0, slot / 10);
    a.a03 = a.a02 + rngRange(&r, 60, 300);
    a.a07 = begin + slot * (i + 1) - rngRange(&r, slot / 20, slot / 10);
    a.nint = placePairs(&r, static_cast<int>(rngRange(&r, 0, 2)), a.a03 + 300, a.a07 - 300, 300,
                        1200, a.intr);
    a.nPersons = rngCount(&r, o.crew, 1, std::min(10, o.persons));
    a.firstPerson = static_cast<int>(p->persons.size());
    drawDistinct(&r, a.nPersons, o.persons, &crew);
    for (int k = 0; k < a.nPersons; k++) {
      PersonRun s{};
      s.pnr = crew[k];
      s.fault = F_NONE;
      s.p05 = a.a03 + rngRange(&r, 0, 300);
      s.p08 = a.a07 + rngRange(&r, 0, 300);
      s.nbrk = placePairs(&r, static_cast<int>(rngRange(&r, 0, 2)), s.p05 + 600, s.p08 - 600, 300,
                          1800, s.brk);
      p->persons.push_back(s);
    }
    p->pos.push_back(a);
    end = a.a07 + 300;
  }
  d.m04 = end + rngRange(&r, 300, 1800);
  p->days.push_back(d);
}

// Bookings that a plan holds before faults are applied.
int64_t planBookings(const WpPlan& p) {
  int64_t n = 0;
  for (const DayRun& d : p.days) {
    n += 2;
    for (int i = d.firstPos; i < d.firstPos + d.nPos; i++) {
      const PosRun& a = p.pos[i];
      n += 4 + 2 * a.nint;
      for (int k = a.firstPerson; k < a.firstPerson + a.nPersons; k++) n += 2 + 2 * p.persons[k].nbrk;
    }
  }
  return n;
}

// Sets o->runsPerDay so that the checked days hold about o->bookings: plans a
// sample of workplace days and scales, a few rounds (shorter slots leave less
// room for breaks, so the bookings per run shrink as the runs grow).
void calibrateRuns(GenOpts* o, int64_t firstDay) {
  const double want = static_cast<double>(o->bookings) / (static_cast<double>(o->workplaces) * o->days);
  o->runsPerDay = std::max(1.0, std::min(40.0, (want - 2) / (6.0 + 4.0 * o->crew)));
  WpPlan p;
  for (int round = 0; round < 4; round++) {
    p.days.clear();
    p.pos.clear();
    p.persons.clear();
    int64_t sampled = 0;
    for (int w = 0; w < std::min(o->workplaces, 40); w++)
      for (int64_t day = firstDay; day < firstDay + std::min(o->days, 8); day++, sampled++)
        planDay(*o, w, day, false, &p);
    const double perDay = static_cast<double>(planBookings(p)) / static_cast<double>(sampled);
    if (perDay <= 2) break;
    o->runsPerDay = std::max(1.0, std::min(40.0, o->runsPerDay * (want - 2) / (perDay - 2)));
  }
}

// One fault candidate: a unit (day, position or person run) and the kinds it can take.
struct Cand {
  int what;  // 0 day, 1 position, 2 person
  int idx;
};

// Picks the faults of one workplace: for each kind, its share of the
// workplace's bookings (carried over between workplaces so that the totals
// come out right), drawn from the units that can take it; a unit takes at most
// one fault.
void planFaults(const GenOpts& o, int w, int64_t todayNo, double carry[4], WpPlan* p) {
  Rng r = rngFor(o.seed, static_cast<uint64_t>(w) + 1, 7);
  int64_t nBook = planBookings(*p);
  for (const DayRun& d : p->days) {
    if (!d.history) continue;
    nBook -= 2;
    for (int i = d.firstPos; i < d.firstPos + d.nPos; i++) {
      const PosRun& a = p->pos[i];
      nBook -= 4 + 2 * a.nint;
      for (int k = a.firstPerson; k < a.firstPerson + a.nPersons; k++)
        nBook -= 2 + 2 * p->persons[k].nbrk;
    }
  }
  std::vector<Cand> cand[4];
  for (const DayRun& d : p->days) {
    if (d.history) continue;
    cand[F_5011].push_back({0, static_cast<int>(&d - p->days.data())});
    cand[F_5012].push_back({0, static_cast<int>(&d - p->days.data())});
    for (int i = d.firstPos; i < d.firstPos + d.nPos; i++) {
      const PosRun& a = p->pos[i];
      cand[F_5011].push_back({1, i});
      cand[F_5012].push_back({1, i});
      for (int k = a.firstPerson; k < a.firstPerson + a.nPersons; k++) {
        const PersonRun& s = p->persons[k];
        const int64_t tod = s.p05 % 86400;
        cand[F_5011].push_back({2, k});
        cand[F_5012].push_back({2, k});
        // 5014: the late P08 must stay on the same day.
        if (tod <= 12 * 3600) cand[F_5014].push_back({2, k});
        // 5015: an open P05 counts only when it is more than ten hours old at
        // the start of today, whenever the job runs today.
        if (s.last && tod <= 13 * 3600 && d.day < todayNo) cand[F_5015].push_back({2, k});
      }
    }
  }
  // Rarer kinds first, so the plentiful ones do not take their few candidates.
  const int order[4] = {F_5015, F_5014, F_5012, F_5011};
  for (int kind : order) {
    const double want = o.share[kind] / 100.0 * static_cast<double>(nBook) + carry[kind];
    int n = static_cast<int>(want);
    carry[kind] = want - n;
    std::vector<Cand>& c = cand[kind];
    for (size_t i = 0; i < c.size() && n > 0; i++) {
      const size_t j = i + static_cast<size_t>(rngRange(&r, 0, static_cast<int64_t>(c.size() - i - 1)));
      std::swap(c[i], c[j]);
      int* fault = c[i].what == 0   ? &p->days[c[i].idx].fault
                   : c[i].what == 1 ? &p->pos[c[i].idx].fault
                                    : &p->persons[c[i].idx].fault;
      if (*fault != F_NONE) continue;
      *fault = kind;
      int* variant = c[i].what == 0   ? &p->days[c[i].idx].variant
                     : c[i].what == 1 ? &p->pos[c[i].idx].variant
                                      : &p->persons[c[i].idx].variant;
      // Variants: day 0 only (M03); position 0 A01, 1 A03, 2 A04 / last A05;
      // person 0 P05, 1 P06.
      if (c[i].what == 1) {
        const int choices = p->pos[c[i].idx].nint > 0 ? 3 : 2;
        *variant = static_cast<int>(rngRange(&r, 0, choices - 1));
      } else if (c[i].what == 2) {
        *variant = p->persons[c[i].idx].nbrk > 0 ? static_cast<int>(rngRange(&r, 0, 1)) : 0;
      } else {
        *variant = 0;
      }
      n--;
    }
    carry[kind] += n;  // too few candidates here: try at the next workplace
  }
}

// Marks the last shift of every person scope (workplace, position, person).
void markLastShifts(WpPlan* p) {
  std::unordered_map<uint64_t, int> last;
  for (const PosRun& a : p->pos)
    for (int k = a.firstPerson; k < a.firstPerson + a.nPersons; k++)
      last[(static_cast<uint64_t>(a.pos) << 32) | static_cast<uint32_t>(p->persons[k].pnr)] = k;
  for (const auto& e : last) p->persons[e.second].last = true;
}

// ---------------------------------------------------------------- keys

void aplKey(int w, char* out) {
  out[0] = 'W';
  out[1] = 'P';
  putNum(out + 2, 5, static_cast<uint64_t>(w) + 1);
}
// Order heads hold one to four positions: position i belongs to head i/3.
void apkKey(int pos, char* out) { putNum(out, 12, 410000000 + static_cast<uint64_t>(pos) / 3); }
void appKey(int pos, char* out) { putNum(out, 5, (static_cast<uint64_t>(pos) % 3 + 1) * 10); }
void pnrKey(int pnr, char* out) { putNum(out, 8, 10001 + static_cast<uint64_t>(pnr)); }

// ---------------------------------------------------------------- output

// A column of a table as the writers see it: where its value lives and how it
// travels. DATE columns hold a yyyymmddHHMMSS text.
enum ColType { C_INT4, C_INT2, C_FLT8, C_TEXT, C_DATE };
struct Col {
  const char* name;
  int type;
  void* addr;
  int32_t len;
};

// The row buffers that the column tables point into.
struct MelOut {
  MelRec r;
  int16_t fnr;
  char dat14[15];
  char uhr14[15];
  char kdt14[15];
  char mdt14[15];
};
struct MrkOut {
  MrkRec r;
  char dat14[15];
};
struct NzpOut {
  NzpRec r;
  char gvn14[15];
  char gbi14[15];
  char adt14[15];
};

#define TXT(rec, f) {#f, C_TEXT, (rec).f, static_cast<int32_t>(sizeof((rec).f))}
#define I4(rec, f) {#f, C_INT4, &(rec).f, 4}
#define F8(rec, f) {#f, C_FLT8, &(rec).f, 8}

// Columns of Qvl560Mel in table order.
int melColumns(MelOut* o, Col* c) {
  MelRec& r = o->r;
  const Col cols[] = {
      I4(r, KeyBnr), I4(r, KeyLfn), TXT(r, ObjTyp), TXT(r, KeyPnr), TXT(r, KeyApl), TXT(r, KeyApk),
      TXT(r, KeyApp), TXT(r, Sts00E), TXT(r, Sts00R), TXT(r, Sts00A), TXT(r, Sts00U), TXT(r, Sts00S),
      TXT(r, Sts006), TXT(r, Sts007), TXT(r, Sts008), TXT(r, Sts009), TXT(r, Sts010), TXT(r, Sts011),
      TXT(r, Sts012), TXT(r, Sts013), TXT(r, Sts014), TXT(r, Sts015), TXT(r, Sts016),
      {"KeyDat", C_DATE, o->dat14, 15}, {"KeyUhr", C_DATE, o->uhr14, 15}, TXT(r, KeySek),
      TXT(r, KeyUbg), TXT(r, KeyAug), TXT(r, MelMsk), TXT(r, MelFcd), TXT(r, MelAwn), TXT(r, MelTrm),
      TXT(r, MelOff), {"MelFnr", C_INT2, &o->fnr, 2}, F8(r, MelGum), F8(r, MelFam), F8(r, MelMam),
      F8(r, MelNam), TXT(r, MelMee), F8(r, MelZt1), F8(r, MelZt2), F8(r, MelZt3), TXT(r, MelAec),
      TXT(r, MelTrc), TXT(r, MelKsb), {"MelKdt", C_DATE, o->kdt14, 15}, TXT(r, MelKfc),
      F8(r, MelKgm), F8(r, MelKfm), F8(r, MelKmm), F8(r, MelKnm), TXT(r, KeyTnr),
      {"MelDat", C_DATE, o->mdt14, 15}, TXT(r, MelErf)};
  const int n = static_cast<int>(sizeof cols / sizeof cols[0]);
  std::copy(cols, cols + n, c);
  return n;
}

// Columns of Qvl563Mrk in table order.
int mrkColumns(MrkOut* o, Col* c) {
  MrkRec& r = o->r;
  const Col cols[] = {TXT(r, MrkKng), TXT(r, MrkApl), TXT(r, MrkApk), TXT(r, MrkApp),
                      TXT(r, MrkPnr), I4(r, MrkBnr), {"MrkMdt", C_DATE, r.MrkMdt, 15},
                      TXT(r, MrkObj), TXT(r, MrkEsb), {"MrkDat", C_DATE, o->dat14, 15}};
  const int n = static_cast<int>(sizeof cols / sizeof cols[0]);
  std::copy(cols, cols + n, c);
  return n;
}

// Columns of Qvl591Nzp in table order.
int nzpColumns(NzpOut* o, Col* c) {
  NzpRec& r = o->r;
  const Col cols[] = {I4(r, NzpAkz), {"NzpGvn", C_DATE, o->gvn14, 15},
                      {"NzpGbi", C_DATE, o->gbi14, 15}, I4(r, NzpAak), I4(r, NzpAwt),
                      I4(r, NzpKjh), I4(r, NzpKmn), I4(r, NzpKwo), I4(r, NzpKtg), I4(r, NzpAan),
                      I4(r, NzpVfh), I4(r, NzpNfh), I4(r, NzpMrk), TXT(r, NzpAus),
                      {"NzpAdt", C_DATE, o->adt14, 15}};
  const int n = static_cast<int>(sizeof cols / sizeof cols[0]);
  std::copy(cols, cols + n, c);
  return n;
}

#undef TXT
#undef I4
#undef F8

// One table's writer: CSV file or prepared insert through the runtime.
struct TabOut {
  const char* table;
  Col cols[64];
  int ncols;
  SqlVar vars[64];
  std::string insert;  // statement text for --db
  FILE* csv;
};

// Builds the insert text and bind slots of a table for the runtime.
void tabPrepare(TabOut* t) {
  std::string names, values;
  for (int i = 0; i < t->ncols; i++) {
    const Col& c = t->cols[i];
    char ph[48];
    if (c.type == C_DATE)
      std::snprintf(ph, sizeof ph, "TO_DATE(:b%d,'yyyymmddHH24MISS')", i);
    else
      std::snprintf(ph, sizeof ph, ":b%d", i);
    names += (i ? "," : "");
    names += c.name;
    values += (i ? "," : "");
    values += ph;
    const int type = c.type == C_INT4   ? SQLT_INT4
                     : c.type == C_INT2 ? SQLT_INT2
                     : c.type == C_FLT8 ? SQLT_FLT8
                                        : SQLT_STR;
    t->vars[i] = SqlVar{SQL_IN, c.addr, c.len, type};
  }
  t->insert = std::string("insert into ") + t->table + " (" + names + ") values (" + values + ")";
}

// Writes a number the way both bulk loaders read it back exactly.
void csvReal(FILE* f, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
  std::fputs(buf, f);
}

// Writes the current row of a table as one CSV line. Texts are always quoted,
// so that an empty text stays an empty text and not NULL.
void csvRow(TabOut* t) {
  FILE* f = t->csv;
  for (int i = 0; i < t->ncols; i++) {
    const Col& c = t->cols[i];
    if (i) std::fputc(',', f);
    switch (c.type) {
      case C_INT4: std::fprintf(f, "%" PRId32, *static_cast<int32_t*>(c.addr)); break;
      case C_INT2: std::fprintf(f, "%d", *static_cast<int16_t*>(c.addr)); break;
      case C_FLT8: csvReal(f, *static_cast<double*>(c.addr)); break;
      case C_DATE: {
        const char* s = static_cast<const char*>(c.addr);
        std::fprintf(f, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s", s, s + 4, s + 6, s + 8, s + 10, s + 12);
        break;
      }
      default: {
        std::fputc('"', f);
        for (const char* s = static_cast<const char*>(c.addr); *s; s++) {
          if (*s == '"') std::fputc('"', f);
          std::fputc(*s, f);
        }
        std::fputc('"', f);
      }
    }
  }
  std::fputc('\n', f);
}

struct Gen {
  GenOpts o;
  int64_t todayNo;
  int64_t firstDay;   // first day of the checked range
  int64_t histDay;    // first generated day
  MelOut mel;
  MrkOut mrk;
  NzpOut nzp;
  TabOut tMel, tMrk, tNzp;
  int64_t pending;    // rows since the last commit
  int64_t bnr;
  FILE* faults;
  // counts for the summary
  int64_t booked, bookedHist, byScope[3], fault[4], nMarkers, markersBefore, markersByLevel[3];
  bool failed;
};

// Runs one statement; on failure reports it and marks the run failed.
int32_t genExec(Gen* g, int kind, const char* text, const SqlVar* vars, int nvars) {
  SqlStmt st{kind, nullptr, text, vars, nvars, nullptr};
  const int32_t rc = sqlExec(&st);
  if (rc != 0 && !g->failed) {
    std::fprintf(stderr, "seqchk-gen: statement failed with status %" PRId32 ": %.120s\n", rc,
                 text ? text : "(commit)");
    g->failed = true;
  }
  return rc;
}

// Writes the current row of t; commits every batch of rows.
void emitRow(Gen* g, TabOut* t) {
  if (g->failed) return;
  if (t->csv) {
    csvRow(t);
    return;
  }
  genExec(g, SQL_INSERT, t->insert.c_str(), t->vars, t->ncols);
  if (++g->pending >= g->o.batch) {
    genExec(g, SQL_COMMIT, nullptr, nullptr, 0);
    g->pending = 0;
  }
}

void setTxt(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }
#define SET(field, value) setTxt(field, sizeof(field), value)

// One booking of a workplace day before it is numbered and written.
struct Ev {
  int64_t t;
  int seq;        // generation order: keeps equal times stable
  int scope;      // 0 "M__", 1 "M_A", 2 "MPA"
  int pos, pnr;   // indexes into the pools, -1 where the scope has none
  char fcd[4];
  int expect;     // error number the check must set on this booking, or 0
  double qty;     // good quantity on closing bookings of production
};

void addEv(std::vector<Ev>* ev, int64_t t, int scope, int pos, int pnr, const char* fcd,
           int expect, double qty = 0) {
  Ev e{t, static_cast<int>(ev->size()), scope, pos, pnr, {}, expect, qty};
  SET(e.fcd, fcd);
  ev->push_back(e);
}

// A time strictly between a and b (b - a >= 2), near a.
int64_t between(Rng* r, int64_t a, int64_t b) { return a + rngRange(r, 1, std::max<int64_t>(1, std::min<int64_t>(600, (b - a) / 2))); }

// The bookings of one person shift, with its fault applied.
void personEvents(Rng* r, const PosRun& a, const PersonRun& s, std::vector<Ev>* ev) {
  const int f = s.fault;
  const bool dropP05 = f == F_5011 && s.variant == 0, dropP06 = f == F_5011 && s.variant == 1;
  const bool dupP05 = f == F_5012 && s.variant == 0, dupP06 = f == F_5012 && s.variant == 1;
  int64_t p08 = s.p08;
  if (f == F_5014) p08 = s.p05 + 36001 + rngRange(r, 0, 3600);
  const int64_t firstAfter = s.nbrk > 0 ? s.brk[0][0] : p08;
  if (!dropP05) addEv(ev, s.p05, 2, a.pos, s.pnr, "P05", dupP05 ? 5012 : (f == F_5015 ? 5015 : 0));
  if (dupP05) addEv(ev, between(r, s.p05, firstAfter), 2, a.pos, s.pnr, "P05", 0);
  for (int b = 0; b < s.nbrk; b++) {
    const bool drop = b == 0 && dropP06, dup = b == 0 && dupP06;
    if (!drop) addEv(ev, s.brk[b][0], 2, a.pos, s.pnr, "P06", dup ? 5012 : 0);
    if (dup) addEv(ev, between(r, s.brk[b][0], s.brk[b][1]), 2, a.pos, s.pnr, "P06", 0);
    addEv(ev, s.brk[b][1], 2, a.pos, s.pnr, "P07", drop ? 5011 : 0);
  }
  if (f != F_5015) addEv(ev, p08, 2, a.pos, s.pnr, "P08", dropP05 ? 5011 : (f == F_5014 ? 5014 : 0));
}

// The bookings of one order position run, with its fault applied.
void positionEvents(Rng* r, const PosRun& a, std::vector<Ev>* ev) {
  const int f = a.fault, v = a.variant;
  const bool drop = f == F_5011, dup = f == F_5012;
  const int64_t afterA03 = a.nint > 0 ? a.intr[0][0] : a.a07;
  if (!(drop && v == 0)) addEv(ev, a.a01, 1, a.pos, -1, "A01", dup && v == 0 ? 5012 : 0);
  if (dup && v == 0) addEv(ev, between(r, a.a01, a.a02), 1, a.pos, -1, "A01", 0);
  addEv(ev, a.a02, 1, a.pos, -1, "A02", drop && v == 0 ? 5011 : 0);
  if (!(drop && v == 1)) addEv(ev, a.a03, 1, a.pos, -1, "A03", dup && v == 1 ? 5012 : 0);
  if (dup && v == 1) addEv(ev, between(r, a.a03, afterA03), 1, a.pos, -1, "A03", 0);
  for (int i = 0; i < a.nint; i++) {
    const bool last = i == a.nint - 1;
    // v == 2 with a duplicate: the last A05 is left out, and A07 closes the
    // interruption that is still open (its A04 is marked).
    const bool dropA04 = drop && v == 2 && i == 0, lostA05 = dup && v == 2 && last;
    if (!dropA04) addEv(ev, a.intr[i][0], 1, a.pos, -1, "A04", lostA05 ? 5012 : 0);
    if (!lostA05)
      addEv(ev, a.intr[i][1], 1, a.pos, -1, "A05", dropA04 ? 5011 : 0,
            static_cast<double>(rngRange(r, 0, 400)));
  }
  addEv(ev, a.a07, 1, a.pos, -1, "A07", drop && v == 1 ? 5011 : 0,
        static_cast<double>(rngRange(r, 50, 2000)));
}

// Fills the booking record of event e and writes it.
void writeBooking(Gen* g, int w, const Ev& e, int sek) {
  MelOut& o = g->mel;
  MelRec& r = o.r;
  std::memset(&r, 0, sizeof r);
  const int64_t bnr = g->bnr++;
  r.KeyBnr = static_cast<int32_t>(bnr);
  r.KeyLfn = 1;
  SET(r.ObjTyp, e.scope == 0 ? "M__" : e.scope == 1 ? "M_A" : "MPA");
  aplKey(w, r.KeyApl);
  if (e.pos >= 0) {
    apkKey(e.pos, r.KeyApk);
    appKey(e.pos, r.KeyApp);
  } else {
    SET(r.KeyApk, "000000000000");
    SET(r.KeyApp, "00000");
  }
  if (e.pnr >= 0)
    pnrKey(e.pnr, r.KeyPnr);
  else
    SET(r.KeyPnr, "00000000");
  // Flags as a terminal sets them: booked online, released, not corrected.
  // Decorations hang on the booking itself, not on its number, so that a day
  // comes out the same whatever range is generated around it.
  Rng hr = rngFor(g->o.seed, static_cast<uint64_t>(e.t), static_cast<uint64_t>(e.seq) * 100003 + static_cast<uint64_t>(w));
  const uint64_t h = rngNext(&hr);
  char* flags[] = {r.Sts00E, r.Sts00R, r.Sts00A, r.Sts00U, r.Sts00S, r.Sts006, r.Sts007, r.Sts008,
                   r.Sts009, r.Sts010, r.Sts011, r.Sts012, r.Sts013, r.Sts014, r.Sts015, r.Sts016};
  for (int i = 0; i < 16; i++) setTxt(flags[i], 2, i < 2 ? "1" : (i == 5 && (h >> 60) == 0) ? "1" : "0");
  fmtStamp(e.t, r.KeyDat, r.KeyUhr);
  std::snprintf(o.dat14, sizeof o.dat14, "%s000000", r.KeyDat);
  std::snprintf(o.uhr14, sizeof o.uhr14, "%s%s", r.KeyDat, r.KeyUhr);
  putNum(r.KeySek, 2, static_cast<uint64_t>(sek));
  putNum(r.KeyUbg, 5, static_cast<uint64_t>(w % 7 + 1));
  SET(r.KeyAug, "0000");
  SET(r.MelMsk, e.scope == 2 ? "PER" : "APL");
  SET(r.MelFcd, e.fcd);
  SET(r.MelAwn, "TERM");
  putNum(r.MelAwn + 4, 2, static_cast<uint64_t>(w % 100));
  putNum(r.MelTrm, 2, static_cast<uint64_t>(w % 100));
  SET(r.MelOff, "0");
  r.MelFnr = 0;
  o.fnr = 0;
  r.MelGum = e.qty;
  r.MelFam = e.qty > 0 ? static_cast<double>(h >> 61) : 0;
  SET(r.MelMee, "STK");
  r.MelZt1 = e.scope == 1 ? static_cast<double>((h >> 40) % 90) + 0.5 : 0;
  SET(r.MelAec, "0");
  SET(r.MelTrc, "0");
  SET(r.MelKsb, "00000000");
  std::snprintf(o.kdt14, sizeof o.kdt14, "%s", o.uhr14);
  SET(r.MelKdt, o.kdt14);
  SET(r.MelKfc, e.fcd);
  r.KeyTnr[0] = 'T';
  putNum(r.KeyTnr + 1, 2, static_cast<uint64_t>(w % 100));
  putNum(r.KeyTnr + 3, 17, static_cast<uint64_t>(bnr));
  // Recorded a few seconds after the booking, as a collecting program would.
  fmtStamp14(e.t + 1 + static_cast<int64_t>((h >> 33) % 5), o.mdt14);
  SET(r.MelDat, o.mdt14);
  SET(r.MelErf, "SFDTERM");
  emitRow(g, &g->tMel);

  g->booked++;
  g->byScope[e.scope]++;
  if (e.t / 86400 < g->firstDay) g->bookedHist++;
  if (e.expect != 0) {
    g->fault[e.expect == 5011 ? 0 : e.expect == 5012 ? 1 : e.expect == 5014 ? 2 : 3]++;
    if (g->faults)
      std::fprintf(g->faults, "%" PRId32 ",%d,%s,%s,%s,%s,%s,%s%s\n", r.KeyBnr, e.expect, r.ObjTyp,
                   r.KeyApl, r.KeyApk, r.KeyApp, r.KeyPnr, r.KeyDat, r.KeyUhr);
  }
}

// Writes the bookings of one workplace day in time order, numbering the
// bookings of one second with KeySek "00", "01", ...
void writeDay(Gen* g, int w, const WpPlan& p, const DayRun& d, std::vector<Ev>* ev) {
  Rng r = rngFor(g->o.seed, static_cast<uint64_t>(w) + 1, static_cast<uint64_t>(d.day + 3000000));
  ev->clear();
  const bool dropM03 = d.fault == F_5011, dupM03 = d.fault == F_5012;
  if (!dropM03) addEv(ev, d.m03, 0, -1, -1, "M03", dupM03 ? 5012 : 0);
  if (dupM03) addEv(ev, between(&r, d.m03, p.pos[d.firstPos].a01), 0, -1, -1, "M03", 0);
  for (int i = d.firstPos; i < d.firstPos + d.nPos; i++) {
    const PosRun& a = p.pos[i];
    positionEvents(&r, a, ev);
    for (int k = a.firstPerson; k < a.firstPerson + a.nPersons; k++) personEvents(&r, a, p.persons[k], ev);
  }
  addEv(ev, d.m04, 0, -1, -1, "M04", dropM03 ? 5011 : 0);
  std::sort(ev->begin(), ev->end(),
            [](const Ev& a, const Ev& b) { return a.t != b.t ? a.t < b.t : a.seq < b.seq; });
  int sek = 0;
  for (size_t i = 0; i < ev->size() && !g->failed; i++) {
    sek = i > 0 && (*ev)[i].t == (*ev)[i - 1].t ? sek + 1 : 0;
    writeBooking(g, w, (*ev)[i], std::min(sek, 99));
  }
}

// Writes the markers that fall to workplace w: marker number m of all gets the
// day m spreads to over all generated days, and the levels take turns, so a
// few markers already reach from the history into the checked days.
void writeMarkers(Gen* g, int w, const WpPlan& p, int64_t* nextMarker) {
  const GenOpts& o = g->o;
  const int64_t total = o.markers;
  const int64_t quota = total / o.workplaces + (w < total % o.workplaces ? 1 : 0);
  Rng r = rngFor(o.seed, static_cast<uint64_t>(w) + 1, 11);
  std::vector<std::string> keys;
  const int64_t nDays = static_cast<int64_t>(p.days.size());
  for (int64_t q = 0; q < quota && !g->failed; q++) {
    const int64_t m = (*nextMarker)++;
    const int64_t di = (m * nDays + nDays / 2) / std::max<int64_t>(1, total) % nDays;
    const DayRun& d = p.days[di];
    MrkRec& k = g->mrk.r;
    std::memset(&k, 0, sizeof k);
    SET(k.MrkKng, "PRF");
    aplKey(w, k.MrkApl);
    bool placed = false;
    // Try the level in turn, then the others, until the key is new.
    for (int tries = 0; tries < 6 && !placed; tries++) {
      const int level = static_cast<int>((m + tries) % 3);
      const PosRun& a = p.pos[d.firstPos + rngRange(&r, 0, d.nPos - 1)];
      const PersonRun& s = p.persons[a.firstPerson + rngRange(&r, 0, a.nPersons - 1)];
      int64_t t = d.m03;
      if (level == 0) {
        SET(k.MrkApk, "000000000000");
        SET(k.MrkApp, "00000");
        SET(k.MrkPnr, "00000000");
        SET(k.MrkObj, "M__");
      } else {
        apkKey(a.pos, k.MrkApk);
        appKey(a.pos, k.MrkApp);
        t = a.a01;
        if (level == 1) {
          SET(k.MrkPnr, "00000000");
          SET(k.MrkObj, "M_A");
        } else {
          pnrKey(s.pnr, k.MrkPnr);
          SET(k.MrkObj, "MPA");
          t = s.p05;
        }
      }
      const std::string key = std::string(k.MrkApk) + k.MrkApp + k.MrkPnr;
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      placed = true;
      k.MrkBnr = 0;
      fmtStamp14(t, k.MrkMdt);
      SET(k.MrkEsb, "SEQGEN");
      fmtStamp14(t + 60, g->mrk.dat14);
      emitRow(g, &g->tMrk);
      g->nMarkers++;
      g->markersByLevel[level]++;
      if (d.day < g->firstDay) g->markersBefore++;
    }
  }
}

// The statistics row of the job (key 9), valid from the start of the year
// before the last one to the end of next year: found on any day of this one.
void writeStats(Gen* g) {
  NzpOut& o = g->nzp;
  std::memset(&o.r, 0, sizeof o.r);
  int y = 0, m = 0, d = 0;
  civilFromDay(g->todayNo, &y, &m, &d);
  o.r.NzpAkz = 9;
  putNum(o.gvn14, 14, static_cast<uint64_t>(y - 1) * 10000000000 + 101000000);
  putNum(o.gbi14, 14, static_cast<uint64_t>(y + 1) * 10000000000 + 1231000000);
  std::snprintf(o.r.NzpGvn, sizeof o.r.NzpGvn, "%.8s", o.gvn14);
  std::snprintf(o.r.NzpGbi, sizeof o.r.NzpGbi, "%.8s", o.gbi14);
  SET(o.r.NzpAus, "-");
  std::snprintf(o.adt14, sizeof o.adt14, "%.8s000000", o.gvn14);
  emitRow(g, &g->tNzp);
}

bool openCsv(const char* dir, const char* table, TabOut* t) {
  const std::string path = std::string(dir) + "/" + table + ".csv";
  t->csv = std::fopen(path.c_str(), "w");
  if (!t->csv) std::fprintf(stderr, "seqchk-gen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return t->csv != nullptr;
}

bool closeCsv(TabOut* t) {
  if (!t->csv) return true;
  const bool ok = std::ferror(t->csv) == 0;
  return std::fclose(t->csv) == 0 && ok;
}

// Connects the runtime to the alias; the password comes from the
// environment, never from the command line.
bool connectDb(Gen* g) {
  const int32_t rc = dbConnectAlias(g->o.user, g->o.db);
  if (rc != 0) std::fprintf(stderr, "seqchk-gen: cannot connect to %s: status %" PRId32 "\n", g->o.db, rc);
  return rc == 0;
}

// Parses the command line into o; false (after a message) when it is wrong.
bool parseArgs(int argc, char** argv, GenOpts* o) {
  bool anyKind = false;
  double total = -1;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t n = 0;
    bool ok = true, takes = true;
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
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
      ok = v && (parseInt(v, 0, INT64_MAX, &n));
      o->seed = static_cast<uint64_t>(n);
    } else if (!std::strcmp(a, "--workplaces")) {
      ok = v && parseInt(v, 1, 99999, &n);
      o->workplaces = static_cast<int>(n);
    } else if (!std::strcmp(a, "--positions")) {
      ok = v && parseInt(v, 1, 3000000, &n);
      o->positions = static_cast<int>(n);
    } else if (!std::strcmp(a, "--persons")) {
      ok = v && parseInt(v, 1, 9000000, &n);
      o->persons = static_cast<int>(n);
    } else if (!std::strcmp(a, "--days")) {
      ok = v && parseInt(v, 1, 36600, &n);
      o->days = static_cast<int>(n);
    } else if (!std::strcmp(a, "--history-days")) {
      ok = v && parseInt(v, 0, 36600, &n);
      o->historyDays = static_cast<int>(n);
    } else if (!std::strcmp(a, "--last-day")) {
      ok = v && parseDay(v, &o->lastDay);
    } else if (!std::strcmp(a, "--runs")) {
      ok = v && parseReal(v, 1, 40, &o->runsPerDay);
    } else if (!std::strcmp(a, "--crew")) {
      ok = v && parseInt(v, 1, 10, &n);
      o->crew = static_cast<int>(n);
    } else if (!std::strcmp(a, "--bookings")) {
      ok = v && parseInt(v, 1, 2000000000, &o->bookings);
    } else if (!std::strcmp(a, "--faults")) {
      ok = v && parseReal(v, 0, 25, &total);
    } else if (!std::strncmp(a, "--fault-", 8)) {
      int k = -1;
      for (int j = 0; j < 4; j++)
        if (std::atoi(a + 8) == kFaultNo[j] && std::strlen(a + 8) == 4) k = j;
      ok = k >= 0 && v && parseReal(v, 0, 25, &o->share[k]);
      if (ok && !anyKind) {
        // The first kind given alone sets the others to none unless --faults says otherwise.
        for (int j = 0; j < 4; j++)
          if (j != k) o->share[j] = -1;
      }
      anyKind = true;
    } else if (!std::strcmp(a, "--markers")) {
      ok = v && parseInt(v, 0, 10000000, &n);
      o->markers = static_cast<int>(n);
    } else if (!std::strcmp(a, "--no-stats")) {
      o->stats = false;
      takes = false;
    } else if (!std::strcmp(a, "--first-bnr")) {
      ok = v && parseInt(v, 1, INT32_MAX, &o->firstBnr);
    } else if (!std::strcmp(a, "--batch")) {
      ok = v && parseInt(v, 1, 10000000, &n);
      o->batch = static_cast<int>(n);
    } else {
      std::fprintf(stderr, "seqchk-gen: unknown option %s\n", a);
      usage(stderr);
      return false;
    }
    if (!ok) {
      std::fprintf(stderr, "seqchk-gen: %s needs a valid value%s%s\n", a, v ? ", not " : "", v ? v : "");
      return false;
    }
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
  for (int k = 0; k < 4; k++) std::printf("  fault %d   %" PRId64 "\n", kFaultNo[k], g->fault[k]);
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
