// seqchk-gen: the rows of a plan and their writers: the bookings of a
// workplace day, the markers and the statistics row, as CSV lines or as
// inserts through the job's SQL runtime.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/PrfCodes.h"
#include "tools/gen/Gen.h"

namespace {

// ---------------------------------------------------------------- keys

void aplKey(int w, char* out) {
  out[0] = 'W';
  out[1] = 'P';
  putNum(out + 2, 5, static_cast<uint64_t>(w) + 1);
}
// Order heads hold one to four positions: position i belongs to head i/3.
void apkKey(int pos, char* out) { putNum(out, 12, 410000000 + static_cast<uint64_t>(pos) / 3); }
void appKey(int pos, char* out) { putNum(out, 5, (static_cast<uint64_t>(pos) % 3 + 1) * 10); }
void pnrKey(int pnr, char* out) { putNum(out, 8, 10001 + static_cast<uint64_t>(pnr)); }

// ---------------------------------------------------------------- writers

// Writes a number the way both bulk loaders read it back exactly.
void csvReal(FILE* f, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
  std::fputs(buf, f);
}

// Writes the current row of a table as one CSV line. Texts are always quoted,
// so that an empty text stays an empty text and not NULL.
void csvRow(TabOut* t) {
  FILE* f = t->csv;
  for (int i = 0; i < t->ncols; i++) {
    const Col& c = t->cols[i];
    if (i) std::fputc(',', f);
    switch (c.type) {
      case C_INT4: std::fprintf(f, "%" PRId32, *static_cast<int32_t*>(c.addr)); break;
      case C_INT2: std::fprintf(f, "%d", *static_cast<int16_t*>(c.addr)); break;
      case C_FLT8: csvReal(f, *static_cast<double*>(c.addr)); break;
      case C_DATE: {
        const char* s = static_cast<const char*>(c.addr);
        std::fprintf(f, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s", s, s + 4, s + 6, s + 8, s + 10, s + 12);
        break;
      }
      default: {
        std::fputc('"', f);
        for (const char* s = static_cast<const char*>(c.addr); *s; s++) {
          if (*s == '"') std::fputc('"', f);
          std::fputc(*s, f);
        }
        std::fputc('"', f);
      }
    }
  }
  std::fputc('\n', f);
}

// Writes the current row of t; commits every batch of rows.
void emitRow(Gen* g, TabOut* t) {
  if (g->failed) return;
  if (t->csv) {
    csvRow(t);
    return;
  }
  genExec(g, SQL_INSERT, t->insert.c_str(), t->vars, t->ncols);
  if (++g->pending >= g->o.batch) {
    genExec(g, SQL_COMMIT, nullptr, nullptr, 0);
    g->pending = 0;
  }
}

// ---------------------------------------------------------------- bookings

// The fault kind of an error number of the job (the last kind for any other).
int faultKindOf(int32_t fnr) {
  for (int k = 0; k < PRF_FNRS - 1; k++)
    if (PRF_FNR[k].fnr == fnr) return k;
  return PRF_FNRS - 1;
}

void setTxt(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }
#define SET(field, value) setTxt(field, sizeof(field), value)


void addEv(std::vector<Ev>* ev, int64_t t, int scope, int pos, int pnr, const char* fcd,
           int expect, double qty = 0) {
  Ev e{t, static_cast<int>(ev->size()), scope, pos, pnr, {}, expect, qty};
  SET(e.fcd, fcd);
  ev->push_back(e);
}

// A time strictly between a and b (b - a >= 2), near a.
int64_t between(Rng* r, int64_t a, int64_t b) { return a + rngRange(r, 1, std::max<int64_t>(1, std::min<int64_t>(600, (b - a) / 2))); }

// The bookings of one person shift, with its fault applied.
void personEvents(Rng* r, const PosRun& a, const PersonRun& s, std::vector<Ev>* ev) {
  const int f = s.fault;
  const bool dropP05 = f == F_5011 && s.variant == 0, dropP06 = f == F_5011 && s.variant == 1;
  const bool dupP05 = f == F_5012 && s.variant == 0, dupP06 = f == F_5012 && s.variant == 1;
  int64_t p08 = s.p08;
  if (f == F_5014) p08 = s.p05 + static_cast<int64_t>(PRF_MAX_SECONDS) + 1 + rngRange(r, 0, 3600);
  const int64_t firstAfter = s.nbrk > 0 ? s.brk[0][0] : p08;
  if (!dropP05) addEv(ev, s.p05, 2, a.pos, s.pnr, "P05", dupP05 ? PRF_FNR_OPEN : (f == F_5015 ? PRF_FNR_STALE : 0));
  if (dupP05) addEv(ev, between(r, s.p05, firstAfter), 2, a.pos, s.pnr, "P05", 0);
  for (int b = 0; b < s.nbrk; b++) {
    const bool drop = b == 0 && dropP06, dup = b == 0 && dupP06;
    if (!drop) addEv(ev, s.brk[b][0], 2, a.pos, s.pnr, "P06", dup ? PRF_FNR_OPEN : 0);
    if (dup) addEv(ev, between(r, s.brk[b][0], s.brk[b][1]), 2, a.pos, s.pnr, "P06", 0);
    addEv(ev, s.brk[b][1], 2, a.pos, s.pnr, "P07", drop ? PRF_FNR_CLOSE : 0);
  }
  if (f != F_5015) addEv(ev, p08, 2, a.pos, s.pnr, "P08", dropP05 ? PRF_FNR_CLOSE : (f == F_5014 ? PRF_FNR_LONG : 0));
}

// The bookings of one order position run, with its fault applied.
void positionEvents(Rng* r, const PosRun& a, std::vector<Ev>* ev) {
  const int f = a.fault, v = a.variant;
  const bool drop = f == F_5011, dup = f == F_5012;
  const int64_t afterA03 = a.nint > 0 ? a.intr[0][0] : a.a07;
  if (!(drop && v == 0)) addEv(ev, a.a01, 1, a.pos, -1, "A01", dup && v == 0 ? PRF_FNR_OPEN : 0);
  if (dup && v == 0) addEv(ev, between(r, a.a01, a.a02), 1, a.pos, -1, "A01", 0);
  addEv(ev, a.a02, 1, a.pos, -1, "A02", drop && v == 0 ? PRF_FNR_CLOSE : 0);
  if (!(drop && v == 1)) addEv(ev, a.a03, 1, a.pos, -1, "A03", dup && v == 1 ? PRF_FNR_OPEN : 0);
  if (dup && v == 1) addEv(ev, between(r, a.a03, afterA03), 1, a.pos, -1, "A03", 0);
  for (int i = 0; i < a.nint; i++) {
    const bool last = i == a.nint - 1;
    // v == 2 with a duplicate: the last A05 is left out, and A07 closes the
    // interruption that is still open (its A04 is marked).
    const bool dropA04 = drop && v == 2 && i == 0, lostA05 = dup && v == 2 && last;
    if (!dropA04) addEv(ev, a.intr[i][0], 1, a.pos, -1, "A04", lostA05 ? PRF_FNR_OPEN : 0);
    if (!lostA05)
      addEv(ev, a.intr[i][1], 1, a.pos, -1, "A05", dropA04 ? PRF_FNR_CLOSE : 0,
            static_cast<double>(rngRange(r, 0, 400)));
  }
  addEv(ev, a.a07, 1, a.pos, -1, "A07", drop && v == 1 ? PRF_FNR_CLOSE : 0,
        static_cast<double>(rngRange(r, 50, 2000)));
}

// Fills the booking record of event e and writes it.
void writeBooking(Gen* g, int w, const Ev& e, int sek) {
  MelOut& o = g->mel;
  MelRec& r = o.r;
  std::memset(&r, 0, sizeof r);
  const int64_t bnr = g->bnr++;
  r.KeyBnr = static_cast<int32_t>(bnr);
  r.KeyLfn = 1;
  SET(r.ObjTyp, PRF_KIND[e.scope].obj);
  aplKey(w, r.KeyApl);
  if (e.pos >= 0) {
    apkKey(e.pos, r.KeyApk);
    appKey(e.pos, r.KeyApp);
  } else {
    SET(r.KeyApk, "000000000000");
    SET(r.KeyApp, "00000");
  }
  if (e.pnr >= 0)
    pnrKey(e.pnr, r.KeyPnr);
  else
    SET(r.KeyPnr, "00000000");
  // Flags as a terminal sets them: booked online, released, not corrected.
  // Decorations hang on the booking itself, not on its number, so that a day
  // comes out the same whatever range is generated around it.
  Rng hr = rngFor(g->o.seed, static_cast<uint64_t>(e.t), static_cast<uint64_t>(e.seq) * 100003 + static_cast<uint64_t>(w));
  const uint64_t h = rngNext(&hr);
  char* flags[] = {r.Sts00E, r.Sts00R, r.Sts00A, r.Sts00U, r.Sts00S, r.Sts006, r.Sts007, r.Sts008,
                   r.Sts009, r.Sts010, r.Sts011, r.Sts012, r.Sts013, r.Sts014, r.Sts015, r.Sts016};
  for (int i = 0; i < 16; i++) setTxt(flags[i], 2, i < 2 ? "1" : (i == 5 && (h >> 60) == 0) ? "1" : "0");
  fmtStamp(e.t, r.KeyDat, r.KeyUhr);
  std::snprintf(o.dat14, sizeof o.dat14, "%s000000", r.KeyDat);
  std::snprintf(o.uhr14, sizeof o.uhr14, "%s%s", r.KeyDat, r.KeyUhr);
  putNum(r.KeySek, 2, static_cast<uint64_t>(sek));
  putNum(r.KeyUbg, 5, static_cast<uint64_t>(w % 7 + 1));
  SET(r.KeyAug, "0000");
  SET(r.MelMsk, e.scope == 2 ? "PER" : "APL");
  SET(r.MelFcd, e.fcd);
  SET(r.MelAwn, "TERM");
  putNum(r.MelAwn + 4, 2, static_cast<uint64_t>(w % 100));
  putNum(r.MelTrm, 2, static_cast<uint64_t>(w % 100));
  SET(r.MelOff, "0");
  r.MelFnr = 0;
  o.fnr = 0;
  r.MelGum = e.qty;
  r.MelFam = e.qty > 0 ? static_cast<double>(h >> 61) : 0;
  SET(r.MelMee, "STK");
  r.MelZt1 = e.scope == 1 ? static_cast<double>((h >> 40) % 90) + 0.5 : 0;
  SET(r.MelAec, "0");
  SET(r.MelTrc, "0");
  SET(r.MelKsb, "00000000");
  std::snprintf(o.kdt14, sizeof o.kdt14, "%s", o.uhr14);
  SET(r.MelKdt, o.kdt14);
  SET(r.MelKfc, e.fcd);
  r.KeyTnr[0] = 'T';
  putNum(r.KeyTnr + 1, 2, static_cast<uint64_t>(w % 100));
  putNum(r.KeyTnr + 3, 17, static_cast<uint64_t>(bnr));
  // Recorded a few seconds after the booking, as a collecting program would.
  fmtStamp14(e.t + 1 + static_cast<int64_t>((h >> 33) % 5), o.mdt14);
  SET(r.MelDat, o.mdt14);
  SET(r.MelErf, "SFDTERM");
  emitRow(g, &g->tMel);

  g->booked++;
  g->byScope[e.scope]++;
  if (e.t / 86400 < g->firstDay) g->bookedHist++;
  if (e.expect != 0) {
    g->fault[faultKindOf(e.expect)]++;
    if (g->faults)
      std::fprintf(g->faults, "%" PRId32 ",%d,%s,%s,%s,%s,%s,%s%s\n", r.KeyBnr, e.expect, r.ObjTyp,
                   r.KeyApl, r.KeyApk, r.KeyApp, r.KeyPnr, r.KeyDat, r.KeyUhr);
  }
}

}  // namespace

// ---------------------------------------------------------------- output

#define TXT(rec, f) {#f, C_TEXT, (rec).f, static_cast<int32_t>(sizeof((rec).f))}
#define I4(rec, f) {#f, C_INT4, &(rec).f, 4}
#define F8(rec, f) {#f, C_FLT8, &(rec).f, 8}

// Columns of Qvl560Mel in table order.
int melColumns(MelOut* o, Col* c) {
  MelRec& r = o->r;
  const Col cols[] = {
      I4(r, KeyBnr), I4(r, KeyLfn), TXT(r, ObjTyp), TXT(r, KeyPnr), TXT(r, KeyApl), TXT(r, KeyApk),
      TXT(r, KeyApp), TXT(r, Sts00E), TXT(r, Sts00R), TXT(r, Sts00A), TXT(r, Sts00U), TXT(r, Sts00S),
      TXT(r, Sts006), TXT(r, Sts007), TXT(r, Sts008), TXT(r, Sts009), TXT(r, Sts010), TXT(r, Sts011),
      TXT(r, Sts012), TXT(r, Sts013), TXT(r, Sts014), TXT(r, Sts015), TXT(r, Sts016),
      {"KeyDat", C_DATE, o->dat14, 15}, {"KeyUhr", C_DATE, o->uhr14, 15}, TXT(r, KeySek),
      TXT(r, KeyUbg), TXT(r, KeyAug), TXT(r, MelMsk), TXT(r, MelFcd), TXT(r, MelAwn), TXT(r, MelTrm),
      TXT(r, MelOff), {"MelFnr", C_INT2, &o->fnr, 2}, F8(r, MelGum), F8(r, MelFam), F8(r, MelMam),
      F8(r, MelNam), TXT(r, MelMee), F8(r, MelZt1), F8(r, MelZt2), F8(r, MelZt3), TXT(r, MelAec),
      TXT(r, MelTrc), TXT(r, MelKsb), {"MelKdt", C_DATE, o->kdt14, 15}, TXT(r, MelKfc),
      F8(r, MelKgm), F8(r, MelKfm), F8(r, MelKmm), F8(r, MelKnm), TXT(r, KeyTnr),
      {"MelDat", C_DATE, o->mdt14, 15}, TXT(r, MelErf)};
  const int n = static_cast<int>(sizeof cols / sizeof cols[0]);
  std::copy(cols, cols + n, c);
  return n;
}

// Columns of Qvl563Mrk in table order.
int mrkColumns(MrkOut* o, Col* c) {
  MrkRec& r = o->r;
  const Col cols[] = {TXT(r, MrkKng), TXT(r, MrkApl), TXT(r, MrkApk), TXT(r, MrkApp),
                      TXT(r, MrkPnr), I4(r, MrkBnr), {"MrkMdt", C_DATE, r.MrkMdt, 15},
                      TXT(r, MrkObj), TXT(r, MrkEsb), {"MrkDat", C_DATE, o->dat14, 15}};
  const int n = static_cast<int>(sizeof cols / sizeof cols[0]);
  std::copy(cols, cols + n, c);
  return n;
}

// Columns of Qvl591Nzp in table order.
int nzpColumns(NzpOut* o, Col* c) {
  NzpRec& r = o->r;
  const Col cols[] = {I4(r, NzpAkz), {"NzpGvn", C_DATE, o->gvn14, 15},
                      {"NzpGbi", C_DATE, o->gbi14, 15}, I4(r, NzpAak), I4(r, NzpAwt),
                      I4(r, NzpKjh), I4(r, NzpKmn), I4(r, NzpKwo), I4(r, NzpKtg), I4(r, NzpAan),
                      I4(r, NzpVfh), I4(r, NzpNfh), I4(r, NzpMrk), TXT(r, NzpAus),
                      {"NzpAdt", C_DATE, o->adt14, 15}};
  const int n = static_cast<int>(sizeof cols / sizeof cols[0]);
  std::copy(cols, cols + n, c);
  return n;
}

#undef TXT
#undef I4
#undef F8

// Builds the insert text and bind slots of a table for the runtime.
void tabPrepare(TabOut* t) {
  std::string names, values;
  for (int i = 0; i < t->ncols; i++) {
    const Col& c = t->cols[i];
    char ph[48];
    if (c.type == C_DATE)
      std::snprintf(ph, sizeof ph, "TO_DATE(:b%d,'yyyymmddHH24MISS')", i);
    else
      std::snprintf(ph, sizeof ph, ":b%d", i);
    names += (i ? "," : "");
    names += c.name;
    values += (i ? "," : "");
    values += ph;
    const int type = c.type == C_INT4   ? SQLT_INT4
                     : c.type == C_INT2 ? SQLT_INT2
                     : c.type == C_FLT8 ? SQLT_FLT8
                                        : SQLT_STR;
    t->vars[i] = SqlVar{SQL_IN, c.addr, c.len, type};
  }
  t->insert = std::string("insert into ") + t->table + " (" + names + ") values (" + values + ")";
}

// Runs one statement; on failure reports it and marks the run failed.
int32_t genExec(Gen* g, int kind, const char* text, const SqlVar* vars, int nvars) {
  SqlStmt st{kind, nullptr, text, vars, nvars, nullptr};
  const int32_t rc = sqlExec(&st);
  if (rc != 0 && !g->failed) {
    std::fprintf(stderr, "seqchk-gen: statement failed with status %" PRId32 ": %.120s\n", rc,
                 text ? text : "(commit)");
    g->failed = true;
  }
  return rc;
}

bool openCsv(const char* dir, const char* table, TabOut* t) {
  const std::string path = std::string(dir) + "/" + table + ".csv";
  t->csv = std::fopen(path.c_str(), "w");
  if (!t->csv) std::fprintf(stderr, "seqchk-gen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return t->csv != nullptr;
}

bool closeCsv(TabOut* t) {
  if (!t->csv) return true;
  const bool ok = std::ferror(t->csv) == 0;
  return std::fclose(t->csv) == 0 && ok;
}

// Writes the bookings of one workplace day in time order, numbering the
// bookings of one second with KeySek "00", "01", ...
void writeDay(Gen* g, int w, const WpPlan& p, const DayRun& d, std::vector<Ev>* ev) {
  Rng r = rngFor(g->o.seed, static_cast<uint64_t>(w) + 1, static_cast<uint64_t>(d.day + 3000000));
  ev->clear();
  const bool dropM03 = d.fault == F_5011, dupM03 = d.fault == F_5012;
  if (!dropM03) addEv(ev, d.m03, 0, -1, -1, "M03", dupM03 ? PRF_FNR_OPEN : 0);
  if (dupM03) addEv(ev, between(&r, d.m03, p.pos[d.firstPos].a01), 0, -1, -1, "M03", 0);
  for (int i = d.firstPos; i < d.firstPos + d.nPos; i++) {
    const PosRun& a = p.pos[i];
    positionEvents(&r, a, ev);
    for (int k = a.firstPerson; k < a.firstPerson + a.nPersons; k++) personEvents(&r, a, p.persons[k], ev);
  }
  addEv(ev, d.m04, 0, -1, -1, "M04", dropM03 ? PRF_FNR_CLOSE : 0);
  std::sort(ev->begin(), ev->end(),
            [](const Ev& a, const Ev& b) { return a.t != b.t ? a.t < b.t : a.seq < b.seq; });
  int sek = 0;
  for (size_t i = 0; i < ev->size() && !g->failed; i++) {
    sek = i > 0 && (*ev)[i].t == (*ev)[i - 1].t ? sek + 1 : 0;
    writeBooking(g, w, (*ev)[i], std::min(sek, 99));
  }
}

// Writes the markers that fall to workplace w: marker number m of all gets the
// day m spreads to over all generated days, and the levels take turns, so a
// few markers already reach from the history into the checked days.
void writeMarkers(Gen* g, int w, const WpPlan& p, int64_t* nextMarker) {
  const GenOpts& o = g->o;
  const int64_t total = o.markers;
  const int64_t quota = total / o.workplaces + (w < total % o.workplaces ? 1 : 0);
  Rng r = rngFor(o.seed, static_cast<uint64_t>(w) + 1, 11);
  std::vector<std::string> keys;
  const int64_t nDays = static_cast<int64_t>(p.days.size());
  for (int64_t q = 0; q < quota && !g->failed; q++) {
    const int64_t m = (*nextMarker)++;
    const int64_t di = (m * nDays + nDays / 2) / std::max<int64_t>(1, total) % nDays;
    const DayRun& d = p.days[di];
    MrkRec& k = g->mrk.r;
    std::memset(&k, 0, sizeof k);
    SET(k.MrkKng, "PRF");
    aplKey(w, k.MrkApl);
    bool placed = false;
    // Try the level in turn, then the others, until the key is new.
    for (int tries = 0; tries < 6 && !placed; tries++) {
      const int level = static_cast<int>((m + tries) % 3);
      const PosRun& a = p.pos[d.firstPos + rngRange(&r, 0, d.nPos - 1)];
      const PersonRun& s = p.persons[a.firstPerson + rngRange(&r, 0, a.nPersons - 1)];
      int64_t t = d.m03;
      if (level == 0) {
        SET(k.MrkApk, "000000000000");
        SET(k.MrkApp, "00000");
        SET(k.MrkPnr, "00000000");
        SET(k.MrkObj, PRF_KIND[PRF_KIND_M].obj);
      } else {
        apkKey(a.pos, k.MrkApk);
        appKey(a.pos, k.MrkApp);
        t = a.a01;
        if (level == 1) {
          SET(k.MrkPnr, "00000000");
          SET(k.MrkObj, PRF_KIND[PRF_KIND_MA].obj);
        } else {
          pnrKey(s.pnr, k.MrkPnr);
          SET(k.MrkObj, PRF_KIND[PRF_KIND_MPA].obj);
          t = s.p05;
        }
      }
      const std::string key = std::string(k.MrkApk) + k.MrkApp + k.MrkPnr;
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      placed = true;
      k.MrkBnr = 0;
      fmtStamp14(t, k.MrkMdt);
      SET(k.MrkEsb, "SEQGEN");
      fmtStamp14(t + 60, g->mrk.dat14);
      emitRow(g, &g->tMrk);
      g->nMarkers++;
      g->markersByLevel[level]++;
      if (d.day < g->firstDay) g->markersBefore++;
    }
  }
}

// The statistics row of the job (key 9), valid from the start of the year
// before the last one to the end of next year: found on any day of this one.
void writeStats(Gen* g) {
  NzpOut& o = g->nzp;
  std::memset(&o.r, 0, sizeof o.r);
  int y = 0, m = 0, d = 0;
  civilFromDay(g->todayNo, &y, &m, &d);
  o.r.NzpAkz = 9;
  putNum(o.gvn14, 14, static_cast<uint64_t>(y - 1) * 10000000000 + 101000000);
  putNum(o.gbi14, 14, static_cast<uint64_t>(y + 1) * 10000000000 + 1231000000);
  std::snprintf(o.r.NzpGvn, sizeof o.r.NzpGvn, "%.8s", o.gvn14);
  std::snprintf(o.r.NzpGbi, sizeof o.r.NzpGbi, "%.8s", o.gbi14);
  SET(o.r.NzpAus, "-");
  std::snprintf(o.adt14, sizeof o.adt14, "%.8s000000", o.gvn14);
  emitRow(g, &g->tNzp);
}
