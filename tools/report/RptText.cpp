// seqchk-report: small helpers of the writers: scope kinds, ages, day steps,
// the re-check command.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datetime/Dt.h"
#include "tools/report/Rpt.h"

// Turns scope kinds, ages and stamps into the forms the report prints, and checks dates and times
// before they are used. Stamps pass through a pair of opposite conversions, to seconds since 1970
// and back, so that stepping by days is plain arithmetic. Seconds of 0 double as the sign of a
// text that could not be read. A kind outside the table still gets a row, that of PRF_KIND_MPA,
// but no re-check command.
const PrfKindRec& RptKind(const char* obj) {
  const int k = prfKindOf(obj);
  return PRF_KIND[k < PRF_KINDS ? k : PRF_KIND_MPA];
}

void RptAgeText(int32_t sec, char* out, size_t size) {
  const char* sign = sec < 0 ? "-" : "";
  // Widened before negating, as the smallest int32_t has no positive counterpart. At most two
  // units are kept and the rest is cut off: 93784 s gives "1 d 02 h".
  int64_t s = sec < 0 ? -static_cast<int64_t>(sec) : sec;
  int64_t d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60;
  if (d > 0)
    std::snprintf(out, size, "%s%lld d %02lld h", sign, static_cast<long long>(d), static_cast<long long>(h));
  else if (h > 0)
    std::snprintf(out, size, "%s%lld h %02lld min", sign, static_cast<long long>(h), static_cast<long long>(m));
  else
    std::snprintf(out, size, "%s%lld min", sign, static_cast<long long>(m));
}

int32_t RptAge(const RptOptRec* opt, const char* stamp) {
  return dtSecDiff(opt->Now, stamp);
}

// The calendar of the stamps: the proleptic Gregorian one of std::chrono,
// without time zones, so a day is always 86400 s.
void RptAddDays(const char* day, int days, char* out) {
  char stamp[15];
  // Noon keeps 19700101 from giving 0, which the test below takes for an unreadable day.
  std::snprintf(stamp, sizeof stamp, "%.8s120000", day);
  const int64_t t = RptStampSecs(stamp);
  if (t == 0) {
    std::snprintf(out, 9, "00000000");
    return;
  }
  RptSecsStamp(t + int64_t{86400} * days, stamp);
  std::snprintf(out, 9, "%.8s", stamp);
}

namespace {

// A stamp's fields and its day; false for a text that is no fourteen digits.
bool readStamp(const char* s, int (&v)[6], std::chrono::year_month_day* ymd) {
  using namespace std::chrono;
  // Checked before sscanf, which would also accept blanks and signs; with fourteen digits all six
  // fields are set.
  if (std::strlen(s) != 14 || std::strspn(s, "0123456789") != 14) return false;
  std::sscanf(s, "%4d%2d%2d%2d%2d%2d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  *ymd = year_month_day{year{v[0]}, month{static_cast<unsigned>(v[1])}, day{static_cast<unsigned>(v[2])}};
  return true;
}

}  // namespace

int64_t RptStampSecs(const char* s) {
  int v[6];
  std::chrono::year_month_day ymd;
  if (!readStamp(s, v, &ymd)) return 0;
  const int64_t days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  return days * 86400 + v[3] * 3600 + v[4] * 60 + v[5];
}

void RptSecsStamp(int64_t t, char* out) {
  using namespace std::chrono;
  // Rounds down for times before 1970 too, so the second of the day is never negative: t = -1
  // gives day -1 and second 86399.
  const int64_t d = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  const int64_t sec = t - d * 86400;
  const year_month_day ymd{sys_days{days{d}}};
  const int hms = static_cast<int>(sec);  // 0..86399
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms / 3600, hms / 60 % 60,
                hms % 60);
  std::snprintf(out, 15, "%.14s", buf);
}

bool RptValidStamp(const char* s) {
  int v[6];
  std::chrono::year_month_day ymd;
  return readStamp(s, v, &ymd) && ymd.ok() && v[3] <= 23 && v[4] <= 59 && v[5] <= 59;
}

bool RptValidDay(const char* day) {
  char stamp[15];
  // Without this a longer text would be cut to its first eight characters and could pass.
  if (std::strlen(day) != 8) return false;
  std::snprintf(stamp, sizeof stamp, "%.8s000000", day);
  return RptValidStamp(stamp);
}

std::string RptShellWord(const char* v) {
  const size_t n = std::strlen(v);
  if (n && std::strspn(v, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == n) return v;
  std::string w = "'";
  // A quote inside the word closes the quoting, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (const char* p = v; *p; ++p) w += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
  return w + "'";
}

std::string RptMarkCommand(const char* obj, const char* apl, const char* apk, const char* app, const char* pnr,
                           const char* stamp) {
  const int k = prfKindOf(obj);
  // A stamp that passes has fourteen digits, so the eight taken for --from below exist.
  if (k >= PRF_KINDS || RptStampSecs(stamp) == 0) return "";
  const char* const opts[4] = {"--workplace", "--order-head", "--position", "--person"};
  const char* const keys[4] = {apl, apk, app, pnr};
  std::string cmd = "seqchk-mark";
  for (int i = 0; i < PRF_KIND[k].nkeys; ++i) cmd += std::string(" ") + opts[i] + " " + RptShellWord(keys[i]);
  return cmd + " --from " + std::string(stamp, 8);
}
