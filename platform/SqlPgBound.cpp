// PostgreSQL translation: the date bounds added to the booking cursors'
// position condition and to the listings' "from this day" condition, and
// their values at bind time. Exports sqlPgAddBounds and sqlLowBoundValue
// (SqlEngine.h).
//
// The rewrites match the text that the translator makes of the conditions of
// db/DbMelCur.cpp; the indexes on KeyDat of sql/postgres/schema.sql are what they
// let the server use. The test of the translated booking cursors
// (tests/db/DbIndexTest.cpp) holds the three together.
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/SqlEngine.h"

namespace {

// The position bound in the PostgreSQL translation:
// to_char(D,'YYYYMMDD') cannot be searched by the index on D, so it gets
// "and D>=$N", $N a bound the runtime computes from the condition's date
// texts (sqlLowBoundValue). For a valid date v, to_char(D)>v or =v holds only
// for D on or after that day, years past 9999 included. Dates before the era
// are the one exception: their text has no era and reads as the same day
// after it. The job can neither write nor tell such a date, and a booking
// carrying one is out of place in every walk.
const std::regex& pgPosBoundRe() {
  static const std::regex re(
      R"(\(\((to_char\((\w+),'YYYYMMDD'\))>\$(\d+) or \(\1=\$(\d+) and )"
      R"((to_char\(\w+,'HH24MISS'\))>\$\d+\)\) or \(\(\1=\$(\d+) and \5=\$\d+\) and \w+>=\$\d+\)\))");
  return re;
}

// The listings' "from this day" condition, bounded the same way.
const std::regex& pgFromDayRe() {
  static const std::regex re(R"(to_char\((\w+),'YYYYMMDD'\)>=\$(\d+))");
  return re;
}

// Rewrites every match of re in t's text, adding "and D>=$N" with a new
// bound over the inputs whose numbers stand in the groups gs; col is the
// group of the column D.
void pgAddLowBounds(SqlTrans* t, const std::regex& re, int col, const std::vector<int>& gs) {
  std::string out;
  std::string rest = t->text;
  std::smatch m;
  while (std::regex_search(rest, m, re)) {
    std::vector<int> slots;
    for (int g : gs) slots.push_back(std::stoi(m[g].str()) - 1);
    t->lowBounds.push_back(slots);
    size_t n = t->inFmt.size() + t->lowBounds.size();
    out.append(m.prefix().str()).append("(").append(m[0].str()).append(" and ").append(m[col].str());
    out.append(">=$").append(std::to_string(n)).append("::timestamp(0))");
    rest = m.suffix().str();
  }
  t->text = out + rest;
}

}  // namespace

void sqlPgAddBounds(SqlTrans* t) {
  pgAddLowBounds(t, pgPosBoundRe(), 2, {3, 4, 6});
  pgAddLowBounds(t, pgFromDayRe(), 1, {2});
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
