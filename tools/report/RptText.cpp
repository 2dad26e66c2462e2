// seqchk-report: small helpers of the writers: meanings, ages, day steps.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "datetime/Dt.h"
#include "tools/report/Rpt.h"

const char* RptMeaning(int32_t fnr) {
  switch (fnr) {
    case 5011: return "closing without opening";
    case 5012: return "opening never closed";
    case 5014: return "logged on more than ten hours";
    case 5015: return "still logged on after ten hours";
    default: return "";
  }
}

void RptAgeText(int32_t sec, char* out, size_t size) {
  const char* sign = sec < 0 ? "-" : "";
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

void RptAddDays(const char* day, int days, char* out) {
  // The calendar of UTC has no daylight-saving steps: a day is 86400 s.
  std::tm tm{};
  long v = std::strtol(day, nullptr, 10);
  tm.tm_year = static_cast<int>(v / 10000) - 1900;
  tm.tm_mon = static_cast<int>(v / 100 % 100) - 1;
  tm.tm_mday = static_cast<int>(v % 100) + days;
  tm.tm_hour = 12;
  std::time_t t = timegm(&tm);
  std::tm n{};
  gmtime_r(&t, &n);
  if (std::strftime(out, 9, "%Y%m%d", &n) == 0) std::snprintf(out, 9, "00000000");
}
