// SQL runtime: the host variables of a call turned into the values an engine
// binds, and the cells of a result row stored into the output variables.
// Exports sqlStrLen, sqlInputs, sqlOutputs and sqlFormatDouble (SqlEngine.h).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/SqlEngine.h"

// Host variables become bindable values and result cells become host variables here, without any
// state kept between calls. On the way in, each input slot yields one value in placeholder order,
// and a text's value points into the strings held by the same SqlInputs, which must therefore
// outlive the engine call. On the way out, the slots are checked as a whole before the first is
// written, then each cell is converted to its variable's type. Conversions between text, integers
// and doubles happen only on output.
int32_t sqlStrLen(const SqlVar* v) {
  const char* s = static_cast<const char*>(v->addr);
  int32_t n = 0;
  while (n < v->len && s[n] != '\0') ++n;
  return n;
}

int32_t sqlInputs(const SqlStmt* st, const SqlTrans* t, SqlInputs* in) {
  size_t want = t->inFmt.size();
  // Room for each possible text is reserved up front because the values keep pointers into these
  // strings. Growing the vector would move them, and a short string stored inside its own object
  // would leave its pointer dangling.
  in->texts.reserve(want + t->lowBounds.size());
  for (int i = 0; i < st->nvars; ++i) {
    const SqlVar* v = &st->vars[i];
    if (v->dir != SQL_IN) continue;
    // Stops a surplus input before inFmt is indexed past its end; the check after the loop catches
    // too few.
    if (in->vals.size() == want) return SQLS_NOTBOUND;
    if (!v->addr) return SQLS_BADCALL;
    uint8_t fmt = t->inFmt[in->vals.size()];
    SqlVal val{SQLV_NULL, v->type, 0, 0.0, nullptr, 0};
    switch (v->type) {
      case SQLT_STR: {
        if (v->len <= 0) return SQLS_BADCALL;
        int32_t n = sqlStrLen(v);
        // An empty text stays NULL even in a TO_DATE slot, so it is never refused as a bad date.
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
  // Slots index the host inputs at the front of vals, which appending bounds does not shift. The
  // data pointer is taken anew each round because push_back may move the array.
  for (const std::vector<int>& slots : t->lowBounds) {
    char bound[20];
    sqlLowBoundValue(in->vals.data(), slots, bound);
    in->texts.emplace_back(bound);
    in->vals.push_back({SQLV_TEXT, SQLT_STR, 0, 0.0, in->texts.back().c_str(),
                        static_cast<int32_t>(in->texts.back().size())});
  }
  return SQLS_OK;
}

namespace {

// Parses a whole text as an integer or a double; false when it is none.
bool sqlParseInt(const char* s, int32_t n, int64_t* v) {
  // A cell's text need not be terminated, but strtoll needs an end, hence the copy.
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
    // With len 5, "ABCDEFG" is stored as "ABCD" and the status is still 0. The caller has ensured
    // len is at least 1, so n cannot become negative.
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
    // "12.7" is no whole integer, so it is read as a double and truncated to 12. A twenty-digit
    // number overflows strtoll, and the double then reports it as -1455 instead of -1722.
    if (!sqlParseInt(c->s, c->n, &i)) {
      if (!sqlParseDouble(c->s, c->n, &d)) return SQLS_INVNUMBER;
      // strtod also accepts "nan" and "inf"; casting those, or a value beyond int64_t, would be
      // undefined.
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

}  // namespace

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
    // A text into a text and an integer into an integer that holds it are
    // nearly every cell a walk reads: stored here without sqlPutOne's
    // conversions, exactly as it stores them.
    if (v->type == SQLT_STR && c->type == SQLV_TEXT) {
      char* dst = static_cast<char*>(v->addr);
      const int32_t n = c->n < v->len - 1 ? c->n : v->len - 1;
      if (n > 0) std::memcpy(dst, c->s, static_cast<size_t>(n));
      dst[n < 0 ? 0 : n] = '\0';
      continue;
    }
    if (v->type == SQLT_INT4 && c->type == SQLV_INT && c->i >= INT32_MIN && c->i <= INT32_MAX) {
      *static_cast<int32_t*>(v->addr) = static_cast<int32_t>(c->i);
      continue;
    }
    null = null || c->type == SQLV_NULL;
    int32_t r = sqlPutOne(v, c);
    if (r != SQLS_OK) return r;
  }
  if (st->ind) *st->ind = null ? -1 : 0;
  return SQLS_OK;
}

void sqlFormatDouble(double d, char* buf, int size) {
  // Seventeen significant digits identify any finite double, so the loop finds a match: 0.5 needs
  // one digit, 0.1 + 0.2 all seventeen. NaN equals nothing and keeps the last round's text.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, static_cast<size_t>(size), "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) return;
  }
}
