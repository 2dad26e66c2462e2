// SQL runtime: the packed rows in which every engine keeps a cursor's result
// (and the SQLite and ODBC engines a single-row select's row). Exports
// sqlPackNull, sqlPackInt, sqlPackDouble, sqlPackText, sqlPackCell,
// sqlPackRowEnd, sqlPackRow, sqlUnpackRow and sqlUnpackRowTo (SqlEngine.h).
//
// Layout, per cell: a type byte (SqlValType), then nothing for NULL, 8 bytes
// of integer, 8 bytes of double, or a 4-byte length and that many bytes of
// text; a row ends with the byte kRowEnd. Numbers are in the machine's own
// byte order: a buffer never leaves the process. A text is kept as its bytes
// with their length, so it may hold any byte, '\0' included, and an empty
// text stays apart from NULL. A row of 53 columns, the widest the job reads,
// takes about half a kilobyte.
#include <cstddef>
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

// Reads the cell at p, before end, into *c (hostType SQLT_STR, a text
// pointing into the buffer). Returns the byte after it, or null at the
// row's end byte or where the bytes are no whole cell: every read is checked
// against end, so that bytes that are no whole row are never read past.
const char* sqlTakeCell(const char* p, const char* end, SqlCell* c) {
  const char type = *p++;
  c->type = type;
  c->hostType = SQLT_STR;
  c->i = 0;
  c->d = 0.0;
  c->s = nullptr;
  c->n = 0;
  switch (type) {
    case SQLV_NULL: return p;
    case SQLV_INT:
      if (end - p < static_cast<ptrdiff_t>(sizeof c->i)) return nullptr;
      std::memcpy(&c->i, p, sizeof c->i);
      return p + sizeof c->i;
    case SQLV_DBL:
      if (end - p < static_cast<ptrdiff_t>(sizeof c->d)) return nullptr;
      std::memcpy(&c->d, p, sizeof c->d);
      return p + sizeof c->d;
    case SQLV_TEXT:
      if (end - p < static_cast<ptrdiff_t>(sizeof c->n)) return nullptr;
      std::memcpy(&c->n, p, sizeof c->n);
      p += sizeof c->n;
      if (c->n < 0 || end - p < c->n) return nullptr;
      c->s = p;
      return p + c->n;
    default: return nullptr;
  }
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
  const char* p = buf.data() + *pos;
  const char* end = buf.data() + buf.size();
  SqlCell c;
  while (p < end) {
    if (*p == kRowEnd) {
      *pos = static_cast<size_t>(p + 1 - buf.data());
      return true;
    }
    p = sqlTakeCell(p, end, &c);
    if (!p) return false;
    cells->push_back(c);
  }
  return false;
}

int sqlUnpackRowTo(const std::string& buf, size_t* pos, SqlCell* cells, int max) {
  const char* p = buf.data() + *pos;
  const char* end = buf.data() + buf.size();
  int n = 0;
  while (p < end) {
    if (*p == kRowEnd) {
      *pos = static_cast<size_t>(p + 1 - buf.data());
      return n;
    }
    if (n == max) return -2;
    p = sqlTakeCell(p, end, &cells[n]);
    if (!p) return -1;
    ++n;
  }
  return -1;
}
