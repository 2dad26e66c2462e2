// seqchk-report: what changed since an earlier report (--previous, that
// report's own JSON) and the trend over the reports before (--history, one
// text line per report).
//
// The JSON reader knows exactly the shape RptWriteJson writes: one object of
// texts and two arrays of flat objects of texts, whole numbers and booleans.
// Anything else is refused, not guessed at.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/DbDb.h"
#include "tools/report/Rpt.h"

namespace {

// ---- a reader of the report's JSON

// A value: a text (strings, and numbers and booleans as written), or an
// array of flat objects.
struct JsField {
  // Repeated names are all kept, in reading order; jsGet answers with the first.
  std::string name;
  std::string text;
};
using JsObject = std::vector<JsField>;

// A cursor over a text ending in NUL, which must outlive the reader. take() only tries: on a
// mismatch it returns false, having skipped no more than white space, so callers can probe for ','
// or '}'. fail() marks the whole read as failed in ok, which nothing sets back.
struct JsReader {
  const char* p;
  bool ok = true;

  void space() {
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
  }
  bool take(char c) {
    space();
    if (*p != c) return false;
    ++p;
    return true;
  }
  bool fail() { return ok = false; }

  // A string, its escapes undone (\uXXXX as UTF-8; our writer escapes no
  // character beyond the first plane).
  bool str(std::string* out) {
    out->clear();
    if (!take('"')) return fail();
    while (*p && *p != '"') {
      if (static_cast<unsigned char>(*p) < 0x20) return fail();
      if (*p != '\\') {
        out->push_back(*p++);
        continue;
      }
      ++p;
      const char c = *p++;
      // strchr also finds the NUL that ends its list, so a text ending right after a backslash
      // gets a non-null plain here; the test of c below keeps it out.
      const char* plain = std::strchr("\"\\/bfnrt", c);
      if (c && plain) {
        // Both lists have the same order: 'n' is at index 5 of the first, and index 5 of the
        // second is the line feed.
        out->push_back("\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"]);
        continue;
      }
      // strspn stops at the NUL, so a text cut off within the four digits is refused without
      // reading past its end.
      if (c != 'u' || std::strspn(p, "0123456789abcdefABCDEF") < 4) return fail();
      const unsigned u = static_cast<unsigned>(std::strtoul(std::string(p, 4).c_str(), nullptr, 16));
      p += 4;
      if (u < 0x80) {
        out->push_back(static_cast<char>(u));
      } else if (u < 0x800) {
        out->push_back(static_cast<char>(0xc0 | (u >> 6)));
        out->push_back(static_cast<char>(0x80 | (u & 0x3f)));
      } else {
        // Three bytes: fffd, which jsonStr writes for bad bytes, gives ef, bf, bd.
        out->push_back(static_cast<char>(0xe0 | (u >> 12)));
        out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (u & 0x3f)));
      }
    }
    return take('"') || fail();
  }

  // A scalar: a string, a whole number or a boolean, as text.
  bool scalar(std::string* out) {
    space();
    if (*p == '"') return str(out);
    // This takes a run of digits and signs without checking its form; jsNumber refuses one like
    // 1-2 later. Of 1.5 only the 1 is taken, and the point then fails the caller's search for ','
    // or a closing bracket.
    const size_t n = std::strspn(p, "-0123456789");
    const size_t word = std::strncmp(p, "true", 4) == 0 ? 4 : std::strncmp(p, "false", 5) == 0 ? 5 : 0;
    const size_t len = n ? n : word;
    if (len == 0) return fail();
    out->assign(p, len);
    p += len;
    return true;
  }

  // An empty object is fine, but after a comma another name must follow, so a trailing comma fails
  // in str(). Values go through scalar(), which refuses nested objects and arrays.
  bool object(JsObject* o) {
    o->clear();
    if (!take('{')) return fail();
    if (take('}')) return true;
    do {
      JsField f;
      if (!str(&f.name) || !take(':') || !scalar(&f.text)) return fail();
      o->push_back(std::move(f));
    } while (take(','));
    return take('}') || fail();
  }

  bool array(std::vector<JsObject>* a) {
    a->clear();
    if (!take('[')) return fail();
    if (take(']')) return true;
    do {
      a->emplace_back();
      // No fail() is needed here, as object() has already called it.
      if (!object(&a->back())) return false;
    } while (take(','));
    return take(']') || fail();
  }
};

// The pointer goes into o and holds only while o is unchanged; nullptr means that the name is
// missing.
const char* jsGet(const JsObject& o, const char* name) {
  for (const JsField& f : o)
    if (f.name == name) return f.text.c_str();
  return nullptr;
}

// Copies the named texts of o into the fields; false when one is missing.
bool jsTexts(const JsObject& o, std::initializer_list<std::pair<const char*, std::pair<char*, size_t>>> fields) {
  for (const auto& [name, dst] : fields) {
    const char* v = jsGet(o, name);
    // The NUL needs room too: a field of 9 bytes takes at most 8 characters. A longer text is
    // refused, not cut, since a shortened key would no longer match its own record in compare().
    // Fields copied before the refusal keep their new values.
    if (!v || std::strlen(v) >= dst.second) return false;
    std::memcpy(dst.first, v, std::strlen(v) + 1);
  }
  return true;
}

bool jsNumber(const JsObject& o, const char* name, int32_t* out) {
  const char* v = jsGet(o, name);
  char* end = nullptr;
  if (!v) return false;
  // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  const long long n = std::strtoll(v, &end, 10);
  // *end catches whatever follows the digits, and a word like true, where no digit was read.
  if (errno || *end || n < INT32_MIN || n > INT32_MAX) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

// x must be a char array itself: for a pointer, sizeof would give the pointer's size as the limit.
#define RPT_FIELD(x) std::pair<char*, size_t> { x, sizeof x }

bool jsFinding(const JsObject& o, RptFndRec* r) {
  *r = RptFndRec{};
  // 0 would be the index of the first timeline, so "none" has to be -1.
  r->Timeline = -1;
  ErrRec& e = r->Err;
  // AgeSec is not read: findingFields works it out from ErrEdt each time. Names not asked for
  // here, such as New, are ignored.
  return jsTexts(o, {{"ObjTyp", RPT_FIELD(e.ErrObj)},
                     {"KeyApl", RPT_FIELD(e.ErrApl)},
                     {"KeyApk", RPT_FIELD(e.ErrApk)},
                     {"KeyApp", RPT_FIELD(e.ErrApp)},
                     {"KeyPnr", RPT_FIELD(e.ErrPnr)},
                     {"ErrEdt", RPT_FIELD(e.ErrEdt)},
                     {"MelFcd", RPT_FIELD(r->MelFcd)}}) &&
         jsNumber(o, "ErrFnr", &e.ErrFnr) && jsNumber(o, "ErrBnr", &e.ErrBnr);
}

bool jsOpen(const JsObject& o, RptOpenRec* r) {
  *r = RptOpenRec{};
  // As for a finding, -1 stands for no index.
  r->Finding = r->Timeline = -1;
  // AgeSec is a stored field here, so it keeps the age the pair had in the earlier report.
  // BeforeFrom is not taken over; RptComparePrevious sets it anew.
  return jsTexts(o, {{"ObjTyp", RPT_FIELD(r->ObjTyp)},
                     {"KeyApl", RPT_FIELD(r->KeyApl)},
                     {"KeyApk", RPT_FIELD(r->KeyApk)},
                     {"KeyApp", RPT_FIELD(r->KeyApp)},
                     {"KeyPnr", RPT_FIELD(r->KeyPnr)},
                     {"OpenFcd", RPT_FIELD(r->OpenFcd)},
                     {"CloseFcd", RPT_FIELD(r->CloseFcd)},
                     {"Stamp", RPT_FIELD(r->Stamp)}}) &&
         jsNumber(o, "KeyBnr", &r->KeyBnr) && jsNumber(o, "AgeSec", &r->AgeSec);
}

#undef RPT_FIELD

// On success *err is 0, and an empty file is a success with an empty text.
bool readText(const char* path, std::string* text, int* err) {
  text->clear();
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *err = errno;
    return false;
  }
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text->append(buf, n);
  *err = std::ferror(f) ? errno : 0;
  // Closing comes after errno has been saved, because fclose may change it.
  std::fclose(f);
  return *err == 0;
}

// What makes a finding, and an open pair, the same one in two reports.
std::string findingKey(const ErrRec& e) {
  // ErrEdt and MelFcd are left out, so a finding that differs only in these is still the same one.
  // The tabs keep neighbouring fields apart: AB, C and A, BC give different keys.
  return std::string(e.ErrObj) + '\t' + e.ErrApl + '\t' + e.ErrApk + '\t' + e.ErrApp + '\t' + e.ErrPnr + '\t' +
         std::to_string(e.ErrBnr) + '\t' + std::to_string(e.ErrFnr);
}

std::string openKey(const RptOpenRec& o) {
  // AgeSec must stay out, as it grows from report to report and would make every pair look new.
  // Stamp and CloseFcd do not count either.
  return std::string(o.ObjTyp) + '\t' + o.KeyApl + '\t' + o.KeyApk + '\t' + o.KeyApp + '\t' + o.KeyPnr + '\t' +
         o.OpenFcd + '\t' + std::to_string(o.KeyBnr);
}

// Keeps of gone the records not in now (by key), and marks the records of now
// not in gone as new.
template <class Rec, class Now, class KeyFn>
void compare(std::vector<Rec>* gone, std::vector<Now>* now, KeyFn key) {
  // With A and B in gone and B and C in now, B is not new, C is new, and gone keeps only A.
  // Records of now that share a key all get the same mark.
  std::unordered_set<std::string> before, still;
  for (const Rec& r : *gone) before.insert(key(r));
  for (Now& r : *now) {
    std::string k = key(r);
    r.New = before.count(k) == 0;
    still.insert(std::move(k));
  }
  // This has to come last: the loop above needs the keys of the full earlier list.
  std::erase_if(*gone, [&](const Rec& r) { return still.count(key(r)) != 0; });
}

// ---- the history file

// The texts of a history line's counts: one field per error number of the job
// and "other", each the findings per scope kind separated by '/'.
std::string fnrName(int i) { return i < PRF_FNRS ? std::to_string(PRF_FNR[i].fnr) : std::string("other"); }

// Reads what RptHistLine writes, though the counts may come in any order. On false, h may be
// partly filled and must not be used.
bool histParse(const std::string& line, RptHistRec* h) {
  *h = RptHistRec{};
  size_t at = line.find(' ');
  const std::string now = line.substr(0, at);
  if (!RptValidStamp(now.c_str())) return false;
  // 15 bytes are the fourteen digits, whose number RptValidStamp has just checked, and the NUL.
  std::memcpy(h->Now, now.c_str(), 15);
  // One slot for each of the three totals, then one per error number, and the last for "other".
  bool seen[3 + PRF_FNRS + 1] = {};
  while (at != std::string::npos) {
    const size_t from = at + 1;
    at = line.find(' ', from);
    const std::string tok = line.substr(from, at == std::string::npos ? std::string::npos : at - from);
    // Doubled or trailing spaces give empty tokens, which do no harm.
    if (tok.empty()) continue;
    const size_t eq = tok.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = tok.substr(0, eq), val = tok.substr(eq + 1);
    const char* const totals[3] = {"findings", "open", "long"};
    int32_t* const totalOf[3] = {&h->Findings, &h->Open, &h->LongOpen};
    int slot = -1;
    for (int i = 0; i < 3; ++i)
      if (name == totals[i]) slot = i;
    for (int i = 0; i <= PRF_FNRS; ++i)
      if (name == fnrName(i)) slot = 3 + i;
    // An unknown name, or one given twice, refuses the line.
    if (slot < 0 || seen[slot]) return false;
    seen[slot] = true;
    int32_t v[PRF_KINDS] = {};
    int n = 0;
    const char* p = val.c_str();
    // A total has one number, the others PRF_KINDS of them. With three kinds, 2/0/1 is read as 2,
    // 0 and 1: each number but the last must end at '/', the last at the end of the text.
    for (char* end = nullptr; n < (slot < 3 ? 1 : PRF_KINDS); ++n, p = end + 1) {
      errno = 0;
      const long x = std::strtol(p, &end, 10);
      // end == p means that there is no number, as between the slashes of 2//1.
      if (end == p || errno || x < 0 || x > INT32_MAX) return false;
      v[n] = static_cast<int32_t>(x);
      if (*end != (n + 1 < (slot < 3 ? 1 : PRF_KINDS) ? '/' : '\0')) return false;
    }
    if (slot < 3) *totalOf[slot] = v[0];
    else
      for (int k = 0; k < PRF_KINDS; ++k) h->ByFnrKind[slot - 3][k] = v[k];
  }
  // Every count must be there. A line written with another list of error numbers therefore no
  // longer parses: a dropped number is an unknown name, an added one stays unseen.
  for (bool s : seen)
    if (!s) return false;
  return true;
}

}  // namespace

// On success GoneFindings and GoneOpen hold all records of the earlier report; RptComparePrevious
// later cuts them down to those that are gone.
bool RptLoadPrevious(const char* path, RptDataRec* d) {
  std::string text;
  int err = 0;
  if (!readText(path, &text, &err)) {
    std::fprintf(stderr, "seqchk-report: --previous %s cannot be read: %s\n", path, std::strerror(err));
    return false;
  }
  JsReader js{text.c_str()};
  JsObject top;
  std::vector<JsObject> findings, open;
  // The top object: its texts first, then the two arrays, as RptWriteJson writes it.
  bool shaped = js.take('{');
  while (shaped) {
    std::string name, value;
    if (!js.str(&name) || !js.take(':')) break;
    // The name alone decides, so the order is not checked. Of the other values only "now" is used
    // below.
    if (name == "findings" || name == "openPairs") {
      if (!js.array(name == "findings" ? &findings : &open)) break;
    } else {
      if (!js.scalar(&value)) break;
      top.push_back({name, value});
    }
    if (js.take('}')) {
      // After the closing brace only white space may follow.
      js.space();
      shaped = *js.p == '\0';
      break;
    }
    shaped = js.take(',');
  }
  d->GoneFindings.resize(findings.size());
  d->GoneOpen.resize(open.size());
  // Conversion stops at the first record with a missing, overlong or non-numeric field.
  for (size_t i = 0; shaped && i < findings.size(); ++i) shaped = jsFinding(findings[i], &d->GoneFindings[i]);
  for (size_t i = 0; shaped && i < open.size(); ++i) shaped = jsOpen(open[i], &d->GoneOpen[i]);
  shaped = shaped && js.ok && jsTexts(top, {{"now", {d->PreviousNow, sizeof d->PreviousNow}}}) &&
           RptValidStamp(d->PreviousNow);
  if (!shaped) {
    // The byte is where reading stopped. If the syntax was good and only a field was wrong, that
    // is the end of the text.
    std::fprintf(stderr, "seqchk-report: --previous %s is not the JSON of a report (at byte %zu)\n", path,
                 static_cast<size_t>(js.p - text.c_str()));
    // Otherwise half-read records would remain as findings and pairs that are gone.
    d->GoneFindings.clear();
    d->GoneOpen.clear();
    return false;
  }
  d->HasPrevious = true;
  return true;
}

// Call this once, after the load and after Findings and Open are filled. A second call would find
// only the gone records in the earlier lists and mark everything current as new.
void RptComparePrevious(RptDataRec* d) {
  if (!d->HasPrevious) return;
  compare(&d->GoneFindings, &d->Findings, [](const RptFndRec& r) { return findingKey(r.Err); });
  compare(&d->GoneOpen, &d->Open, [](const RptOpenRec& r) { return openKey(r); });
  // The first 8 characters are yyyymmdd, so text order is date order. A pair opened on the day of
  // From itself does not count as before.
  for (RptOpenRec& o : d->GoneOpen) o.BeforeFrom = std::strncmp(o.Stamp, d->Opt.From, 8) < 0;
}

bool RptLoadHistory(const char* path, std::string* text, RptDataRec* d) {
  int err = 0;
  // A history file that does not exist yet is no error: text is then empty and so is History.
  if (!readText(path, text, &err) && err != ENOENT) {
    std::fprintf(stderr, "seqchk-report: --history %s cannot be read: %s\n", path, std::strerror(err));
    return false;
  }
  d->History.clear();
  size_t from = 0;
  while (from < text->size()) {
    size_t end = text->find('\n', from);
    // The last line may lack its line feed.
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    RptHistRec h;
    // A line that does not parse is left out of History but stays in *text.
    if (histParse(line, &h)) d->History.push_back(h);
    from = end + 1;
  }
  return true;
}

RptHistRec RptHistOf(const RptDataRec* d) {
  RptHistRec h{};
  dbSetText(h.Now, d->Opt.Now);
  for (const RptFndRec& f : d->Findings) {
    // A number not in PRF_FNR leaves i at PRF_FNRS, the row for "other".
    int i = 0;
    while (i < PRF_FNRS && PRF_FNR[i].fnr != f.Err.ErrFnr) ++i;
    const int k = prfKindOf(f.Err.ErrObj);
    // An unknown kind counts as PRF_KIND_MPA, as in RptKind, so the cells always add up to
    // Findings.
    ++h.ByFnrKind[i][k < PRF_KINDS ? k : PRF_KIND_MPA];
  }
  h.Findings = static_cast<int32_t>(d->Findings.size());
  h.Open = static_cast<int32_t>(d->Open.size());
  // An age of exactly RPT_LONG_OPEN already counts as long.
  for (const RptOpenRec& o : d->Open)
    if (o.AgeSec >= RPT_LONG_OPEN) ++h.LongOpen;
  return h;
}

// The names of the totals and the '/' between kinds must match histParse, or the lines written
// here are skipped at the next load.
std::string RptHistLine(const RptHistRec& h) {
  std::string s = std::string(h.Now) + " findings=" + std::to_string(h.Findings) + " open=" +
                  std::to_string(h.Open) + " long=" + std::to_string(h.LongOpen);
  for (int i = 0; i <= PRF_FNRS; ++i) {
    s += ' ' + fnrName(i) + '=';
    for (int k = 0; k < PRF_KINDS; ++k) {
      if (k) s += '/';
      s += std::to_string(h.ByFnrKind[i][k]);
    }
  }
  return s + '\n';
}
