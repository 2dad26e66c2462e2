// SQL runtime: the packed rows in which every engine keeps a cursor's result
// (and the SQLite and ODBC engines a single-row select's row). Exports
// sqlPackNull, sqlPackInt, sqlPackDouble, sqlPackText, sqlPackCell,
// sqlPackRowEnd and sqlUnpackRow (SqlEngine.h).
//
// Layout, per cell: a type byte (SqlValType), then nothing for NULL, 8 bytes
// of integer, 8 bytes of double, or a 4-byte length and that many bytes of
// text; a row ends with the byte kRowEnd. Numbers are in the machine's own
// byte order: a buffer never leaves the process. A text is kept as its bytes
// with their length, so it may hold any byte, '\0' included, and an empty
// text stays apart from NULL. A row of 53 columns, the widest the job reads,
// takes about half a kilobyte.
#include <cstring>
#include <string>
#include <vector>

#include "platform/SqlEngine.h"

namespace {

constexpr char kRowEnd = 0x7f;  // no SqlValType

void sqlPut(std::string* buf, const void* p, size_t n) {
  buf->append(static_cast<const char*>(p), n);
}

// Copies n bytes at *at into out and moves *at past them; false when fewer
// are left.
bool sqlTake(const std::string& buf, size_t* at, void* out, size_t n) {
  if (buf.size() - *at < n) return false;
  std::memcpy(out, buf.data() + *at, n);
  *at += n;
  return true;
}

}  // namespace

void sqlPackNull(std::string* buf) {
  buf->push_back(static_cast<char>(SQLV_NULL));
}

void sqlPackInt(std::string* buf, int64_t i) {
  buf->push_back(static_cast<char>(SQLV_INT));
  sqlPut(buf, &i, sizeof i);
}

void sqlPackDouble(std::string* buf, double d) {
  buf->push_back(static_cast<char>(SQLV_DBL));
  sqlPut(buf, &d, sizeof d);
}

void sqlPackText(std::string* buf, const char* s, int32_t n) {
  if (!s || n < 0) n = 0;
  buf->push_back(static_cast<char>(SQLV_TEXT));
  sqlPut(buf, &n, sizeof n);
  if (n > 0) sqlPut(buf, s, static_cast<size_t>(n));
}

void sqlPackCell(std::string* buf, const SqlCell* c) {
  switch (c->type) {
    case SQLV_INT: sqlPackInt(buf, c->i); break;
    case SQLV_DBL: sqlPackDouble(buf, c->d); break;
    case SQLV_TEXT: sqlPackText(buf, c->s, c->n); break;
    default: sqlPackNull(buf); break;
  }
}

void sqlPackRowEnd(std::string* buf) {
  buf->push_back(kRowEnd);
}

bool sqlUnpackRow(const std::string& buf, size_t* pos, std::vector<SqlCell>* cells) {
  cells->clear();
  size_t at = *pos;
  // Each read is checked against the end, so that bytes that are no whole
  // row end the result there instead of being read past.
  while (at < buf.size()) {
    char type = buf[at++];
    if (type == kRowEnd) {
      *pos = at;
      return true;
    }
    SqlCell c{SQLV_NULL, SQLT_STR, 0, 0.0, nullptr, 0};
    switch (type) {
      case SQLV_NULL: break;
      case SQLV_INT:
        if (!sqlTake(buf, &at, &c.i, sizeof c.i)) return false;
        break;
      case SQLV_DBL:
        if (!sqlTake(buf, &at, &c.d, sizeof c.d)) return false;
        break;
      case SQLV_TEXT:
        if (!sqlTake(buf, &at, &c.n, sizeof c.n) || c.n < 0 || buf.size() - at < static_cast<size_t>(c.n))
          return false;
        c.s = buf.data() + at;
        at += static_cast<size_t>(c.n);
        break;
      default: return false;
    }
    c.type = type;
    cells->push_back(c);
  }
  return false;
}
