// SQL runtime: the date texts of the dialect checked and turned into the
// engines' form. Exports sqlDateToIso (SqlEngine.h). Takes years 0001 to
// 9999; the runtime and both engines use it, so both accept and refuse the
// same texts with the same numbers.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/SqlEngine.h"

int32_t sqlDateToIso(const char* s, int32_t n, int fmt, char iso[20]) {
  int32_t want = fmt == SQLF_DATE ? 8 : fmt == SQLF_TIME ? 6 : 14;
  if (n != want) return SQLS_BADDATE;
  for (int32_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return SQLS_BADDATE;
  auto num = [s](int at, int len) {
    int v = 0;
    for (int i = 0; i < len; ++i) v = v * 10 + (s[at + i] - '0');
    return v;
  };
  int y, mo, d, h = 0, mi = 0, se = 0;
  int t = 0;  // where the time of day begins
  if (fmt == SQLF_TIME) {
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    y = lt.tm_year + 1900;
    mo = lt.tm_mon + 1;
    d = 1;
  } else {
    y = num(0, 4);
    mo = num(4, 2);
    d = num(6, 2);
    t = 8;
  }
  if (fmt != SQLF_DATE) {
    h = num(t, 2);
    mi = num(t + 2, 2);
    se = num(t + 4, 2);
  }
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1 || mo < 1 || mo > 12) return SQLS_DATERANGE;
  int dim = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  if (d < 1 || d > dim || h > 23 || mi > 59 || se > 59) return SQLS_DATERANGE;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, se);
  std::memcpy(iso, buf, 20);
  return SQLS_OK;
}

