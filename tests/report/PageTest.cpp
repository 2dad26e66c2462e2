// The page writer on records made here, no database: the warnings at the top,
// the sections that depend on the previous report and the history, and the
// data block, which must carry any database text without ending the script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/report/Rpt.h"

namespace {

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Cuts s to size - 1 characters and always terminates it. Callers pass sizeof of the array field
// itself; sizeof of a pointer would cut the text wrongly.
void set(char* out, size_t size, const char* s) { std::snprintf(out, size, "%s", s); }

// One finding and one open pair with the text given as workplace (and code).
RptDataRec data(const char* apl) {
  RptDataRec d{};
  set(d.Opt.From, sizeof d.Opt.From, "20240301");
  set(d.Opt.Now, sizeof d.Opt.Now, "20240314120000");
  d.Opt.OpenDays = RPT_OPEN_DAYS;
  d.Engine = "sqlite";
  d.AplFound = d.PnrFound = true;
  // The run is stamped ten hours before Opt.Now, so it counts as fresh. One case below moves it to
  // 1 March 11:00, which is 13 days and one hour before.
  d.Run.Found = true;
  set(d.Run.NzpAdt, sizeof d.Run.NzpAdt, "20240314020000");
  RptFndRec f{};
  set(f.Err.ErrObj, sizeof f.Err.ErrObj, "M__");
  set(f.Err.ErrApl, sizeof f.Err.ErrApl, apl);
  set(f.Err.ErrEdt, sizeof f.Err.ErrEdt, "20240313100000");
  f.Err.ErrFnr = PRF_FNR_CLOSE;
  set(f.MelFcd, sizeof f.MelFcd, "M04");
  // Timeline is an index into the record's timelines, where 0 is a valid entry, so -1 stands for
  // none.
  f.Timeline = -1;
  d.Findings.push_back(f);
  RptOpenRec o{};
  set(o.ObjTyp, sizeof o.ObjTyp, "M__");
  set(o.KeyApl, sizeof o.KeyApl, apl);
  set(o.OpenFcd, sizeof o.OpenFcd, "M03");
  set(o.CloseFcd, sizeof o.CloseFcd, "M04");
  set(o.Stamp, sizeof o.Stamp, "20240314130000");
  o.AgeSec = -3600;  // opened after the report time: --now in the past
  o.Finding = o.Timeline = -1;
  d.Open.push_back(o);
  return d;
}

// Writes the record to a file, has check_html.py judge it and returns the file's bytes for the
// caller's own searches. Opening with "w" truncates, so cases sharing a name replace each other's
// page.
std::string page(const RptDataRec& d, const char* name) {
  const std::string path = std::string(::testing::TempDir()) + name;
  FILE* f = std::fopen(path.c_str(), "w");
  // EXPECT rather than ASSERT, since the fatal form returns without a value and does not compile
  // in a function returning a string.
  EXPECT_NE(nullptr, f);
  EXPECT_TRUE(RptWriteHtml(&d, f));
  std::fclose(f);
  // Stays empty if the checker cannot start or prints nothing, so the comparison below fails
  // instead of passing unnoticed.
  std::string verdict;
  FILE* p = popen(("python3 " SEQCHK_SOURCE_DIR "/tests/report/check_html.py " + path).c_str(), "r");
  char buf[512] = {};
  if (p && std::fgets(buf, sizeof buf, p)) verdict = buf;
  if (p) pclose(p);
  // No timelines, one script, one finding row and one open row; the newline is there because fgets
  // keeps it. A case that adds or removes a finding or an open pair would break this.
  EXPECT_EQ("ok 0 1 1 1\n", verdict) << name;
  f = std::fopen(path.c_str(), "r");
  std::string text;
  for (int c; f && (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  if (f) std::fclose(f);
  return text;
}

// Texts that would end the script, start markup or end a script line stay
// inside the data as escapes, and the page stays well formed (check_html.py).
TEST(ReportPage, DatabaseTextCannotLeaveTheData) {
  // The bytes E2 80 A8 are U+2028, JavaScript's line separator. The letter after them must not be
  // a hex digit, or the compiler would take it into the escape.
  for (const char* apl : {"</script>", "<!--", "a'b\\c\"d", "x\xE2\x80\xA8y", "&amp;"}) {
    const std::string html = page(data(apl), "page-text.html");
    const size_t script = html.find("<script>");
    ASSERT_NE(std::string::npos, script);
    // The first end tag after the script's start must also be the last on the page, so the data
    // has not brought in a second one.
    EXPECT_EQ(html.rfind("</script>"), html.find("</script>", script)) << apl;
    EXPECT_EQ(std::string::npos, html.find("<!--", script)) << apl;
    EXPECT_EQ(std::string::npos, html.find("\xE2\x80\xA8", script)) << apl;
    // Searched without the closing bracket, so a script tag with attributes would be counted as
    // well.
    EXPECT_EQ(1u, count(html, "<script")) << apl;
  }
}

TEST(ReportPage, WarningsAndSectionsFollowTheRecord) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing and work on the record
    // alone.
    void (*change)(RptDataRec*);
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"fresh run, no previous report, no history", [](RptDataRec*) {},
       {"after the report time"}, {"class=\"warn\"", "id=\"gone\"", "id=\"trend\"", "id=\"open-new\""}},
      {"run 13 days old", [](RptDataRec* d) { set(d->Run.NzpAdt, sizeof d->Run.NzpAdt, "20240301110000"); },
       {"last run is 13 days old"}, {}},
      {"no run", [](RptDataRec* d) { d->Run.Found = false; }, {"no statistics row valid today"}, {}},
      {"workplace and person naming nothing",
       [](RptDataRec* d) {
         set(d->Opt.Apl, sizeof d->Opt.Apl, "WPX");
         set(d->Opt.Pnr, sizeof d->Opt.Pnr, "P1");
         d->AplFound = d->PnrFound = false;
       },
       {"Workplace WPX names nothing", "Person P1 names nothing"}, {}},
      {"previous report and history",
       [](RptDataRec* d) {
         d->HasPrevious = true;
         set(d->PreviousNow, sizeof d->PreviousNow, "20240313120000");
         d->Findings[0].New = true;
         d->GoneOpen.push_back(d->Open[0]);
         // Two lines are enough for the trend section; the last case has a single line and expects
         // none.
         d->History.resize(2);
         set(d->History[0].Now, sizeof d->History[0].Now, "20240313120000");
         set(d->History[1].Now, sizeof d->History[1].Now, "20240314120000");
       },
       {"id=\"gone\"", "id=\"trend\"", "id=\"open-new\"", "id=\"find-new\"", "<b>1</b> new findings", "badge new"}, {}},
      {"one history line draws no trend", [](RptDataRec* d) { d->History.resize(1); }, {}, {"id=\"trend\""}},
  };
  for (const Case& c : cases) {
    // A new record for each case, so no change carries over to the next.
    RptDataRec d = data("WP1");
    c.change(&d);
    const std::string html = page(d, "page-cases.html");
    for (const std::string& s : c.shown) EXPECT_NE(std::string::npos, html.find(s)) << c.name << ": " << s;
    for (const std::string& s : c.absent) EXPECT_EQ(std::string::npos, html.find(s)) << c.name << ": " << s;
  }
}

// The re-check command must survive a shell as it is pasted: a value is
// left bare only when it holds nothing a shell reads as syntax.
TEST(ReportPage, RecheckCommandQuotesEveryOddValue) {
  const struct {
    const char* in;
    const char* word;
  } words[] = {
      {"WP1", "WP1"},          {"a.b_c-d", "a.b_c-d"}, {"", "''"},          {"a b", "'a b'"},
      {"a'b", "'a'\\''b'"},   {"$(id)", "'$(id)'"},   {"`id`", "'`id`'"},  {"a;b", "'a;b'"},
      {"x\ny", "'x\ny'"},      {"\xC3\xA4", "'\xC3\xA4'"}, {"*", "'*'"},         {"''", "''\\'''\\'''"},
  };
  for (const auto& w : words) EXPECT_EQ(w.word, RptShellWord(w.in)) << w.in;
  EXPECT_EQ("seqchk-mark --workplace 'W 1' --order-head H1 --position 00010 --from 20240313",
            RptMarkCommand("M_A", "W 1", "H1", "00010", "P1", "20240313100000"));
  EXPECT_EQ("", RptMarkCommand("XYZ", "W1", "H1", "00010", "P1", "20240313100000")) << "a code of no kind";
  EXPECT_EQ("", RptMarkCommand("M__", "W1", "", "", "", "garbage")) << "no time";
  // On the page: escaped once more for HTML, on both lists' rows.
  const std::string html = page(data("a'<b>"), "page-recheck.html");
  EXPECT_EQ(2u, count(html, "<code>seqchk-mark --workplace &#39;a&#39;\\&#39;&#39;&lt;b&gt;&#39; --from 2024031"));
}

}  // namespace
