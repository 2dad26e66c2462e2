// seqchk-report: the page. One HTML file that opens from disk and needs
// nothing else: inline style, inline SVG pictures and one inline script.
//
// The rows of the lists travel as data at the head of that script, as JSON
// with every '<', '>' and '&' written as \u escape, so no database text can
// end the script or start markup there; the script draws a page of rows at a
// time (RptPage.js). The first page of each list is also written as HTML, so
// the page shows its rows before the script runs and without it. All other
// text from the database goes through htEsc.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "RptPageAssets.h"
#include "tools/report/RptHtml.h"

namespace {

constexpr size_t kPageRows = 100;  // rows of a list drawn at a time (RptPage.js: PAGE)

// The length test comes first so that htStamp and htDay can cut the text at fixed offsets without
// reading past its end. Only digits are checked, not the calendar: fourteen nines pass.
bool isStamp(const char* s, size_t n) {
  return std::strlen(s) == n && std::strspn(s, "0123456789") == n;
}

// The rows as data: one JSON document, in which every text stands once in a
// table of texts ("s") and the rows name it by its index; a scope (kind and
// keys) likewise stands once in a table of scopes ("sc", five text indices)
// and a row begins with its index there. A time is written
// as the seconds from it to the report time ("now", on the calendar of
// RptStampSecs), which for a finding is its age as well; a time that is no
// stamp stays a text. Trailing fields at their usual value are left out.
struct JsData {
  std::string out;
  // Maps each text to its place in texts. The two grow together in textIndex, so the size of one
  // is the next index of the other.
  std::unordered_map<std::string, size_t> index;
  // Points at the keys inside index. An unordered_map keeps its keys in place when it rehashes, so
  // the pointers hold as long as index lives and nothing is erased from it.
  std::vector<const std::string*> texts;
  std::unordered_map<std::string, size_t> scopes;
  std::string scopeOut;  // the table of scopes, "[..],[..]"
  // Must be set before the first row is written. While it is zero, stamp writes times as text.
  int64_t now = 0;

  // Appends s to out as a quoted JSON string. The bytes are read as unsigned, since a signed char
  // above 0x7F would be negative and pass for a control character. Bytes of UTF-8 sequences go
  // through unchanged, apart from the two line ends below.
  void str(const char* s) {
    out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
      // Room for the backslash, the u, four hex digits and the closing zero, seven bytes in all.
      char esc[8];
      if (*p == '"' || *p == '\\') {
        out += '\\';
        out += static_cast<char>(*p);
      } else if (*p < 0x20 || *p == '<' || *p == '>' || *p == '&') {
        std::snprintf(esc, sizeof esc, "\\u%04x", *p);
        out += esc;
      } else if (*p == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";  // line ends to a script
        // The character takes three bytes: two are skipped here and the loop's own step takes the
        // third. The test above looks at p[2] only after p[1] has matched, so it cannot run past
        // the end of the text.
        p += 2;
      } else {
        out += static_cast<char>(*p);
      }
    }
    out += '"';
  }
  size_t textIndex(const char* s) {
    // The size is taken before the insert, so the first text gets 0, the next new one 1, and so
    // on. For a text already there try_emplace changes nothing and gives back the old index.
    auto [it, added] = index.try_emplace(s, index.size());
    if (added) texts.push_back(&it->first);
    return it->second;
  }
  void text(const char* s) { out += std::to_string(textIndex(s)); }
  void num(int64_t v) { out += std::to_string(v); }
  // Writes a number for a time that can be read and a quoted string otherwise, so a reader tells
  // the two apart by type. A booking one hour before the report gives 3600, one after it a
  // negative number. The string stands in the row itself, not in the table of texts.
  void stamp(const char* s) {
    const int64_t t = RptStampSecs(s);
    if (t && now) num(now - t);
    else str(s);
  }
  // Keys beyond the kind's are left empty, so one scope has one entry.
  void scope(const char* obj, const char* apl, const char* apk, const char* app, const char* pnr) {
    const char* keys[4] = {apl, apk, app, pnr};
    const int n = RptKind(obj).nkeys;
    std::string key = obj;
    // The separator keeps apart keys that would join to the same text, such as "a","bc" and
    // "ab","c".
    for (int i = 0; i < 4; ++i) (key += '\x1f') += i < n ? keys[i] : "";
    auto [it, added] = scopes.try_emplace(key, scopes.size());
    if (added) {
      scopeOut += scopeOut.empty() ? "[" : ",[";
      scopeOut += std::to_string(textIndex(obj));
      // This adds to the table of texts while rows are being written, one more reason why that
      // table can only be written out last.
      for (int i = 0; i < 4; ++i) scopeOut += ',' + std::to_string(textIndex(i < n ? keys[i] : ""));
      scopeOut += ']';
    }
    out += std::to_string(it->second);
  }
  // [scope, time (= age), number, code, booking, timeline (-1), new (0)]
  void finding(const RptFndRec& r) {
    out += '[';
    scope(r.Err.ErrObj, r.Err.ErrApl, r.Err.ErrApk, r.Err.ErrApp, r.Err.ErrPnr);
    out += ',';
    stamp(r.Err.ErrEdt);
    out += ',' + std::to_string(r.Err.ErrFnr) + ',';
    text(r.MelFcd);
    out += ',' + std::to_string(r.Err.ErrBnr);
    // Fields are known by their position, so a new finding without a timeline must still write its
    // -1: it ends in ",-1,1", while an old one without a timeline stops after the booking number.
    if (r.Timeline >= 0 || r.New) out += ',' + std::to_string(r.Timeline);
    if (r.New) out += ",1";
    out += ']';
  }
  // [scope, open, close, booking, since, age, beforeFrom, new, finding, timeline]
  void open(const RptOpenRec& o) {
    out += '[';
    scope(o.ObjTyp, o.KeyApl, o.KeyApk, o.KeyApp, o.KeyPnr);
    out += ',';
    text(o.OpenFcd);
    out += ',';
    text(o.CloseFcd);
    out += ',' + std::to_string(o.KeyBnr) + ',';
    stamp(o.Stamp);
    // Unlike in finding, all of these are written even at their usual values, so an open pair has
    // ten fields every time. The braces widen each value to int64_t and refuse a type that could
    // lose digits.
    for (int64_t v : {int64_t{o.AgeSec}, int64_t{o.BeforeFrom}, int64_t{o.New}, int64_t{o.Finding}, int64_t{o.Timeline}})
      out += ',' + std::to_string(v);
    out += ']';
  }
  // Writes one named list. The name follows a comma, so something must already stand in the
  // object, and it is not escaped. The callback appends the row to out by itself.
  template <class T, class W>
  void rows(const char* name, const std::vector<T>& v, W write) {
    out += ",\"" + std::string(name) + "\":[";
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      write(v[i]);
    }
    out += ']';
  }
};

// The data at the head of the script, as a JSON text in a string literal for
// JSON.parse (which reads a large document much faster than the script
// parser reads the same as a literal). The JSON holds no quote and no
// backslash but for its own escapes, which the literal doubles.
void htData(const RptDataRec* d, FILE* f) {
  JsData j;
  // Set ahead of the rows, because finding and open take every time relative to it.
  j.now = RptStampSecs(d->Opt.Now);
  j.out = "{\"now\":" + std::to_string(j.now) + ",\"long\":" + std::to_string(RPT_LONG_OPEN) + ",\"fnrs\":[";
  for (int i = 0; i < PRF_FNRS; ++i) {
    if (i) j.out += ',';
    j.out += std::to_string(PRF_FNR[i].fnr);
  }
  j.out += "],\"kinds\":[";
  for (int i = 0; i < PRF_KINDS; ++i) {
    j.out += i ? ",[" : "[";
    // One entry per kind: its code, its word and how many keys it has.
    j.str(PRF_KIND[i].obj);
    j.out += ',';
    j.str(htKindWord(PRF_KIND[i].obj));
    j.out += ',' + std::to_string(PRF_KIND[i].nkeys) + ']';
  }
  j.out += ']';
  // Writing the rows fills the tables of scopes and texts, so all four lists come before "sc" and
  // "s".
  j.rows("f", d->Findings, [&](const RptFndRec& r) { j.finding(r); });
  j.rows("o", d->Open, [&](const RptOpenRec& o) { j.open(o); });
  j.rows("gf", d->GoneFindings, [&](const RptFndRec& r) { j.finding(r); });
  j.rows("go", d->GoneOpen, [&](const RptOpenRec& o) { j.open(o); });
  const std::string rows = std::move(j.out);
  // A moved-from string may hold anything, so it is cleared before being used again for the
  // tables.
  j.out.clear();
  j.out += ",\"sc\":[" + j.scopeOut + "],\"s\":[";
  for (size_t i = 0; i < j.texts.size(); ++i) {
    if (i) j.out += ',';
    // The texts go out in the order of their indices, which is what lets a row name them by
    // number.
    j.str(j.texts[i]->c_str());
  }
  j.out += "]}";
  auto literal = [f](const std::string& s) {
    for (char c : s) {
      if (c == '\\' || c == '\'') std::fputc('\\', f);
      std::fputc(c, f);
    }
  };
  std::fputs("var D=JSON.parse('", f);
  literal(rows);
  literal(j.out);
  std::fputs("');\n", f);
}

// ---- the first page of a list as HTML, as the script draws it

void htAge(FILE* f, int32_t sec) {
  char at[32];
  // An age below zero means the time lies after the report time, so words take the place of a
  // duration.
  if (sec < 0) std::snprintf(at, sizeof at, "after the report time");
  else RptAgeText(sec, at, sizeof at);
  std::fputs(at, f);
}

// Writes five cells whatever the kind, so the columns of the tables stay in line. Keys the kind
// does not use show a dash, even if the record holds something there, in step with JsData::scope,
// which leaves them empty.
void htScopeCells(FILE* f, const char* obj, const char* apl, const char* apk, const char* app, const char* pnr) {
  std::fprintf(f, "<td>%s</td>", htKindWord(obj));
  const char* keys[4] = {apl, apk, app, pnr};
  for (int i = 0; i < 4; ++i) {
    std::fprintf(f, "<td class=\"k%s\">", i == 1 || i == 2 ? " lo" : "");
    if (i < RptKind(obj).nkeys) htEsc(f, keys[i]);
    else std::fputs("<span class=\"dim\" aria-label=\"none\">&ndash;</span>", f);
    std::fputs("</td>", f);
  }
}

// The last cell of a row: the command that asks for the scope's re-check,
// folded, with a button that copies it (RptPage.js); empty when there is none.
void htRecheck(FILE* f, const std::string& cmd) {
  // The cell is written even without a command, as the row would otherwise be one cell short of
  // its header.
  std::fputs("<td class=\"rc noprint\">", f);
  if (!cmd.empty()) {
    std::fputs("<details><summary>re-check</summary><div class=\"rcbox\"><code>", f);
    htEsc(f, cmd.c_str());
    std::fputs("</code><button type=\"button\" class=\"copy\">Copy</button></div></details>", f);
  }
  std::fputs("</td>", f);
}

// Timelines count from 0 in the data but from 1 on the page: index 0 links to #tl-1. A negative
// index means there is no timeline and leaves the cell empty.
void htTlLink(FILE* f, int32_t t) {
  if (t >= 0) std::fprintf(f, "<a href=\"#tl-%d\">#%d</a>", t + 1, t + 1);
}

// The argument i is the index in d->Findings, not the row's place on the page. The row's id is
// built from it, and htOpenRow links to a finding by the same index.
void htFindRow(const RptDataRec* d, size_t i, FILE* f) {
  const RptFndRec& r = d->Findings[i];
  std::fprintf(f, "<tr id=\"f-%zu\">", i);
  htScopeCells(f, r.Err.ErrObj, r.Err.ErrApl, r.Err.ErrApk, r.Err.ErrApp, r.Err.ErrPnr);
  std::fputs("<td>", f);
  htStamp(f, r.Err.ErrEdt);
  if (r.New) std::fputs("<span class=\"badge new\">new</span>", f);
  std::fprintf(f, "</td><td class=\"n\"><span class=\"num %s\">%d</span></td><td>", htNumClass(r.Err.ErrFnr),
               r.Err.ErrFnr);
  htEsc(f, r.MelFcd);
  std::fprintf(f, "</td><td class=\"n lo\">%d</td><td class=\"n\">", r.Err.ErrBnr);
  htAge(f, RptAge(&d->Opt, r.Err.ErrEdt));
  std::fputs("</td><td>", f);
  htTlLink(f, r.Timeline);
  std::fputs("</td>", f);
  htRecheck(f, RptMarkCommand(r.Err.ErrObj, r.Err.ErrApl, r.Err.ErrApk, r.Err.ErrApp, r.Err.ErrPnr, r.Err.ErrEdt));
  std::fputs("</tr>\n", f);
}

void htOpenRow(const RptDataRec* d, const RptOpenRec& o, FILE* f) {
  std::fputs(o.AgeSec >= RPT_LONG_OPEN ? "<tr class=\"long\">" : "<tr>", f);
  htScopeCells(f, o.ObjTyp, o.KeyApl, o.KeyApk, o.KeyApp, o.KeyPnr);
  std::fputs("<td>", f);
  htEsc(f, o.OpenFcd);
  if (o.New) std::fputs("<span class=\"badge new\">new</span>", f);
  std::fputs("</td><td>", f);
  htEsc(f, o.CloseFcd);
  std::fprintf(f, "</td><td class=\"n lo\">%d</td><td>", o.KeyBnr);
  htStamp(f, o.Stamp);
  if (o.BeforeFrom) std::fputs("<span class=\"badge old\">before the window</span>", f);
  std::fputs("</td><td class=\"n age\">", f);
  htAge(f, o.AgeSec);
  std::fputs("</td><td>", f);
  // A negative index means the pair has no finding. The upper bound is tested too, because the
  // index is used to read the list in the next step.
  if (o.Finding >= 0 && static_cast<size_t>(o.Finding) < d->Findings.size()) {
    const int32_t fnr = d->Findings[static_cast<size_t>(o.Finding)].Err.ErrFnr;
    std::fprintf(f, "<a href=\"#f-%d\" data-f=\"%d\"><span class=\"num %s\">%d</span></a>", o.Finding, o.Finding,
                 htNumClass(fnr), fnr);
  }
  std::fputs("</td><td>", f);
  htTlLink(f, o.Timeline);
  std::fputs("</td>", f);
  htRecheck(f, RptMarkCommand(o.ObjTyp, o.KeyApl, o.KeyApk, o.KeyApp, o.KeyPnr, o.Stamp));
  std::fputs("</tr>\n", f);
}

// A box that scrolls its table: reachable by keyboard, named for a screen reader.
void htScroll(FILE* f, const char* label) {
  // The label goes into the attribute unescaped; the callers pass fixed texts, and database text
  // must not be given here.
  std::fprintf(f, "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"%s\">", label);
}

// Both lists of headers use this one text and htTable compares against it to leave out the sort
// button.
const char* const kRecheckHead = "Re-check";

// The table of a list: headers as buttons (the script sorts by them), the
// body with the given first rows, and the pager below.
void htTable(FILE* f, const char* id, const char* label, const char* const* heads, const char* caption) {
  // Leaves the scroll box, the table and its body open, so the caller writes the rows next and
  // then calls htTableEnd with the same id. The list of headers ends at a null pointer.
  htScroll(f, label);
  std::fprintf(f, "<table id=\"%s-table\" class=\"list\"><caption class=\"note\">%s</caption><thead><tr>", id, caption);
  for (const char* const* h = heads; *h; ++h) {
    if (std::strcmp(*h, kRecheckHead) == 0) {
      std::fprintf(f, "<th scope=\"col\" class=\"rc noprint\">%s</th>", *h);  // nothing to sort by
      continue;
    }
    // These are the columns whose cells carry the class "lo" in htScopeCells and in the row
    // writers; header and cells must be changed together.
    const bool lo = std::strcmp(*h, "Order head") == 0 || std::strcmp(*h, "Position") == 0 ||
                    std::strcmp(*h, "Booking") == 0;
    std::fprintf(f, "<th scope=\"col\"%s><button type=\"button\">%s</button></th>", lo ? " class=\"lo\"" : "", *h);
  }
  std::fprintf(f, "</tr></thead><tbody id=\"%s-body\">", id);
}

void htTableEnd(FILE* f, const char* id) {
  std::fprintf(f, "</tbody></table></div><div class=\"pager noprint\"><button type=\"button\" id=\"%s-prev\">"
                  "Previous rows</button><span id=\"%s-page\" aria-live=\"polite\"></span><button type=\"button\" "
                  "id=\"%s-next\">Next rows</button><span id=\"%s-count\" class=\"note\"></span></div>", id, id, id, id);
}

// The option's value is the kind's code and its text the word for it; an empty value stands for no
// restriction.
void htKindSelect(FILE* f, const char* id) {
  std::fprintf(f, "<label>Scope <select id=\"%s-obj\" data-list=\"%s\"><option value=\"\">every scope</option>", id,
               id);
  for (const PrfKindRec& k : PRF_KIND) std::fprintf(f, "<option value=\"%s\">%s</option>", k.obj, htKindWord(k.obj));
  std::fputs("</select></label>", f);
}

// The order must match the cells of htFindRow: five from htScopeCells, then seven more. A column
// added here needs its cell there.
const char* const kFindHeads[] = {"Scope", "Workplace", "Order head", "Position", "Person", "Booking time",
                                  "Number", "Code", "Booking", "Age", "Timeline", kRecheckHead, nullptr};
// Likewise tied to htOpenRow, which writes thirteen cells.
const char* const kOpenHeads[] = {"Scope", "Workplace", "Order head", "Position", "Person", "Open", "Waits for",
                                  "Booking", "Since", "Open for", "Finding", "Timeline", kRecheckHead,
                                  nullptr};

// ---- the sections, top to bottom

void htHead(const RptDataRec* d, FILE* f) {
  std::fputs("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
             "<title>SeqChkRun findings ", f);
  htStamp(f, d->Opt.Now);
  // The style sheet is passed as an argument and not as the format, so percent signs in it come
  // out as they are.
  std::fprintf(f, "</title><style>%s</style></head><body>\n<header><h1>SeqChkRun findings</h1><p class=\"sub\">"
                  "Report time ", kRptPageCss);
  htStamp(f, d->Opt.Now);
  std::fputs(" &middot; findings from ", f);
  htDay(f, d->Opt.From);
  std::fprintf(f, " &middot; open pairs looked for %d days back", d->Opt.OpenDays);
  // The start of the search for open pairs is shown only when it is a full stamp.
  if (isStamp(d->Opt.OpenFrom, 14)) {
    std::fputs(" (from ", f);
    htStamp(f, d->Opt.OpenFrom);
    std::fputs(")", f);
  }
  if (d->Opt.Apl[0]) {
    std::fputs(" &middot; workplace ", f);
    htEsc(f, d->Opt.Apl);
  }
  if (d->Opt.Pnr[0]) {
    std::fputs(" &middot; person ", f);
    htEsc(f, d->Opt.Pnr);
  }
  std::fprintf(f, " &middot; database %s</p></header>\n<main>\n", d->Engine);
}

// Days as words: "13 days", "1 day"; under a day in hours.
void htAgo(FILE* f, int64_t sec) {
  // Whole days are cut off, not rounded: 100000 seconds give "1 day", and the plural starts at
  // 172800. 7200 seconds give "2 hours".
  if (sec >= 86400) std::fprintf(f, "%lld day%s", static_cast<long long>(sec / 86400), sec >= 2 * 86400 ? "s" : "");
  else std::fprintf(f, "%lld hours", static_cast<long long>(sec / 3600));
}

void htWarnings(const RptDataRec* d, FILE* f) {
  // Without a run there is no time to subtract, so the age stays 0 and stale is decided by Found
  // alone. A run stamped after the report time has a negative age and does not count as stale.
  const int64_t runAge = d->Run.Found ? RptStampSecs(d->Opt.Now) - RptStampSecs(d->Run.NzpAdt) : 0;
  const bool stale = !d->Run.Found || runAge > RPT_RUN_STALE;
  // With nothing to warn of, not even the empty box is written.
  if (!stale && d->AplFound && d->PnrFound) return;
  std::fputs("<div class=\"warn\" role=\"alert\">", f);
  // Tested first, because stale is also true without a run and that branch needs the run's time.
  if (!d->Run.Found) {
    std::fputs("<p><b>The job has no statistics row valid today:</b> it may not have run.</p>", f);
  } else if (stale) {
    std::fputs("<p><b>The job's last run is ", f);
    htAgo(f, runAge);
    std::fputs(" old</b> (", f);
    htStamp(f, d->Run.NzpAdt);
    std::fputs("): the findings may be out of date.</p>", f);
  }
  if (!d->AplFound) {
    std::fputs("<p><b>Workplace ", f);
    htEsc(f, d->Opt.Apl);
    std::fputs(" names nothing in the window.</b></p>", f);
  }
  if (!d->PnrFound) {
    std::fputs("<p><b>Person ", f);
    htEsc(f, d->Opt.Pnr);
    std::fputs(" names nothing in the window.</b></p>", f);
  }
  std::fputs("</div>\n", f);
}

void htWords(const RptDataRec* d, FILE* f) {
  const int64_t now = RptStampSecs(d->Opt.Now);
  size_t lastDay = 0, longOpen = 0, newF = 0, newO = 0;
  for (const RptFndRec& r : d->Findings) {
    const int64_t t = RptStampSecs(r.Err.ErrEdt);
    // Leaves out bookings after the report time. The day is half open: 86399 seconds old counts,
    // 86400 does not.
    if (t <= now && now - t < 86400) ++lastDay;
    // The flag is added as a number, so the sum is a count only while New is 0 or 1.
    newF += r.New;
  }
  for (const RptOpenRec& o : d->Open) {
    longOpen += o.AgeSec >= RPT_LONG_OPEN;
    newO += o.New;
  }
  std::fprintf(f, "<section id=\"words\" class=\"words\"><h2>What to fix first</h2>"
                  "<p><b>%zu</b> findings in the last 24 hours before the report time, <b>%zu</b> since ",
               lastDay, d->Findings.size());
  htDay(f, d->Opt.From);
  std::fprintf(f, ".</p><p><b>%zu</b> pairs open now, <b>%zu</b> of them open ten hours and more.</p>",
               d->Open.size(), longOpen);
  // The counts of new and gone rows mean something only against an earlier report, so the
  // paragraph needs one.
  if (d->HasPrevious) {
    std::fputs("<p>Since the previous report (", f);
    htStamp(f, d->PreviousNow);
    std::fprintf(f, "): <b>%zu</b> new findings and <b>%zu</b> newly open pairs; <b>%zu</b> findings and <b>%zu</b> "
                    "open pairs gone.</p>", newF, newO, d->GoneFindings.size(), d->GoneOpen.size());
  }
  std::fputs("</section>\n", f);
}

void htOpen(const RptDataRec* d, FILE* f) {
  std::fputs("<section id=\"open\"><h2>Pairs open now</h2><div class=\"filters noprint\">"
             "<label>Filter <input id=\"open-q\" type=\"search\"></label>", f);
  htKindSelect(f, "open");
  std::fputs("<label><input type=\"checkbox\" id=\"open-long\" data-list=\"open\"> ten hours and more only</label>", f);
  if (d->HasPrevious)
    std::fputs("<label><input type=\"checkbox\" id=\"open-new\" data-list=\"open\"> new only</label>", f);
  std::fputs("</div>", f);
  char cap[160];
  // The fixed text and a count of any length together stay well below the 160 bytes.
  std::snprintf(cap, sizeof cap, "Longest open first; those open ten hours and more marked. %lld bookings read.",
                static_cast<long long>(d->OpenRead));
  htTable(f, "open", "pairs open now", kOpenHeads, cap);
  // The rows are taken in the order of d->Open, without sorting, so the caption's "longest open
  // first" rests on the list arriving that way.
  for (size_t i = 0; i < std::min(kPageRows, d->Open.size()); ++i) htOpenRow(d, d->Open[i], f);
  htTableEnd(f, "open");
  std::fputs("</section>\n", f);
}

void htList(const RptDataRec* d, FILE* f) {
  std::fputs("<section id=\"list\"><h2>Findings, newest first</h2><div class=\"filters noprint\">"
             "<label>Filter <input id=\"find-q\" type=\"search\"></label>"
             "<label>Number <select id=\"find-fnr\" data-list=\"find\"><option value=\"\">every number</option>", f);
  std::map<int32_t, int> nums;
  for (const RptFndRec& r : d->Findings) nums[r.Err.ErrFnr]++;
  // Naming the key creates it, so every number of PRF_FNR is offered even with no findings. A
  // number found but not in that table is offered as well, and the map keeps them all in ascending
  // order.
  for (const PrfFnrRec& n : PRF_FNR) nums[n.fnr];
  for (const auto& kv : nums)
    std::fprintf(f, "<option value=\"%d\">%d %s</option>", kv.first, kv.first, prfFnrMeaning(kv.first));
  std::fputs("</select></label>", f);
  htKindSelect(f, "find");
  if (d->HasPrevious)
    std::fputs("<label><input type=\"checkbox\" id=\"find-new\" data-list=\"find\"> new only</label>", f);
  std::fputs("</div>", f);
  htTable(f, "find", "findings", kFindHeads, "Newest first; a heading sorts by its column.");
  // The list is walked from its end to put the newest first. With 250 findings the rows are those
  // with index 249 down to 150. An empty list never enters the loop, so the subtraction cannot
  // wrap.
  for (size_t k = 0; k < std::min(kPageRows, d->Findings.size()); ++k) htFindRow(d, d->Findings.size() - 1 - k, f);
  htTableEnd(f, "find");
  std::fputs("</section>\n", f);
}

void htCounts(FILE* f) {
  // Only the headings and two empty boxes are written here, so without a script to fill them no
  // counts are shown.
  std::fputs("<section id=\"counts\"><h2>Per workplace and per person</h2><div class=\"two\">"
             "<div><h3>Workplaces</h3><div id=\"per-apl\"></div></div>"
             "<div><h3>Persons</h3><div id=\"per-pnr\"></div></div></div></section>\n", f);
}

void htGone(const RptDataRec* d, FILE* f) {
  // Without a previous report the section and its ids are absent, though htData still writes the
  // lists "gf" and "go".
  if (!d->HasPrevious) return;
  std::fputs("<section id=\"gone\"><h2>Gone since the previous report</h2><p class=\"note\">Listed by the report of ",
             f);
  htStamp(f, d->PreviousNow);
  std::fputs(" and no longer found: fixed, or out of the window.</p><h3>Findings gone</h3>", f);
  // The body stays empty in the HTML; the rows of this list exist only in the data of htData.
  htTable(f, "gonef", "findings gone", kFindHeads, "");
  htTableEnd(f, "gonef");
  std::fputs("<h3>Open pairs gone</h3>", f);
  htTable(f, "goneo", "open pairs gone", kOpenHeads, "");
  htTableEnd(f, "goneo");
  std::fputs("</section>\n", f);
}

// Findings by number and scope kind, and per day.
void htByNumber(const RptDataRec* d, FILE* f) {
  std::map<int32_t, std::map<std::string, int>> byNum;
  for (const RptFndRec& r : d->Findings) byNum[r.Err.ErrFnr][r.Err.ErrObj]++;
  // Gives each known number a row, with zeros if it was not found.
  for (const PrfFnrRec& n : PRF_FNR) byNum[n.fnr];
  std::fputs("<section id=\"summary\"><h2>Findings by error number and scope</h2>", f);
  htScroll(f, "findings by error number and scope");
  std::fputs("<table><thead><tr><th scope=\"col\">Number</th><th scope=\"col\">Meaning</th>", f);
  for (const PrfKindRec& k : PRF_KIND) std::fprintf(f, "<th scope=\"col\" class=\"n\">%s</th>", htKindWord(k.obj));
  std::fputs("<th scope=\"col\" class=\"n\">all</th></tr></thead><tbody>", f);
  for (const auto& [num, objs] : byNum) {
    int total = 0;
    // The total runs over all scope kinds found. A kind outside PRF_KIND has no column of its own
    // but is counted here, so the total can be more than the sum of the cells beside it.
    for (const auto& kv : objs) total += kv.second;
    std::fprintf(f, "<tr><td><span class=\"num %s\">%d</span></td><td>%s</td>", htNumClass(num), num,
                 prfFnrMeaning(num));
    for (const PrfKindRec& k : PRF_KIND) {
      auto it = objs.find(k.obj);
      std::fprintf(f, "<td class=\"n\">%d</td>", it == objs.end() ? 0 : it->second);
    }
    std::fprintf(f, "<td class=\"n\"><b>%d</b></td></tr>", total);
  }
  std::fprintf(f, "</tbody></table></div><p class=\"note\">%zu findings in the window.</p>", d->Findings.size());
  htDayChart(d, f);
  std::fputs("</section>\n", f);
}

// The value is escaped, the label is not, so a label has to be fixed text.
void htCard(FILE* f, const char* label, const char* value) {
  std::fputs("<div class=\"card\"><b>", f);
  htEsc(f, value);
  std::fprintf(f, "</b><span>%s</span></div>", label);
}

void htRun(const RptDataRec* d, FILE* f) {
  std::fputs("<section id=\"run\"><h2>Markers waiting and the last run of the job</h2>", f);
  const RptRunRec& r = d->Run;
  std::fprintf(f, "<p>Markers waiting: <b>%d</b></p>", d->MarkerCount);
  if (!r.Found) {
    std::fputs("<p class=\"note\">No statistics row of the job is valid today.</p>", f);
  } else {
    char buf[32];
    std::fputs("<div class=\"cards\">", f);
    std::snprintf(buf, sizeof buf, "%d", r.NzpAan);
    htCard(f, "bookings walked", buf);
    std::snprintf(buf, sizeof buf, "%d", r.NzpVfh);
    htCard(f, "findings before", buf);
    std::snprintf(buf, sizeof buf, "%d", r.NzpNfh);
    htCard(f, "findings after", buf);
    htCard(f, "second parameter", r.NzpAus);
    // Written out by hand and not by htCard, since htStamp prints straight to the file and gives
    // no text to pass on.
    std::fputs("<div class=\"card\"><b>", f);
    htStamp(f, r.NzpAdt);
    std::fputs("</b><span>when</span></div></div>", f);
  }
  if (!d->Markers.empty()) {
    // The list may hold fewer markers than were counted: with 500 counted and 50 in the list, the
    // heading says these are the oldest.
    std::fprintf(f, "<h3>Markers waiting (kind PRF%s)</h3>",
                 d->MarkerCount > static_cast<int32_t>(d->Markers.size()) ? ", the oldest" : "");
    htScroll(f, "markers waiting");
    std::fputs("<table><thead><tr>"
                    "<th scope=\"col\">Scope</th><th scope=\"col\">Workplace</th><th scope=\"col\" class=\"lo\">Order "
                    "head</th><th scope=\"col\" class=\"lo\">Position</th><th scope=\"col\">Person</th>"
                    "<th scope=\"col\">Marker time</th></tr></thead><tbody>", f);
    for (const MrkRec& m : d->Markers) {
      std::fputs("<tr>", f);
      htScopeCells(f, m.MrkObj, m.MrkApl, m.MrkApk, m.MrkApp, m.MrkPnr);
      std::fputs("<td>", f);
      htStamp(f, m.MrkMdt);
      std::fputs("</td></tr>", f);
    }
    std::fputs("</tbody></table></div>", f);
  }
  std::fputs("</section>\n", f);
}

}  // namespace

// Both kinds of quote are replaced too, so the result fits inside an attribute as well as between
// tags. The text must end in a zero byte and must not be null.
void htEsc(FILE* f, const char* s) {
  for (const char* p = s; *p; ++p) {
    switch (*p) {
      case '&': std::fputs("&amp;", f); break;
      case '<': std::fputs("&lt;", f); break;
      case '>': std::fputs("&gt;", f); break;
      case '"': std::fputs("&quot;", f); break;
      case '\'': std::fputs("&#39;", f); break;
      default: std::fputc(*p, f); break;
    }
  }
}

void htStamp(FILE* f, const char* s) {
  // Whatever is not fourteen digits is shown as it came, but escaped, so a damaged time stays
  // visible to the reader.
  if (!isStamp(s, 14)) return htEsc(f, s);
  // The precisions cut the pieces out of one string: 20240131093000 becomes 2024-01-31 09:30:00.
  std::fprintf(f, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s", s, s + 4, s + 6, s + 8, s + 10, s + 12);
}

void htDay(FILE* f, const char* s) {
  if (!isStamp(s, 8)) return htEsc(f, s);
  std::fprintf(f, "%.4s-%.2s-%.2s", s, s + 4, s + 6);
}

const char* htNumClass(int32_t fnr) {
  // Runs parallel to PRF_FNR, so the order must be the same in both. The array is sized by
  // PRF_FNRS: if that grows and no name is added here, the new entry is a null pointer.
  static const char* const cls[PRF_FNRS] = {"n5011", "n5012", "n5014", "n5015"};
  for (int i = 0; i < PRF_FNRS; ++i)
    if (PRF_FNR[i].fnr == fnr) return cls[i];
  return "nx";
}

// The same colours as the badges' classes in RptPage.css.
const char* htNumColor(int32_t fnr) {
  // Follows the order of PRF_FNR, as the classes in htNumClass do.
  static const char* const color[PRF_FNRS] = {"#c0392b", "#9c5700", "#7d3c98", "#1f618d"};
  for (int i = 0; i < PRF_FNRS; ++i)
    if (PRF_FNR[i].fnr == fnr) return color[i];
  return "#5d6d7e";
}

const char* htKindWord(const char* obj) {
  // Indexed by the result of prfKindOf, so the words must stand in the order of the kinds. An
  // index of PRF_KINDS or more gets the general word.
  static const char* const words[PRF_KINDS] = {"workplace", "order position", "person on an order position"};
  const int k = prfKindOf(obj);
  return k < PRF_KINDS ? words[k] : "other scope";
}

// Writes the page in one pass and leaves the file open for the caller.
bool RptWriteHtml(const RptDataRec* d, FILE* f) {
  htHead(d, f);
  htWarnings(d, f);
  htWords(d, f);
  htOpen(d, f);
  htList(d, f);
  htCounts(f);
  htGone(d, f);
  htTrend(d, f);
  htByNumber(d, f);
  htTimelines(d, f);
  htRun(d, f);
  // The script stands after the sections, so their elements already exist when it runs.
  std::fputs("</main>\n<script>", f);
  // Defines D, so it has to come ahead of the page's own script in the same element.
  htData(d, f);
  std::fprintf(f, "%s</script>\n</body></html>\n", kRptPageJs);
  // The error mark of a stream stays set, so one test at the end covers all the writes before it.
  // Bytes still in the buffer are not covered; a failure to write those shows only when the caller
  // flushes or closes the file.
  return std::ferror(f) == 0;
}
