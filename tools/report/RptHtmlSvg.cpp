// seqchk-report: the page's pictures, inline SVG that scales to the width of
// the screen (viewBox, width 100%): findings per day, the trend over earlier
// reports, and the timelines of single scopes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/report/RptHtml.h"

namespace {

constexpr int kMaxChartDays = 366;  // the chart shows the last days of a longer window
constexpr int kCharW = 7;           // width of a character at font-size 11, generously
constexpr const char* kOrange = "#9c5700";

// Opens a scalable picture of the given size.
void svgOpen(FILE* f, const char* label, int w, int h) {
  // The drawing uses its own units, and max-width ties one unit to at most one pixel: a narrow
  // screen shrinks the picture, a wide one does not enlarge it. The caller draws and closes the
  // element. The label goes out unescaped.
  std::fprintf(f, "<svg class=\"fit\" role=\"img\" aria-label=\"%s\" viewBox=\"0 0 %d %d\" "
                  "style=\"max-width:%dpx\">", label, w, h, w);
}

// The legend of the error numbers from x on: a square and the number each.
void legend(FILE* f, int x, int y) {
  for (const PrfFnrRec& n : PRF_FNR) {
    std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\" "
                    "class=\"l\">%d</text>", x, y, htNumColor(n.fnr), x + 14, y + 9, n.fnr);
    // Each entry takes 60 units, the figure htDayChart also reserves for it in the width of the
    // picture.
    x += 60;
  }
}

}  // namespace

// Stacks the findings of each day by number, lowest number at the bottom. The days are listed
// first and looked up afterwards, so a day without findings keeps its place on the axis.
void htDayChart(const RptDataRec* d, FILE* f) {
  std::map<std::string, std::map<int32_t, int>> byDay;
  // The first eight characters of a time are its day. The bounded length keeps a shorter text from
  // being read past its end.
  for (const RptFndRec& r : d->Findings) byDay[std::string(r.Err.ErrEdt, strnlen(r.Err.ErrEdt, 8))][r.Err.ErrFnr]++;
  // The days: from the window's first to the later of the report day and the last finding.
  char day[9];
  std::snprintf(day, sizeof day, "%.8s", d->Opt.From);
  // Reads exactly eight characters, so the report time must have at least a full day in it.
  std::string last(d->Opt.Now, 8);
  // Days written as yyyymmdd sort as texts in the order of time, which is why plain string
  // comparison serves here and in the loop.
  if (!byDay.empty() && byDay.rbegin()->first > last) last = byDay.rbegin()->first;
  std::vector<std::string> days;
  // Both ends are included, and a window that starts after its end gives no days. The guard stops
  // the walk when counting days never gets past the text in last.
  for (int guard = 0; guard < 200000 && std::string(day) <= last; ++guard) {
    days.push_back(day);
    RptAddDays(day, 1, day);
  }
  const bool cut = days.size() > static_cast<size_t>(kMaxChartDays);
  // Drops the oldest days and keeps the most recent ones. The heading below spells out 366 and has
  // to follow kMaxChartDays.
  if (cut) days.erase(days.begin(), days.end() - kMaxChartDays);
  // Starts at 1 because the heights are divided by it. Only the days drawn are looked at, so a
  // peak that was cut off does not flatten the rest.
  int maxCount = 1;
  for (const std::string& dd : days) {
    int t = 0;
    if (auto it = byDay.find(dd); it != byDay.end())
      for (const auto& kv : it->second) t += kv.second;
    maxCount = std::max(maxCount, t);
  }
  // At least 1, as the width of a bar is divided by it even when there are no days.
  const int nd = std::max<int>(1, static_cast<int>(days.size()));
  // The bars share about 1000 units between limits of 3 and 40: 30 days give 33 each, 10 days stop
  // at 40, and 366 days would give 2 and are raised to 3, which makes the picture wider.
  const int left = 44, top = 14, h = 140, bw = std::max(3, std::min(40, 1000 / nd));
  // Wide enough for the legend whatever the number of days.
  const int width = std::max(left + nd * bw + 20, left + 60 * PRF_FNRS + 20);
  std::fprintf(f, "<h3>Per day%s</h3>", cut ? " (the last 366 days of the window)" : "");
  svgOpen(f, "findings per day", width, top + h + 44);
  std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#566573\"/>", left, top + h,
               left + nd * bw, top + h);
  std::fprintf(f, "<text x=\"%d\" y=\"%d\" class=\"e\">%d</text>"
                  "<text x=\"%d\" y=\"%d\" class=\"e\">0</text>",
               left - 4, top + 10, maxCount, left - 4, top + h);
  // A day label "dd.mm." is six characters at font-size 10: one every few bars.
  const int labelEvery = (6 * 6 + 8 + bw - 1) / bw;
  for (size_t i = 0; i < days.size(); ++i) {
    const char* s = days[i].c_str();
    int x = left + static_cast<int>(i) * bw, y = top + h, total = 0;
    if (auto it = byDay.find(days[i]); it != byDay.end()) {
      for (const auto& [num, cnt] : it->second) {
        // Rounds down, so a stack cannot rise above the chart: with a peak of 8, counts of 3 and 5
        // give 52 and 87, together 139 of 140.
        int bh = cnt * h / maxCount;
        // In SVG y grows downwards, so each part moves the top up first and is then drawn from
        // there down to the part before it.
        y -= bh;
        std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>%.4s-%.2s-%.2s: "
                        "%d &#215; %d</title></rect>",
                     x + 1, y, std::max(1, bw - 2), bh, htNumColor(num), s, s + 4, s + 6, cnt, num);
        total += cnt;
      }
    }
    const int digits = static_cast<int>(std::to_string(total).size());
    // The total is written only where it fits its bar at six units a digit: one digit needs a
    // width of 8, two need 14.
    if (total > 0 && bw >= digits * 6 + 2)
      std::fprintf(f, "<text x=\"%d\" y=\"%d\">%d</text>", x + bw / 2, y - 3,
                   total);
    if (i % static_cast<size_t>(labelEvery) == 0)
      std::fprintf(f, "<text x=\"%d\" y=\"%d\">%.2s.%.2s.</text>", x + bw / 2,
                   top + h + 14, s + 6, s + 4);
  }
  legend(f, left, top + h + 26);
  std::fputs("</svg>", f);
}

// Findings, open pairs and those open ten hours and more of each report in
// the history, as lines.
void htTrend(const RptDataRec* d, FILE* f) {
  const std::vector<RptHistRec>& hs = d->History;
  // One report makes no line, so the whole section is left out.
  if (hs.size() < 2) return;
  // Skips the oldest reports when there are more than fit. The history runs from old to new, and
  // all loops below add this offset.
  const size_t first = hs.size() > static_cast<size_t>(RPT_HISTORY_SHOWN) ? hs.size() - RPT_HISTORY_SHOWN : 0;
  const int n = static_cast<int>(hs.size() - first);
  // One scale serves all three lines, which keeps them comparable; starting at 1 avoids a division
  // by zero when all counts are 0.
  int maxV = 1;
  for (size_t i = first; i < hs.size(); ++i) maxV = std::max({maxV, hs[i].Findings, hs[i].Open, hs[i].LongOpen});
  const int left = 60, top = 12, h = 150, w = 900, width = left + w + 30;
  std::fprintf(f, "<section id=\"trend\"><h2>Trend over the last %d reports</h2>", n);
  svgOpen(f, "findings and open pairs of earlier reports", width, top + h + 46);
  std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#566573\"/>"
                  "<text x=\"%d\" y=\"%d\" class=\"e\">%d</text>"
                  "<text x=\"%d\" y=\"%d\" class=\"e\">0</text>",
               left, top + h, left + w, top + h, left - 4, top + 10, maxV, left - 4, top + h);
  struct Line {
    const char* name;
    const char* color;
    // A pointer to a member picks the count that a line shows, so one loop can draw all three.
    int32_t RptHistRec::*v;
  } lines[] = {{"findings", "#1f618d", &RptHistRec::Findings},
               {"open pairs", kOrange, &RptHistRec::Open},
               {"open ten hours and more", "#a93226", &RptHistRec::LongOpen}};
  // Spreads the reports evenly, first and last on the edges: four of them stand at 60, 360, 660
  // and 960. They are placed by sequence, not by the time between them. A single point stays at
  // the left instead of dividing by zero.
  auto xOf = [&](int i) { return left + (n > 1 ? i * w / (n - 1) : 0); };
  int lx = left;
  for (const Line& l : lines) {
    std::fprintf(f, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"", l.color);
    for (int i = 0; i < n; ++i)
      std::fprintf(f, "%d,%d ", xOf(i), top + h - hs[first + i].*l.v * h / maxV);
    std::fputs("\"/>", f);
    std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\" "
                    "class=\"l\">%s</text>", lx, top + h + 30, l.color, lx + 14, top + h + 39, l.name);
    // The next legend entry starts after the square, the estimated width of the text and a gap:
    // "findings" has 8 letters and takes 14 + 56 + 20 = 90 units.
    lx += 14 + kCharW * static_cast<int>(std::strlen(l.name)) + 20;
  }
  for (int i = 0; i < n; ++i) {
    const RptHistRec& r = hs[first + i];
    // Only the line of findings gets dots, but the title of a dot names all three counts of its
    // report. They come after the lines and so lie on top of them.
    std::fprintf(f, "<circle cx=\"%d\" cy=\"%d\" r=\"3\" fill=\"#1f618d\"><title>", xOf(i), top + h - r.Findings * h / maxV);
    htStamp(f, r.Now);
    std::fprintf(f, ": %d findings, %d open, %d of them ten hours and more</title></circle>", r.Findings, r.Open,
                 r.LongOpen);
  }
  const RptHistRec* ends[2] = {&hs[first], &hs.back()};
  for (int e = 0; e < 2; ++e) {
    std::fprintf(f, "<text x=\"%d\" y=\"%d\" class=\"%s\">", e ? left + w : left, top + h + 14,
                 e ? "e" : "s");
    htStamp(f, ends[e]->Now);
    std::fputs("</text>", f);
  }
  std::fputs("</svg></section>\n", f);
}

namespace {

// Lanes of a timeline: one per code pair of the scope kind, and one for any
// other code. The lane a booking's mark goes to is its pair's (A07 to
// A03/A07), else the last one.
int laneOf(const PrfKindRec& k, const char* fcd) {
  // The first pair that names the code wins. A pair's alsoCloses is not looked at, so such a
  // booking is marked in the lane of its own pair even where it ends a bar in another.
  for (int i = 0; i < k.npairs; ++i)
    if (std::strcmp(fcd, k.pairs[i].open) == 0 || std::strcmp(fcd, k.pairs[i].close) == 0) return i;
  // One past the last pair, which is the lane for other codes.
  return k.npairs;
}

void timeline(const RptDataRec* d, size_t idx, FILE* f) {
  const RptTimelineRec& tl = d->Timelines[idx];
  const PrfKindRec& kind = RptKind(tl.ObjTyp);
  // Points into tl.Bookings and is compared by address further down, so the loops must go over
  // references and the vector must not change meanwhile. It stays null when the booking is not in
  // the list.
  const RptBkgRec* mark = nullptr;
  for (const RptBkgRec& b : tl.Bookings)
    if (b.KeyBnr == tl.MarkBnr && std::strcmp(b.Stamp, tl.Center) == 0) mark = &b;
  std::fprintf(f, "<div class=\"tl\" id=\"tl-%zu\"><h3>#%zu ", idx + 1, idx + 1);
  // Number 0 marks a timeline drawn for an open pair and not for a finding.
  if (tl.Fnr != 0) std::fprintf(f, "<span class=\"num %s\">%d</span> ", htNumClass(tl.Fnr), tl.Fnr);
  else std::fputs("open pair &middot; ", f);
  std::fputs(htKindWord(tl.ObjTyp), f);
  std::fputs(" <span class=\"k\">", f);
  for (int i = 0; i < kind.nkeys; ++i) {
    if (i) std::fputs(" / ", f);
    htEsc(f, tl.Key[i]);
  }
  std::fputs("</span> &middot; ", f);
  // Without the booking its code is unknown and left out; time and booking number come from the
  // timeline itself.
  if (mark) htEsc(f, mark->MelFcd);
  std::fputs(" at ", f);
  htStamp(f, tl.Center);
  std::fprintf(f, " &middot; booking %d", tl.MarkBnr);
  if (tl.Fnr != 0) std::fprintf(f, " &middot; %s", prfFnrMeaning(tl.Fnr));
  std::fputs("</h3>", f);

  const int nl = kind.npairs;
  // The extra lane exists only if a booking needs it. laneOf therefore never returns a lane beyond
  // nLanes for a booking in this list, and the access to lastEnd below relies on that.
  const bool other = std::any_of(tl.Bookings.begin(), tl.Bookings.end(),
                                 [&](const RptBkgRec& b) { return laneOf(kind, b.MelFcd) == nl; });
  const int nLanes = nl + (other ? 1 : 0);
  const int x0 = 80, x1 = 1060, laneH = 48, top = 8;
  const int height = top + nLanes * laneH + 30;
  const int64_t t0 = RptStampSecs(tl.Center) - 86400, span = 2 * 86400;
  auto xOf = [&](int64_t t) {
    // Times outside the two days are held at the edges, so a pair opened earlier starts at the
    // left border. The centre lands in the middle: 86400 * 980 / 172800 + 80 = 570.
    return x0 + static_cast<int>((std::clamp<int64_t>(t, t0, t0 + span) - t0) * (x1 - x0) / span);
  };
  char label[32];
  std::snprintf(label, sizeof label, "timeline %zu", idx + 1);
  svgOpen(f, label, x1 + 20, height);
  // Grid every six hours, with the day at midnight.
  const int64_t firstTick = t0 - ((t0 % 21600) + 21600) % 21600 + 21600;
  for (int64_t t = firstTick; t <= t0 + span; t += 21600) {
    char s[15];
    RptSecsStamp(t, s);
    const int x = xOf(t);
    const bool midnight = std::strncmp(s + 8, "00", 2) == 0;
    std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\"/>", x, top, x, top + nLanes * laneH,
                 midnight ? "#aab7b8" : "#eaecee");
    if (midnight)
      std::fprintf(f, "<text x=\"%d\" y=\"%d\">%.2s.%.2s. 00:00</text>", x,
                   top + nLanes * laneH + 14, s + 6, s + 4);
    else
      std::fprintf(f, "<text x=\"%d\" y=\"%d\" class=\"g\">%.2s:00</text>",
                   x, top + nLanes * laneH + 14, s + 8);
  }
  // The height of a lane's axis, slightly below its middle: 36 for the first lane and 84 for the
  // second, with a row of labels above and one below it.
  auto laneY = [&](int i) { return top + i * laneH + laneH / 2 + 4; };
  for (int i = 0; i < nLanes; ++i) {
    const int y = laneY(i);
    std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#d5d8dc\"/>", x0, y, x1, y);
    if (i < nl)
      std::fprintf(f, "<text x=\"4\" y=\"%d\" class=\"l\">%s/%s</text>", y + 4, kind.pairs[i].open,
                   kind.pairs[i].close);
    else
      std::fprintf(f, "<text x=\"4\" y=\"%d\" class=\"l\">other</text>", y + 4);
  }
  // Bars: each opening to the booking that ends its pair; one still open runs
  // to the report time.
  const int64_t now = RptStampSecs(d->Opt.Now);
  // Goes through the bookings once for each pair and remembers whether it is open and since when.
  // This needs the bookings in the order of their time.
  for (int i = 0; i < nl; ++i) {
    const PrfPairRec& pr = kind.pairs[i];
    const int y = laneY(i);
    bool open = false;
    int64_t from = 0;
    for (const RptBkgRec& b : tl.Bookings) {
      const int64_t t = RptStampSecs(b.Stamp);
      const bool isOpen = std::strcmp(b.MelFcd, pr.open) == 0;
      const bool isClose =
          std::strcmp(b.MelFcd, pr.close) == 0 || (pr.alsoCloses && std::strcmp(b.MelFcd, pr.alsoCloses) == 0);
      // A second opening also ends the bar before it and then starts its own. Bars wholly outside
      // the window are not drawn, but the state is still carried on, so bookings before the window
      // can open a bar that reaches into it.
      if ((isOpen || isClose) && open && t > t0 && from < t0 + span) {
        const int a = xOf(from), e = xOf(t);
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
      // Taking the later of the two keeps the bar from running backwards when the opening lies
      // after the report time. An end beyond the window is held at its right edge.
      const int a = xOf(from), e = xOf(std::max(from, now));
      std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"8\" rx=\"3\" fill=\"#f5b7b1\" stroke=\"#a93226\" "
                      "stroke-dasharray=\"3 2\"/>",
                   a, y - 4, std::max(1, e - a));
    }
  }
  // Marks with their codes. A label goes to the first of its lane's label
  // rows (above, below) where it clears the label before it; where none is
  // free it is left out, and the mark's title still names the booking.
  constexpr int kRows = 2, kLabelW = 24;
  // For each lane and label row, where the last label ended. The start value lies left of any
  // mark, so the first label always finds room.
  std::vector<std::array<int, kRows>> lastEnd(static_cast<size_t>(nLanes), std::array<int, kRows>{-1000, -1000});
  for (const RptBkgRec& b : tl.Bookings) {
    const int64_t t = RptStampSecs(b.Stamp);
    // Bookings outside the window have served the bars above but get no mark, since xOf would
    // place them on the edge.
    if (t < t0 || t > t0 + span) continue;
    const int lane = laneOf(kind, b.MelFcd);
    const int y = laneY(lane), x = xOf(t);
    const bool marked = &b == mark;
    // Colour by class: the booking of interest red, other marked ones orange.
    const char* cls = marked ? "r" : b.MelFnr >= PRF_FNR_OWN ? "o" : "";
    // The dashed line crosses all lanes, so the bookings of other pairs can be compared with the
    // moment of interest.
    if (marked)
      std::fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#a93226\" stroke-dasharray=\"4 3\"/>"
                      "<circle cx=\"%d\" cy=\"%d\" r=\"9\" fill=\"none\" stroke=\"#a93226\" stroke-width=\"2\"/>",
                   x, top, x, top + nLanes * laneH, x, y);
    // The group makes one title serve both the mark and its label.
    std::fputs("<g><title>", f);
    htEsc(f, b.MelFcd);
    std::fputs(" ", f);
    htStamp(f, b.Stamp);
    std::fprintf(f, " booking %d", b.KeyBnr);
    if (b.MelFnr != 0) std::fprintf(f, " number %d", b.MelFnr);
    std::fprintf(f, "</title><circle cx=\"%d\" cy=\"%d\" r=\"%d\" class=\"%s\"/>", x, y, marked ? 5 : 4, cls);
    auto& ends = lastEnd[static_cast<size_t>(lane)];
    // With marks at 100, 110 and 120, the first label goes above and ends at 112, the second goes
    // below and ends at 122, and the third starts at 108 and is left out. When no row is free the
    // search ends at kRows, which the next test excludes.
    const int row = static_cast<int>(std::find_if(ends.begin(), ends.end(), [&](int e) { return x - kLabelW / 2 > e; }) -
                                     ends.begin());
    if (row < kRows) {
      ends[static_cast<size_t>(row)] = x + kLabelW / 2;
      std::fprintf(f, "<text x=\"%d\" y=\"%d\" class=\"%s\">", x, row == 0 ? y - 10 : y + 19, cls);
      htEsc(f, b.MelFcd);
      std::fputs("</text>", f);
    }
    std::fputs("</g>", f);
  }
  std::fputs("</svg>", f);
  if (tl.Cut)
    std::fprintf(f, "<p class=\"note\">More than %d bookings in these three days: the later ones are not shown.</p>",
                 RPT_TIMELINE_ROWS);
  std::fputs("</div>\n", f);
}

}  // namespace

// Draws the timelines in the order of the vector, which is also their numbering: the index links
// from the tables lead here. With none to draw, the heading and the explanation still appear.
void htTimelines(const RptDataRec* d, FILE* f) {
  std::fprintf(f, "<section id=\"timelines\"><h2>Timelines</h2><p class=\"note\">The bookings of a scope from a day "
                  "before to a day after a booking of interest (a pair open now, then the newest findings): opening "
                  "and closing pairs as bars (red and dashed while open), the booking of interest ringed in red, "
                  "other marked bookings in orange. %zu timelines for %zu findings and %zu open pairs.</p>",
               d->Timelines.size(), d->Findings.size(), d->Open.size());
  for (size_t i = 0; i < d->Timelines.size(); ++i) timeline(d, i, f);
  std::fputs("</section>\n", f);
}
