// Rows for the check and end-to-end tests: bookings, markers, error rows and
// the statistics row set up in the job's dialect, and the tables read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One booking to set up. Columns the checks do not look at get fixed filler
// values; both date columns hold the full booking time, as the job writes them.
struct TestBookingRec {
  int32_t bnr;
  std::string obj;    // "M__", "M_A", "MPA"
  std::string apl;
  std::string apk;
  std::string app;
  std::string pnr;
  std::string stamp;  // yyyymmddHHMMSS
  std::string fcd;
  int32_t fnr = 0;
  std::string sek = "00";
};

// Inserts the booking (KeyLfn 1); fails the test on error.
void testInsBooking(const std::string& alias, const TestBookingRec& b);

// Inserts a marker of kind "PRF" (MrkBnr 0) with marker time mdt (14 digits).
void testInsMarker(const std::string& alias, const std::string& obj, const std::string& apl,
                   const std::string& apk, const std::string& app, const std::string& pnr,
                   const std::string& mdt);

// Inserts an error row as an earlier run of a program of area ber and
// function fun would have written it.
void testInsErr(const std::string& alias, const std::string& ber, const std::string& fun,
                const std::string& obj, const std::string& apl, const std::string& apk,
                const std::string& app, const std::string& pnr, const std::string& edt,
                int32_t fnr, int32_t bnr);

// Inserts the job's statistics row (NzpAkz 9) valid from two days ago to
// two days ahead, with the carried fields 1..6 and NzpMrk 7, the given previous
// fault count and NzpAus "old".
void testInsNzp(const std::string& alias, int32_t nfh);

// MelFnr of every booking, by KeyBnr.
std::map<int32_t, int32_t> testFnrs(const std::string& alias);

// The error rows as "bnr fnr obj edt apl/apk/app/pnr ber fun pgm", sorted.
std::vector<std::string> testErrRows(const std::string& alias);

// Every column of the bookings (by key) and of the error rows (sorted), but
// the change stamps MelDat and ErrDat: two runs that leave the same data give
// equal dumps.
std::vector<std::vector<std::string>> testDumpData(const std::string& alias);

// The markers as "obj apl/apk/app/pnr mdt", sorted.
std::vector<std::string> testMarkers(const std::string& alias);

// The booking time yyyymmddHHMMSS of the local clock moved by `seconds`.
std::string testStampFromNow(int64_t seconds);

// The whole content of the file at path ("" when it cannot be read).
std::string testReadFile(const std::string& path);

// The lines of text, without their line breaks.
std::vector<std::string> testLines(const std::string& text);
