// The packed rows in which every engine keeps a result: each kind of cell
// comes back exactly as it went in, rows keep their own widths, and a buffer
// cut inside a row never yields a partial row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/SqlEngine.h"

namespace {

SqlCell nul() {
  return {SQLV_NULL, SQLT_STR, 0, 0.0, nullptr, 0};
}
SqlCell num(int64_t i) {
  return {SQLV_INT, SQLT_STR, i, 0.0, nullptr, 0};
}
SqlCell dbl(double d) {
  return {SQLV_DBL, SQLT_STR, 0, d, nullptr, 0};
}
SqlCell txt(const std::string& s) {
  return {SQLV_TEXT, SQLT_STR, 0, 0.0, s.data(), static_cast<int32_t>(s.size())};
}

// Cells are equal when their kinds are and the value of that kind is: a
// double by its bits, so that -0.0 and NaN count too.
bool sameCell(const SqlCell& a, const SqlCell& b) {
  if (a.type != b.type || a.hostType != b.hostType) return false;
  switch (a.type) {
    case SQLV_INT: return a.i == b.i;
    case SQLV_DBL: return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    case SQLV_TEXT: return a.n == b.n && a.s != nullptr && std::memcmp(a.s, b.s, static_cast<size_t>(a.n)) == 0;
    default: return a.s == nullptr && a.n == 0;
  }
}

void packRow(std::string* buf, const std::vector<SqlCell>& row) {
  for (const SqlCell& c : row) sqlPackCell(buf, &c);
  sqlPackRowEnd(buf);
}

TEST(SqlRows, EveryKindOfCellComesBackAsItWent) {
  const std::string withBytes("a\0b\xff\x7f\n", 6);  // a terminator and the row end's byte inside
  const std::string wide(70000, 'w');                // a length beyond two bytes
  const std::string empty;
  const std::vector<SqlCell> row = {
      nul(),
      num(0),
      num(-1),
      num(std::numeric_limits<int64_t>::min()),
      num(std::numeric_limits<int64_t>::max()),
      dbl(1234.5625),
      dbl(-0.0),
      dbl(std::numeric_limits<double>::quiet_NaN()),
      dbl(-std::numeric_limits<double>::infinity()),
      dbl(std::numeric_limits<double>::denorm_min()),
      txt(empty),
      txt(withBytes),
      txt(wide),
      nul(),
  };
  std::string buf;
  packRow(&buf, row);
  std::vector<SqlCell> got;
  size_t pos = 0;
  ASSERT_TRUE(sqlUnpackRow(buf, &pos, &got));
  ASSERT_EQ(row.size(), got.size());
  for (size_t i = 0; i < row.size(); ++i) EXPECT_TRUE(sameCell(row[i], got[i])) << "cell " << i;
  // An empty text is a text, not NULL, and points into the buffer like any other.
  EXPECT_EQ(SQLV_TEXT, got[10].type);
  EXPECT_NE(nullptr, got[10].s);
  for (const SqlCell& c : got) {
    if (c.type == SQLV_TEXT) {
      EXPECT_TRUE(c.s >= buf.data() && c.s + c.n <= buf.data() + buf.size());
    }
  }
  EXPECT_EQ(buf.size(), pos);
  EXPECT_FALSE(sqlUnpackRow(buf, &pos, &got));
  EXPECT_EQ(buf.size(), pos);

  // The typed packers write what the packer by kind writes; a null text
  // packs as an empty one.
  std::string typed;
  sqlPackNull(&typed);
  sqlPackInt(&typed, -1);
  sqlPackDouble(&typed, 1234.5625);
  sqlPackText(&typed, withBytes.data(), static_cast<int32_t>(withBytes.size()));
  sqlPackText(&typed, nullptr, 5);
  sqlPackRowEnd(&typed);
  std::string byKind;
  packRow(&byKind, {nul(), num(-1), dbl(1234.5625), txt(withBytes), txt(empty)});
  EXPECT_EQ(byKind, typed);
  // So does the packer of a whole row, a cell of no known kind as NULL.
  std::vector<SqlCell> odd = {num(-1), txt(withBytes), {99, SQLT_STR, 5, 0.0, nullptr, 0}};
  std::string whole;
  sqlPackRow(&whole, odd.data(), static_cast<int>(odd.size()));
  std::string cellwise;
  packRow(&cellwise, {num(-1), txt(withBytes), nul()});
  EXPECT_EQ(cellwise, whole);
}

// Rows of different widths, rows without cells and rows of empty texts
// follow one another, packed whole or cell by cell; the cells' vector is
// reused from row to row, and an array takes the rows that fit it.
TEST(SqlRows, ManyRowsOfTheirOwnWidths) {
  const std::string empty, some("some");
  std::vector<std::vector<SqlCell>> rows;
  for (int r = 0; r < 1000; ++r) {
    std::vector<SqlCell> row;
    switch (r % 4) {
      case 0: break;  // no cells
      case 1: row = {txt(empty), txt(empty), txt(empty)}; break;
      case 2: row = {num(r), txt(some), nul()}; break;
      default: row = {dbl(r / 8.0)}; break;
    }
    rows.push_back(row);
  }
  std::string buf;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r % 3 == 0) sqlPackRow(&buf, rows[r].data(), static_cast<int>(rows[r].size()));
    else packRow(&buf, rows[r]);
  }

  std::vector<SqlCell> got;
  got.reserve(8);
  const SqlCell* first = got.data();
  size_t pos = 0, at = 0;
  SqlCell arr[3];
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_TRUE(sqlUnpackRow(buf, &pos, &got)) << "row " << r;
    ASSERT_EQ(rows[r].size(), got.size()) << "row " << r;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(sameCell(rows[r][i], got[i])) << "row " << r << " cell " << i;
    // Into an array the same row, as long as it fits: a row too wide for it
    // is told, and left where it is.
    const size_t before = at;
    if (rows[r].size() == 3) {
      ASSERT_EQ(-2, sqlUnpackRowTo(buf, &at, arr, 2)) << "row " << r;
      ASSERT_EQ(before, at) << "row " << r;
    }
    ASSERT_EQ(static_cast<int>(rows[r].size()), sqlUnpackRowTo(buf, &at, arr, 3)) << "row " << r;
    ASSERT_EQ(pos, at) << "row " << r;
    for (size_t i = 0; i < rows[r].size(); ++i) ASSERT_TRUE(sameCell(rows[r][i], arr[i])) << "row " << r << " cell " << i;
  }
  EXPECT_EQ(first, got.data());
  EXPECT_FALSE(sqlUnpackRow(buf, &pos, &got));
  EXPECT_EQ(-1, sqlUnpackRowTo(buf, &at, arr, 3));
  EXPECT_EQ(buf.size(), at);
  pos = 0;
  EXPECT_FALSE(sqlUnpackRow(std::string(), &pos, &got));
  EXPECT_EQ(-1, sqlUnpackRowTo(std::string(), &pos, arr, 3));
}

// A buffer cut anywhere gives the whole rows before the cut and then ends,
// never a row of what lies past it.
TEST(SqlRows, CutBufferEndsAtTheLastWholeRow) {
  const std::string text("text");
  std::string full;
  std::vector<size_t> ends;
  packRow(&full, {num(7), txt(text)});
  ends.push_back(full.size());
  packRow(&full, {dbl(0.5), nul(), txt(text)});
  ends.push_back(full.size());
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    const std::string buf = full.substr(0, cut);
    std::vector<SqlCell> got;
    size_t pos = 0, rows = 0;
    while (sqlUnpackRow(buf, &pos, &got)) ++rows;
    SqlCell arr[3];
    size_t at = 0, rowsTo = 0;
    while (sqlUnpackRowTo(buf, &at, arr, 3) >= 0) ++rowsTo;
    size_t whole = 0;
    for (size_t e : ends) whole += e <= cut ? 1 : 0;
    EXPECT_EQ(whole, rows) << "cut at " << cut;
    EXPECT_EQ(whole == 0 ? 0 : ends[whole - 1], pos) << "cut at " << cut;
    EXPECT_EQ(whole, rowsTo) << "cut at " << cut;
    EXPECT_EQ(pos, at) << "cut at " << cut;
  }
}

}  // namespace
