// seqchk-gen's parts (tools/seqchk-gen.cpp, tools/gen/): the options, the
// plan of a workplace's days with its faults (GenPlan.cpp) and the writers of
// its rows (GenOut.cpp). Every value depends only on the options, the seed,
// the workplace and the date, never on the order in which days are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check/PrfCodes.h"
#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "platform/Sql.h"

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

// ---------------------------------------------------------------- dates (GenPlan.cpp)

// Writes v as exactly width decimal digits (the low ones, zero-padded) and a
// terminator; the caller's buffer holds width + 1 bytes.
void putNum(char* out, int width, uint64_t v);

// Gregorian date of a day number.
void civilFromDay(int64_t z, int* y, int* m, int* d);
// Day number of a yyyymmdd text that names a real date; false otherwise.
bool parseDay(const char* text, int64_t* day);
// Today's day number on the local clock.
int64_t today();
// Local wall-clock seconds since 1970 as yyyymmdd (9 bytes) and HHMMSS (7 bytes).
void fmtStamp(int64_t t, char* dat, char* uhr);
// t as yyyymmddHHMMSS (15 bytes).
void fmtStamp14(int64_t t, char* out);

// ---------------------------------------------------------------- random (GenPlan.cpp)

// splitmix64: small, fast and the same on every platform, so a seed gives the
// same rows everywhere (the standard distributions are not portable).
struct Rng {
  uint64_t s;
};

uint64_t rngNext(Rng* r);
// A generator of its own for the unit (a, b) of a seed.
Rng rngFor(uint64_t seed, uint64_t a, uint64_t b);
// Uniform integer in [lo, hi] (hi >= lo).
int64_t rngRange(Rng* r, int64_t lo, int64_t hi);

// ---------------------------------------------------------------- plan (GenPlan.cpp)

// Fault kinds, in the order of the job's error numbers (PRF_FNR), and how each is made.
enum FaultKind { F_NONE = -1, F_5011 = 0, F_5012 = 1, F_5014 = 2, F_5015 = 3 };
static_assert(PRF_FNRS == 4 && PRF_FNR[F_5011].fnr == PRF_FNR_CLOSE && PRF_FNR[F_5012].fnr == PRF_FNR_OPEN &&
              PRF_FNR[F_5014].fnr == PRF_FNR_LONG && PRF_FNR[F_5015].fnr == PRF_FNR_STALE);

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

// Plans one day of workplace w: the workplace shift, its order positions and
// their crews. Depends only on seed, w and the date.
void planDay(const GenOpts& o, int w, int64_t day, bool history, WpPlan* p);
// Sets o->runsPerDay so that the checked days hold about o->bookings.
void calibrateRuns(GenOpts* o, int64_t firstDay);
// Picks the faults of one workplace; carry holds what the workplaces before
// it left over of each kind's share.
void planFaults(const GenOpts& o, int w, int64_t todayNo, double carry[4], WpPlan* p);
// Marks the last shift of every person scope (workplace, position, person).
void markLastShifts(WpPlan* p);

// ---------------------------------------------------------------- output (GenOut.cpp)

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

// One table's writer: CSV file or prepared insert through the runtime.
struct TabOut {
  const char* table;
  Col cols[64];
  int ncols;
  SqlVar vars[64];
  std::string insert;  // statement text for --db
  FILE* csv;
};

// One run of the generator: its options and day range, the row buffers and
// writers of the three tables, and its counts for the summary.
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

// One booking of a workplace day before it is numbered and written.
struct Ev {
  int64_t t;
  int seq;        // generation order: keeps equal times stable
  int scope;      // PrfKindId: 0 "M__", 1 "M_A", 2 "MPA"
  int pos, pnr;   // indexes into the pools, -1 where the scope has none
  char fcd[4];
  int expect;     // error number the check must set on this booking, or 0
  double qty;     // good quantity on closing bookings of production
};

// Columns of Qvl560Mel, Qvl563Mrk and Qvl591Nzp in table order, pointing into
// the row buffer o; returns how many.
int melColumns(MelOut* o, Col* c);
int mrkColumns(MrkOut* o, Col* c);
int nzpColumns(NzpOut* o, Col* c);
// Builds the insert text and bind slots of a table for the runtime.
void tabPrepare(TabOut* t);
// Opens DIR/TABLE.csv for t; false (after a message) when it cannot.
bool openCsv(const char* dir, const char* table, TabOut* t);
// Closes t's CSV file, if any; false when it was not written whole.
bool closeCsv(TabOut* t);
// Runs one statement; on failure reports it and marks the run failed.
int32_t genExec(Gen* g, int kind, const char* text, const SqlVar* vars, int nvars);
// Writes the bookings of one workplace day in time order; ev is scratch space.
void writeDay(Gen* g, int w, const WpPlan& p, const DayRun& d, std::vector<Ev>* ev);
// Writes the markers that fall to workplace w.
void writeMarkers(Gen* g, int w, const WpPlan& p, int64_t* nextMarker);
// Writes the statistics row of the job.
void writeStats(Gen* g);
