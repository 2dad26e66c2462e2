// SQL runtime: the job's dialect taken apart into tokens and translated for
// one engine. Exports sqlTranslate (SqlEngine.h); each engine then adds its
// own index bounds (SqlSqliteBound.cpp, SqlPgBound.cpp).
//
// The dialect: host variables :name (one input per occurrence), TO_CHAR and
// TO_DATE with the formats 'yyyymmdd', 'HH24MISS' and 'yyyymmddHH24MISS' in
// any case, sysdate, trunc(x), collate "C" (texts compared by their bytes:
// SQLite's collate binary) and the into list of a single-row select.
// Everything else passes through as written.
#include <cctype>
#include <cstring>
#include <string>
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
    if (x.d == SQLD_SQLITE) sqlEmitFn(x, "strftime(", sqlFmtSqlite(fmt), a, ae, nullptr, ")");
    else sqlEmitFn(x, "to_char(", nullptr, a, ae, sqlFmtPg(fmt), ")");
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

}  // namespace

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
  if (x.status != 0) return x.status;
  if (d == SQLD_SQLITE) sqlLiteAddBounds(out);
  else sqlPgAddBounds(out);
  return SQLS_OK;
}