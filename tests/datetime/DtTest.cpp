// Tests of the date helpers: seconds of timestamps and their differences.
#include "datetime/Dt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct DiffCase {
  const char* name;
  const char* first;
  const char* second;
  int32_t expected;
};

// Seconds of one stamp are its difference to the epoch stamp.
constexpr const char* kEpoch = "19700101000000";

const DiffCase kDiffCases[] = {
    {"epoch", "19700101000000", kEpoch, 0},
    {"spring 2003", "20030415123000", kEpoch, 1050409800},
    {"leap day 2004", "20040229000000", kEpoch, 1078012800},
    {"across leap day 2004", "20040301000000", "20040228235959", 86401},
    {"ten hours", "20030415123000", "20030415023000", 36000},
    {"ten hours back", "20030415023000", "20030415123000", -36000},
    {"2000 leap by 400 rule", "20000301000000", "20000228000000", 172800},
    {"2100 no leap year", "21000301000000", "21000228000000", 86400},
    {"two-digit year 70", "00700101000000", kEpoch, 0},
    {"equal stamps", "20240517083015", "20240517083015", 0},
    {"across year end", "20010101000000", "20001231000000", 86400},
    {"across midnight", "20240518000005", "20240517235955", 10},
    {"year 0069 is 2069", "00690101000000", "20690101000000", 0},
    {"year 0000 is 2000", "00000101000000", "20000101000000", 0},
    // Single values after 19 January 2038 no longer fit 32 bits; the
    // difference must still come out exact.
    {"after 2038", "20400301000000", "20400228000000", 172800},
    {"across 2038 boundary", "20380119031408", "20380119031407", 1},
    {"60 years across 2038", "20600101000000", "20000101000000", 1893456000},
    {"one day after 2106", "21060208000000", "21060207000000", 86400},
};

TEST(DtSecDiff, WorkedValuesAndEdges) {
  for (const DiffCase& c : kDiffCases) {
    EXPECT_EQ(dtSecDiff(c.first, c.second), c.expected) << c.name;
  }
}

TEST(DtSecDiff, AntisymmetricAcrossTheWrap) {
  // 2040 lies beyond the signed 32-bit seconds of one stamp.
  EXPECT_EQ(dtSecDiff("20400101120000", "20391231120000"), 86400);
  EXPECT_EQ(dtSecDiff("20391231120000", "20400101120000"), -86400);
}

TEST(DtSecDiff, ShortAndMalformedStampsReadAsDigitsThenZero) {
  // Missing characters are non-digits: "2003041" has year 2003, month 04,
  // day "1" and no time at all.
  EXPECT_EQ(dtSecDiff("2003041", "20030401000000"), 0);
  // No characters at all: year 0 widens to 2000, month 0, day 0.
  EXPECT_EQ(dtSecDiff("", "00000000000000"), 0);
  // A field without digits reads 0; a sign is taken like a digit prefix.
  EXPECT_EQ(dtSecDiff("20030415xx3000", "20030415003000"), 0);
  EXPECT_EQ(dtSecDiff("20030415-13000", "20030415003000"), -3600);
}

TEST(DtSecDiff, AllZeroStampReturns) {
  // The stamp used when the current time cannot be formatted: month 0.
  // Only the call returning matters; its value is the day-0 count of 2000.
  int32_t zero = dtSecDiff("00000000000000", kEpoch);
  EXPECT_EQ(dtSecDiff("00000000000000", "00000000000000"), 0);
  EXPECT_EQ(zero, dtSecDiff("20000100000000", kEpoch));
}

TEST(DtSplitStamp, ExactTexts) {
  char date[DT_DATE_TEXT_SIZE];
  char time[DT_TIME_TEXT_SIZE];
  dtSplitStamp("20030415123059", date, time);
  EXPECT_STREQ(date, "15.04.2003");
  EXPECT_STREQ(time, "12:30:59");
  // Exactly 14 characters are read; extra characters are ignored.
  dtSplitStamp("20030415123059999", date, time);
  EXPECT_STREQ(date, "15.04.2003");
  EXPECT_STREQ(time, "12:30:59");
}

TEST(DtSplitStamp, ShortStampIsNotReadPastItsEnd) {
  // A heap copy of exactly the characters given lets AddressSanitizer catch
  // any read beyond the terminator.
  const char* given = "200304";
  char* stamp = new char[strlen(given) + 1];
  memcpy(stamp, given, strlen(given) + 1);
  char date[DT_DATE_TEXT_SIZE];
  char time[DT_TIME_TEXT_SIZE];
  dtSplitStamp(stamp, date, time);
  EXPECT_EQ(memcmp(date, "??.04.2003", DT_DATE_TEXT_SIZE), 0);
  EXPECT_EQ(memcmp(time, "??:??:??", DT_TIME_TEXT_SIZE), 0);
  EXPECT_EQ(dtSecDiff(stamp, "20030400000000"), 0);
  delete[] stamp;
}

TEST(DtDaySeconds, Fields) {
  EXPECT_EQ(dtDaySeconds("00:00:00"), 0);
  EXPECT_EQ(dtDaySeconds("23:59:59"), 86399);
  EXPECT_EQ(dtDaySeconds("12:30"), 45000);
  EXPECT_EQ(dtDaySeconds("1"), 3600);
  EXPECT_EQ(dtDaySeconds(""), 0);
}

TEST(DtDateSeconds, WidensTwoDigitYearsInPlace) {
  struct {
    int32_t year, widened;
  } cases[] = {{70, 1970}, {99, 1999}, {0, 2000}, {69, 2069}, {100, 100}, {2004, 2004}};
  for (const auto& c : cases) {
    DtDateRec date = {1, 1, c.year};
    dtDateSeconds(&date);
    EXPECT_EQ(date.year, c.widened) << "year " << c.year;
  }
  DtDateRec date = {29, 2, 4};
  EXPECT_EQ(dtDateSeconds(&date), 1078012800);
}

TEST(DtCalendar, MonthDaysAndDayOfYear) {
  EXPECT_EQ(dtMonthDays(2, 2004), 29);
  EXPECT_EQ(dtMonthDays(2, 2100), 28);
  EXPECT_EQ(dtMonthDays(2, 2000), 29);
  EXPECT_EQ(dtMonthDays(2, 2003), 28);
  EXPECT_EQ(dtMonthDays(11, 2003), 30);
  EXPECT_EQ(dtMonthDays(0, 2003), 31);
  EXPECT_EQ(dtMonthDays(13, 2003), 31);

  EXPECT_EQ(dtDayOfYear(1, 1, 2003), 1);
  EXPECT_EQ(dtDayOfYear(31, 12, 2003), 365);
  EXPECT_EQ(dtDayOfYear(31, 12, 2004), 366);
  EXPECT_EQ(dtDayOfYear(1, 3, 2004), 61);
  // Outside 1..12: month 0 and below give the day; above 12 counts 31 a month.
  EXPECT_EQ(dtDayOfYear(5, 0, 2003), 5);
  EXPECT_EQ(dtDayOfYear(5, -7, 2003), 5);
  EXPECT_EQ(dtDayOfYear(1, 13, 2003), 366);
  EXPECT_EQ(dtDayOfYear(1, 99, 2003), 365 + 1 + 31 * 86);
}

TEST(DtCalendar, DayDistanceIsSymmetric) {
  EXPECT_EQ(dtDayDistance(1, 1, 1970, 1, 1, 1971), 365);
  EXPECT_EQ(dtDayDistance(1, 1, 1971, 1, 1, 1970), 365);
  EXPECT_EQ(dtDayDistance(1, 3, 2004, 28, 2, 2004), 2);
  EXPECT_EQ(dtDayDistance(1, 1, 1970, 1, 1, 2000), 10957);
}

TEST(DtCalendar, ExtremeInputsStayDefined) {
  // Under UndefinedBehaviorSanitizer these must not overflow; the values
  // themselves wrap and carry no meaning.
  DtDateRec date = {INT32_MAX, INT32_MAX, INT32_MAX};
  dtDateSeconds(&date);
  DtDateRec low = {INT32_MIN, INT32_MIN, INT32_MIN};
  dtDateSeconds(&low);
  dtDayDistance(INT32_MIN, 5, INT32_MIN, INT32_MAX, 14, INT32_MAX);
  EXPECT_EQ(dtDayOfYear(3, INT32_MIN, 2003), 3);
}

}  // namespace
