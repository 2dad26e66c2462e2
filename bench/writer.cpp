// writer: a shop-floor terminal beside the job, for bench/writers.sh. It is
// "another program": it speaks to SQLite and PostgreSQL through their own
// client libraries (sqlite3, libpq), never through the job's runtime, as the
// programs that record bookings at a real site do.
//
//   writer run    --engine sqlite|postgres --db PATH|CONNINFO --pool DIR --out DIR
//                 --writer W --writers N --phase P --seed S --rate R
//                 --start-ns T --until-ns T --sim-start YYYYMMDDHHMMSS
//                 --window-first YYYYMMDD --window-last YYYYMMDD
//   writer replay --engine ... --db ... LOG...
//   writer verify --engine ... --db ... [--run-start NS]... [--read-within NS] LOG...
//
// run: commits operations at R a second, paced by the clock, each in its own
// transaction, until --until-ns or SIGTERM: new bookings (most), moves of
// re-check markers (upserts) and supervisors' corrections of bookings. What
// each operation is follows from the seed alone, never from the clock or the
// database, so that replay can apply the same committed operations to a
// copy. Each writer owns the workplaces whose index in the pool is W modulo
// N: its bookings, markers and corrections lie there and nowhere else, so
// that writers never touch each other's rows. Writes two logs into --out:
//   ops-P-W.tsv      one line per operation: phase, writer, number, kind
//                    (B booking, M marker, C correction), begin (realtime
//                    ns), latency begin to commit (us), ok|fail, the
//                    engine's error for a failed one
//   commits-P-W.tsv  one line per committed operation: kind, commit time
//                    (realtime ns), the values it wrote
// replay: applies commit logs in the order given, in one transaction each.
// verify: reads the commit logs and tells whether the database still holds
// what they committed (bookings as inserted but for MelFnr and MelDat, which
// the job's mark sets; the last correction's KeyUhr and MelAwn; each moved
// marker with its last time, or gone after a job run that started later and
// so read it; a marker moved less than --read-within after a run's start may
// have been read by that run, and is counted apart). Its last line is "RESULT bookings_bad=N corrections_bad=N
// markers_bad=N".
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "writer: %s\n", why.c_str());
  std::exit(2);
}

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

// ---------------------------------------------------------------- random

// splitmix64: the same sequence on every platform, so a seed names the same
// operations everywhere.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int64_t range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

// ---------------------------------------------------------------- times

// Seconds since 1970 of a civil date and time, and back; the bookings carry
// local wall-clock texts without a zone, so plain civil arithmetic is right.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

std::string stampText(int64_t t) {  // 'YYYY-MM-DD HH:MM:SS'
  int64_t z = (t >= 0 ? t / 86400 : (t - 86399) / 86400) + 719468;
  const int64_t sec = t - (z - 719468) * 86400;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char buf[96];  // room for any int64_t: the compiler cannot know the year's range
  std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64,
                y, m, d, sec / 3600, sec / 60 % 60, sec % 60);
  return buf;
}

// 'YYYY-MM-DD HH:MM:SS', YYYYMMDD or YYYYMMDDHHMMSS to seconds.
int64_t parseStamp(const std::string& s) {
  std::string digits;
  for (char c : s)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() == 8) digits += "000000";
  if (digits.size() != 14) die("not a time: " + s);
  auto num = [&](size_t at, size_t len) { return std::stoi(digits.substr(at, len)); };
  return daysFromCivil(num(0, 4), num(4, 2), num(6, 2)) * 86400 + num(8, 2) * 3600 + num(10, 2) * 60 + num(12, 2);
}

// ---------------------------------------------------------------- the database

// The statements a terminal sends. Texts use $n; SQLite gets ?n. Each has a
// type per parameter: i integer, r real, t text (PostgreSQL infers them).
struct StmtDef {
  const char* text;
  const char* types;
};

// Qvl560Mel in table order, with each column's kind for comparisons:
// i integer, r real, t text, d date and time.
struct MelCol {
  const char* name;
  char kind;
};
const MelCol kMel[] = {
    {"KeyBnr", 'i'}, {"KeyLfn", 'i'}, {"ObjTyp", 't'}, {"KeyPnr", 't'}, {"KeyApl", 't'}, {"KeyApk", 't'},
    {"KeyApp", 't'}, {"Sts00E", 't'}, {"Sts00R", 't'}, {"Sts00A", 't'}, {"Sts00U", 't'}, {"Sts00S", 't'},
    {"Sts006", 't'}, {"Sts007", 't'}, {"Sts008", 't'}, {"Sts009", 't'}, {"Sts010", 't'}, {"Sts011", 't'},
    {"Sts012", 't'}, {"Sts013", 't'}, {"Sts014", 't'}, {"Sts015", 't'}, {"Sts016", 't'}, {"KeyDat", 'd'},
    {"KeyUhr", 'd'}, {"KeySek", 't'}, {"KeyUbg", 't'}, {"KeyAug", 't'}, {"MelMsk", 't'}, {"MelFcd", 't'},
    {"MelAwn", 't'}, {"MelTrm", 't'}, {"MelOff", 't'}, {"MelFnr", 'i'}, {"MelGum", 'r'}, {"MelFam", 'r'},
    {"MelMam", 'r'}, {"MelNam", 'r'}, {"MelMee", 't'}, {"MelZt1", 'r'}, {"MelZt2", 'r'}, {"MelZt3", 'r'},
    {"MelAec", 't'}, {"MelTrc", 't'}, {"MelKsb", 't'}, {"MelKdt", 'd'}, {"MelKfc", 't'}, {"MelKgm", 'r'},
    {"MelKfm", 'r'}, {"MelKmm", 'r'}, {"MelKnm", 'r'}, {"KeyTnr", 't'}, {"MelDat", 'd'}, {"MelErf", 't'}};
constexpr int kNMel = static_cast<int>(sizeof kMel / sizeof kMel[0]);
static_assert(kNMel == 54);
constexpr int kColMelFnr = 33, kColMelDat = 52, kColKeyUhr = 24, kColMelAwn = 30;

enum StmtId { S_INS_MEL, S_UPS_MRK, S_UPD_MEL, S_SEL_MEL, S_SEL_MRK, S_COUNT };

std::string melInsertText() {
  std::string names, values;
  for (int i = 0; i < kNMel; i++) {
    names += (i ? "," : "") + std::string(kMel[i].name);
    values += (i ? ",$" : "$") + std::to_string(i + 1);
  }
  return "insert into Qvl560Mel (" + names + ") values (" + values + ")";
}

std::string melSelectText() {
  std::string names;
  for (int i = 0; i < kNMel; i++) names += (i ? "," : "") + std::string(kMel[i].name);
  return "select " + names + " from Qvl560Mel where KeyBnr=$1 and KeyLfn=$2";
}

std::string melInsertTypes() {
  std::string t;
  for (int i = 0; i < kNMel; i++) t += kMel[i].kind == 'd' ? 't' : kMel[i].kind;
  return t;
}

struct Stmts {
  std::string text[S_COUNT];
  std::string types[S_COUNT];
  Stmts() {
    text[S_INS_MEL] = melInsertText();
    types[S_INS_MEL] = melInsertTypes();
    // A marker move: the scope's marker gets a new time; where the job has
    // served and deleted it, it is there again.
    text[S_UPS_MRK] =
        "insert into Qvl563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,MrkEsb,MrkDat) "
        "values ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) "
        "on conflict (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr) do update set "
        "MrkMdt=excluded.MrkMdt,MrkObj=excluded.MrkObj,MrkEsb=excluded.MrkEsb,MrkDat=excluded.MrkDat";
    types[S_UPS_MRK] = "tttttitttt";
    text[S_UPD_MEL] = "update Qvl560Mel set KeyUhr=$1,MelAwn=$2,MelFnr=$3 where KeyBnr=$4 and KeyLfn=$5";
    types[S_UPD_MEL] = "ttiii";
    text[S_SEL_MEL] = melSelectText();
    types[S_SEL_MEL] = "ii";
    text[S_SEL_MRK] =
        "select MrkMdt from Qvl563Mrk where MrkKng=$1 and MrkApl=$2 and MrkApk=$3 and MrkApp=$4 and "
        "MrkPnr=$5 and MrkBnr=$6";
    types[S_SEL_MRK] = "ttttti";
  }
};

// One connection, SQLite or PostgreSQL. Every call tells failure by false and
// the engine's own message in err.
class Conn {
 public:
  Conn(const std::string& engine, const std::string& db) : pg_(engine == "postgres") {
    if (engine != "sqlite" && engine != "postgres") die("--engine sqlite|postgres");
    if (pg_) {
      // The password comes from PGPASSWORD, never from the command line.
      pc_ = PQconnectdb(db.c_str());
      if (PQstatus(pc_) != CONNECTION_OK) die("connect: " + std::string(PQerrorMessage(pc_)));
      simple("SET DateStyle=ISO");
      for (int i = 0; i < S_COUNT; i++) {
        PGresult* r = PQprepare(pc_, ("w" + std::to_string(i)).c_str(), st_.text[i].c_str(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) die("prepare: " + std::string(PQerrorMessage(pc_)));
        PQclear(r);
      }
    } else {
      if (sqlite3_open_v2(db.c_str(), &sc_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("open " + db + ": " + sqlite3_errmsg(sc_));
      // As the job's own connection: wait up to 5 s for another writer's
      // lock, WAL, and a sync at checkpoints only.
      sqlite3_busy_timeout(sc_, 5000);
      simple("PRAGMA journal_mode=WAL");
      simple("PRAGMA synchronous=NORMAL");
      for (int i = 0; i < S_COUNT; i++) {
        std::string t = st_.text[i];
        for (size_t p = t.find('$'); p != std::string::npos; p = t.find('$', p)) t[p] = '?';
        if (sqlite3_prepare_v2(sc_, t.c_str(), -1, &ss_[i], nullptr) != SQLITE_OK)
          die("prepare: " + std::string(sqlite3_errmsg(sc_)));
      }
    }
  }
  ~Conn() {
    if (pg_) {
      PQfinish(pc_);
    } else {
      for (sqlite3_stmt* s : ss_) sqlite3_finalize(s);
      sqlite3_close(sc_);
    }
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // A write transaction. On SQLite IMMEDIATE takes the write lock at once
  // (waiting up to the busy timeout), as a program that only writes does.
  bool begin(std::string* err) { return command(pg_ ? "BEGIN" : "BEGIN IMMEDIATE", err); }
  bool commit(std::string* err) { return command("COMMIT", err); }
  void rollback() {
    std::string ignored;
    command("ROLLBACK", &ignored);
  }

  // Runs statement id with the values; rows (if any) into out, the number of
  // rows changed into changed.
  bool exec(int id, const Row& vals, std::string* err, std::vector<Row>* out = nullptr, long* changed = nullptr) {
    if (pg_) return pgExec(id, vals, err, out, changed);
    return liteExec(id, vals, err, out, changed);
  }

 private:
  void simple(const char* sql) {
    std::string err;
    if (!command(sql, &err)) die(std::string(sql) + ": " + err);
  }

  bool command(const char* sql, std::string* err) {
    if (pg_) {
      PGresult* r = PQexec(pc_, sql);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      if (!ok) *err = pgError(r);
      PQclear(r);
      if (!ok && PQstatus(pc_) != CONNECTION_OK) PQreset(pc_);
      return ok;
    }
    char* msg = nullptr;
    const int rc = sqlite3_exec(sc_, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      *err = "SQLite " + std::to_string(sqlite3_extended_errcode(sc_)) + ": " + (msg ? msg : sqlite3_errstr(rc));
    }
    sqlite3_free(msg);
    return rc == SQLITE_OK;
  }

  std::string pgError(const PGresult* r) const {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = PQerrorMessage(pc_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    for (char& c : msg)
      if (c == '\n' || c == '\t') c = ' ';
    return std::string("SQLSTATE ") + (state ? state : "-") + ": " + msg;
  }

  bool pgExec(int id, const Row& vals, std::string* err, std::vector<Row>* out, long* changed) {
    std::vector<const char*> p;
    for (const std::string& v : vals) p.push_back(v.c_str());
    PGresult* r = PQexecPrepared(pc_, ("w" + std::to_string(id)).c_str(), static_cast<int>(p.size()), p.data(),
                                 nullptr, nullptr, 0);
    const ExecStatusType s = PQresultStatus(r);
    const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    if (!ok) {
      *err = pgError(r);
    } else {
      if (changed) *changed = std::atol(PQcmdTuples(r));
      if (out) {
        for (int i = 0; i < PQntuples(r); i++) {
          Row row;
          for (int j = 0; j < PQnfields(r); j++) row.push_back(PQgetisnull(r, i, j) ? "\\N" : PQgetvalue(r, i, j));
          out->push_back(row);
        }
      }
    }
    PQclear(r);
    if (!ok && PQstatus(pc_) != CONNECTION_OK) PQreset(pc_);
    return ok;
  }

  bool liteExec(int id, const Row& vals, std::string* err, std::vector<Row>* out, long* changed) {
    sqlite3_stmt* s = ss_[id];
    const std::string& types = st_.types[id];
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    for (size_t i = 0; i < vals.size(); i++) {
      const int at = static_cast<int>(i) + 1;
      if (types[i] == 'i')
        sqlite3_bind_int64(s, at, std::strtoll(vals[i].c_str(), nullptr, 10));
      else if (types[i] == 'r')
        sqlite3_bind_double(s, at, std::strtod(vals[i].c_str(), nullptr));
      else
        sqlite3_bind_text(s, at, vals[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (!out) continue;
      Row row;
      for (int j = 0; j < sqlite3_column_count(s); j++) {
        const unsigned char* t = sqlite3_column_text(s, j);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "\\N");
      }
      out->push_back(row);
    }
    if (rc != SQLITE_DONE) {
      *err = "SQLite " + std::to_string(sqlite3_extended_errcode(sc_)) + ": " + sqlite3_errmsg(sc_);
      sqlite3_reset(s);
      return false;
    }
    if (changed) *changed = sqlite3_changes(sc_);
    sqlite3_reset(s);
    return true;
  }

  bool pg_;
  Stmts st_;
  PGconn* pc_ = nullptr;
  sqlite3* sc_ = nullptr;
  sqlite3_stmt* ss_[S_COUNT] = {};
};

// ---------------------------------------------------------------- the pool

// What the writers may touch, cut out of the generated data by the script:
//   scopes.tsv   ObjTyp KeyApl KeyApk KeyApp KeyPnr: the scopes of the last day
//   markers.tsv  MrkApl MrkApk MrkApp MrkPnr MrkObj: the generated markers
//   corr.tsv     KeyBnr KeyLfn KeyApl KeyUhr faulty: bookings a supervisor may correct
struct Corr {
  std::string bnr, lfn, uhr;
  bool faulty;
};
struct MarkerKey {
  std::string apl, apk, app, pnr, obj;
};
struct Position {
  std::string apk, app;
  std::vector<std::string> persons;
};
struct Workplace {
  std::string apl;
  std::vector<Position> positions;
};

std::vector<Row> readTsv(const std::string& path) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) rows.push_back(splitTabs(line));
  return rows;
}

struct Pool {
  std::vector<Workplace> mine;  // this writer's workplaces
  std::vector<MarkerKey> markers;
  std::vector<Corr> faulty, plain;
};

Pool loadPool(const std::string& dir, int writer, int writers, uint64_t seed) {
  Pool pool;
  std::map<std::string, std::map<std::string, Position>> byApl;  // apl -> apk|app -> position
  std::vector<Row> scopes = readTsv(dir + "/scopes.tsv");
  for (const Row& s : scopes) {
    if (s.size() < 5) continue;
    auto& wp = byApl[s[1]];
    if (s[0] == "M_A" || s[0] == "MPA") {
      Position& p = wp[s[2] + "|" + s[3]];
      p.apk = s[2];
      p.app = s[3];
      if (s[0] == "MPA") p.persons.push_back(s[4]);
    }
  }
  std::set<std::string> owned;
  int index = 0;
  for (auto& [apl, positions] : byApl) {
    if (index++ % writers != writer) continue;
    Workplace wp{apl, {}};
    for (auto& e : positions) wp.positions.push_back(e.second);
    if (wp.positions.empty()) continue;
    owned.insert(apl);
    pool.mine.push_back(wp);
  }
  if (pool.mine.empty()) die("no workplace of the last day falls to writer " + std::to_string(writer));
  // The generated markers of its workplaces, then markers on its own
  // scopes until it has a couple of dozen, so that moves repeat.
  std::set<std::string> keys;
  for (const Row& m : readTsv(dir + "/markers.tsv")) {
    if (m.size() < 5 || !owned.count(m[0])) continue;
    if (keys.insert(m[0] + m[1] + m[2] + m[3]).second) pool.markers.push_back({m[0], m[1], m[2], m[3], m[4]});
  }
  Rng r{seed ^ (0x5151ULL * (static_cast<uint64_t>(writer) + 1))};
  for (int tries = 0; pool.markers.size() < 24 && tries < 1000; tries++) {
    const Workplace& wp = pool.mine[static_cast<size_t>(r.range(0, static_cast<int64_t>(pool.mine.size()) - 1))];
    const Position& p = wp.positions[static_cast<size_t>(r.range(0, static_cast<int64_t>(wp.positions.size()) - 1))];
    const int level = static_cast<int>(r.range(0, 2));
    MarkerKey k{wp.apl, "000000000000", "00000", "00000000", "M__"};
    if (level >= 1) {
      k.apk = p.apk;
      k.app = p.app;
      k.obj = "M_A";
    }
    if (level == 2 && !p.persons.empty()) {
      k.pnr = p.persons[static_cast<size_t>(r.range(0, static_cast<int64_t>(p.persons.size()) - 1))];
      k.obj = "MPA";
    }
    if (keys.insert(k.apl + k.apk + k.app + k.pnr).second) pool.markers.push_back(k);
  }
  for (const Row& c : readTsv(dir + "/corr.tsv")) {
    if (c.size() < 5 || !owned.count(c[2])) continue;
    (c[4] == "1" ? pool.faulty : pool.plain).push_back({c[0], c[1], c[3], c[4] == "1"});
  }
  return pool;
}

// ---------------------------------------------------------------- bookings

// One booking a terminal records: its scope, code and time.
struct Event {
  int64_t t;
  int seq;
  std::string obj, apk, app, pnr, fcd;
  double qty;
};

// The shifts of one workplace, booked in time order: the workplace opens
// (M03), works through one to three of its order positions (A01/A02 set-up,
// A03 ... A07 production with an A04/A05 interruption now and then), a crew
// of its persons logs on and off each (P05/P08, a P06/P07 break now and
// then), and it closes (M04). Every scope's bookings come strictly one after
// the other, so no two of a scope share a second.
struct Line {
  const Workplace* wp;
  int64_t clock;
  std::deque<Event> queue;
  int seq = 0;

  void add(int64_t t, const char* obj, const Position* p, const std::string& pnr, const char* fcd, double qty = 0) {
    queue.push_back({t, seq++, obj, p ? p->apk : "000000000000", p ? p->app : "00000", pnr, fcd, qty});
  }

  // Plans the next shift when the last one is booked.
  void planShift(Rng* r) {
    int64_t t = clock + r->range(300, 1800);
    add(t, "M__", nullptr, "00000000", "M03");
    const int npos = static_cast<int>(std::min<int64_t>(r->range(1, 3), static_cast<int64_t>(wp->positions.size())));
    std::vector<size_t> picks;
    while (static_cast<int>(picks.size()) < npos) {
      const size_t i = static_cast<size_t>(r->range(0, static_cast<int64_t>(wp->positions.size()) - 1));
      if (std::find(picks.begin(), picks.end(), i) == picks.end()) picks.push_back(i);
    }
    for (size_t i : picks) {
      const Position& p = wp->positions[i];
      t += r->range(60, 300);
      add(t, "M_A", &p, "00000000", "A01");
      t += r->range(300, 900);
      add(t, "M_A", &p, "00000000", "A02");
      t += r->range(60, 300);
      add(t, "M_A", &p, "00000000", "A03");
      const int64_t a03 = t;
      const int64_t a07 = a03 + r->range(1800, 5400);
      if (r->unit() < 0.5) {
        const int64_t a04 = a03 + r->range(300, 900);
        add(a04, "M_A", &p, "00000000", "A04");
        add(a04 + r->range(120, 600), "M_A", &p, "00000000", "A05", static_cast<double>(r->range(0, 400)));
      }
      add(a07, "M_A", &p, "00000000", "A07", static_cast<double>(r->range(50, 2000)));
      const int crew = static_cast<int>(std::min<int64_t>(r->range(1, 3), static_cast<int64_t>(p.persons.size())));
      for (int k = 0; k < crew; k++) {
        const std::string& pnr = p.persons[static_cast<size_t>(k)];
        const int64_t p05 = a03 + r->range(1, 120);
        add(p05, "MPA", &p, pnr, "P05");
        if (r->unit() < 0.4) {
          // Within production: P07 at the latest 1,320 s after A03, A07 at
          // the earliest 1,800 s after it.
          const int64_t p06 = p05 + r->range(300, 600);
          add(p06, "MPA", &p, pnr, "P06");
          add(p06 + r->range(120, 600), "MPA", &p, pnr, "P07");
        }
        add(a07 + r->range(1, 120), "MPA", &p, pnr, "P08");
      }
      t = a07 + 180;
    }
    add(t + r->range(300, 900), "M__", nullptr, "00000000", "M04");
    clock = t + 900;
    std::stable_sort(queue.begin(), queue.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
  }
};

// The row of a booking, all columns in table order, as a terminal fills it.
// KeyDat holds the booking's full date and time, as KeyUhr does: that is
// what the job's write-back stores in both, so a booking the job marks reads
// back as written but for MelFnr and MelDat.
Row bookingRow(const Event& e, const std::string& apl, int64_t bnr, int writer) {
  const std::string stamp = stampText(e.t);
  char term[16], tnr[24];
  std::snprintf(term, sizeof term, "TERM%02d", writer % 100);
  std::snprintf(tnr, sizeof tnr, "W%02d%017" PRId64, writer % 100, bnr);
  const bool prod = e.obj == "M_A";
  Row v = {std::to_string(bnr), "1", e.obj, e.pnr, apl, e.apk, e.app};
  for (int i = 0; i < 16; i++) v.push_back(i < 2 ? "1" : "0");  // booked online, released
  const std::string qty = e.qty > 0 ? std::to_string(static_cast<int64_t>(e.qty)) : "0";
  const Row rest = {stamp, stamp, "00", "00001", "0000", e.obj == "MPA" ? "PER" : "APL", e.fcd, term,
                    std::string(term + 4), "0", "0", qty, "0", "0", "0", "STK", prod ? "12.5" : "0",
                    "0", "0", "0", "0", "00000000", stamp, e.fcd, "0", "0", "0", "0", tnr,
                    stampText(e.t + 2), "TERMWRT"};
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

// ---------------------------------------------------------------- run

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

struct RunOpts {
  std::string engine, db, pool, out, simStart, first, last;
  int writer = 0, writers = 1, phase = 0;
  uint64_t seed = 1;
  double rate = 200;
  int64_t startNs = 0, untilNs = 0;
};

std::string tsvLine(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); i++) s += (i ? "\t" : "") + v[i];
  return s;
}

int run(const RunOpts& o) {
  struct sigaction sa{};
  sa.sa_handler = onSignal;  // no SA_RESTART: a sleep ends at once
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  Pool pool = loadPool(o.pool, o.writer, o.writers, o.seed);
  Rng r{o.seed * 0x100000001B3ULL + static_cast<uint64_t>(o.phase) * 1000003 + static_cast<uint64_t>(o.writer) + 1};
  // Bookings start at --sim-start; each phase gets a week of its own, so
  // the shifts of two phases never meet in a scope.
  const int64_t simStart = parseStamp(o.simStart);
  const int64_t simLimit = simStart + 7 * 86400;
  const int64_t winFirst = parseStamp(o.first), winEnd = parseStamp(o.last) + 86400;
  std::vector<Line> lines;
  for (const Workplace& wp : pool.mine) lines.push_back({&wp, simStart + r.range(0, 3600), {}});
  // Booking numbers: a range of its own per phase and writer.
  int64_t nextBnr = 500000000 + static_cast<int64_t>(o.phase) * 50000000 + static_cast<int64_t>(o.writer) * 5000000;
  int64_t corrections = static_cast<int64_t>(o.phase) * 50000;

  const std::string tag = std::to_string(o.phase) + "-" + std::to_string(o.writer);
  FILE* ops = std::fopen((o.out + "/ops-" + tag + ".tsv").c_str(), "w");
  FILE* commits = std::fopen((o.out + "/commits-" + tag + ".tsv").c_str(), "w");
  if (!ops || !commits) die("cannot write the logs in " + o.out);

  Conn db(o.engine, o.db);
  const int64_t startNs = o.startNs > 0 ? o.startNs : nowNs();
  // Writer w starts w/R seconds after the first, so that the writers take
  // turns; each then keeps its own period of N/R seconds.
  const double period = o.writers / o.rate;
  const int64_t offset = static_cast<int64_t>(1e9 * o.writer / o.rate);
  bool warned = false;
  for (int64_t i = 0; !gStop; i++) {
    const int64_t due = startNs + offset + static_cast<int64_t>(1e9 * period * static_cast<double>(i));
    if (o.untilNs > 0 && due >= o.untilNs) break;
    timespec ts{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    while (!gStop && clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    if (gStop) break;

    // The kind: most operations are new bookings, a tenth each moves a
    // marker or corrects a booking.
    const double pick = r.unit();
    char kind = pick < 0.8 ? 'B' : pick < 0.9 ? 'M' : 'C';
    if (kind == 'C' && pool.faulty.empty() && pool.plain.empty()) kind = 'M';
    int stmt = 0;
    Row vals;
    if (kind == 'B') {
      Line* next = nullptr;
      for (Line& l : lines) {
        if (l.queue.empty()) l.planShift(&r);
        if (!next || l.queue.front().t < next->queue.front().t) next = &l;
      }
      if (next->queue.front().t >= simLimit) {
        if (!warned) std::fprintf(stderr, "writer %d: a week of bookings is booked; no new ones\n", o.writer);
        warned = true;
        kind = 'M';
      } else {
        const Event e = next->queue.front();
        next->queue.pop_front();
        stmt = S_INS_MEL;
        vals = bookingRow(e, next->wp->apl, nextBnr++, o.writer);
      }
    }
    if (kind == 'M') {
      const MarkerKey& k = pool.markers[static_cast<size_t>(r.range(0, static_cast<int64_t>(pool.markers.size()) - 1))];
      // A request to check the scope again from a time inside the window.
      const int64_t mdt = r.range(winFirst + 1, winEnd - 1);
      char esb[16];
      std::snprintf(esb, sizeof esb, "TERM%02d", o.writer % 100);
      stmt = S_UPS_MRK;
      vals = {"PRF", k.apl, k.apk, k.app, k.pnr, "0", stampText(mdt), k.obj, esb, stampText(mdt + 60)};
    } else if (kind == 'C') {
      // Supervisors look at faulty bookings first: half the corrections
      // go to a booking the generator made faulty, where there are any.
      const bool faulty = !pool.faulty.empty() && (pool.plain.empty() || r.unit() < 0.5);
      const std::vector<Corr>& from = faulty ? pool.faulty : pool.plain;
      const Corr& c = from[static_cast<size_t>(r.range(0, static_cast<int64_t>(from.size()) - 1))];
      // The time moves by one to fifteen minutes within its day; the
      // correction clears the booking's error number, so that the next
      // check judges it afresh, and names the supervisor.
      const int64_t was = parseStamp(c.uhr);
      const int64_t day = was - ((was % 86400) + 86400) % 86400;
      int64_t to = was + (r.unit() < 0.5 ? -1 : 1) * r.range(60, 900);
      to = std::max(day, std::min(day + 86399, to));
      if (to == was) to = was == day ? was + 60 : was - 60;
      char awn[16];
      std::snprintf(awn, sizeof awn, "S%02d%05" PRId64, o.writer % 100, corrections++ % 100000);
      stmt = S_UPD_MEL;
      vals = {stampText(to), awn, "0", c.bnr, c.lfn};
    }

    std::string err;
    long changed = 0;
    const int64_t begin = nowNs();
    bool ok = db.begin(&err);
    if (ok) {
      ok = db.exec(stmt, vals, &err, nullptr, &changed);
      if (ok && changed != 1) {
        ok = false;
        err = "changed " + std::to_string(changed) + " rows";
      }
      if (ok) {
        ok = db.commit(&err);
      } else {
        db.rollback();
      }
    }
    const int64_t end = nowNs();
    for (char& c : err)
      if (c == '\t' || c == '\n') c = ' ';
    std::fprintf(ops, "%d\t%d\t%" PRId64 "\t%c\t%" PRId64 "\t%" PRId64 "\t%s\t%s\n", o.phase, o.writer, i, kind, begin,
                 (end - begin) / 1000, ok ? "ok" : "fail", err.c_str());
    if (ok) std::fprintf(commits, "%c\t%" PRId64 "\t%s\n", kind, end, tsvLine(vals).c_str());
  }
  const bool closed = std::fclose(ops) == 0 && std::fclose(commits) == 0;
  return closed ? 0 : 1;
}

// ---------------------------------------------------------------- replay

int replay(const std::string& engine, const std::string& dbName, const std::vector<std::string>& logs) {
  Conn db(engine, dbName);
  long applied = 0;
  for (const std::string& log : logs) {
    std::string err;
    if (!db.begin(&err)) die("replay: " + err);
    for (const Row& line : readTsv(log)) {
      const Row vals(line.begin() + 2, line.end());
      const int stmt = line[0] == "B" ? S_INS_MEL : line[0] == "M" ? S_UPS_MRK : S_UPD_MEL;
      long changed = 0;
      if (!db.exec(stmt, vals, &err, nullptr, &changed) || changed != 1)
        die("replay of " + log + " failed at " + line[0] + " " + vals[0] + ": " + err);
      applied++;
    }
    if (!db.commit(&err)) die("replay: " + err);
  }
  std::printf("replayed %ld operations\n", applied);
  return 0;
}

// ---------------------------------------------------------------- verify

// Two values of one column, each engine's text of it; numbers compare as
// numbers (SQLite shows a real 50 as "50.0", PostgreSQL as "50").
bool sameValue(char kind, const std::string& a, const std::string& b) {
  if (kind == 'i') return std::strtoll(a.c_str(), nullptr, 10) == std::strtoll(b.c_str(), nullptr, 10) && b != "\\N";
  if (kind == 'r') return std::strtod(a.c_str(), nullptr) == std::strtod(b.c_str(), nullptr) && b != "\\N";
  return a == b;
}

int verify(const std::string& engine, const std::string& dbName, const std::vector<int64_t>& runStarts,
           int64_t readWithin, const std::vector<std::string>& logs) {
  Conn db(engine, dbName);
  struct Last {
    Row vals;
    int64_t at;
    long times;
  };
  std::vector<Row> inserted;
  std::map<std::string, Last> corrected, moved;  // by booking key, by marker key
  long nCorr = 0, nMoves = 0;
  for (const std::string& log : logs) {
    for (const Row& line : readTsv(log)) {
      const Row vals(line.begin() + 2, line.end());
      const int64_t at = std::strtoll(line[1].c_str(), nullptr, 10);
      if (line[0] == "B") {
        inserted.push_back(vals);
      } else if (line[0] == "C") {
        Last& l = corrected[vals[3] + "/" + vals[4]];
        l = {vals, at, l.times + 1};
        nCorr++;
      } else {
        Last& l = moved[vals[1] + "|" + vals[2] + "|" + vals[3] + "|" + vals[4]];
        l = {vals, at, l.times + 1};
        nMoves++;
      }
    }
  }
  std::vector<std::string> notes;
  auto note = [&](const std::string& s) {
    if (notes.size() < 8) notes.push_back(s);
  };
  std::string err;

  long asWritten = 0, missing = 0, changedRows = 0;
  std::map<std::string, long> byColumn;
  for (const Row& v : inserted) {
    std::vector<Row> got;
    if (!db.exec(S_SEL_MEL, {v[0], v[1]}, &err, &got)) die("verify: " + err);
    if (got.empty()) {
      missing++;
      note("booking " + v[0] + " (" + v[2] + " " + v[4] + " " + v[29] + " " + v[24] + ") is missing");
      continue;
    }
    std::string diff;
    for (int c = 0; c < kNMel; c++) {
      if (c == kColMelFnr || c == kColMelDat) continue;
      if (!sameValue(kMel[c].kind, v[static_cast<size_t>(c)], got[0][static_cast<size_t>(c)])) {
        byColumn[kMel[c].name]++;
        diff += std::string(" ") + kMel[c].name + " " + v[static_cast<size_t>(c)] + " -> " + got[0][static_cast<size_t>(c)];
      }
    }
    if (diff.empty()) {
      asWritten++;
    } else {
      changedRows++;
      note("booking " + v[0] + " changed:" + diff);
    }
  }
  std::printf("bookings inserted %zu: %ld as written, %ld missing, %ld changed", inserted.size(), asWritten, missing,
              changedRows);
  for (auto& [col, n] : byColumn) std::printf("%s %s %ld", &col == &byColumn.begin()->first ? " (" : ",", col.c_str(), n);
  std::printf("%s\n", byColumn.empty() ? "" : ")");

  long hold = 0, lostUhr = 0, lostAwn = 0;
  for (auto& [key, l] : corrected) {
    std::vector<Row> got;
    if (!db.exec(S_SEL_MEL, {l.vals[3], l.vals[4]}, &err, &got)) die("verify: " + err);
    if (got.empty()) {
      lostUhr++;
      lostAwn++;
      note("corrected booking " + key + " is gone");
      continue;
    }
    const std::string& uhr = got[0][kColKeyUhr];
    const std::string& awn = got[0][kColMelAwn];
    const bool uhrOk = uhr == l.vals[0], awnOk = awn == l.vals[1];
    if (uhrOk && awnOk) hold++;
    if (!uhrOk) {
      lostUhr++;
      note("correction of booking " + key + " lost: KeyUhr " + uhr + " where " + l.vals[0] + " was set (MelAwn " +
           awn + ")");
    }
    if (!awnOk) {
      lostAwn++;
      note("correction of booking " + key + " lost: MelAwn " + awn + " where " + l.vals[1] + " was set");
    }
  }
  std::printf("bookings corrected %zu (%ld corrections): %ld hold, %ld lost their KeyUhr, %ld their MelAwn\n",
              corrected.size(), nCorr, hold, lostUhr, lostAwn);

  long there = 0, other = 0, served = 0, early = 0, lost = 0;
  for (auto& [key, l] : moved) {
    std::vector<Row> got;
    const Row k(l.vals.begin(), l.vals.begin() + 6);
    if (!db.exec(S_SEL_MRK, k, &err, &got)) die("verify: " + err);
    if (!got.empty()) {
      if (got[0][0] == l.vals[6]) {
        there++;
      } else {
        other++;
        note("marker " + key + " holds " + got[0][0] + " where " + l.vals[6] + " was set last");
      }
      continue;
    }
    // Gone: a run that started after the last move read the marker and
    // served it. Gone without such a run, the job deleted a request that
    // came after it read the marker, unless the move came so soon after a
    // run's start that the run may not have read the markers yet.
    const bool later = std::any_of(runStarts.begin(), runStarts.end(), [&](int64_t s) { return s > l.at; });
    int64_t since = 0;
    for (int64_t s : runStarts)
      if (s <= l.at) since = std::max(since, s);
    if (later) {
      served++;
    } else if (since > 0 && l.at - since <= readWithin) {
      early++;
    } else {
      lost++;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f s after the start of the last run", static_cast<double>(l.at - since) / 1e9);
      note("marker " + key + " (" + l.vals[7] + ", last set to " + l.vals[6] + " " + buf + ") is gone");
    }
  }
  std::printf("markers moved %zu (%ld moves): %ld there as last set, %ld with another time, %ld gone after a later "
              "run served them, %ld gone though moved after the last run read them, %ld gone though moved only "
              "%.0f ms or less after a run's start (that run may have read them)\n",
              moved.size(), nMoves, there, other, served, lost, early, static_cast<double>(readWithin) / 1e6);
  for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
  std::printf("RESULT bookings_bad=%ld corrections_bad=%ld markers_bad=%ld\n", missing + changedRows,
              static_cast<long>(corrected.size()) - hold, other + lost);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: writer run|replay|verify --engine E --db DB ... (see bench/writer.cpp)");
  const std::string mode = argv[1];
  RunOpts o;
  std::vector<std::string> logs;
  std::vector<int64_t> runStarts;
  int64_t readWithin = 0;
  for (int i = 2; i < argc; i++) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      logs.push_back(a);
      continue;
    }
    if (i + 1 >= argc) die(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--engine") o.engine = v;
    else if (a == "--db") o.db = v;
    else if (a == "--pool") o.pool = v;
    else if (a == "--out") o.out = v;
    else if (a == "--writer") o.writer = std::stoi(v);
    else if (a == "--writers") o.writers = std::stoi(v);
    else if (a == "--phase") o.phase = std::stoi(v);
    else if (a == "--seed") o.seed = std::stoull(v);
    else if (a == "--rate") o.rate = std::stod(v);
    else if (a == "--start-ns") o.startNs = std::stoll(v);
    else if (a == "--until-ns") o.untilNs = std::stoll(v);
    else if (a == "--sim-start") o.simStart = v;
    else if (a == "--window-first") o.first = v;
    else if (a == "--window-last") o.last = v;
    else if (a == "--run-start") runStarts.push_back(std::stoll(v));
    else if (a == "--read-within") readWithin = std::stoll(v);
    else die("unknown option " + a);
  }
  if (o.engine.empty() || o.db.empty()) die("--engine and --db are needed");
  if (mode == "run") {
    if (o.pool.empty() || o.out.empty() || o.simStart.empty() || o.first.empty() || o.last.empty() || o.rate <= 0 ||
        o.writers < 1 || o.writer < 0 || o.writer >= o.writers)
      die("run needs --pool, --out, --sim-start, --window-first, --window-last, a rate and 0 <= W < N");
    return run(o);
  }
  if (mode == "replay") return replay(o.engine, o.db, logs);
  if (mode == "verify") return verify(o.engine, o.db, runStarts, readWithin, logs);
  die("unknown mode " + mode);
}
