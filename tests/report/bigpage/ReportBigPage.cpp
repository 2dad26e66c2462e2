// A large report page for the browser tests and the page benchmark: 50,000
// findings over 30 days, 5,000 open pairs, 200 timelines, 90 history lines
// and marks against a previous report, as the reading side would fill them,
// written by RptWriteHtml. The same seed gives the same page.
// Usage: report_bigpage PAGE.html [FINDINGS OPEN]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/report/Rpt.h"

namespace {

// The whole state of rnd. Each page value depends on the number of draws before it, so an added or
// moved call changes everything drawn later.
uint32_t gSeed = 2024;
// A linear congruential generator that relies on unsigned wrap-around. The shift drops the low
// bits, which repeat soonest. The result lies in 0 to n - 1, and n must not be 0.
uint32_t rnd(uint32_t n) {
  gSeed = gSeed * 1664525u + 1013904223u;
  return (gSeed >> 8) % n;
}

void text(char* out, size_t size, const char* s) { std::snprintf(out, size, "%s", s); }

// Some workplaces carry text a page must show as text, never run.
const char* const kOddApl[] = {"<script>", "</script>", "a&b\"c'", "\xE2\x80\xA8x"};

// Each size includes the terminator: 3, 10, 12, 5 and 8 characters of text.
struct Scope {
  char obj[4], apl[11], apk[13], app[6], pnr[9];
};

// Depends on i alone and draws nothing from rnd, so the same i gives the same scope wherever it is
// used. Keys that the kind does not have are filled with zeros.
Scope scope(uint32_t i) {
  Scope s{};
  const PrfKindRec& k = PRF_KIND[i % PRF_KINDS];
  text(s.obj, sizeof s.obj, k.obj);
  // Every 997th scope gets an odd name, in turn: 0 gives "<script>", 997 "</script>", and 3988 is
  // back at "<script>".
  if (i % 997 == 0) text(s.apl, sizeof s.apl, kOddApl[(i / 997) % 4]);
  else std::snprintf(s.apl, sizeof s.apl, "WP%03u", i % 240);
  std::snprintf(s.apk, sizeof s.apk, "%s", k.nkeys > 1 ? "APK000000000" : "000000000000");
  // Overwrites the last six digits and the terminator: i = 4321 leaves 321 and gives
  // "APK000000321".
  if (k.nkeys > 1) std::snprintf(s.apk + 6, 7, "%06u", i % 4000);
  std::snprintf(s.app, sizeof s.app, "%05u", k.nkeys > 1 ? (i % 7) * 10 : 0);
  if (k.nkeys > 3) std::snprintf(s.pnr, sizeof s.pnr, "P%07u", i % 900);
  else text(s.pnr, sizeof s.pnr, "00000000");
  return s;
}

// Makes four draws for each finding: scope, error number, pair and the new mark. The caller
// chooses the time t, and so the order.
void finding(const RptOptRec& opt, uint32_t i, int64_t t, RptFndRec* f) {
  *f = RptFndRec{};
  const Scope s = scope(rnd(20000));
  text(f->Err.ErrObj, sizeof f->Err.ErrObj, s.obj);
  text(f->Err.ErrApl, sizeof f->Err.ErrApl, s.apl);
  text(f->Err.ErrApk, sizeof f->Err.ErrApk, s.apk);
  text(f->Err.ErrApp, sizeof f->Err.ErrApp, s.app);
  text(f->Err.ErrPnr, sizeof f->Err.ErrPnr, s.pnr);
  RptSecsStamp(t, f->Err.ErrEdt);
  f->Err.ErrFnr = PRF_FNR[rnd(PRF_FNRS)].fnr;
  // With the default counts the number ranges stay apart: findings from 1000000, gone findings
  // from 1900000, open pairs from 2000000, gone pairs from 2500000, other timeline bookings from
  // 3000000.
  f->Err.ErrBnr = static_cast<int32_t>(1000000 + i);
  const PrfKindRec& k = RptKind(s.obj);
  text(f->MelFcd, sizeof f->MelFcd, k.pairs[rnd(static_cast<uint32_t>(k.npairs))].open);
  f->New = rnd(10) == 0;
  f->Timeline = -1;
  (void)opt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_bigpage PAGE.html [FINDINGS OPEN]\n");
    return 2;
  }
  const uint32_t nFind = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 50000;
  const uint32_t nOpen = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 5000;
  static RptDataRec d;
  text(d.Opt.From, sizeof d.Opt.From, "20240302");
  text(d.Opt.Now, sizeof d.Opt.Now, "20240401063000");
  text(d.Opt.OpenFrom, sizeof d.Opt.OpenFrom, "20240301063000");
  d.Opt.Timelines = 200;
  d.Opt.Chunk = RPT_CHUNK_ROWS;
  d.Opt.OpenDays = RPT_OPEN_DAYS;
  d.Engine = "sqlite";
  d.Run.Found = true;
  d.Run.NzpAan = 812345;
  d.Run.NzpVfh = 51000;
  d.Run.NzpNfh = static_cast<int32_t>(nFind);
  text(d.Run.NzpAus, sizeof d.Run.NzpAus, "nightly");
  text(d.Run.NzpAdt, sizeof d.Run.NzpAdt, "20240401020000");
  d.MarkerCount = 120;
  // MarkerCount is set apart from this list, which gets RPT_MARKERS_SHOWN entries, each an hour
  // older than the one before.
  for (int i = 0; i < RPT_MARKERS_SHOWN; ++i) {
    MrkRec m{};
    const Scope s = scope(static_cast<uint32_t>(i));
    text(m.MrkObj, sizeof m.MrkObj, s.obj);
    text(m.MrkApl, sizeof m.MrkApl, s.apl);
    text(m.MrkApk, sizeof m.MrkApk, s.apk);
    text(m.MrkApp, sizeof m.MrkApp, s.app);
    text(m.MrkPnr, sizeof m.MrkPnr, s.pnr);
    RptSecsStamp(RptStampSecs(d.Opt.Now) - 3600 * i, m.MrkMdt);
    d.Markers.push_back(m);
  }
  d.AplFound = d.PnrFound = true;

  // Findings over the 30 days of the window, in time order.
  const int64_t from = RptStampSecs("20240302000000"), span = RptStampSecs(d.Opt.Now) - from;
  d.Findings.resize(nFind);
  for (uint32_t i = 0; i < nFind; ++i)
    finding(d.Opt, i, from + span * i / (nFind ? nFind : 1), &d.Findings[i]);

  // Open pairs, longest open first; some opened before the window.
  d.Open.resize(nOpen);
  for (uint32_t i = 0; i < nOpen; ++i) {
    RptOpenRec& o = d.Open[i];
    o = RptOpenRec{};
    const Scope s = scope(i * 7 + 3);
    text(o.ObjTyp, sizeof o.ObjTyp, s.obj);
    text(o.KeyApl, sizeof o.KeyApl, s.apl);
    text(o.KeyApk, sizeof o.KeyApk, s.apk);
    text(o.KeyApp, sizeof o.KeyApp, s.app);
    text(o.KeyPnr, sizeof o.KeyPnr, s.pnr);
    const PrfPairRec& p = RptKind(s.obj).pairs[0];
    text(o.OpenFcd, sizeof o.OpenFcd, p.open);
    text(o.CloseFcd, sizeof o.CloseFcd, p.close);
    o.KeyBnr = static_cast<int32_t>(2000000 + i);
    // Ages fall evenly with i, from just under the full lookback to a small part of it, which
    // keeps the list longest open first. Dividing by nOpen + 1 keeps the first pair inside the
    // lookback.
    o.AgeSec = static_cast<int32_t>(int64_t{RPT_OPEN_DAYS} * 86400 * (nOpen - i) / (nOpen + 1));
    RptSecsStamp(RptStampSecs(d.Opt.Now) - o.AgeSec, o.Stamp);
    o.BeforeFrom = RptStampSecs(o.Stamp) < from;
    o.New = rnd(8) == 0;
    // Every third pair points at a random finding by index. The test of nFind keeps rnd from
    // dividing by zero.
    o.Finding = i % 3 == 0 && nFind ? static_cast<int32_t>(rnd(nFind)) : -1;
    o.Timeline = -1;
  }

  // Timelines: the open pairs first, then the newest findings; 20 bookings each.
  for (uint32_t t = 0; t < 200 && t < nFind + nOpen; ++t) {
    RptTimelineRec tl{};
    const bool open = t < 100 && t < nOpen;
    // Counts back from the last finding, which is the newest. With the defaults, t = 100 gives
    // 49999 and t = 199 gives 49900. The value is not used for an open pair.
    const uint32_t fi = nFind - 1 - (t - (open ? 0 : std::min<uint32_t>(100, nOpen)));
    const char* obj = open ? d.Open[t].ObjTyp : d.Findings[fi].Err.ErrObj;
    text(tl.ObjTyp, sizeof tl.ObjTyp, obj);
    const char* keys[4] = {open ? d.Open[t].KeyApl : d.Findings[fi].Err.ErrApl,
                           open ? d.Open[t].KeyApk : d.Findings[fi].Err.ErrApk,
                           open ? d.Open[t].KeyApp : d.Findings[fi].Err.ErrApp,
                           open ? d.Open[t].KeyPnr : d.Findings[fi].Err.ErrPnr};
    for (int k = 0; k < 4; ++k) text(tl.Key[k], sizeof tl.Key[k], keys[k]);
    text(tl.Center, sizeof tl.Center, open ? d.Open[t].Stamp : d.Findings[fi].Err.ErrEdt);
    tl.MarkBnr = open ? d.Open[t].KeyBnr : d.Findings[fi].Err.ErrBnr;
    tl.Fnr = open ? 0 : d.Findings[fi].Err.ErrFnr;
    const PrfKindRec& kind = RptKind(obj);
    const int64_t c = RptStampSecs(tl.Center);
    for (int b = 0; b < 20; ++b) {
      RptBkgRec bk{};
      // Steps of a tenth of a day, starting one day before the centre. Booking 10 would land 300
      // seconds after it, so the lines below give that one the exact centre time and the marked
      // number.
      const int64_t at = c - 86400 + b * 8640 + (b % 3) * 300;  // some bookings close together
      // Two neighbouring bookings share a pair, the even one opening it and the odd one closing
      // it.
      const PrfPairRec& p = kind.pairs[static_cast<size_t>(b / 2) % static_cast<size_t>(kind.npairs)];
      bk.KeyBnr = b == 10 ? tl.MarkBnr : 3000000 + b;
      RptSecsStamp(b == 10 ? c : at, bk.Stamp);
      text(bk.KeySek, sizeof bk.KeySek, "00");
      text(bk.MelFcd, sizeof bk.MelFcd, b % 2 ? p.close : p.open);
      bk.MelFnr = b == 10 ? tl.Fnr : 0;
      tl.Bookings.push_back(bk);
    }
    // Each round appends one timeline, so t is also its index in Timelines.
    if (open) d.Open[t].Timeline = static_cast<int32_t>(t);
    else d.Findings[fi].Timeline = static_cast<int32_t>(t);
    d.Timelines.push_back(tl);
  }
  d.OpenRead = 1234567;

  // The previous report, what went since, and the history.
  d.HasPrevious = true;
  text(d.PreviousNow, sizeof d.PreviousNow, "20240331063000");
  for (uint32_t i = 0; i < 500; ++i) {
    RptFndRec f;
    // The offset of 900000 gives these findings numbers that none of the default 50,000 has.
    finding(d.Opt, 900000 + i, from + span * i / 500, &f);
    f.New = false;
    d.GoneFindings.push_back(f);
  }
  for (uint32_t i = 0; i < 50 && i < nOpen; ++i) {
    RptOpenRec o = d.Open[i];
    // A shifted number makes the copy a different pair from the one still open. The indexes are
    // reset as well, since they belong to the original.
    o.KeyBnr += 500000;
    o.New = false;
    o.Finding = o.Timeline = -1;
    d.GoneOpen.push_back(o);
  }
  for (int i = 0; i < RPT_HISTORY_SHOWN; ++i) {
    RptHistRec h{};
    // One line a day, oldest first; the last falls on the report time itself.
    RptSecsStamp(RptStampSecs(d.Opt.Now) - int64_t{86400} * (RPT_HISTORY_SHOWN - 1 - i), h.Now);
    h.Findings = static_cast<int32_t>(40000 + rnd(15000));
    h.Open = static_cast<int32_t>(4000 + rnd(2000));
    // At most half of Open plus 499, and Open is at least 4000, so the long ones never outnumber
    // all open pairs.
    h.LongOpen = h.Open / 2 + static_cast<int32_t>(rnd(500));
    d.History.push_back(h);
  }

  FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = RptWriteHtml(&d, f);
  // fclose comes first so that the file is closed even when the writer failed, and because
  // buffered output may fail only there.
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
