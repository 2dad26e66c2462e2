// Fixture of the reliability tests.
#include "RelFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Sql.h"
#include "support/TestData.h"

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

const char* const kTables[] = {"Qvl560Mel", "Qvl554Err", "Qvl563Mrk", "Qvl591Nzp"};

bool isWalk(const std::string& c) {
  return c == "Mel_Prf_M" || c == "Mel_Prf_MA" || c == "Mel_Prf_MPA";
}
bool isRdBck(const std::string& c) { return c.rfind("Mel_PrfRdBck_", 0) == 0; }
// A walk stream: its failure is not told; the scopes walk their own cursors.
bool isStream(const std::string& c) { return c.rfind("Mel_Str_", 0) == 0; }

// Name of the writing operation whose savepoint came last before n.
std::string lastSavepoint(const std::vector<RelStmtRec>& t, size_t n) {
  for (size_t i = n; i-- > 0;) {
    if (t[i].kind != SQL_SAVEPOINT) continue;
    std::string s = t[i].text;
    size_t b = s.rfind(' ');
    s = b == std::string::npos ? s : s.substr(b + 1);
    if (s.size() > 3 && s.compare(s.size() - 3, 3, "_Sp") == 0) s.resize(s.size() - 3);
    return s;
  }
  return "";
}

}  // namespace

const char* const relFirstDay = "20240114";

void relScenario(const std::string& alias) {
  const std::vector<TestBookingRec> b = {
      // Workplace WP01: restart at 1 from the window's M04, 3 never closed
      // (5012), 6 closes nothing (5011), 8 (an unnamed code, carrying 5012 of
      // an earlier run) is the booking right before an M03 that finds the pair
      // open.
      {1, "M__", "WP01", Z12, Z5, Z8, "20240114220000", "M03"},
      {2, "M__", "WP01", Z12, Z5, Z8, "20240115060000", "M04"},
      {3, "M__", "WP01", Z12, Z5, Z8, "20240115070000", "M03"},
      {4, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M03"},
      {5, "M__", "WP01", Z12, Z5, Z8, "20240115090000", "M04"},
      {6, "M__", "WP01", Z12, Z5, Z8, "20240115100000", "M04"},
      {7, "M__", "WP01", Z12, Z5, Z8, "20240115110000", "M03"},
      {8, "M__", "WP01", Z12, Z5, Z8, "20240115120000", "M99", 5012},
      {9, "M__", "WP01", Z12, Z5, Z8, "20240115130000", "M03"},
      // Order position H0001/00010 at WP01: the A07 rule (11 gets 5012), an
      // A05 without A04 (5011), an A03 never closed (16).
      {10, "M_A", "WP01", "H0001", "00010", Z8, "20240115070000", "A01"},
      {11, "M_A", "WP01", "H0001", "00010", Z8, "20240115071000", "A04"},
      {12, "M_A", "WP01", "H0001", "00010", Z8, "20240115072000", "A03"},
      {13, "M_A", "WP01", "H0001", "00010", Z8, "20240115080000", "A07"},
      {14, "M_A", "WP01", "H0001", "00010", Z8, "20240115081000", "A05"},
      {15, "M_A", "WP01", "H0001", "00010", Z8, "20240115090000", "A02"},
      {16, "M_A", "WP01", "H0001", "00010", Z8, "20240115100000", "A03"},
      {17, "M_A", "WP01", "H0001", "00010", Z8, "20240115110000", "A03"},
      // H0001/00020 at WP01: numbers of an earlier run, found again (20, 21)
      // or cleared (23).
      {20, "M_A", "WP01", "H0001", "00020", Z8, "20240115060000", "A02", 5011},
      {21, "M_A", "WP01", "H0001", "00020", Z8, "20240115063000", "A01", 5012},
      {22, "M_A", "WP01", "H0001", "00020", Z8, "20240115064000", "A01"},
      {23, "M_A", "WP01", "H0001", "00020", Z8, "20240115070000", "A02", 5011},
      // Person N0001 on H0001/00010 at WP01: 5014, P06/P07 faults, a last
      // P05 still open (5015).
      {30, "MPA", "WP01", "H0001", "00010", "N0001", "20240115060000", "P05"},
      {31, "MPA", "WP01", "H0001", "00010", "N0001", "20240115170000", "P08"},
      {32, "MPA", "WP01", "H0001", "00010", "N0001", "20240115171000", "P06"},
      {33, "MPA", "WP01", "H0001", "00010", "N0001", "20240115172000", "P06"},
      {34, "MPA", "WP01", "H0001", "00010", "N0001", "20240115173000", "P07"},
      {35, "MPA", "WP01", "H0001", "00010", "N0001", "20240115174000", "P07"},
      {36, "MPA", "WP01", "H0001", "00010", "N0001", "20240116070000", "P05"},
      // Person N0002: a P08 without P05 (5011), a number below ours that stays.
      {40, "MPA", "WP01", "H0001", "00010", "N0002", "20240115080000", "P08"},
      {41, "MPA", "WP01", "H0001", "00010", "N0002", "20240115090000", "P05", 4999},
      {42, "MPA", "WP01", "H0001", "00010", "N0002", "20240115100000", "P08"},
      // Workplace WP02, marked by an earlier run; position H0002/00010 at two
      // workplaces, person N0001 at two workplaces.
      {50, "M__", "WP02", Z12, Z5, Z8, "20240115080000", "M04", 5011},
      {51, "M__", "WP02", Z12, Z5, Z8, "20240115090000", "M03"},
      {52, "M_A", "WP02", "H0002", "00010", Z8, "20240115090000", "A03"},
      {53, "M_A", "WP02", "H0002", "00010", Z8, "20240115100000", "A07"},
      {54, "M_A", "WP01", "H0002", "00010", Z8, "20240115100000", "A01"},
      {55, "MPA", "WP02", "H0002", "00010", "N0001", "20240115100000", "P05"},
      {56, "MPA", "WP02", "H0002", "00010", "N0001", "20240115120000", "P08"},
      // Workplace WP03: from the 15th the walk restarts inside a second, at
      // the M03 of KeySek "01". The M04 before it in that second (5011 from
      // the first day) is not walked; the M04 after it carries a finding of
      // an earlier run that the restart clears; the next day's M04 is 5011.
      {60, "M__", "WP03", Z12, Z5, Z8, "20240114220000", "M04", 0, "00"},
      {61, "M__", "WP03", Z12, Z5, Z8, "20240114220000", "M03", 0, "01"},
      {62, "M__", "WP03", Z12, Z5, Z8, "20240114220000", "M04", 5011, "02"},
      {63, "M__", "WP03", Z12, Z5, Z8, "20240115060000", "M04"},
  };
  for (const TestBookingRec& r : b) testInsBooking(alias, r);
  testInsErr(alias, "SFD", "PRF", "M__", "WP02", Z12, Z5, Z8, "20240115080000", 5011, 50);
  testInsErr(alias, "SFD", "PRF", "M_A", "WP01", "H0001", "00020", Z8, "20240115070000", 5011, 23);
  testInsErr(alias, "SFD", "PRF", "M__", "WP03", Z12, Z5, Z8, "20240114220000", 5011, 62);
  testInsErr(alias, "XYZ", "PRF", "M__", "WP09", Z12, Z5, Z8, "20240101000000", 17, 99);
  // Served by mode T; the upkeep of the modes deletes the two whose time lies
  // after 00:00:00 of the from-date and leaves the others.
  testInsMarker(alias, "MPA", "WP01", "H0001", "00010", "N0001", "20240114000000");
  testInsMarker(alias, "M_A", "WP01", "H0001", "00020", Z8, "20240115050000");
  testInsMarker(alias, "M__", "WP02", Z12, Z5, Z8, "20240115120000");
  testInsMarker(alias, "MPA", "WP02", "H0002", "00010", "N0001", "20240114120000");
  testInsNzp(alias, 3);
}

std::vector<std::vector<std::string>> relModes() {
  return {{"M", "m", "20240115", "WP01", "-", "-", "-"},
          {"K", "k", "20240115", "-", "H0001", "-", "-"},
          {"F", "f", "20240115", "-", "H0002", "00010", "-"},
          {"P", "p", "20240115", "-", "-", "-", "N0001"},
          {"A", "a", "20240115", "-", "-", "-", "-"},
          {"T", "t"}};
}

void relSave(const std::string& alias) {
  for (const char* t : kTables) {
    testExec(alias, std::string("drop table if exists Rel") + (t + 3));
    testExec(alias, std::string("create table Rel") + (t + 3) + " as select * from " + t);
  }
}

void relRestore(const std::string& alias) {
  for (const char* t : kTables) {
    testExec(alias, std::string("delete from ") + t);
    testExec(alias, std::string("insert into ") + t + " select * from Rel" + (t + 3));
  }
}

std::vector<std::vector<std::string>> relDump(const std::string& alias) {
  return testDumpData(alias);
}

std::string relNzpAus(const std::string& alias) {
  auto rows = testQuery(alias, "select NzpAus from Qvl591Nzp where NzpAkz=9");
  return rows.size() == 1 ? rows[0][0] : "rows: " + std::to_string(rows.size());
}

std::string relIntegrity(const std::string& alias) {
  auto rows = testQuery(alias, "PRAGMA integrity_check");
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : "; ") + r[0];
  return out;
}

TestRunRec relRunFaults(const TestInstallRec& ins, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, RelTraceRec* trace) {
  TestInstallRec run = ins;
  const std::string tracePath = ins.root + "/.trace";
  const std::string countPath = ins.root + "/.count";
  unlink(tracePath.c_str());
  unlink(countPath.c_str());
  run.env.push_back("SEQCHK_FAULT_TRACE=" + tracePath);
  run.env.push_back("SEQCHK_FAULT_COUNT=" + countPath);
  run.env.insert(run.env.end(), env.begin(), env.end());
  TestRunRec r = testInstallRun(run, "SeqChkRun-faults", args);
  if (trace != nullptr) {
    *trace = RelTraceRec{};
    std::ifstream in(tracePath);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
      if (f.size() < 4) continue;
      trace->stmts.push_back({std::stoi(f[1]), f[2], std::stoi(f[3]), f.size() > 4 ? f[4] : ""});
    }
    for (const RelStmtRec& s : trace->stmts)
      if (s.kind == SQL_COMMIT && s.status == 0) ++trace->commits;
  }
  unlink(tracePath.c_str());
  unlink(countPath.c_str());
  return r;
}

RelExpectRec relExpect(const std::vector<RelStmtRec>& t, size_t n, bool modeT, int32_t injected) {
  const RelStmtRec& s = t[n];
  const RelStmtRec* prev = n > 0 ? &t[n - 1] : nullptr;
  auto logged = [&](const std::string& label, const std::string& msg) {
    return RelExpectRec{true, label, msg, injected, false};
  };
  const RelExpectRec silent{false, "", "", injected, false};
  // What a mode other than T reads when it starts (the markers, the scopes
  // with findings) only spares per-scope statements: its failure is silent,
  // and those statements run instead.
  const bool modeStart = s.cursor == "Err_PRFRow" || (s.cursor == "Mrk_MrkKng" && !modeT);
  if (modeStart && (s.kind == SQL_OPEN || s.kind == SQL_FETCH)) return silent;
  switch (s.kind) {
    case SQL_CONNECT: {
      RelExpectRec e = logged("dbConnect", "Fehlerhafter Connect mit der DB ");
      e.endsRun = true;
      return e;
    }
    case SQL_OPEN:
      if (isStream(s.cursor)) return silent;
      if (isWalk(s.cursor)) {
        // Opened again right after its close: the restart at the opening booking.
        bool restart = prev != nullptr && prev->kind == SQL_CLOSE && prev->cursor == s.cursor;
        return logged(s.cursor + "_Open",
                      restart ? "2. Open Cursor fehlgeschlagen " : "1. Open Cursor fehlgeschlagen ");
      }
      if (isRdBck(s.cursor)) return logged(s.cursor + "_Open", "Open Cursor fehlgeschlagen ");
      // Listing and marker cursors: the open is not examined; the first read
      // finds no open cursor.
      return RelExpectRec{true, s.cursor + "_Read", "Cursor-Read fehlgeschlagen ", -1001, false};
    case SQL_FETCH:
      if (isStream(s.cursor)) return silent;
      if (isWalk(s.cursor)) {
        size_t open = n;
        bool first = true;
        while (open-- > 0) {
          if (t[open].cursor != s.cursor) continue;
          if (t[open].kind == SQL_FETCH) first = false;
          if (t[open].kind == SQL_OPEN) break;
        }
        if (first) {
          bool restart = open > 0 && t[open - 1].kind == SQL_CLOSE && t[open - 1].cursor == s.cursor;
          return logged(s.cursor + "_Read", restart ? "2. Cursor-Read fehlgeschlagen "
                                                    : "1. Cursor-Read fehlgeschlagen ");
        }
        return logged(s.cursor + "_Read", s.cursor == "Mel_Prf_M" ? "2. Cursor-Read fehlgeschlagen "
                                                                  : "Cursor-Read fehlgeschlagen ");
      }
      return logged(s.cursor + "_Read", "Cursor-Read fehlgeschlagen ");
    case SQL_SELECT:
      if (s.text.find("NzpAkz") != std::string::npos) {
        RelExpectRec e = logged("Nzp_PKeyRead()", "Fehler bei ReadKey Qvl591Nzp");
        e.endsRun = true;
        return e;
      }
      if (s.text.find("count(") != std::string::npos)
        return logged("Err_CountFcd()", "Fehler beim Count Qvl554Err");
      if (s.text.find("Qvl563Mrk") != std::string::npos) return logged("Mrk_PKeyReadk", "ReadKey-Fehler");
      ADD_FAILURE() << "no rule for the select " << s.text;
      return silent;
    case SQL_INSERT:
    case SQL_UPDATE:
    case SQL_DELETE: {
      const std::string op = lastSavepoint(t, n);
      if (op == "Err_PKeyIns") return logged("Err_PKeyIns", "Fehler beim Insert");
      if (op == "Nzp_PKeyUpd") {
        RelExpectRec e = logged("Nzp_PKeyUpd()", "NzpSatz-updaten");
        e.endsRun = true;  // the row keeps its old values
        return e;
      }
      if (op == "Mrk_PKeyDel") return modeT ? silent : logged("Mrk_PKeyDel", "DeleteKey-Fehler");
      if (op == "Mel_PKeyUpd" || op.rfind("Err_PRFDel", 0) == 0) return silent;
      ADD_FAILURE() << "no rule for the write after savepoint " << op << ": " << s.text;
      return silent;
    }
    default:  // savepoints, commits, rollbacks, closes: never examined
      return silent;
  }
}

bool relLong() {
  const char* v = std::getenv("SEQCHK_LONG_TESTS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}
