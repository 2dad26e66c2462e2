// seqchk-report: what the job found, for a person to look at. Reads the
// statistics row, the waiting markers, the job's error rows (function code
// "PRF"), the bookings around each finding and the pairs open at the report
// time, and writes them as one self-contained HTML page, as CSV files and as
// JSON. Every statement goes through the SQL runtime on a read-only session.
//
// Memory follows what the outputs show: the findings of the window, at most
// RPT_TIMELINE_ROWS bookings per timeline, the open pairs, and one chunk of
// of RPT_CHUNK_ROWS bookings (or one scope's window, if larger) while
// the open pairs are read.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "check/PrfCodes.h"
#include "db/DbMel.h"

constexpr int RPT_TIMELINE_ROWS = 500;   // bookings read per timeline at most
constexpr int RPT_CHUNK_ROWS = 20000;    // bookings per query of the open-pair read
constexpr int RPT_MARKERS_SHOWN = 50;    // waiting markers listed on the page
// Seconds open from which a pair stands out: the job's ten-hour limit.
constexpr int32_t RPT_LONG_OPEN = static_cast<int32_t>(PRF_MAX_SECONDS);

constexpr int32_t RPT_OPEN_DAYS = 31;     // default lookback of the open-pair read, in days
constexpr int RPT_HISTORY_SHOWN = 90;    // history lines drawn as the trend
// A last run older than this is a warning at the top of the page.
constexpr int32_t RPT_RUN_STALE = 2 * 86400;

// What to report: the window and the narrowing. Texts are terminated.
struct RptOptRec {
  char From[8 + 1];      // yyyymmdd: findings from 00:00 of this day
  char Now[14 + 1];      // yyyymmddHHMMSS: the report time; ages count to it, later bookings are ignored
  char OpenFrom[14 + 1]; // yyyymmddHHMMSS: the report time minus OpenDays, first booking of the open-pair read
  char Apl[10 + 1];      // workplace, or "" for all
  char Pnr[8 + 1];       // person, or "" for all
  int32_t Timelines;     // timelines drawn at most (open pairs and the newest findings first)
  int32_t Chunk;         // bookings per query of the open-pair read (RPT_CHUNK_ROWS)
  int32_t OpenDays;      // lookback of the open-pair read (RPT_OPEN_DAYS)
};

// The job's statistics row (NzpAkz 9, valid today). Found is false when no
// such row exists; the other fields are then empty.
struct RptRunRec {
  bool Found;
  int32_t NzpAan;       // bookings walked by the last run
  int32_t NzpVfh;       // findings before it
  int32_t NzpNfh;       // findings after it
  char NzpAus[8 + 1];   // the run's second parameter
  char NzpAdt[14 + 1];  // when it wrote the row, yyyymmddHHMMSS
};

// One finding: an error row of function code "PRF" and the code of its
// booking. Of the row, the report reads ErrObj, the four keys, ErrEdt, ErrFnr
// and ErrBnr; the other fields stay empty.
struct RptFndRec {
  ErrRec Err;
  char MelFcd[3 + 1];  // "" when the booking is gone
  bool New;            // not in the previous report (false when there is none)
  int32_t Timeline;    // index into RptDataRec.Timelines, or -1
};

// One booking of a timeline.
struct RptBkgRec {
  int32_t KeyBnr;
  char Stamp[14 + 1];   // KeyDat and KeyUhr, yyyymmddHHMMSS
  char KeySek[2 + 1];
  char MelFcd[3 + 1];
  int32_t MelFnr;
};

// The bookings of one scope from a day before to a day after a booking of
// interest: a finding's booking, or the opening booking of a pair open now.
struct RptTimelineRec {
  char ObjTyp[3 + 1];
  char Key[4][12 + 1];              // KeyApl, KeyApk, KeyApp, KeyPnr (as many as the kind has)
  char Center[14 + 1];              // the booking of interest's time, yyyymmddHHMMSS
  int32_t MarkBnr;                  // the booking of interest
  int32_t Fnr;                      // the finding's error number, 0 for an open pair
  std::vector<RptBkgRec> Bookings;  // in time order
  bool Cut;                         // more than RPT_TIMELINE_ROWS bookings: the rest not read
};

// A code pair of a scope whose last booking is its opening one.
struct RptOpenRec {
  char ObjTyp[3 + 1];
  char KeyApl[10 + 1];
  char KeyApk[12 + 1];
  char KeyApp[5 + 1];
  char KeyPnr[8 + 1];
  char OpenFcd[3 + 1];   // the opening code
  char CloseFcd[3 + 1];  // the closing code it waits for
  int32_t KeyBnr;        // the opening booking
  char Stamp[14 + 1];    // its time, yyyymmddHHMMSS
  int32_t AgeSec;        // report time minus its time
  bool BeforeFrom;       // opened before the window's first day
  bool New;              // not in the previous report (false when there is none)
  int32_t Finding;       // the finding on the opening booking (index into Findings), or -1
  int32_t Timeline;      // index into RptDataRec.Timelines, or -1
};

// One line of the history file: one earlier report (or this one).
struct RptHistRec {
  char Now[14 + 1];                           // its report time
  int32_t ByFnrKind[PRF_FNRS + 1][PRF_KINDS]; // findings per error number (PRF_FNR order, then any other) and kind
  int32_t Findings;                           // all findings of its window
  int32_t Open;                               // pairs open at its report time
  int32_t LongOpen;                           // of them open RPT_LONG_OPEN and more
};

// Everything a report shows.
struct RptDataRec {
  RptOptRec Opt;
  const char* Engine;  // "sqlite" or "postgres"
  RptRunRec Run;
  int32_t MarkerCount;           // markers of kind "PRF"
  std::vector<MrkRec> Markers;   // the first RPT_MARKERS_SHOWN of them
  std::vector<RptFndRec> Findings;      // in time order, oldest first
  std::vector<RptTimelineRec> Timelines;  // at most Opt.Timelines: open pairs first, then the newest findings
  std::vector<RptOpenRec> Open;         // longest open first
  int64_t OpenRead;                     // bookings read for the open pairs
  bool AplFound;                        // --workplace names something in the window (true without it)
  bool PnrFound;                        // --person names something in the window (true without it)
  // Against the previous report (--previous): HasPrevious, its report time,
  // and what it listed that this one no longer does.
  bool HasPrevious;
  char PreviousNow[14 + 1];
  std::vector<RptFndRec> GoneFindings;
  std::vector<RptOpenRec> GoneOpen;
  // The history (--history), oldest first, this report's line last; at most
  // RPT_HISTORY_SHOWN lines.
  std::vector<RptHistRec> History;
};

// ---- reading (RptDb.cpp); each returns the status of the failing statement or 0

// Reads the job's statistics row into run (Found false on 1403).
int32_t RptReadRun(RptRunRec* run);
// Counts the markers of kind "PRF" and keeps the first RPT_MARKERS_SHOWN.
int32_t RptReadMarkers(int32_t* count, std::vector<MrkRec>* shown);
// Reads the findings of the window in time order (booking time, then number).
int32_t RptReadFindings(const RptOptRec* opt, std::vector<RptFndRec>* out);
// Reads the bookings of a timeline whose ObjTyp, Key and Center are set.
int32_t RptReadTimeline(RptTimelineRec* tl);
// Reads the lookback (OpenFrom to Now) once, kind by kind in scope and time
// order, and collects the pairs open at Now, longest open first. progress (may be nullptr) is called
// after every chunk with the bookings read so far.
int32_t RptReadOpen(const RptOptRec* opt, std::vector<RptOpenRec>* out, int64_t* read,
                    void (*progress)(int64_t read));
// Whether a booking of the window (From's day to Now's day) has col ("KeyApl"
// or "KeyPnr") equal to name.
int32_t RptReadNamed(const RptOptRec* opt, const char* col, const char* name, bool* found);

// ---- links, the previous report and the history (RptLink.cpp, RptPrev.cpp)

// Links each open pair to the finding on its opening booking and chooses the
// timelines within Opt.Timelines: open pairs longest open first (at most half
// the budget), then findings newest first; a pair and its finding share one.
// Sets each timeline's subject; its bookings are still to be read.
void RptPlanTimelines(RptDataRec* d);
// Reads an earlier report's JSON into PreviousNow, GoneFindings and GoneOpen
// (all of it, until RptComparePrevious) and sets HasPrevious; false, with
// the reason on stderr, when the file cannot be read or is no report's JSON.
bool RptLoadPrevious(const char* path, RptDataRec* d);
// Marks what is new since the previous report and keeps in GoneFindings and
// GoneOpen only what it listed and this one does not.
void RptComparePrevious(RptDataRec* d);
// Reads the history file (missing: none yet) into text, as it is, and its
// well-formed lines into d->History; false, with the reason on stderr, when
// it exists and cannot be read.
bool RptLoadHistory(const char* path, std::string* text, RptDataRec* d);
// This report's history line, and the text of a line.
RptHistRec RptHistOf(const RptDataRec* d);
std::string RptHistLine(const RptHistRec& h);

// ---- --check, the monitoring plugin (RptCheck.cpp)

// Exit codes of --check, as monitoring systems read them.
constexpr int RPT_CHECK_OK = 0;
constexpr int RPT_CHECK_WARNING = 1;
constexpr int RPT_CHECK_CRITICAL = 2;
constexpr int RPT_CHECK_UNKNOWN = 3;
constexpr int32_t RPT_CHECK_MAX_AGE = 26;   // hours a last run may be old (a nightly run and two hours)
constexpr int32_t RPT_CHECK_OPEN_DAYS = 2;  // default lookback of --check's open-pair read, in days

// What --check judges by. Warn < 0: no WARNING at all.
struct RptCheckOptRec {
  int32_t MaxAgeHours;  // CRITICAL when the last run is older
  int32_t Warn;         // WARNING when the last run's findings or the pairs open ten hours and more exceed it
};

// Whether the command line asks for --check (before it is parsed, so that a
// wrong one is told as the plugin tells it).
bool RptCheckAsked(int argc, char** argv);
// Prints the plugin's line for a wrong command line; returns RPT_CHECK_UNKNOWN.
int RptCheckBadLine();
// Reads the statistics row and the pairs open at opt->Now (OpenFrom on),
// prints the one status line with performance data on standard output and
// returns the exit code. connectWhy: null when connected, else why not
// (then UNKNOWN, and nothing is read).
int RptCheck(const RptOptRec* opt, const RptCheckOptRec* chk, const char* connectWhy);

// ---- writing; each returns false when the file could not be written

// The page: one HTML file, no external resource.
bool RptWriteHtml(const RptDataRec* d, FILE* f);
// The findings as CSV (findings.csv), oldest first.
bool RptWriteFindingsCsv(const RptDataRec* d, FILE* f);
// The open pairs as CSV (open-pairs.csv), longest open first.
bool RptWriteOpenCsv(const RptDataRec* d, FILE* f);
// One JSON document with the report time, the window, the findings and the open pairs.
bool RptWriteJson(const RptDataRec* d, FILE* f);

// ---- helpers shared by the writers (RptText.cpp)

// The scope kind of a scope code; a code of no kind counts as a person scope,
// with all four keys.
const PrfKindRec& RptKind(const char* obj);
// A duration as "3 d 04 h", "11 h 05 min" or "42 min"; negative as "-" and the rest.
void RptAgeText(int32_t sec, char* out, size_t size);
// Seconds from s to the report time (dtSecDiff of the two stamps).
int32_t RptAge(const RptOptRec* opt, const char* stamp);
// yyyymmdd moved by days, into out (9 bytes).
void RptAddDays(const char* day, int days, char* out);
// Seconds since 1970 of a yyyymmddHHMMSS stamp on the calendar without
// daylight-saving steps (only differences are used); 0 for any other text.
int64_t RptStampSecs(const char* stamp);
// The stamp of t seconds since 1970, into out (15 bytes).
void RptSecsStamp(int64_t t, char* out);
// A yyyymmddHHMMSS stamp of the calendar: month 1-12, a day of that month,
// hour 0-23, minute and second 0-59.
bool RptValidStamp(const char* stamp);
// A yyyymmdd day of the calendar.
bool RptValidDay(const char* day);
// v as one word of a POSIX shell: as it is when it holds only
// [A-Za-z0-9._-] (and is not empty), else in single quotes, each ' as '\''.
std::string RptShellWord(const char* v);
// The seqchk-mark command that asks for the re-check of a scope from the day
// of stamp (yyyymmddHHMMSS), with the keys of its kind, each a shell word;
// "" for a scope code of no kind or a stamp that is no time.
std::string RptMarkCommand(const char* obj, const char* apl, const char* apk, const char* app, const char* pnr,
                           const char* stamp);
