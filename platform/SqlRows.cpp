// SQL runtime: the packed rows in which every engine keeps a cursor's result
// (and the SQLite and ODBC engines a single-row select's row). Exports
// sqlPackNull, sqlPackInt, sqlPackDouble, sqlPackText, sqlPackCell,
// sqlPackRowEnd, sqlPackRow and sqlUnpackRow (SqlEngine.h).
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

// Bytes of a text cell's text: none for a null pointer.
int32_t sqlTextLen(const SqlCell& c) {
  return c.s && c.n > 0 ? c.n : 0;
}

// Bytes a cell takes packed.
size_t sqlCellSize(const SqlCell& c) {
  switch (c.type) {
    case SQLV_INT: return 1 + sizeof c.i;
    case SQLV_DBL: return 1 + sizeof c.d;
    case SQLV_TEXT: return 1 + sizeof c.n + static_cast<size_t>(sqlTextLen(c));
    default: return 1;
  }
}

// Writes a cell packed at p, which has room for sqlCellSize(c) bytes;
// returns the byte after it.
char* sqlPutCell(char* p, const SqlCell& c) {
  switch (c.type) {
    case SQLV_INT:
      *p++ = static_cast<char>(SQLV_INT);
      std::memcpy(p, &c.i, sizeof c.i);
      return p + sizeof c.i;
    case SQLV_DBL:
      *p++ = static_cast<char>(SQLV_DBL);
      std::memcpy(p, &c.d, sizeof c.d);
      return p + sizeof c.d;
    case SQLV_TEXT: {
      int32_t n = sqlTextLen(c);
      *p++ = static_cast<char>(SQLV_TEXT);
      std::memcpy(p, &n, sizeof n);
      p += sizeof n;
      if (n > 0) std::memcpy(p, c.s, static_cast<size_t>(n));
      return p + n;
    }
    default: *p = static_cast<char>(SQLV_NULL); return p + 1;
  }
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

void sqlPackCell(std::string* buf, const SqlCell* c) {
  size_t at = buf->size();
  buf->resize(at + sqlCellSize(*c));
  sqlPutCell(buf->data() + at, *c);
}

void sqlPackNull(std::string* buf) {
  buf->push_back(static_cast<char>(SQLV_NULL));
}

void sqlPackInt(std::string* buf, int64_t i) {
  SqlCell c{SQLV_INT, SQLT_STR, i, 0.0, nullptr, 0};
  sqlPackCell(buf, &c);
}

void sqlPackDouble(std::string* buf, double d) {
  SqlCell c{SQLV_DBL, SQLT_STR, 0, d, nullptr, 0};
  sqlPackCell(buf, &c);
}

void sqlPackText(std::string* buf, const char* s, int32_t n) {
  SqlCell c{SQLV_TEXT, SQLT_STR, 0, 0.0, s, n};
  sqlPackCell(buf, &c);
}

void sqlPackRowEnd(std::string* buf) {
  buf->push_back(kRowEnd);
}

void sqlPackRow(std::string* buf, const SqlCell* cells, int n) {
  // The row's size first, so that the buffer grows once a row rather than
  // once a cell: packing is most of what reading a result costs the client.
  size_t size = 1;
  for (int k = 0; k < n; ++k) size += sqlCellSize(cells[k]);
  size_t at = buf->size();
  buf->resize(at + size);
  char* p = buf->data() + at;
  for (int k = 0; k < n; ++k) p = sqlPutCell(p, cells[k]);
  *p = kRowEnd;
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
