// seqchk-report: the page. One HTML file that opens from disk and needs
// nothing else: inline style, inline SVG pictures, a few lines of plain
// script for sorting and filtering the findings list.
//
// Every text that comes from the database goes through htEsc (element text
// and attribute values alike); the script reads the page's own elements and
// carries no data of its own, so no database text ever stands inside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "tools/report/Rpt.h"

namespace {

// The colour of each of the job's error numbers, in the order of PRF_FNR.
constexpr const char* kNumberColor[PRF_FNRS] = {"#c0392b", "#d68910", "#7d3c98", "#1f618d"};
constexpr const char* kOtherColor = "#7f8c8d";
constexpr int kMaxChartDays = 366;  // the chart shows the last days of a longer window

const char* numberColor(int32_t fnr) {
  for (int i = 0; i < PRF_FNRS; ++i)
    if (PRF_FNR[i].fnr == fnr) return kNumberColor[i];
  return kOtherColor;
}

// Text for element content and attribute values.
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

bool isStamp(const char* s, size_t n) {
  if (std::strlen(s) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A yyyymmddHHMMSS stamp as "yyyy-mm-dd HH:MM:SS"; anything else as it is.
void htStamp(FILE* f, const char* s) {
  if (!isStamp(s, 14)) {
    htEsc(f, s);
    return;
  }
  std::fprintf(f, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s", s, s + 4, s + 6, s + 8, s + 10, s + 12);
}

void htDay(FILE* f, const char* s) {
  if (!isStamp(s, 8)) {
    htEsc(f, s);
    return;
  }
  std::fprintf(f, "%.4s-%.2s-%.2s", s, s + 4, s + 6);
}

// The scope kind and its keys as cells, keys outside the kind as a dash.
void htScopeCells(FILE* f, const char* obj, const char* apl, const char* apk, const char* app, const char* pnr) {
  std::fputs("<td>", f);
  htEsc(f, obj);
  std::fputs("</td>", f);
  const int n = RptKind(obj).nkeys;
  const char* keys[4] = {apl, apk, app, pnr};
  for (int i = 0; i < 4; ++i) {
    std::fputs("<td class=\"k\">", f);
    if (i < n) htEsc(f, keys[i]);
    else std::fputs("<span class=\"dim\">&ndash;</span>", f);
    std::fputs("</td>", f);
  }
}

const char* const kStyle =
    "body{font-family:'DejaVu Sans',system-ui,sans-serif;margin:0;color:#1c2833;background:#f4f6f7;font-size:14px}"
    "header{background:#1c2833;color:#fff;padding:18px 28px}header h1{margin:0;font-size:22px}"
    ".sub{color:#d5dbdb;margin:6px 0 0}main{padding:8px 28px 40px}"
    "section{background:#fff;border:1px solid #d5d8dc;border-radius:6px;margin:18px 0;padding:14px 18px}"
    "h2{font-size:17px;margin:0 0 10px}h3{font-size:14px;margin:14px 0 4px}"
    ".cards{display:flex;gap:14px;flex-wrap:wrap}.card{border:1px solid #d5d8dc;border-radius:6px;padding:8px 14px;min-width:120px}"
    ".card b{display:block;font-size:20px}.card span{color:#566573;font-size:12px}"
    "table{border-collapse:collapse;width:100%}th,td{padding:4px 8px;border-bottom:1px solid #eaecee;text-align:left;white-space:nowrap}"
    "th{background:#eaf2f8;position:sticky;top:0}#ftable th{cursor:pointer;user-select:none}"
    "th[aria-sort=ascending]::after{content:' \\25B2'}th[aria-sort=descending]::after{content:' \\25BC'}"
    "td.n,th.n{text-align:right}.k{font-family:'DejaVu Sans Mono',monospace}.dim{color:#aab7b8}"
    ".num{display:inline-block;color:#fff;border-radius:3px;padding:0 5px;font-weight:bold}"
    ".filters{display:flex;gap:10px;align-items:center;margin-bottom:8px}.filters input{width:260px}"
    ".scroll{max-height:460px;overflow:auto;border:1px solid #eaecee}"
    "tr.long td{background:#fdedec}tr.long td.age{color:#c0392b;font-weight:bold}"
    ".tl{border-top:1px solid #eaecee;padding-top:4px}.note{color:#566573;font-size:12px}"
    "svg text{font-family:'DejaVu Sans',sans-serif}a{color:#1f618d}";

const char* const kScript =
    "(function(){"
    "var tb=document.getElementById('fbody');if(!tb)return;"
    "var rows=Array.prototype.slice.call(tb.rows);"
    "var q=document.getElementById('fq'),fn=document.getElementById('ffnr'),fo=document.getElementById('fobj'),"
    "cnt=document.getElementById('fcount');"
    "function apply(){var t=q.value.toLowerCase(),n=fn.value,o=fo.value,shown=0;"
    "rows.forEach(function(r){var ok=(!t||r.textContent.toLowerCase().indexOf(t)>=0)&&"
    "(!n||r.getAttribute('data-fnr')===n)&&(!o||r.getAttribute('data-obj')===o);"
    "r.hidden=!ok;if(ok)shown++;});cnt.textContent=shown+' of '+rows.length+' shown';}"
    "[q,fn,fo].forEach(function(e){e.addEventListener('input',apply);});"
    "var ths=document.querySelectorAll('#ftable th');"
    "Array.prototype.forEach.call(ths,function(th,i){th.addEventListener('click',function(){"
    "var asc=th.getAttribute('aria-sort')!=='ascending';"
    "Array.prototype.forEach.call(ths,function(h){h.removeAttribute('aria-sort');});"
    "th.setAttribute('aria-sort',asc?'ascending':'descending');var num=th.hasAttribute('data-num');"
    "function key(r){var c=r.cells[i];return c.hasAttribute('data-v')?c.getAttribute('data-v'):c.textContent;}"
    "rows.sort(function(a,b){var x=key(a),y=key(b);var c=num?Number(x)-Number(y):(x<y?-1:x>y?1:0);"
    "return asc?c:-c;});rows.forEach(function(r){tb.appendChild(r);});});});"
    "apply();})();";

void htHead(const RptDataRec* d, FILE* f) {
  std::fputs("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width\">"
             "<title>SeqChkRun findings ", f);
  htStamp(f, d->Opt.Now);
  std::fprintf(f, "</title><style>%s</style></head><body>\n<header><h1>SeqChkRun findings</h1><p class=\"sub\">"
                  "Report time ", kStyle);
  htStamp(f, d->Opt.Now);
  std::fputs(" &middot; window from ", f);
  htDay(f, d->Opt.From);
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

void htCard(FILE* f, const char* label, const char* value) {
  std::fputs("<div class=\"card\"><b>", f);
  htEsc(f, value);
  std::fprintf(f, "</b><span>%s</span></div>", label);
}

void htRun(const RptDataRec* d, FILE* f) {
  std::fputs("<section id=\"run\"><h2>Last run of the job</h2>", f);
  const RptRunRec& r = d->Run;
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
    std::fputs("<div class=\"card\"><b>", f);
    htStamp(f, r.NzpAdt);
    std::fputs("</b><span>when</span></div>", f);
    char n[32];
    std::snprintf(n, sizeof n, "%d", d->MarkerCount);
    htCard(f, "markers waiting", n);
    std::fputs("</div>", f);
  }
  if (!r.Found) {
    std::fprintf(f, "<p>Markers waiting: <b>%d</b></p>", d->MarkerCount);
  }
  if (!d->Markers.empty()) {
    std::fprintf(f, "<h3>Markers waiting (kind PRF%s)</h3><table><thead><tr><th>Scope</th><th>Workplace</th>"
                    "<th>Order head</th><th>Position</th><th>Person</th><th>Marker time</th></tr></thead><tbody>",
                 d->MarkerCount > static_cast<int32_t>(d->Markers.size()) ? ", the oldest" : "");
    for (const MrkRec& m : d->Markers) {
      std::fputs("<tr>", f);
      htScopeCells(f, m.MrkObj, m.MrkApl, m.MrkApk, m.MrkApp, m.MrkPnr);
      std::fputs("<td>", f);
      htStamp(f, m.MrkMdt);
      std::fputs("</td></tr>", f);
    }
    std::fputs("</tbody></table>", f);
  }
  std::fputs("</section>\n", f);
}

// Findings by number and scope kind, and per day of the window as stacked bars.
void htSummary(const RptDataRec* d, FILE* f) {
  std::map<int32_t, std::map<std::string, int>> byNum;
  std::map<std::string, std::map<int32_t, int>> byDay;
  for (const RptFndRec& r : d->Findings) {
    byNum[r.Err.ErrFnr][r.Err.ErrObj]++;
    byDay[std::string(r.Err.ErrEdt, strnlen(r.Err.ErrEdt, 8))][r.Err.ErrFnr]++;
  }
  for (const PrfFnrRec& n : PRF_FNR) byNum[n.fnr];
  std::fputs("<section id=\"summary\"><h2>Findings by error number and scope</h2><table><thead><tr>"
             "<th>Number</th><th>Meaning</th>", f);
  for (const PrfKindRec& k : PRF_KIND) std::fprintf(f, "<th class=\"n\">%s</th>", k.obj);
  std::fputs("<th class=\"n\">all</th></tr></thead><tbody>", f);
  for (const auto& [num, objs] : byNum) {
    int total = 0;
    for (const auto& kv : objs) total += kv.second;
    std::fprintf(f, "<tr><td><span class=\"num\" style=\"background:%s\">%d</span></td><td>%s</td>",
                 numberColor(num), num, prfFnrMeaning(num));
    for (const PrfKindRec& k : PRF_KIND) {
      auto it = objs.find(k.obj);
      std::fprintf(f, "<td class=\"n\">%d</td>", it == objs.end() ? 0 : it->second);
    }
    std::fprintf(f, "<td class=\"n\"><b>%d</b></td></tr>", total);
  }
  std::fprintf(f, "</tbody></table><p class=\"note\">%zu findings in the window.</p>", d->Findings.size());

  // The days: from the window's first to the later of the report day and the last finding.
  char day[9];
  std::snprintf(day, sizeof day, "%.8s", d->Opt.From);
  std::string last(d->Opt.Now, 8);
  if (!byDay.empty() && byDay.rbegin()->first > last) last = byDay.rbegin()->first;
  std::vector<std::string> days;
  for (int guard = 0; guard < 200000 && std::string(day) <= last; ++guard) {
    days.push_back(day);
    RptAddDays(day, 1, day);
  }
  bool cut = days.size() > static_cast<size_t>(kMaxChartDays);
  if (cut) days.erase(days.begin(), days.end() - kMaxChartDays);
  int maxCount = 1;
  for (const std::string& dd : days) {
    int t = 0;
    auto it = byDay.find(dd);
    if (it != byDay.end())
      for (const auto& kv : it->second) t += kv.second;
    maxCount = std::max(maxCount, t);
  }
  const int left = 40, top = 10, h = 140, bw = std::max(4, std::min(40, 1000 / std::max<int>(1, static_cast<int>(days.size()))));
  const int width = left + static_cast<int>(days.size()) * bw + 20;
  std::fprintf(f, "<h3>Per day%s</h3><svg role=\"img\" aria-label=\"findings per day\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\">",
               cut ? " (the last 366 days of the window)" : "", width, top + h + 40, width, top + h + 40);
  std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#566573\"/>", left, top + h, width - 10,
               top + h);
  std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">%d</text>", left - 4, top + 10,
               maxCount);
  std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">0</text>", left - 4, top + h);
  int labelEvery = std::max(1, 60 / bw);
  for (size_t i = 0; i < days.size(); ++i) {
    int x = left + static_cast<int>(i) * bw;
    int y = top + h;
    auto it = byDay.find(days[i]);
    int total = 0;
    if (it != byDay.end()) {
      for (const auto& [num, cnt] : it->second) {
        int bh = cnt * h / maxCount;
        y -= bh;
        std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>%.4s-%.2s-%.2s: %d &#215; %d</title></rect>",
                     x + 1, y, std::max(1, bw - 2), bh, numberColor(num), days[i].c_str(), days[i].c_str() + 4,
                     days[i].c_str() + 6, cnt, num);
        total += cnt;
      }
    }
    if (total > 0 && bw >= 14)
      std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">%d</text>", x + bw / 2, y - 3,
                   total);
    if (i % static_cast<size_t>(labelEvery) == 0)
      std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">%.2s.%.2s.</text>", x + bw / 2,
                   top + h + 14, days[i].c_str() + 6, days[i].c_str() + 4);
  }
  int lx = left;
  for (int i = 0; i < PRF_FNRS; ++i) {
    std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\" "
                    "font-size=\"11\">%d</text>",
                 lx, top + h + 24, kNumberColor[i], lx + 14, top + h + 33, PRF_FNR[i].fnr);
    lx += 60;
  }
  std::fputs("</svg></section>\n", f);
}

void htList(const RptDataRec* d, FILE* f) {
  std::fputs("<section id=\"list\"><h2>List of findings</h2><div class=\"filters\">"
             "<input id=\"fq\" type=\"search\" placeholder=\"filter: workplace, person, code ...\">"
             "<select id=\"ffnr\"><option value=\"\">every number</option>", f);
  std::map<int32_t, int> nums;
  for (const RptFndRec& r : d->Findings) nums[r.Err.ErrFnr]++;
  for (const PrfFnrRec& n : PRF_FNR) nums[n.fnr];
  for (const auto& kv : nums) std::fprintf(f, "<option value=\"%d\">%d</option>", kv.first, kv.first);
  std::fputs("</select><select id=\"fobj\"><option value=\"\">every scope</option>", f);
  for (const PrfKindRec& k : PRF_KIND) std::fprintf(f, "<option value=\"%s\">%s</option>", k.obj, k.obj);
  std::fputs("</select><span id=\"fcount\" class=\"note\"></span></div><div class=\"scroll\"><table id=\"ftable\">"
             "<thead><tr><th>Scope</th><th>Workplace</th><th>Order head</th><th>Position</th><th>Person</th>"
             "<th>Booking time</th><th data-num class=\"n\">Number</th><th>Code</th><th data-num class=\"n\">Booking</th>"
             "<th data-num class=\"n\">Age</th><th>Timeline</th></tr></thead><tbody id=\"fbody\">",
             f);
  for (size_t i = 0; i < d->Findings.size(); ++i) {
    const RptFndRec& r = d->Findings[i];
    std::fprintf(f, "<tr data-fnr=\"%d\" data-obj=\"", r.Err.ErrFnr);
    htEsc(f, r.Err.ErrObj);
    std::fputs("\">", f);
    htScopeCells(f, r.Err.ErrObj, r.Err.ErrApl, r.Err.ErrApk, r.Err.ErrApp, r.Err.ErrPnr);
    std::fputs("<td data-v=\"", f);
    htEsc(f, r.Err.ErrEdt);
    std::fputs("\">", f);
    htStamp(f, r.Err.ErrEdt);
    std::fprintf(f, "</td><td class=\"n\"><span class=\"num\" style=\"background:%s\" title=\"%s\">%d</span></td><td>",
                 numberColor(r.Err.ErrFnr), prfFnrMeaning(r.Err.ErrFnr), r.Err.ErrFnr);
    htEsc(f, r.MelFcd);
    int32_t age = RptAge(&d->Opt, r.Err.ErrEdt);
    char at[32];
    RptAgeText(age, at, sizeof at);
    std::fprintf(f, "</td><td class=\"n\">%d</td><td class=\"n\" data-v=\"%d\">%s</td><td>", r.Err.ErrBnr, age, at);
    if (r.Timeline >= 0) std::fprintf(f, "<a href=\"#tl-%d\">#%d</a>", r.Timeline + 1, r.Timeline + 1);
    std::fputs("</td></tr>\n", f);
  }
  std::fputs("</tbody></table></div></section>\n", f);
}

// Lanes of a timeline: one per code pair of the scope kind, and one for any
// other code. The lane a booking's mark goes to is its pair's (A07 to
// A03/A07), else the last one.
int htLaneOf(const PrfKindRec& k, const char* fcd) {
  for (int i = 0; i < k.npairs; ++i)
    if (std::strcmp(fcd, k.pairs[i].open) == 0 || std::strcmp(fcd, k.pairs[i].close) == 0) return i;
  return k.npairs;
}

void htTimeline(const RptDataRec* d, size_t idx, FILE* f) {
  const RptTimelineRec& tl = d->Timelines[idx];
  // The timeline's own subject, a finding's or an open pair's booking, in a finding's shape.
  RptFndRec r{};
  std::snprintf(r.Err.ErrObj, sizeof r.Err.ErrObj, "%s", tl.ObjTyp);
  char* const subj[4] = {r.Err.ErrApl, r.Err.ErrApk, r.Err.ErrApp, r.Err.ErrPnr};
  const size_t sizes[4] = {sizeof r.Err.ErrApl, sizeof r.Err.ErrApk, sizeof r.Err.ErrApp, sizeof r.Err.ErrPnr};
  for (int i = 0; i < 4; ++i) std::snprintf(subj[i], sizes[i], "%s", tl.Key[i]);
  std::snprintf(r.Err.ErrEdt, sizeof r.Err.ErrEdt, "%s", tl.Center);
  r.Err.ErrBnr = tl.MarkBnr;
  r.Err.ErrFnr = tl.Fnr;
  for (const RptBkgRec& b : tl.Bookings)
    if (b.KeyBnr == tl.MarkBnr) std::snprintf(r.MelFcd, sizeof r.MelFcd, "%s", b.MelFcd);
  std::fprintf(f, "<div class=\"tl\" id=\"tl-%zu\"><h3>#%zu <span class=\"num\" style=\"background:%s\">%d</span> ",
               idx + 1, idx + 1, numberColor(r.Err.ErrFnr), r.Err.ErrFnr);
  htEsc(f, r.Err.ErrObj);
  std::fputs(" <span class=\"k\">", f);
  const PrfKindRec& kind = RptKind(r.Err.ErrObj);
  const int nk = kind.nkeys;
  const char* keys[4] = {r.Err.ErrApl, r.Err.ErrApk, r.Err.ErrApp, r.Err.ErrPnr};
  for (int i = 0; i < nk; ++i) {
    if (i) std::fputs(" / ", f);
    htEsc(f, keys[i]);
  }
  std::fputs("</span> &middot; ", f);
  htEsc(f, r.MelFcd);
  std::fputs(" at ", f);
  htStamp(f, r.Err.ErrEdt);
  std::fprintf(f, " &middot; booking %d &middot; %s</h3>", r.Err.ErrBnr, prfFnrMeaning(r.Err.ErrFnr));

  const int nl = kind.npairs;
  bool other = false;
  for (const RptBkgRec& b : tl.Bookings)
    if (htLaneOf(kind, b.MelFcd) == nl) other = true;
  int nLanes = nl + (other ? 1 : 0);
  const int x0 = 80, x1 = 1060, laneH = 44, top = 8;
  const int height = top + nLanes * laneH + 30;
  const int64_t t0 = RptStampSecs(r.Err.ErrEdt) - 86400, span = 2 * 86400;
  auto xOf = [&](int64_t t) {
    return x0 + static_cast<int>((std::clamp<int64_t>(t, t0, t0 + span) - t0) * (x1 - x0) / span);
  };
  std::fprintf(f, "<svg role=\"img\" aria-label=\"timeline %zu\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">",
               idx + 1, x1 + 20, height, x1 + 20, height);
  // Grid every six hours, with the day at midnight.
  int64_t firstTick = t0 - ((t0 % 21600) + 21600) % 21600 + 21600;
  for (int64_t t = firstTick; t <= t0 + span; t += 21600) {
    char s[15];
    RptSecsStamp(t, s);
    int x = xOf(t);
    bool midnight = std::strncmp(s + 8, "00", 2) == 0;
    std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\"/>", x, top, x,
                 top + nLanes * laneH, midnight ? "#aab7b8" : "#eaecee");
    if (midnight)
      std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">%.2s.%.2s. 00:00</text>", x,
                   top + nLanes * laneH + 14, s + 6, s + 4);
    else
      std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\" fill=\"#808b96\">%.2s:00</text>",
                   x, top + nLanes * laneH + 14, s + 8);
  }
  for (int i = 0; i < nLanes; ++i) {
    int y = top + i * laneH + laneH / 2 + 6;
    std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#d5d8dc\"/>", x0, y, x1, y);
    if (i < nl)
      std::fprintf(f, "<text x=\"4\" y=\"%d\" font-size=\"11\">%s/%s</text>", y + 4, kind.pairs[i].open,
                   kind.pairs[i].close);
    else
      std::fprintf(f, "<text x=\"4\" y=\"%d\" font-size=\"11\">other</text>", y + 4);
  }
  // Bars: each opening to the booking that ends its pair; one still open runs
  // to the report time.
  const int64_t now = RptStampSecs(d->Opt.Now);
  for (int i = 0; i < nl; ++i) {
    const PrfPairRec& pr = kind.pairs[i];
    int y = top + i * laneH + laneH / 2 + 6;
    bool open = false;
    int64_t from = 0;
    for (const RptBkgRec& b : tl.Bookings) {
      int64_t t = RptStampSecs(b.Stamp);
      bool isOpen = std::strcmp(b.MelFcd, pr.open) == 0;
      bool isClose = std::strcmp(b.MelFcd, pr.close) == 0 || (pr.alsoCloses && std::strcmp(b.MelFcd, pr.alsoCloses) == 0);
      if ((isOpen || isClose) && open && t > t0 && from < t0 + span) {
        int a = xOf(from), e = xOf(t);
        std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"8\" rx=\"3\" fill=\"#85c1e9\"/>", a, y - 4,
                     std::max(1, e - a));
      }
      if (isOpen) {
        open = true;
        from = t;
      } else if (isClose) {
        open = false;
      }
    }
    if (open && from < t0 + span) {
      int a = xOf(from), e = xOf(std::max(from, now));
      std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"8\" rx=\"3\" fill=\"#f5b7b1\" stroke=\"#e74c3c\" "
                      "stroke-dasharray=\"3 2\"/>",
                   a, y - 4, std::max(1, e - a));
    }
  }
  // Marks with their codes; labels alternate above and below where marks crowd.
  int lastX[4] = {-100, -100, -100, -100};
  bool up[4] = {true, true, true, true};
  for (const RptBkgRec& b : tl.Bookings) {
    int64_t t = RptStampSecs(b.Stamp);
    if (t < t0 || t > t0 + span) continue;
    int lane = htLaneOf(kind, b.MelFcd);
    int y = top + lane * laneH + laneH / 2 + 6;
    int x = xOf(t);
    bool faulty = b.KeyBnr == r.Err.ErrBnr && std::strcmp(b.Stamp, r.Err.ErrEdt) == 0;
    up[lane] = x - lastX[lane] < 34 ? !up[lane] : true;
    lastX[lane] = x;
    const char* color = faulty ? "#c0392b" : b.MelFnr >= 5000 ? "#d68910" : "#1c2833";
    if (faulty)
      std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>"
                      "<circle cx=\"%d\" cy=\"%d\" r=\"9\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"2\"/>",
                   x, top, x, top + nLanes * laneH, x, y);
    std::fputs("<g><title>", f);
    htEsc(f, b.MelFcd);
    std::fputs(" ", f);
    htStamp(f, b.Stamp);
    std::fprintf(f, " booking %d", b.KeyBnr);
    if (b.MelFnr != 0) std::fprintf(f, " number %d", b.MelFnr);
    std::fprintf(f, "</title><circle cx=\"%d\" cy=\"%d\" r=\"%d\" fill=\"%s\"/>", x, y, faulty ? 5 : 4, color);
    std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\" fill=\"%s\"%s>", x,
                 up[lane] ? y - 10 : y + 18, color, faulty ? " font-weight=\"bold\"" : "");
    htEsc(f, b.MelFcd);
    std::fputs("</text></g>", f);
  }
  std::fputs("</svg>", f);
  if (tl.Cut)
    std::fprintf(f, "<p class=\"note\">More than %d bookings in these three days: the later ones are not shown.</p>",
                 RPT_TIMELINE_ROWS);
  std::fputs("</div>\n", f);
}

void htTimelines(const RptDataRec* d, FILE* f) {
  std::fprintf(f, "<section id=\"timelines\"><h2>Timelines</h2><p class=\"note\">The bookings of each finding's "
                  "scope from a day before to a day after it: opening and closing pairs as bars (red and dashed "
                  "while open), the faulty booking ringed in red, other marked bookings in orange. %zu of %zu "
                  "findings shown.</p>",
               d->Timelines.size(), d->Findings.size());
  for (size_t i = 0; i < d->Timelines.size(); ++i) htTimeline(d, i, f);
  std::fputs("</section>\n", f);
}

void htOpen(const RptDataRec* d, FILE* f) {
  size_t longOnes = 0;
  for (const RptOpenRec& o : d->Open)
    if (o.AgeSec >= RPT_LONG_OPEN) ++longOnes;
  std::fprintf(f, "<section id=\"open\"><h2>Pairs open now</h2><p class=\"note\">%zu open, %zu of them for ten "
                  "hours or more (marked). Read %lld bookings of the window.</p>",
               d->Open.size(), longOnes, static_cast<long long>(d->OpenRead));
  std::fputs("<div class=\"scroll\"><table id=\"otable\"><thead><tr><th>Scope</th><th>Workplace</th><th>Order head</th>"
             "<th>Position</th><th>Person</th><th>Open</th><th>Waits for</th><th class=\"n\">Booking</th>"
             "<th>Since</th><th class=\"n\">Open for</th></tr></thead><tbody id=\"obody\">",
             f);
  for (const RptOpenRec& o : d->Open) {
    std::fprintf(f, "<tr%s>", o.AgeSec >= RPT_LONG_OPEN ? " class=\"long\"" : "");
    htScopeCells(f, o.ObjTyp, o.KeyApl, o.KeyApk, o.KeyApp, o.KeyPnr);
    std::fputs("<td>", f);
    htEsc(f, o.OpenFcd);
    std::fputs("</td><td>", f);
    htEsc(f, o.CloseFcd);
    std::fprintf(f, "</td><td class=\"n\">%d</td><td>", o.KeyBnr);
    htStamp(f, o.Stamp);
    char at[32];
    RptAgeText(o.AgeSec, at, sizeof at);
    std::fprintf(f, "</td><td class=\"n age\">%s</td></tr>\n", at);
  }
  std::fputs("</tbody></table></div></section>\n", f);
}

}  // namespace

bool RptWriteHtml(const RptDataRec* d, FILE* f) {
  htHead(d, f);
  htRun(d, f);
  htSummary(d, f);
  htList(d, f);
  htTimelines(d, f);
  htOpen(d, f);
  std::fprintf(f, "</main>\n<script>%s</script>\n</body></html>\n", kScript);
  return std::ferror(f) == 0;
}
