// Run figures for a monitor: the figures of one run of the job as a file in
// the text format of a metrics scraper (the textfile folder of a node
// exporter), replaced whole at the end of every run, early ends included.
#pragma once

#include <cstdint>
#include <string>

#include "check/PrfCodes.h"

// Environment variable that names the metrics file; unset or empty: none.
constexpr const char* RUN_METRICS_ENV = "SEQCHKRUN_METRICS";

// The figures of one run. A figure the run never learnt (it ended before)
// has its Have flag false and is left out of the file, rather than shown as 0.
struct RunMetricsRec {
  double EndUnix;       // when the run ended, seconds since 1970
  double DurationSec;   // from the start of the process to its end
  char Mode[1 + 1];     // P1 as kept (its first character; "" when not given)
  char P2[8 + 1];       // P2 as kept (up to 8 characters; "" when not given)
  bool Completed;       // the run reached its final commit
  int32_t Walked;       // bookings walked by its checks (0 when none ran)
  bool HaveBefore;      // the statistics row was read:
  int32_t Before;       //   its NzpNfh, the error rows the previous run left
  bool HaveAfter;       // the error rows of "PRF" were counted at the end:
  int32_t After;        //   that count (NzpNfh as this run writes it)
  int32_t ByFnr[PRF_FNRS][PRF_KINDS];  // markings of this run (PrfCntRec.ByFnr)
  int32_t MrkServed;    // markers deleted as served (PrfCntRec.MrkServed)
  int32_t Failures;     // failure entries the run reported to its log
};

// The file's text: "# HELP" and "# TYPE" lines and one sample per line, every
// sample labelled with mode and p2 (escaped: backslash, double quote and line
// feed; a byte that is not UTF-8 becomes U+FFFD).
std::string runMetricsText(const RunMetricsRec* rec);

// Replaces the file path with runMetricsText(rec) as a whole (a temporary
// beside it, renamed over it). Returns 0; on failure writes one log entry
// "Metrics" / "Kennzahlendatei nicht geschrieben: PATH" with the system's
// error number (or -1) as code and returns that code. Changes nothing else.
int32_t runMetricsWrite(const char* path, const RunMetricsRec* rec);
