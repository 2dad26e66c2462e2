// The system's codes and the rules they stand for: the scope kinds, the
// booking codes of each kind and which pair each opens or closes, the job's
// error numbers with their meanings and the ten-hour limit. One table for the
// job, its report and its generator; header only, so that a tool that reads
// it links nothing more.
#pragma once

#include <cstdint>
#include <cstring>

// Error numbers the job sets in MelFnr; anything from PRF_FNR_OWN on is the
// job's to clear, anything below belongs to another program.
constexpr int32_t PRF_FNR_OWN = 5000;
constexpr int32_t PRF_FNR_CLOSE = 5011;  // closing booking without its opening one
constexpr int32_t PRF_FNR_OPEN = 5012;   // opening booking that never got closed
constexpr int32_t PRF_FNR_LONG = 5014;   // P08 more than ten hours after its P05
constexpr int32_t PRF_FNR_STALE = 5015;  // last P05 still open after ten hours

// Seconds a person may stay logged on (P05 to P08): ten hours.
constexpr uint32_t PRF_MAX_SECONDS = 36000;

// The job's error numbers in ascending order, with their meaning in a few
// words as the report shows it.
struct PrfFnrRec {
  int32_t fnr;
  const char* meaning;
};
constexpr int PRF_FNRS = 4;
constexpr PrfFnrRec PRF_FNR[PRF_FNRS] = {
    {PRF_FNR_CLOSE, "closing without opening"},
    {PRF_FNR_OPEN, "opening never closed"},
    {PRF_FNR_LONG, "logged on more than ten hours"},
    {PRF_FNR_STALE, "still logged on after ten hours"},
};

// The meaning of an error number of the job; "" for any other number.
inline const char* prfFnrMeaning(int32_t fnr) {
  for (const PrfFnrRec& f : PRF_FNR)
    if (f.fnr == fnr) return f.meaning;
  return "";
}

// A code pair: open opens it, close closes it, alsoCloses (when set) ends it
// as well, and then an open pair means its opening booking never got its
// close (5012 on the opening booking). limited: the close must come within
// PRF_MAX_SECONDS of the opening booking, else it gets 5014.
struct PrfPairRec {
  const char* open;
  const char* close;
  const char* alsoCloses;
  bool limited;
};

// A scope kind (ObjTyp): its code, how many of KeyApl, KeyApk, KeyApp, KeyPnr
// name one scope of it, and its pairs. A code belongs to at most one pair as
// open or close; the pairs are judged in table order.
struct PrfKindRec {
  const char* obj;
  int nkeys;
  PrfPairRec pairs[3];
  int npairs;
};

// The kinds, in the order of the job's checks: workplace, order position at a
// workplace, person on an order position. An A07 ends the production run, so
// it also ends an interruption (A04) still open then.
enum PrfKindId : int { PRF_KIND_M, PRF_KIND_MA, PRF_KIND_MPA, PRF_KINDS };
constexpr PrfKindRec PRF_KIND[PRF_KINDS] = {
    {"M__", 1, {{"M03", "M04", nullptr, false}}, 1},
    {"M_A", 3, {{"A01", "A02", nullptr, false}, {"A03", "A07", nullptr, false}, {"A04", "A05", "A07", false}}, 3},
    {"MPA", 4, {{"P05", "P08", nullptr, true}, {"P06", "P07", nullptr, false}}, 2},
};

// The kind of a scope code (ObjTyp); PRF_KINDS for any other text.
inline int prfKindOf(const char* obj) {
  for (int i = 0; i < PRF_KINDS; ++i)
    if (std::strcmp(obj, PRF_KIND[i].obj) == 0) return i;
  return PRF_KINDS;
}
