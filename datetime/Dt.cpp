// Date helpers: timestamp splitting, field reading and Gregorian day counts.
#include "datetime/Dt.h"

#include <cstdint>
#include <cstring>

namespace {

// Stands for a character missing after the end of a short timestamp: any
// non-digit ends a field's number, which is all the reading needs.
constexpr char kMissing = '?';

// Copies n characters of stamp from offset `from` into out; characters after
// the stamp's terminator are never read and come out as kMissing.
void dtCopyPart(const char* stamp, int stampLen, int from, int n, char* out) {
  for (int i = 0; i < n; ++i) {
    out[i] = from + i < stampLen ? stamp[from + i] : kMissing;
  }
}

// Writes three parts of stamp (offset and width each, dtCopyPart) into out,
// joined by sep and terminated: "dd.mm.yyyy" or "hh:mm:ss".
void dtJoinParts(const char* stamp, int stampLen, const int (&part)[3][2], char sep, char* out) {
  for (int k = 0; k < 3; ++k) {
    if (k > 0) *out++ = sep;
    dtCopyPart(stamp, stampLen, part[k][0], part[k][1], out);
    out += part[k][1];
  }
  *out = '\0';
}

// The number of Gregorian leap years before year y for every y from 1 on,
// in the form the stored day numbers were always computed with. 64-bit
// intermediates keep y - 1 defined for every 32-bit year.
int32_t dtLeapDays(int32_t year) {
  int64_t before = static_cast<int64_t>(year) - 1;
  double days = static_cast<double>(before / 4) - 0.75 * static_cast<double>(before / 100);
  return static_cast<int32_t>(static_cast<int64_t>(days));
}

// Day number N(d, m, y) = day of year + 365 y + leap days, wrapping at 2^32.
// Only differences of day numbers carry meaning.
int32_t dtDayNumber(int32_t day, int32_t month, int32_t year) {
  uint32_t n = static_cast<uint32_t>(dtDayOfYear(day, month, year));
  n += 365u * static_cast<uint32_t>(year);
  n += static_cast<uint32_t>(dtLeapDays(year));
  return static_cast<int32_t>(n);
}

// Seconds of one timestamp since 1970-01-01 00:00:00, wrapping at 2^32.
uint32_t dtStampSeconds(const char* stamp) {
  char date[DT_DATE_TEXT_SIZE];
  char time[DT_TIME_TEXT_SIZE];
  dtSplitStamp(stamp, date, time);
  DtDateRec parts = {dtReadNumber(date, 2), dtReadNumber(date + 3, 2), dtReadNumber(date + 6, 4)};
  uint32_t seconds = static_cast<uint32_t>(dtDateSeconds(&parts));
  return seconds + static_cast<uint32_t>(dtDaySeconds(time));
}

}  // namespace

int32_t dtReadNumber(const char* text, int width) {
  int i = 0;
  while (i < width && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < width && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Held one past INT32_MAX, so that the most negative value still reads.
  int64_t value = 0;
  for (; i < width && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

int32_t dtSecDiff(const char* first, const char* second) {
  return static_cast<int32_t>(dtStampSeconds(first) - dtStampSeconds(second));
}

void dtSplitStamp(const char* stamp, char* date, char* time) {
  int len = static_cast<int>(strnlen(stamp, 14));
  dtJoinParts(stamp, len, {{6, 2}, {4, 2}, {0, 4}}, '.', date);
  dtJoinParts(stamp, len, {{8, 2}, {10, 2}, {12, 2}}, ':', time);
}

int32_t dtDaySeconds(const char* time) {
  // A short text must not be read past its terminator.
  int len = static_cast<int>(strnlen(time, 8));
  int32_t hour = len > 0 ? dtReadNumber(time, 2) : 0;
  int32_t minute = len > 3 ? dtReadNumber(time + 3, 2) : 0;
  int32_t second = len > 6 ? dtReadNumber(time + 6, 2) : 0;
  return hour * 3600 + minute * 60 + second;
}

int32_t dtDateSeconds(DtDateRec* date) {
  if (date->year < 100) {
    date->year += date->year >= 70 ? 1900 : 2000;
  }
  uint32_t days = static_cast<uint32_t>(dtDayDistance(1, 1, 1970, date->day, date->month, date->year));
  return static_cast<int32_t>(days * 86400u);
}

int32_t dtDayDistance(int32_t day1, int32_t month1, int32_t year1,
                      int32_t day2, int32_t month2, int32_t year2) {
  int32_t n1 = dtDayNumber(day1, month1, year1);
  int32_t n2 = dtDayNumber(day2, month2, year2);
  uint32_t larger = static_cast<uint32_t>(n1 > n2 ? n1 : n2);
  uint32_t smaller = static_cast<uint32_t>(n1 > n2 ? n2 : n1);
  return static_cast<int32_t>(larger - smaller);
}

int32_t dtDayOfYear(int32_t day, int32_t month, int32_t year) {
  // The all-zero timestamp (no current time available) has month 0: it
  // gets the day itself instead of a sum over months that do not exist.
  if (month <= 1) {
    return day;
  }
  // Days before the month, summed in closed form so that a wild month from
  // a direct call costs no loop; months above 12 count 31 days each.
  uint32_t before = 0;
  int32_t last = month - 1 < 12 ? month - 1 : 12;
  for (int32_t k = 1; k <= last; ++k) {
    before += static_cast<uint32_t>(dtMonthDays(k, year));
  }
  if (month > 13) {
    before += 31u * static_cast<uint32_t>(month - 13);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(day) + before);
}

int32_t dtMonthDays(int32_t month, int32_t year) {
  if (month == 4 || month == 6 || month == 9 || month == 11) {
    return 30;
  }
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return 31;
}
