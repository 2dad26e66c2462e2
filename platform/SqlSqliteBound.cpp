// SQLite translation: the index bound added to the booking cursors' position
// condition. Exports sqlLiteAddBounds (SqlEngine.h), called by sqlTranslate.
//
// The rewrite matches the text that the translator makes of the walk and
// read-back conditions of db/DbMelCur.cpp; the schema's expression index
// Qvl560Mel_Pos (sql/sqlite/schema.sql) is what it lets SQLite use. The test
// of the translated booking cursors (tests/db/DbIndexTest.cpp) holds
// the three together.
#include <regex>
#include <string>

#include "platform/SqlEngine.h"

namespace {

// A position bound on date, time and a third column, as the booking cursors
// write it: (D>:a or (D=:b and T>:c)) or ((D=:d and T=:e) and S>=:f), or the
// same with < and <=. SQLite cannot search an index by such an OR, so it
// walks the scope from its oldest booking. Every true disjunct makes D>=:a,
// D>=:b or D>=:d (D<= for the mirror), so adding D>=min(...) of the three
// (D<=max(...)) changes no result but lets the index start at the date. The
// coalesce terms make the bound the least of the non-NULL values, as a NULL
// value's disjunct can never be true; all NULL gives NULL and no row, as
// before. D and the values compare without affinity in both places.
const std::regex& litePosBoundRe() {
  static const std::regex re(
      R"(\(\((strftime\('%Y%m%d',\w+\))([<>])\?(\d+) or \(\1=\?(\d+) and )"
      R"((strftime\('%H%M%S',\w+\))\2\?\d+\)\) or \(\(\1=\?(\d+) and \5=\?\d+\) and \w+\2=\?\d+\)\))");
  return re;
}

// Appends "coalesce(?x,?y,?z)".
void liteCoalesce(std::string* out, const std::string& x, const std::string& y, const std::string& z) {
  out->append("coalesce(?").append(x).append(",?").append(y).append(",?").append(z).append(")");
}

}  // namespace

void sqlLiteAddBounds(SqlTrans* t) {
  std::smatch m;
  if (!std::regex_search(t->text, m, litePosBoundRe())) return;
  const std::string a = m[3].str(), b = m[4].str(), c = m[6].str();
  const bool after = m[2].str() == ">";
  std::string out = m.prefix().str();
  out.append("(").append(m[1].str()).append(after ? ">=min(" : "<=max(");
  liteCoalesce(&out, a, b, c);
  out.append(",");
  liteCoalesce(&out, b, a, c);
  out.append(",");
  liteCoalesce(&out, c, a, b);
  out.append(") and ").append(m[0].str()).append(")").append(m.suffix().str());
  t->text = out;
}
