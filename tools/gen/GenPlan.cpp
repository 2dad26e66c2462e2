// seqchk-gen: the dates, the random numbers and the plan of a workplace's
// days with the faults it will carry (see tools/seqchk-gen.cpp for the shape
// of the data).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "tools/ToolArgs.h"
#include "tools/gen/Gen.h"

namespace {

// Days since 1970-01-01 of a Gregorian date (proleptic, any year).
int64_t dayFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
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

// One fault candidate: a unit (day, position or person run) and the kinds it can take.
struct Cand {
  int what;  // 0 day, 1 position, 2 person
  int idx;
};

}  // namespace

// Writes v as exactly width decimal digits (the low ones, zero-padded) and a
// terminator; the caller's buffer holds width + 1 bytes.
void putNum(char* out, int width, uint64_t v) {
  out[width] = '\0';
  for (int i = width - 1; i >= 0; i--, v /= 10) out[i] = static_cast<char>('0' + v % 10);
}

// ---------------------------------------------------------------- dates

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
  if (std::strlen(text) != 8 || !toolInt(text, 10000101, 99991231, &v)) return false;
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

// ---------------------------------------------------------------- plan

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
