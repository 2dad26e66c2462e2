// The date texts with which every engine's index bound (SqlPosBoundTest.cpp
// for SQLite, SqlPgBoundTest.cpp for PostgreSQL) must give the same rows as
// the condition alone: equal, differing, NULL, early, late and malformed
// dates. One table, so both engines meet every case.
#pragma once

#include <vector>

// Slots of the position condition: the dates of its three disjuncts, the
// time (twice) and the sequence; nullptr binds NULL.
struct SqlBoundCase {
  const char* name;
  const char* d1;
  const char* d2;
  const char* d3;
  const char* tm;
  const char* s;
};

inline const std::vector<SqlBoundCase>& sqlBoundCases() {
  static const std::vector<SqlBoundCase> cases = {
      {"MidnightFirstSequence", "20240131", "20240131", "20240131", "000000", "00"},
      {"AtABookingOfTheDay", "20240131", "20240131", "20240131", "083000", "01"},
      {"LastSecondOfTheDay", "20240201", "20240201", "20240201", "235959", "01"},
      {"DatesDifferPerSlot", "20240202", "20240130", "20240201", "083000", "00"},
      {"FirstDateNull", nullptr, "20240131", "20240201", "083000", "00"},
      {"TwoDatesNull", nullptr, nullptr, "20240201", "083000", "01"},
      {"AllDatesNull", nullptr, nullptr, nullptr, "083000", "00"},
      {"BeforeEveryBooking", "20230101", "20230101", "20230101", "000000", "00"},
      {"AfterEveryBooking", "20250101", "20250101", "20250101", "000000", "00"},
      {"FirstYear", "00010101", "00010101", "00010101", "000000", "00"},
      {"NoDate", "2024013", "2024013", "2024013", "000000", "00"},
      {"NoDayOfTheCalendar", "20241399", "20240131", "20240131", "000000", "00"},
      {"Letters", "2024O131", "20240131", "20240131", "000000", "00"},
      {"AfterEveryDate", "99991231", "99991231", "99991231", "000000", "00"},
  };
  return cases;
}
