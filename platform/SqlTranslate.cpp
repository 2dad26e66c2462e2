// SQL runtime: the job's dialect taken apart into tokens and translated for
// one engine. Exports sqlTranslate (SqlEngine.h); each engine then adds its
// own index bounds (SqlSqliteBound.cpp, SqlPgBound.cpp).
//
// The dialect: host variables :name (one input per occurrence), TO_CHAR and
// TO_DATE with the formats 'yyyymmdd', 'HH24MISS' and 'yyyymmddHH24MISS' in
// any case, sysdate, trunc(x), collate "C" (texts compared by their bytes:
// SQLite's collate binary) and the into list of a single-row select.
// Everything else passes through as written.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/SqlEngine.h"

namespace {

// Compares the n characters at a with the terminated b, ignoring case.
bool sqlIeq(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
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
  // Select-list items TO_CHAR(column, date or time format) on PostgreSQL:
  // the token of each TO_CHAR and its column's place in the list.
  std::vector<std::pair<size_t, int>> isoItems;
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

// Emits a call around the source expression [a, ae): head, first and a comma
// when given, the expression, a comma and last when given, then tail.
void sqlEmitFn(SqlXlate& x, const char* head, const char* first, size_t a, size_t ae, const char* last,
               const char* tail) {
  x.out->text += head;
  if (first) {
    x.out->text += first;
    x.out->text += ",";
  }
  sqlEmitRange(x, a, ae);
  if (last) {
    x.out->text += ",";
    x.out->text += last;
  }
  x.out->text += tail;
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
      sqlEmitFn(x, "strftime(", sqlFmtSqlite(fmt), a, ae, nullptr, ")");
      return close + 1;
    }
    auto item = std::find_if(x.isoItems.begin(), x.isoItems.end(),
                             [k](const std::pair<size_t, int>& i) { return i.first == k; });
    if (item == x.isoItems.end()) {
      sqlEmitFn(x, "to_char(", nullptr, a, ae, sqlFmtPg(fmt), ")");
      return close + 1;
    }
    // The server's to_char is a good part of what a long read of dates costs
    // it; a date or time of the years 1 to 9999 goes in the server's own ISO
    // form, which the runtime turns into the format's digits
    // (SqlTrans::isoDate), and any other one still through to_char, whose
    // digits never take that form.
    const std::string col(x.src + (*x.tk)[a].b, (*x.tk)[a].e - (*x.tk)[a].b);
    x.out->text += "CASE WHEN " + col + ">='0001-01-01' AND " + col + "<'10000-01-01' THEN " + col +
                   (fmt == SQLF_DATE ? "::date::text" : "::time::text") + " ELSE to_char(" + col + "," +
                   sqlFmtPg(fmt) + ") END";
    (fmt == SQLF_DATE ? x.out->isoDate : x.out->isoTime) |= uint64_t{1} << item->second;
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
    const char digit[2] = {static_cast<char>('0' + fmt), '\0'};  // the format's number, 1 to 3
    sqlEmitFn(x, "seqchk_to_date(", nullptr, a, ae, digit, ")");
  } else {
    // The session runs in UTC, so to_timestamp meets no daylight-saving gap.
    sqlEmitFn(x, "to_timestamp(", nullptr, a, ae, sqlFmtPg(fmt), ")::timestamp(0)");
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
      if (x.d == SQLD_SQLITE && sqlTokIs(x, k, TK_ID, "collate")) {
        size_t q = sqlSkipWs(x, k + 1, e);
        const SqlTok& c = (*x.tk)[q < e ? q : k];
        if (q < e && c.type == TK_QID && c.e - c.b == 3 && std::strncmp(x.src + c.b, "\"C\"", 3) == 0) {
          x.out->text += "collate binary";
          k = q + 1;
          continue;
        }
      }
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

// Notes the select-list items in [b, e) that are TO_CHAR(column, 'yyyymmdd')
// or TO_CHAR(column, 'HH24MISS'), among the first 64 (x.isoItems).
void sqlIsoItems(SqlXlate& x, size_t b, size_t e) {
  int col = 0;
  int depth = 0;
  size_t start = b;
  for (size_t k = b; k <= e && col < 64; ++k) {
    if (k < e && sqlTokPun(x, k, '(')) ++depth;
    if (k < e && sqlTokPun(x, k, ')')) --depth;
    if (k < e && (depth != 0 || !sqlTokPun(x, k, ','))) continue;
    // The item [start, k): to_char ( column , 'format' )
    size_t p[6];
    size_t q = start;
    int got = 0;
    for (; got < 6 && (q = sqlSkipWs(x, q, k)) < k; ++q) p[got++] = q;
    const bool shape = got == 6 && sqlSkipWs(x, q, k) == k && sqlTokIs(x, p[0], TK_ID, "to_char") &&
                       sqlTokPun(x, p[1], '(') && (*x.tk)[p[2]].type == TK_ID &&
                       !sqlTokIs(x, p[2], TK_ID, "sysdate") && sqlTokPun(x, p[3], ',') &&
                       (*x.tk)[p[4]].type == TK_STR && sqlTokPun(x, p[5], ')');
    if (shape) {
      const int fmt = sqlFmtOf(x, p[4]);
      if (fmt == SQLF_DATE || fmt == SQLF_TIME) x.isoItems.emplace_back(p[0], col);
    }
    ++col;
    start = k + 1;
  }
}

}  // namespace

int32_t sqlTranslate(SqlDialect d, const char* text, const char* zone, SqlTrans* out) {
  std::vector<SqlTok> tk;
  if (!text || !sqlTokenize(text, &tk)) return SQLS_SYNTAX;
  *out = SqlTrans{};
  SqlXlate x{d, text, zone ? zone : "'UTC'", &tk, out, 0, {}};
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
  if (d == SQLD_PG && from < n) sqlIsoItems(x, first + 1, into < n ? into : from);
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
  if (x.status != 0) return x.status;
  if (d == SQLD_SQLITE) sqlLiteAddBounds(out);
  else sqlPgAddBounds(out);
  return SQLS_OK;
}

bool sqlIsoCell(bool date, const char* v, int32_t n, char (&out)[8], int32_t* len) {
  if (date && n == 10 && v[4] == '-' && v[7] == '-') {
    std::memcpy(out, v, 4);
    std::memcpy(out + 4, v + 5, 2);
    std::memcpy(out + 6, v + 8, 2);
    *len = 8;
    return true;
  }
  if (!date && n >= 8 && v[2] == ':' && v[5] == ':') {
    // A fraction of a second after it is cut off, as the format does.
    std::memcpy(out, v, 2);
    std::memcpy(out + 2, v + 3, 2);
    std::memcpy(out + 4, v + 6, 2);
    *len = 6;
    return true;
  }
  return false;
}

void sqlIsoToDigits(SqlCell* cells, int n, uint64_t dates, uint64_t times, char (*buf)[8]) {
  const uint64_t both = dates | times;
  for (int i = 0; i < n && i < 64 && (both >> i) != 0; ++i) {
    SqlCell& c = cells[i];
    if (((both >> i) & 1) == 0 || c.type != SQLV_TEXT) continue;
    int32_t len = 0;
    if (sqlIsoCell(((dates >> i) & 1) != 0, c.s, c.n, buf[i], &len)) {
      c.s = buf[i];
      c.n = len;
    }
  }
}
