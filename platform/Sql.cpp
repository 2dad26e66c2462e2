// SQL runtime dispatcher: the session, translation of the dialect, the
// transaction and savepoint bookkeeping, the cursor table and the conversion
// of host variables. The engines (SqlSqlite.cpp, SqlPg.cpp) run what it hands
// them. Every statement of the job passes through sqlExec.
#include "platform/Sql.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <unordered_map>

#include "platform/SqlEngine.h"

namespace {

// Translations kept per session; a job has a few dozen texts, the cap only
// guards tools that build texts on the fly.
constexpr size_t kMaxTranslations = 2000;
constexpr int kMaxName = 64;

struct SqlCursor {
  bool open;
  char name[kMaxName];
};

// A savepoint of the job. dirtyAtSet: the transaction held writes when it was
// set; epoch: the engine transaction it was set in.
struct SqlSavepoint {
  char name[kMaxName];
  bool dirtyAtSet;
  uint32_t epoch;
};

struct SqlSession {
  const SqlEngineOps* eng;
  bool txn;        // an engine transaction is open (as far as we started one)
  uint32_t epoch;  // counts engine transactions
  bool dirty;      // a write since the transaction began is still in effect
  std::vector<SqlSavepoint> sps;
  SqlCursor cur[SQL_MAX_CURSORS];
  std::unordered_map<std::string, SqlTrans> trans;
};

SqlSession g_sql{};

// ---------------------------------------------------------------- helpers

// Overwrites memory that held a password so it does not linger.
void sqlWipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

bool sqlIeq(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Length of a text host variable: up to the terminator, never past len.
int32_t sqlStrLen(const SqlVar* v) {
  const char* s = static_cast<const char*>(v->addr);
  int32_t n = 0;
  while (n < v->len && s[n] != '\0') ++n;
  return n;
}

// ------------------------------------------------------------- tokenizer

enum SqlTokType { TK_WS, TK_STR, TK_QID, TK_PH, TK_ID, TK_NUM, TK_PUN };

struct SqlTok {
  int type;
  size_t b, e;  // [b, e) in the source
};

bool sqlIdChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
         (static_cast<unsigned char>(c) >= 0x80);
}

// Splits a statement into tokens; string literals and quoted names stay whole
// so that nothing inside them is taken for a placeholder. Fails on an
// unterminated literal.
bool sqlTokenize(const char* s, std::vector<SqlTok>* out) {
  size_t i = 0, n = std::strlen(s);
  while (i < n) {
    size_t b = i;
    char c = s[i];
    int type;
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      type = TK_WS;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      type = TK_WS;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const char* end = std::strstr(s + i + 2, "*/");
      if (!end) return false;
      i = static_cast<size_t>(end - s) + 2;
      type = TK_WS;
    } else if (c == '\'' || c == '"') {
      ++i;
      for (;;) {
        if (i >= n) return false;
        if (s[i] == c) {
          if (i + 1 < n && s[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      type = c == '\'' ? TK_STR : TK_QID;
    } else if (c == ':' && i + 1 < n && sqlIdChar(s[i + 1])) {
      ++i;
      while (i < n && sqlIdChar(s[i])) ++i;
      type = TK_PH;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      type = TK_NUM;
    } else if (sqlIdChar(c)) {
      while (i < n && sqlIdChar(s[i])) ++i;
      type = TK_ID;
    } else {
      ++i;
      type = TK_PUN;
    }
    out->push_back({type, b, i});
  }
  return true;
}

// ------------------------------------------------------------ translator

struct SqlXlate {
  SqlDialect d;
  const char* src;
  const char* zone;
  const std::vector<SqlTok>* tk;
  SqlTrans* out;
  int32_t status;
};

bool sqlTokIs(const SqlXlate& x, size_t k, int type, const char* word) {
  const SqlTok& t = (*x.tk)[k];
  return t.type == type && sqlIeq(x.src + t.b, t.e - t.b, word);
}

bool sqlTokPun(const SqlXlate& x, size_t k, char c) {
  const SqlTok& t = (*x.tk)[k];
  return t.type == TK_PUN && x.src[t.b] == c;
}

// Next token at or after k that is not white space, or end.
size_t sqlSkipWs(const SqlXlate& x, size_t k, size_t end) {
  while (k < end && (*x.tk)[k].type == TK_WS) ++k;
  return k;
}

// Trims white space tokens from both ends of [b, e).
void sqlTrim(const SqlXlate& x, size_t* b, size_t* e) {
  while (*b < *e && (*x.tk)[*b].type == TK_WS) ++*b;
  while (*e > *b && (*x.tk)[*e - 1].type == TK_WS) --*e;
}

// Classifies a format literal token ('yyyymmdd' etc., any case).
int sqlFmtOf(const SqlXlate& x, size_t k) {
  const SqlTok& t = (*x.tk)[k];
  if (t.type != TK_STR) return SQLF_NONE;
  const char* p = x.src + t.b + 1;
  size_t n = t.e - t.b - 2;
  if (sqlIeq(p, n, "yyyymmdd")) return SQLF_DATE;
  if (sqlIeq(p, n, "hh24miss")) return SQLF_TIME;
  if (sqlIeq(p, n, "yyyymmddhh24miss")) return SQLF_STAMP;
  return SQLF_NONE;
}

const char* sqlFmtSqlite(int fmt) {
  return fmt == SQLF_DATE ? "'%Y%m%d'" : fmt == SQLF_TIME ? "'%H%M%S'" : "'%Y%m%d%H%M%S'";
}

const char* sqlFmtPg(int fmt) {
  return fmt == SQLF_DATE ? "'YYYYMMDD'" : fmt == SQLF_TIME ? "'HH24MISS'" : "'YYYYMMDDHH24MISS'";
}

void sqlEmitNow(SqlXlate& x, bool day) {
  if (x.d == SQLD_SQLITE) {
    x.out->text += day ? "datetime('now','localtime','start of day')" : "datetime('now','localtime')";
  } else {
    x.out->text += day ? "date_trunc('day',statement_timestamp() AT TIME ZONE " : "date_trunc('second',statement_timestamp() AT TIME ZONE ";
    x.out->text += x.zone;
    x.out->text += ")";
  }
}

void sqlEmitParam(SqlXlate& x, uint8_t fmt) {
  x.out->inFmt.push_back(fmt);
  x.out->text += x.d == SQLD_SQLITE ? "?" : "$";
  x.out->text += std::to_string(x.out->inFmt.size());
  if (fmt != SQLF_NONE && x.d == SQLD_PG) x.out->text += "::timestamp(0)";
}

void sqlEmitRange(SqlXlate& x, size_t b, size_t e);

// Splits the arguments of the call whose '(' is at open; *close receives the
// index of the matching ')'. Returns false when the parentheses do not match.
bool sqlArgs(const SqlXlate& x, size_t open, size_t end, std::vector<std::pair<size_t, size_t>>* args,
             size_t* close) {
  int depth = 0;
  size_t start = open + 1;
  for (size_t k = open; k < end; ++k) {
    if (sqlTokPun(x, k, '(')) {
      ++depth;
    } else if (sqlTokPun(x, k, ')')) {
      if (--depth == 0) {
        args->push_back({start, k});
        *close = k;
        return true;
      }
    } else if (depth == 1 && sqlTokPun(x, k, ',')) {
      args->push_back({start, k});
      start = k + 1;
    }
  }
  return false;
}

// TO_CHAR(expr, fmt), TO_DATE(expr, fmt) and trunc(expr); name at k, '(' at
// open. Returns the index after the call, or 0 when it is no call we rewrite.
size_t sqlEmitCall(SqlXlate& x, size_t k, size_t open, size_t end) {
  std::vector<std::pair<size_t, size_t>> args;
  size_t close = 0;
  if (!sqlArgs(x, open, end, &args, &close)) {
    x.status = SQLS_SYNTAX;
    return end;
  }
  for (auto& a : args) sqlTrim(x, &a.first, &a.second);
  bool toChar = sqlTokIs(x, k, TK_ID, "to_char");
  bool toDate = sqlTokIs(x, k, TK_ID, "to_date");
  if (!toChar && !toDate) {  // trunc
    if (args.size() != 1) return 0;
    size_t a = args[0].first;
    if (args[0].second == a + 1 && sqlTokIs(x, a, TK_ID, "sysdate")) {
      sqlEmitNow(x, true);
    } else if (x.d == SQLD_SQLITE) {
      x.out->text += "datetime(";
      sqlEmitRange(x, args[0].first, args[0].second);
      x.out->text += ",'start of day')";
    } else {
      x.out->text += "date_trunc('day',";
      sqlEmitRange(x, args[0].first, args[0].second);
      x.out->text += ")";
    }
    return close + 1;
  }
  if (args.size() != 2 || args[1].second != args[1].first + 1 || args[0].first == args[0].second) {
    x.status = SQLS_DATEFMT;
    return end;
  }
  int fmt = sqlFmtOf(x, args[1].first);
  if (fmt == SQLF_NONE) {
    x.status = SQLS_DATEFMT;
    return end;
  }
  size_t a = args[0].first, ae = args[0].second;
  if (toChar) {
    if (x.d == SQLD_SQLITE) {
      x.out->text += "strftime(";
      x.out->text += sqlFmtSqlite(fmt);
      x.out->text += ",";
      sqlEmitRange(x, a, ae);
      x.out->text += ")";
    } else {
      x.out->text += "to_char(";
      sqlEmitRange(x, a, ae);
      x.out->text += ",";
      x.out->text += sqlFmtPg(fmt);
      x.out->text += ")";
    }
    return close + 1;
  }
  // TO_DATE: placeholders and literals are checked by the runtime itself, so
  // both engines accept and refuse the same texts with the same numbers.
  const SqlTok& t = (*x.tk)[a];
  if (ae == a + 1 && t.type == TK_PH) {
    sqlEmitParam(x, static_cast<uint8_t>(fmt));
  } else if (ae == a + 1 && t.type == TK_STR) {
    std::string lit;
    for (size_t i = t.b + 1; i + 1 < t.e; ++i) {
      lit += x.src[i];
      if (x.src[i] == '\'') ++i;
    }
    if (lit.empty()) {
      x.out->text += "NULL";
    } else {
      char iso[20];
      int32_t r = sqlDateToIso(lit.data(), static_cast<int32_t>(lit.size()), fmt, iso);
      if (r != 0) {
        x.status = r;
        return end;
      }
      x.out->text += "'";
      x.out->text += iso;
      x.out->text += x.d == SQLD_PG ? "'::timestamp(0)" : "'";
    }
  } else if (x.d == SQLD_SQLITE) {
    x.out->text += "seqchk_to_date(";
    sqlEmitRange(x, a, ae);
    x.out->text += "," + std::to_string(fmt) + ")";
  } else {
    // The session runs in UTC, so to_timestamp meets no daylight-saving gap.
    x.out->text += "to_timestamp(";
    sqlEmitRange(x, a, ae);
    x.out->text += ",";
    x.out->text += sqlFmtPg(fmt);
    x.out->text += ")::timestamp(0)";
  }
  return close + 1;
}

void sqlEmitRange(SqlXlate& x, size_t b, size_t e) {
  const std::vector<SqlTok>& tk = *x.tk;
  for (size_t k = b; k < e && x.status == 0;) {
    const SqlTok& t = tk[k];
    if (t.type == TK_PH) {
      sqlEmitParam(x, SQLF_NONE);
      ++k;
      continue;
    }
    if (t.type == TK_ID) {
      if (sqlTokIs(x, k, TK_ID, "sysdate")) {
        sqlEmitNow(x, false);
        ++k;
        continue;
      }
      if (sqlTokIs(x, k, TK_ID, "to_char") || sqlTokIs(x, k, TK_ID, "to_date") ||
          sqlTokIs(x, k, TK_ID, "trunc")) {
        size_t open = sqlSkipWs(x, k + 1, e);
        if (open < e && sqlTokPun(x, open, '(')) {
          size_t next = sqlEmitCall(x, k, open, e);
          if (next != 0) {
            k = next;
            continue;
          }
        }
      }
    }
    x.out->text.append(x.src + t.b, t.e - t.b);
    ++k;
  }
}

}  // namespace

// A position bound on date, time and a third column, as the booking cursors
// write it: (D>:a or (D=:b and T>:c)) or ((D=:d and T=:e) and S>=:f), or the
// same with < and <=. SQLite cannot search an index by such an OR, so it
// walks the scope from its oldest booking. Every true disjunct makes D>=:a,
// D>=:b or D>=:d (D<= for the mirror), so adding D>=min(...) of the three
// (D<=max(...)) changes no result but lets the index start at the date. The
// coalesce terms make the bound the least of the non-NULL values, as a NULL
// value's disjunct can never be true; all NULL gives NULL and no row, as
// before. D and the values compare without affinity in both places.
const std::regex& sqlPosBoundRe() {
  static const std::regex re(
      R"(\(\((strftime\('%Y%m%d',\w+\))([<>])\?(\d+) or \(\1=\?(\d+) and )"
      R"((strftime\('%H%M%S',\w+\))\2\?\d+\)\) or \(\(\1=\?(\d+) and \5=\?\d+\) and \w+\2=\?\d+\)\))");
  return re;
}

// The same position bound and the listings' "from this day" condition in the
// PostgreSQL translation: to_char(D,'YYYYMMDD') cannot be searched by the
// index on D, so each gets "and D>=$N", $N a bound the runtime computes from
// the condition's date texts (sqlLowBoundValue). For a valid date v,
// to_char(D)>v or =v holds only for D on or after that day, years past 9999
// included. Dates before the era are the one exception: their text has no
// era and reads as the same day after it. The job can neither write nor tell
// such a date, and a booking carrying one is out of place in every walk.
const std::regex& sqlPgPosBoundRe() {
  static const std::regex re(
      R"(\(\((to_char\((\w+),'YYYYMMDD'\))>\$(\d+) or \(\1=\$(\d+) and )"
      R"((to_char\(\w+,'HH24MISS'\))>\$\d+\)\) or \(\(\1=\$(\d+) and \5=\$\d+\) and \w+>=\$\d+\)\))");
  return re;
}

const std::regex& sqlPgFromDayRe() {
  static const std::regex re(R"(to_char\((\w+),'YYYYMMDD'\)>=\$(\d+))");
  return re;
}

// Rewrites every match of re in *text, adding "and D>=$N" with a new bound
// over the inputs in the groups gs.
void sqlPgAddLowBounds(SqlTrans* t, const std::regex& re, int col, std::vector<int> gs) {
  std::string out;
  std::string rest = t->text;
  std::smatch m;
  while (std::regex_search(rest, m, re)) {
    std::vector<int> slots;
    for (int g : gs) slots.push_back(std::stoi(m[g].str()) - 1);
    t->lowBounds.push_back(slots);
    size_t n = t->inFmt.size() + t->lowBounds.size();
    out += m.prefix().str() + "(" + m[0].str() + " and " + m[col].str() + ">=$" + std::to_string(n) +
           "::timestamp(0))";
    rest = m.suffix().str();
  }
  t->text = out + rest;
}

void sqlLowBoundValue(const SqlVal* in, const std::vector<int>& slots, char out[20]) {
  const char* least = nullptr;
  for (int k : slots) {
    const SqlVal& v = in[k];
    if (v.type == SQLV_NULL) continue;
    char iso[20];
    if (v.type != SQLV_TEXT || sqlDateToIso(v.s, v.n, SQLF_DATE, iso) != SQLS_OK) {
      least = nullptr;
      break;
    }
    if (!least || std::strncmp(v.s, least, 8) < 0) least = v.s;
  }
  if (!least) {
    std::snprintf(out, 20, "-infinity");
    return;
  }
  sqlDateToIso(least, 8, SQLF_DATE, out);
}

void sqlSargPosBound(std::string* text) {
  std::smatch m;
  if (!std::regex_search(*text, m, sqlPosBoundRe())) return;
  const std::string a = "?" + m[3].str(), b = "?" + m[4].str(), c = "?" + m[6].str();
  const bool after = m[2].str() == ">";
  std::string bound = std::string(after ? "min(" : "max(") + "coalesce(" + a + "," + b + "," + c +
                      "),coalesce(" + b + "," + a + "," + c + "),coalesce(" + c + "," + a + "," + b + "))";
  std::string rewritten = "(" + m[1].str() + (after ? ">=" : "<=") + bound + " and " + m[0].str() + ")";
  *text = m.prefix().str() + rewritten + m.suffix().str();
}

int32_t sqlTranslate(SqlDialect d, const char* text, const char* zone, SqlTrans* out) {
  std::vector<SqlTok> tk;
  if (!text || !sqlTokenize(text, &tk)) return SQLS_SYNTAX;
  *out = SqlTrans{};
  SqlXlate x{d, text, zone ? zone : "'UTC'", &tk, out, 0};
  size_t n = tk.size();
  // "select L into :bA,:bB from R": the into list names the outputs; the
  // engine sees "select L from R". An item may carry an indicator, :bA:bI.
  size_t first = sqlSkipWs(x, 0, n);
  size_t into = n, from = n;
  if (first < n && sqlTokIs(x, first, TK_ID, "select")) {
    int depth = 0;
    for (size_t k = first; k < n; ++k) {
      if (sqlTokPun(x, k, '(')) ++depth;
      if (sqlTokPun(x, k, ')')) --depth;
      if (depth != 0) continue;
      if (into == n && sqlTokIs(x, k, TK_ID, "into")) into = k;
      if (sqlTokIs(x, k, TK_ID, "from")) {
        from = k;
        break;
      }
    }
  }
  if (into < n) {
    if (from == n) return SQLS_SYNTAX;
    bool wantItem = true;
    for (size_t k = into + 1; k < from; ++k) {
      const SqlTok& t = tk[k];
      if (t.type == TK_WS) continue;
      if (t.type == TK_PH) {
        if (wantItem) ++out->nout;
        wantItem = false;  // a second placeholder right after is the indicator
      } else if (sqlTokPun(x, k, ',') && !wantItem) {
        wantItem = true;
      } else {
        return SQLS_SYNTAX;
      }
    }
    if (out->nout == 0 || wantItem) return SQLS_SYNTAX;
    sqlEmitRange(x, 0, into);
    out->text += " ";
    sqlEmitRange(x, from, n);
  } else {
    sqlEmitRange(x, 0, n);
  }
  if (x.status == 0 && d == SQLD_SQLITE) sqlSargPosBound(&out->text);
  if (x.status == 0 && d == SQLD_PG) {
    sqlPgAddLowBounds(out, sqlPgPosBoundRe(), 2, {3, 4, 6});
    sqlPgAddLowBounds(out, sqlPgFromDayRe(), 1, {2});
  }
  return x.status;
}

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

void sqlFormatDouble(double d, char* buf, int size) {
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, static_cast<size_t>(size), "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) return;
  }
}

namespace {

// ------------------------------------------------------ session bookkeeping

void sqlEndTxn() {
  g_sql.txn = false;
  g_sql.dirty = false;
  g_sql.sps.clear();
}

// Begins an engine transaction unless one is open.
int32_t sqlEnsureTxn() {
  if (g_sql.txn) return SQLS_OK;
  int32_t r = g_sql.eng->begin();
  if (r != SQLS_OK) return r;
  g_sql.txn = true;
  g_sql.dirty = false;
  ++g_sql.epoch;
  return SQLS_OK;
}

// Forgets the session after the connection is gone.
void sqlDrop() {
  if (g_sql.eng) g_sql.eng->disconnect();
  g_sql.eng = nullptr;
  sqlEndTxn();
  for (SqlCursor& c : g_sql.cur) c.open = false;
  g_sql.trans.clear();
}

// Brings our view in line with the engine after a statement: a lost
// connection ends the session; an engine that rolled back the whole
// transaction on its own (SQLite on I/O errors) leaves no savepoint behind.
int32_t sqlAfter(int32_t r) {
  if (r == SQLS_LOST) {
    sqlDrop();
    return r;
  }
  if (g_sql.txn && !g_sql.eng->inTxn()) sqlEndTxn();
  return r;
}

// Name of "savepoint X" / "rollback [work] to [savepoint] X": the last word,
// checked to be a plain name so it can go into the engine's text as it is.
int32_t sqlSavepointName(const char* text, bool rollback, char name[kMaxName]) {
  std::vector<SqlTok> tk;
  if (!text || !sqlTokenize(text, &tk)) return SQLS_SYNTAX;
  std::vector<std::string> words;
  for (const SqlTok& t : tk) {
    if (t.type == TK_WS) continue;
    if (t.type != TK_ID) return SQLS_SYNTAX;
    std::string w(text + t.b, t.e - t.b);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    words.push_back(w);
  }
  size_t k = 0;
  if (rollback) {
    if (k < words.size() && words[k] == "rollback") ++k;
    else return SQLS_SYNTAX;
    if (k < words.size() && words[k] == "work") ++k;
    if (k < words.size() && words[k] == "to") ++k;
    else return SQLS_SYNTAX;
  }
  if (k < words.size() && words[k] == "savepoint") ++k;
  else if (!rollback) return SQLS_SYNTAX;
  if (k + 1 != words.size()) return SQLS_SYNTAX;
  const std::string& w = words[k];
  if (w.size() >= kMaxName || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_'))
    return SQLS_SYNTAX;
  for (char c : w)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return SQLS_SYNTAX;
  std::memcpy(name, w.c_str(), w.size() + 1);
  return SQLS_OK;
}

// Splits "user/password@alias". The alias begins at the first "@sqlite:",
// "@postgresql://" or "@postgres://", otherwise after the last '@' (so a
// password may hold '@'); the user ends at the first '/' before it.
int32_t sqlSplitLogin(const char* s, int32_t n, SqlLogin* out) {
  static const char* const kMarks[] = {"@sqlite:", "@postgresql://", "@postgres://"};
  int32_t at = -1;
  for (int32_t i = 0; i < n && at < 0; ++i)
    for (const char* m : kMarks) {
      size_t ml = std::strlen(m);
      if (static_cast<size_t>(n - i) >= ml && std::strncmp(s + i, m, ml) == 0) {
        at = i;
        break;
      }
    }
  if (at < 0)
    for (int32_t i = n - 1; i >= 0; --i)
      if (s[i] == '@') {
        at = i;
        break;
      }
  if (at < 0 || at == n - 1) return SQLS_NOSERVICE;  // no alias
  int32_t slash = -1;
  for (int32_t i = 0; i < at; ++i)
    if (s[i] == '/') {
      slash = i;
      break;
    }
  int32_t ul = slash < 0 ? at : slash;
  int32_t pl = slash < 0 ? 0 : at - slash - 1;
  int32_t al = n - at - 1;
  if (ul > 100 || pl > 100 || al > 100) return SQLS_TOOLONG;
  std::memcpy(out->user, s, static_cast<size_t>(ul));
  out->user[ul] = '\0';
  if (pl > 0) std::memcpy(out->pass, s + slash + 1, static_cast<size_t>(pl));
  out->pass[pl] = '\0';
  std::memcpy(out->alias, s + at + 1, static_cast<size_t>(al));
  out->alias[al] = '\0';
  return SQLS_OK;
}

int32_t sqlConnect(const SqlStmt* st) {
  if (st->nvars < 1 || !st->vars[0].addr || st->vars[0].type != SQLT_STR || st->vars[0].len <= 0)
    return SQLS_BADCALL;
  if (g_sql.eng) sqlDrop();
  SqlLogin login{};
  const SqlVar* v = &st->vars[0];
  int32_t r = sqlSplitLogin(static_cast<const char*>(v->addr), sqlStrLen(v), &login);
  if (r == SQLS_OK) {
    const SqlEngineOps* eng = sqlEngineFor(login.alias);
    r = eng ? eng->connect(&login) : SQLS_NOSERVICE;
    if (r == SQLS_OK) {
      g_sql.eng = eng;
      sqlEndTxn();
    }
  }
  sqlWipe(&login, sizeof login);
  return r;
}

// Finds the translation of a dialect text, translating it on first use.
int32_t sqlTrans(const char* text, const SqlTrans** t) {
  if (!text) return SQLS_BADCALL;
  auto it = g_sql.trans.find(text);
  if (it != g_sql.trans.end()) {
    *t = &it->second;
    return SQLS_OK;
  }
  SqlTrans tr;
  int32_t r = sqlTranslate(g_sql.eng->dialect, text, g_sql.eng->zone(), &tr);
  if (r != SQLS_OK) return r;
  if (g_sql.trans.size() >= kMaxTranslations) g_sql.trans.clear();
  *t = &g_sql.trans.emplace(text, std::move(tr)).first->second;
  return SQLS_OK;
}

// Input values of the call, in placeholder order. Texts are copied so that
// each is terminated; an empty text is NULL, as the job's fixed-width texts
// are written back the way they were read. A TO_DATE input is checked here.
struct SqlInputs {
  std::vector<SqlVal> vals;
  std::vector<std::string> texts;
};

int32_t sqlInputs(const SqlStmt* st, const SqlTrans* t, SqlInputs* in) {
  size_t want = t->inFmt.size();
  in->texts.reserve(want + t->lowBounds.size());
  for (int i = 0; i < st->nvars; ++i) {
    const SqlVar* v = &st->vars[i];
    if (v->dir != SQL_IN) continue;
    if (in->vals.size() == want) return SQLS_NOTBOUND;
    if (!v->addr) return SQLS_BADCALL;
    uint8_t fmt = t->inFmt[in->vals.size()];
    SqlVal val{SQLV_NULL, v->type, 0, 0.0, nullptr, 0};
    switch (v->type) {
      case SQLT_STR: {
        if (v->len <= 0) return SQLS_BADCALL;
        int32_t n = sqlStrLen(v);
        if (n == 0) break;
        if (fmt != SQLF_NONE) {
          char iso[20];
          int32_t r = sqlDateToIso(static_cast<const char*>(v->addr), n, fmt, iso);
          if (r != SQLS_OK) return r;
          in->texts.emplace_back(iso);
        } else {
          in->texts.emplace_back(static_cast<const char*>(v->addr), static_cast<size_t>(n));
        }
        val.type = SQLV_TEXT;
        val.s = in->texts.back().c_str();
        val.n = static_cast<int32_t>(in->texts.back().size());
        break;
      }
      case SQLT_INT4:
        val.type = SQLV_INT;
        val.i = *static_cast<const int32_t*>(v->addr);
        break;
      case SQLT_INT2:
        val.type = SQLV_INT;
        val.i = *static_cast<const int16_t*>(v->addr);
        break;
      case SQLT_FLT8:
        val.type = SQLV_DBL;
        val.d = *static_cast<const double*>(v->addr);
        break;
      default:
        return SQLS_BADCALL;
    }
    if (fmt != SQLF_NONE && v->type != SQLT_STR) return SQLS_BADDATE;
    in->vals.push_back(val);
  }
  if (in->vals.size() != want) return SQLS_NOTBOUND;
  for (const std::vector<int>& slots : t->lowBounds) {
    char bound[20];
    sqlLowBoundValue(in->vals.data(), slots, bound);
    in->texts.emplace_back(bound);
    in->vals.push_back({SQLV_TEXT, SQLT_STR, 0, 0.0, in->texts.back().c_str(),
                        static_cast<int32_t>(in->texts.back().size())});
  }
  return SQLS_OK;
}

// Parses a whole text as an integer or a double; false when it is none.
bool sqlParseInt(const char* s, int32_t n, int64_t* v) {
  std::string t(s, static_cast<size_t>(n));
  char* end = nullptr;
  errno = 0;
  long long x = std::strtoll(t.c_str(), &end, 10);
  while (end && *end == ' ') ++end;
  if (t.empty() || errno != 0 || !end || *end != '\0') return false;
  *v = x;
  return true;
}

bool sqlParseDouble(const char* s, int32_t n, double* v) {
  std::string t(s, static_cast<size_t>(n));
  char* end = nullptr;
  errno = 0;
  double x = std::strtod(t.c_str(), &end);
  while (end && *end == ' ') ++end;
  if (t.empty() || errno == ERANGE || !end || *end != '\0') return false;
  *v = x;
  return true;
}

// Stores one cell into an output host variable.
int32_t sqlPutOne(const SqlVar* v, const SqlCell* c) {
  if (v->type == SQLT_STR) {
    char* dst = static_cast<char*>(v->addr);
    char num[32];
    const char* s = num;
    int32_t n;
    if (c->type == SQLV_NULL) {
      s = "";
      n = 0;
    } else if (c->type == SQLV_INT) {
      n = std::snprintf(num, sizeof num, "%lld", static_cast<long long>(c->i));
    } else if (c->type == SQLV_DBL) {
      sqlFormatDouble(c->d, num, sizeof num);
      n = static_cast<int32_t>(std::strlen(num));
    } else {
      s = c->s;
      n = c->n;
    }
    if (n > v->len - 1) n = v->len - 1;  // cut to the buffer, always terminated
    if (n > 0) std::memcpy(dst, s, static_cast<size_t>(n));
    dst[n] = '\0';
    return SQLS_OK;
  }
  if (v->type == SQLT_FLT8) {
    double d = 0.0;
    if (c->type == SQLV_INT) d = static_cast<double>(c->i);
    else if (c->type == SQLV_DBL) d = c->d;
    else if (c->type == SQLV_TEXT && !sqlParseDouble(c->s, c->n, &d)) return SQLS_INVNUMBER;
    *static_cast<double*>(v->addr) = d;
    return SQLS_OK;
  }
  int64_t i = 0;
  if (c->type == SQLV_INT) {
    i = c->i;
  } else if (c->type == SQLV_DBL) {
    if (!std::isfinite(c->d) || std::fabs(c->d) > 9.2e18) return SQLS_OUTOVERFLOW;
    i = static_cast<int64_t>(c->d);
  } else if (c->type == SQLV_TEXT) {
    double d;
    if (!sqlParseInt(c->s, c->n, &i)) {
      if (!sqlParseDouble(c->s, c->n, &d)) return SQLS_INVNUMBER;
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return SQLS_OUTOVERFLOW;
      i = static_cast<int64_t>(d);
    }
  }
  if (v->type == SQLT_INT4) {
    if (i < INT32_MIN || i > INT32_MAX) return SQLS_OUTOVERFLOW;
    *static_cast<int32_t*>(v->addr) = static_cast<int32_t>(i);
  } else {
    if (i < INT16_MIN || i > INT16_MAX) return SQLS_OUTOVERFLOW;
    *static_cast<int16_t*>(v->addr) = static_cast<int16_t>(i);
  }
  return SQLS_OK;
}

// Stores a row into the output host variables of the call. A NULL needs the
// indicator: without one the row fails with -1405 before any output is
// touched; with one the output gets "" or 0 (never an earlier row's value)
// and the indicator -1.
int32_t sqlOutputs(const SqlStmt* st, const SqlCell* cells, int ncol) {
  int nout = 0;
  for (int i = 0; i < st->nvars; ++i) {
    const SqlVar* v = &st->vars[i];
    if (v->dir != SQL_OUT) continue;
    if (!v->addr || v->type < SQLT_STR || v->type > SQLT_FLT8 || (v->type == SQLT_STR && v->len <= 0))
      return SQLS_BADCALL;
    if (nout >= ncol) return SQLS_BADOUTPUTS;
    if (cells[nout].type == SQLV_NULL && !st->ind) return SQLS_NULLNOIND;
    ++nout;
  }
  bool null = false;
  int k = 0;
  for (int i = 0; i < st->nvars; ++i) {
    const SqlVar* v = &st->vars[i];
    if (v->dir != SQL_OUT) continue;
    const SqlCell* c = &cells[k++];
    null = null || c->type == SQLV_NULL;
    int32_t r = sqlPutOne(v, c);
    if (r != SQLS_OK) return r;
  }
  if (st->ind) *st->ind = null ? -1 : 0;
  return SQLS_OK;
}

int sqlCountDir(const SqlStmt* st, int dir) {
  int n = 0;
  for (int i = 0; i < st->nvars; ++i)
    if (st->vars[i].dir == dir) ++n;
  return n;
}

int sqlFindCursor(const char* name) {
  for (int i = 0; i < SQL_MAX_CURSORS; ++i)
    if (g_sql.cur[i].open && std::strcmp(g_sql.cur[i].name, name) == 0) return i;
  return -1;
}

// --------------------------------------------------------- statement kinds

int32_t sqlCommit() {
  if (!g_sql.txn) {
    sqlEndTxn();
    return SQLS_OK;
  }
  int32_t r = g_sql.eng->commit();
  if (r == SQLS_OK || !g_sql.eng->inTxn()) sqlEndTxn();
  return r;
}

int32_t sqlRollback() {
  if (!g_sql.txn) {
    sqlEndTxn();
    return SQLS_OK;
  }
  // Without writes a commit ends the transaction just the same and keeps the
  // cursors that PostgreSQL would drop with a rollback.
  int32_t r = g_sql.dirty ? g_sql.eng->rollback() : g_sql.eng->commit();
  if (r == SQLS_OK || !g_sql.eng->inTxn()) sqlEndTxn();
  return r;
}

int32_t sqlSavepoint(const SqlStmt* st) {
  char name[kMaxName];
  int32_t r = sqlSavepointName(st->text, false, name);
  if (r != SQLS_OK) return r;
  r = sqlEnsureTxn();
  if (r == SQLS_OK) r = g_sql.eng->savepoint(name);
  if (r == SQLS_OK) {
    SqlSavepoint sp{};
    std::memcpy(sp.name, name, sizeof name);
    sp.dirtyAtSet = g_sql.dirty;
    sp.epoch = g_sql.epoch;
    g_sql.sps.push_back(sp);
  }
  return r;
}

// Rolls back to the job's savepoint. When that leaves the transaction without
// writes, the engine transaction is ended: a failed write of the job must not
// keep the database locked (SQLite) or a transaction open (PostgreSQL) until
// the next successful write. PostgreSQL ends a transaction that never held a
// change along with the next statement, which costs no round trip; it holds
// no row and no snapshot meanwhile.
int32_t sqlRollbackTo(const SqlStmt* st) {
  char name[kMaxName];
  int32_t r = sqlSavepointName(st->text, true, name);
  if (r != SQLS_OK) return r;
  int at = -1;
  for (int i = static_cast<int>(g_sql.sps.size()) - 1; i >= 0; --i)
    if (std::strcmp(g_sql.sps[static_cast<size_t>(i)].name, name) == 0) {
      at = i;
      break;
    }
  if (at < 0) return SQLS_NOSAVEPOINT;
  SqlSavepoint sp = g_sql.sps[static_cast<size_t>(at)];
  if (g_sql.txn) {
    if (sp.epoch == g_sql.epoch && !sp.dirtyAtSet) {
      // Nothing before the savepoint is in effect: ending the transaction
      // undoes the same and spares the commit that would follow.
      r = g_sql.dirty ? g_sql.eng->rollback() : g_sql.eng->endClean();
      if (r == SQLS_OK) g_sql.txn = false;
    } else if (sp.epoch == g_sql.epoch) {
      r = g_sql.eng->rollbackTo(name);
    } else if (g_sql.dirty) {
      // Set in an earlier engine transaction that ended without writes: all
      // of the present one comes after it.
      r = g_sql.eng->rollback();
      if (r == SQLS_OK) g_sql.txn = false;
    }
    if (r != SQLS_OK) return r;
  }
  g_sql.sps.resize(static_cast<size_t>(at) + 1);
  g_sql.sps.back().epoch = g_sql.txn ? g_sql.epoch : 0;
  g_sql.dirty = sp.dirtyAtSet;
  if (g_sql.txn && !g_sql.dirty) {
    r = g_sql.eng->commit();
    if (r == SQLS_OK) g_sql.txn = false;
    r = SQLS_OK;  // the rollback itself succeeded
  }
  return r;
}

int32_t sqlWrite(const SqlStmt* st) {
  const SqlTrans* t = nullptr;
  int32_t r = sqlTrans(st->text, &t);
  if (r != SQLS_OK) return r;
  if (t->nout != 0) return SQLS_SYNTAX;
  SqlInputs in;
  r = sqlInputs(st, t, &in);
  if (r != SQLS_OK) return r;
  r = sqlEnsureTxn();
  if (r != SQLS_OK) return r;
  int64_t changes = 0;
  r = g_sql.eng->write(t, in.vals.data(), static_cast<int>(in.vals.size()), &changes);
  if (r == SQLS_OK && changes == 0) r = SQLS_NOTFOUND;
  if (r == SQLS_OK) g_sql.dirty = true;
  return r;
}

int32_t sqlSelect(const SqlStmt* st) {
  const SqlTrans* t = nullptr;
  int32_t r = sqlTrans(st->text, &t);
  if (r != SQLS_OK) return r;
  if (t->nout != sqlCountDir(st, SQL_OUT)) return SQLS_BADOUTPUTS;
  SqlInputs in;
  r = sqlInputs(st, t, &in);
  if (r != SQLS_OK) return r;
  const SqlCell* cells = nullptr;
  int ncol = 0;
  r = g_sql.eng->selectRow(t, in.vals.data(), static_cast<int>(in.vals.size()), &cells, &ncol);
  if (r != SQLS_OK) return r;
  return sqlOutputs(st, cells, ncol);
}

int32_t sqlOpen(const SqlStmt* st) {
  if (!st->cursor || std::strlen(st->cursor) >= kMaxName) return SQLS_BADCALL;
  int slot = sqlFindCursor(st->cursor);
  if (slot >= 0) {  // opening an open cursor runs it anew
    g_sql.eng->close(slot);
    g_sql.cur[slot].open = false;
  } else {
    for (int i = 0; i < SQL_MAX_CURSORS && slot < 0; ++i)
      if (!g_sql.cur[i].open) slot = i;
    if (slot < 0) return SQLS_MAXCURSORS;
  }
  const SqlTrans* t = nullptr;
  int32_t r = sqlTrans(st->text, &t);
  if (r != SQLS_OK) return r;
  if (t->nout != 0) return SQLS_SYNTAX;
  SqlInputs in;
  r = sqlInputs(st, t, &in);
  if (r != SQLS_OK) return r;
  if (g_sql.eng->beginForCursor) {
    r = sqlEnsureTxn();
    if (r != SQLS_OK) return r;
  }
  r = g_sql.eng->open(slot, t, in.vals.data(), static_cast<int>(in.vals.size()), g_sql.dirty);
  if (r != SQLS_OK) return r;
  g_sql.cur[slot].open = true;
  std::snprintf(g_sql.cur[slot].name, kMaxName, "%s", st->cursor);
  return SQLS_OK;
}

int32_t sqlFetch(const SqlStmt* st) {
  if (!st->cursor) return SQLS_BADCALL;
  int slot = sqlFindCursor(st->cursor);
  if (slot < 0) return SQLS_BADCURSOR;
  const SqlCell* cells = nullptr;
  int ncol = 0;
  int32_t r = g_sql.eng->fetch(slot, &cells, &ncol);
  if (r != SQLS_OK) return r;
  return sqlOutputs(st, cells, ncol);
}

int32_t sqlClose(const SqlStmt* st) {
  if (!st->cursor) return SQLS_BADCALL;
  int slot = sqlFindCursor(st->cursor);
  if (slot < 0) return SQLS_BADCURSOR;
  g_sql.cur[slot].open = false;
  return g_sql.eng->close(slot);
}

int32_t sqlRun(const SqlStmt* st) {
  if (!st) return SQLS_BADCALL;
  if (st->nvars < 0 || (st->nvars > 0 && !st->vars)) return SQLS_BADCALL;
  if (st->kind == SQL_CONNECT) return sqlConnect(st);
  if (!g_sql.eng) return SQLS_NOTCONNECTED;
  int32_t r;
  switch (st->kind) {
    case SQL_COMMIT: r = sqlCommit(); break;
    case SQL_ROLLBACK: r = sqlRollback(); break;
    case SQL_SAVEPOINT: r = sqlSavepoint(st); break;
    case SQL_ROLLBACK_TO: r = sqlRollbackTo(st); break;
    case SQL_INSERT:
    case SQL_UPDATE:
    case SQL_DELETE: r = sqlWrite(st); break;
    case SQL_SELECT: r = sqlSelect(st); break;
    case SQL_OPEN: r = sqlOpen(st); break;
    case SQL_FETCH: r = sqlFetch(st); break;
    case SQL_CLOSE: r = sqlClose(st); break;
    default: return SQLS_BADCALL;
  }
  return sqlAfter(r);
}

}  // namespace

// The one door of every statement. The fault seam exists only in the test
// build of the job (SEQCHK_FAULT_SEAM); the job itself has no trace of it.
int32_t sqlExec(const SqlStmt* st) {
#ifdef SEQCHK_FAULT_SEAM
  int32_t injected = 0;
  if (sqlFaultBefore(st, &injected)) return injected;
  return sqlFaultAfter(st, sqlRun(st));
#else
  return sqlRun(st);
#endif
}

void sqlDisconnect() {
  sqlDrop();
}

const char* sqlEngine() {
  return g_sql.eng ? g_sql.eng->name : "";
}
