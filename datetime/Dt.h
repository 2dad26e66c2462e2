// Date helpers: the distance in seconds between two local wall-clock timestamps
// on the Gregorian calendar, and the small calendar steps it is built from.
//
// A timestamp is yyyymmddHHMMSS (14 characters; a shorter string is read up to
// its terminator and the missing characters count as non-digits). Fields are
// read like a decimal string-to-integer conversion: leading blanks skipped, an
// optional sign, digits up to the first non-digit, no digits reads as 0.
// Nothing is validated and nothing fails. All arithmetic is 32-bit and wraps
// modulo 2^32, so a difference is exact whenever it fits in a signed 32-bit
// value (about 68 years), also for timestamps after 19 January 2038.
#pragma once

#include <cstdint>

// Sizes of the texts that dtSplitStamp writes, terminator included.
constexpr int DT_DATE_TEXT_SIZE = 11;  // "dd.mm.yyyy"
constexpr int DT_TIME_TEXT_SIZE = 9;   // "HH:MM:SS"

// A calendar date as read from a timestamp. The year is as written; a year
// below 100 is widened by dtDateSeconds.
struct DtDateRec {
  int32_t day;    // day of month
  int32_t month;  // 1..12 for valid input
  int32_t year;
};

// Reads up to width characters of text like a decimal string-to-integer
// conversion: leading white space, an optional sign, digits up to the first
// non-digit (the terminator included); no digits reads as 0. Values beyond 32
// bits are held at the nearest limit. The timestamps' fields are read so, and
// the configuration's numbers.
int32_t dtReadNumber(const char* text, int width);

// Returns the seconds of `first` minus the seconds of `second` (wrapping).
int32_t dtSecDiff(const char* first, const char* second);

// Writes "dd.mm.yyyy" into date (DT_DATE_TEXT_SIZE bytes) and "HH:MM:SS" into
// time (DT_TIME_TEXT_SIZE bytes) from the first 14 characters of stamp.
void dtSplitStamp(const char* stamp, char* date, char* time);

// Returns hour * 3600 + minute * 60 + second of a "HH:MM:SS" text
// (0..86399 for valid input).
int32_t dtDaySeconds(const char* time);

// Widens a year below 100 in place (70..99 -> 1970..1999, below 70 -> +2000)
// and returns the seconds from 1970-01-01 00:00:00 to 00:00:00 of the date,
// counted as a distance (never negative before wrapping) and wrapping at 2^32.
int32_t dtDateSeconds(DtDateRec* date);

// Returns the number of days between the two dates, never negative for
// dates of realistic years.
int32_t dtDayDistance(int32_t day1, int32_t month1, int32_t year1,
                      int32_t day2, int32_t month2, int32_t year2);

// Returns the ordinal day in the year (1 for 1 January). A month of 0 or
// below gives the day itself; months above 12 count 31 days each.
int32_t dtDayOfYear(int32_t day, int32_t month, int32_t year);

// Returns the days of the month: 30 for 4, 6, 9, 11; 28 or 29 for 2 by the
// Gregorian leap rule; 31 for every other value, 0 and above 12 included.
int32_t dtMonthDays(int32_t month, int32_t year);
