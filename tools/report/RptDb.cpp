// seqchk-report: the statements of the report. Each runs through the SQL
// runtime in the job's dialect; nothing here writes, and the session is
// read-only besides (sqlSetReadOnly before the connect).
//
// The open pairs need every booking of the lookback (RptOptRec.OpenFrom to
// the report time, whatever the findings' window) in scope and time order.
// A cursor's result is held by the runtime until it is closed, so the window
// is read workplace by workplace, and a workplace in chunks of
// RptOptRec.Chunk bookings, each starting at the scope where the previous one
// was cut off; a cut scope is read again whole by the next chunk, so only
// complete scopes are judged. A query never spans more than one workplace, so
// an engine that has to sort a chunk sorts at most one workplace's rows. The
// statement bounds the lookback by whole days, which the indexes serve; the
// seconds of its first and last day are cut here, on rows read anyway. The
// next workplace of a kind is the least key above the last: the chunk's
// statement carries it as a column (an uncorrelated subquery, one index probe
// per statement, that the engine evaluates once), so a workplace costs one
// statement, not two; an index probe of its own finds the first workplace,
// and the next after one with no bookings in the lookback.
#include <algorithm>
#include <cstring>
#include <string>

#include "db/DbDb.h"
#include "platform/Sql.h"
#include "tools/report/Rpt.h"

namespace {

// ---- host variables: the table module's (db/DbDb.h), and a terminated
// text that no record of ours holds (a scope code of the table, an option)

// A terminated text as an input of its full length.
SqlVar rdText(const char* s) {
  return {SQL_IN, const_cast<char*>(s), static_cast<int32_t>(std::strlen(s)) + 1, SQLT_STR};
}

int32_t rdOpen(const char* cursor, const std::string& text, const std::vector<SqlVar>& in) {
  SqlStmt st{SQL_OPEN, cursor, text.c_str(), in.data(), static_cast<int>(in.size()), nullptr};
  return sqlExec(&st);
}

int32_t rdFetch(const char* cursor, std::vector<SqlVar>& out, int16_t* ind) {
  SqlStmt st{SQL_FETCH, cursor, nullptr, out.data(), static_cast<int>(out.size()), ind};
  return sqlExec(&st);
}

void rdClose(const char* cursor) {
  SqlStmt st{SQL_CLOSE, cursor, nullptr, nullptr, 0, nullptr};
  (void)sqlExec(&st);
}

// ---- the scope kinds and their code pairs: check/PrfCodes.h

// The key columns of a scope, in the order of PrfKindRec.nkeys.
const char* const kKeyCols[4] = {"KeyApl", "KeyApk", "KeyApp", "KeyPnr"};

// The scope keys after the workplace, as a list of the statement text
// ("KeyApk,KeyApp"); only for a kind with more than the workplace.
std::string rdRest(const PrfKindRec& k) {
  std::string s;
  for (int i = 1; i < k.nkeys; ++i) s += std::string(i > 1 ? "," : "") + kKeyCols[i];
  return s;
}

// Workplace keys as the open-pair read holds them: wider than the column, so
// that a key too long for it (SQLite keeps no widths) is not cut to one that
// sorts before itself and comes back as its own successor.
constexpr int kAplBuf = 64;

// One booking as the open-pair read delivers it.
struct RdRow {
  char Key[4][12 + 1];  // KeyApl, KeyApk, KeyApp, KeyPnr
  char Dat[8 + 1];
  char Uhr[6 + 1];
  char Sek[2 + 1];
  char Fcd[3 + 1];
  int32_t Bnr;
};

// What one scope's walk knows of each pair: its last booking, if it opened.
struct RdPairState {
  bool open;
  RdRow at;
};

bool rdSameScope(const PrfKindRec& k, const RdRow& a, const RdRow& b) {
  for (int i = 0; i < k.nkeys; ++i)
    if (std::strcmp(a.Key[i], b.Key[i]) != 0) return false;
  return true;
}

// Bookings of the first and the last day outside the lookback's seconds
// count as not there: before it they cannot open a pair, after the report
// time they have not happened yet.
bool rdInLookback(const RptOptRec* opt, const RdRow& r) {
  const char* lo = opt->OpenFrom;
  const char* hi = opt->Now;
  int c = std::strncmp(r.Dat, lo, 8);
  if (c < 0 || (c == 0 && std::strncmp(r.Uhr, lo + 8, 6) < 0)) return false;
  c = std::strncmp(r.Dat, hi, 8);
  return c < 0 || (c == 0 && std::strncmp(r.Uhr, hi + 8, 6) <= 0);
}

void rdJudge(const PrfKindRec& k, const RdRow& r, RdPairState* st) {
  for (int p = 0; p < k.npairs; ++p) {
    const PrfPairRec& pr = k.pairs[p];
    if (std::strcmp(r.Fcd, pr.open) == 0) {
      st[p].open = true;
      st[p].at = r;
    } else if (std::strcmp(r.Fcd, pr.close) == 0 || (pr.alsoCloses && std::strcmp(r.Fcd, pr.alsoCloses) == 0)) {
      st[p].open = false;
    }
  }
}

void rdEmit(const RptOptRec* opt, const PrfKindRec& k, RdPairState* st, std::vector<RptOpenRec>* out) {
  for (int p = 0; p < k.npairs; ++p) {
    if (!st[p].open) continue;
    const RdRow& r = st[p].at;
    RptOpenRec o{};
    o.Finding = -1;
    o.Timeline = -1;
    dbSetText(o.ObjTyp, k.obj);
    dbSetText(o.KeyApl, r.Key[0]);
    dbSetText(o.KeyApk, r.Key[1]);
    dbSetText(o.KeyApp, r.Key[2]);
    dbSetText(o.KeyPnr, r.Key[3]);
    dbSetText(o.OpenFcd, k.pairs[p].open);
    dbSetText(o.CloseFcd, k.pairs[p].close);
    o.KeyBnr = r.Bnr;
    std::snprintf(o.Stamp, sizeof o.Stamp, "%.8s%.6s", r.Dat, r.Uhr);
    o.AgeSec = RptAge(opt, o.Stamp);
    o.BeforeFrom = std::strncmp(o.Stamp, opt->From, 8) < 0;
    out->push_back(o);
  }
  for (int p = 0; p < k.npairs; ++p) st[p].open = false;
}

// Reads one kind's window of workplace apl from the scope `start` on, at most
// limit rows, and judges every scope that the chunk holds whole. *done: the
// workplace is read; otherwise *start is the scope cut off at the chunk's
// end, or *single tells that one scope filled the whole chunk. next (nullptr:
// not wanted) receives the workplace after apl, "" for none, when the chunk
// had a row (*gotNext).
int32_t rdOpenChunk(const RptOptRec* opt, const PrfKindRec& k, const char* apl, bool first, RdRow* start,
                    int32_t limit, std::vector<RptOpenRec>* out, int64_t* read, bool* done, bool* single,
                    char (*next)[kAplBuf], bool* gotNext) {
  // The days as bounds of the column itself, which the engine compares in
  // the index, not per row through TO_CHAR.
  char lo[9], hi[9], end[9];
  std::snprintf(lo, sizeof lo, "%.8s", opt->OpenFrom);
  std::snprintf(hi, sizeof hi, "%.8s", opt->Now);
  RptAddDays(hi, 1, end);
  std::vector<SqlVar> in;
  if (next) {
    in.push_back(rdText(k.obj));
    in.push_back(rdText(apl));
  }
  std::string text =
      std::string("select KeyApl ,KeyApk ,KeyApp ,KeyPnr ,TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,"
                  "KeySek ,MelFcd ,KeyBnr ") +
      (next ? ",(select min(KeyApl) from Qvl560Mel where (ObjTyp=:b0 and KeyApl>:b1)) " : "") +
      " from Qvl560Mel where (((ObjTyp=:b" + std::to_string(in.size()) + " and KeyApl=:b" +
      std::to_string(in.size() + 1) + ") and KeyDat>=TO_DATE(:b" + std::to_string(in.size() + 2) +
      ",'yyyymmdd')) and KeyDat<TO_DATE(:b" + std::to_string(in.size() + 3) + ",'yyyymmdd')";
  for (const char* v : {k.obj, apl, static_cast<const char*>(lo), static_cast<const char*>(end)}) in.push_back(rdText(v));
  // The first chunk starts at empty keys, written into the text (an empty
  // text is bound as NULL). The condition stays even then, because it lets
  // SQLite's index of the scope keys deliver the rows in order; without it
  // SQLite prefers the date index and sorts.
  if (k.nkeys > 1) {
    text += " and (" + rdRest(k) + ")>=(";
    for (int i = 1; i < k.nkeys; ++i) {
      text += i > 1 ? "," : "";
      text += first ? "''" : ":b" + std::to_string(in.size());
      if (!first) in.push_back(rdText(start->Key[i]));
    }
    text += ")";
  }
  text += ")";
  if (opt->Pnr[0]) {
    text += " and KeyPnr=:b" + std::to_string(in.size());
    in.push_back(rdText(opt->Pnr));
  }
  text += " order by ";
  if (k.nkeys > 1) text += rdRest(k) + ",";
  text += "TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek limit :b" + std::to_string(in.size());
  in.push_back(dbIn(limit));

  const char* cur = "Rpt_Open";
  int32_t st = rdOpen(cur, text, in);
  if (st != 0) return st;
  RdRow row{};
  int16_t ind = 0;
  std::vector<SqlVar> outv{dbOut(row.Key[0]), dbOut(row.Key[1]), dbOut(row.Key[2]), dbOut(row.Key[3]),
                           dbOut(row.Dat),    dbOut(row.Uhr),    dbOut(row.Sek),    dbOut(row.Fcd),
                           dbOut(row.Bnr)};
  char after[kAplBuf] = "";
  if (next) outv.push_back(dbOut(after));
  RdPairState state[3]{};
  RdRow scope{};
  int32_t n = 0;
  bool scopes = false;  // more than one scope seen in this chunk
  while ((st = rdFetch(cur, outv, &ind)) == 0) {
    if (n == 0) {
      scope = row;
      if (next) {
        std::memcpy(*next, after, sizeof after);
        *gotNext = true;
      }
    } else if (!rdSameScope(k, scope, row)) {
      rdEmit(opt, k, state, out);
      scope = row;
      scopes = true;
    }
    if (rdInLookback(opt, row)) rdJudge(k, row, state);
    ++n;
  }
  rdClose(cur);
  if (st != 1403) return st;
  *read += n;
  *single = false;
  if (n < limit) {
    if (n > 0) rdEmit(opt, k, state, out);
    *done = true;
    return 0;
  }
  // Full: the last scope may go on beyond the chunk; the next chunk reads it again.
  *done = false;
  if (!scopes) {
    *single = true;  // one scope fills the chunk
    return 0;
  }
  *start = scope;
  return 0;
}

}  // namespace

int32_t RptReadRun(RptRunRec* run) {
  *run = RptRunRec{};
  int32_t akz = 9;
  int16_t ind = 0;
  SqlVar v[6] = {dbOut(run->NzpAan), dbOut(run->NzpVfh), dbOut(run->NzpNfh),
                 dbOut(run->NzpAus),  dbOut(run->NzpAdt),  dbIn(akz)};
  SqlStmt st{SQL_SELECT, nullptr,
             "select NzpAan ,NzpVfh ,NzpNfh ,NzpAus ,TO_CHAR(NzpAdt,'yyyymmddHH24MISS') "
             "into :b0,:b1,:b2,:b3,:b4  from Qvl591Nzp where ((NzpAkz=:b5 and "
             "NzpGvn<trunc(sysdate)) and NzpGbi>trunc(sysdate))",
             v, 6, &ind};
  int32_t status = sqlExec(&st);
  if (status == 1403) {
    *run = RptRunRec{};
    return 0;
  }
  run->Found = status == 0;
  return status;
}

int32_t RptReadMarkers(int32_t* count, std::vector<MrkRec>* shown) {
  shown->clear();
  *count = 0;
  char kng[] = "PRF";
  SqlVar c[2] = {dbOut(*count), dbIn(kng)};
  SqlStmt st{SQL_SELECT, nullptr, "select count(*)  into :b0  from Qvl563Mrk where MrkKng=:b1", c, 2,
             nullptr};
  int32_t status = sqlExec(&st);
  if (status != 0) return status;
  int32_t limit = RPT_MARKERS_SHOWN;
  const char* cur = "Rpt_Mrk";
  status = rdOpen(cur,
                  "select MrkObj ,MrkApl ,MrkApk ,MrkApp ,MrkPnr ,TO_CHAR(MrkMdt,'yyyymmddHH24MISS') "
                  " from Qvl563Mrk where MrkKng=:b0 order by MrkMdt,MrkApl,MrkApk,MrkApp,MrkPnr limit :b1",
                  {rdText(kng), dbIn(limit)});
  if (status != 0) return status;
  MrkRec m{};
  int16_t ind = 0;
  std::vector<SqlVar> out{dbOut(m.MrkObj), dbOut(m.MrkApl), dbOut(m.MrkApk),
                          dbOut(m.MrkApp), dbOut(m.MrkPnr), dbOut(m.MrkMdt)};
  while ((status = rdFetch(cur, out, &ind)) == 0) {
    dbSetText(m.MrkKng, kng);
    shown->push_back(m);
  }
  rdClose(cur);
  return status == 1403 ? 0 : status;
}

int32_t RptReadFindings(const RptOptRec* opt, std::vector<RptFndRec>* out) {
  out->clear();
  std::string text =
      "select ErrObj ,ErrApl ,ErrApk ,ErrApp ,ErrPnr ,TO_CHAR(ErrEdt,'yyyymmddHH24MISS') ,ErrFnr ,ErrBnr ,"
      "(select max(MelFcd) from Qvl560Mel where KeyBnr=ErrBnr)  from Qvl554Err where ((ErrFun=:b0 and "
      "TO_CHAR(ErrEdt,'yyyymmdd')>=:b1) and TO_CHAR(ErrEdt,'yyyymmddHH24MISS')<=:b2)";
  char fun[] = "PRF";
  std::vector<SqlVar> in{rdText(fun), rdText(opt->From), rdText(opt->Now)};
  if (opt->Apl[0]) {
    text += " and ErrApl=:b" + std::to_string(in.size());
    in.push_back(rdText(opt->Apl));
  }
  if (opt->Pnr[0]) {
    text += " and ErrPnr=:b" + std::to_string(in.size());
    in.push_back(rdText(opt->Pnr));
  }
  text += " order by TO_CHAR(ErrEdt,'yyyymmddHH24MISS'),ErrBnr,ErrFnr";
  const char* cur = "Rpt_Err";
  int32_t status = rdOpen(cur, text, in);
  if (status != 0) return status;
  RptFndRec f{};
  f.Timeline = -1;
  int16_t ind = 0;
  ErrRec& e = f.Err;
  std::vector<SqlVar> outv{dbOut(e.ErrObj), dbOut(e.ErrApl), dbOut(e.ErrApk), dbOut(e.ErrApp), dbOut(e.ErrPnr),
                           dbOut(e.ErrEdt), dbOut(e.ErrFnr), dbOut(e.ErrBnr), dbOut(f.MelFcd)};
  while ((status = rdFetch(cur, outv, &ind)) == 0) out->push_back(f);
  rdClose(cur);
  return status == 1403 ? 0 : status;
}

int32_t RptReadTimeline(RptTimelineRec* out) {
  out->Bookings.clear();
  out->Cut = false;
  const int nkeys = RptKind(out->ObjTyp).nkeys;
  const char* keys[4] = {out->Key[0], out->Key[1], out->Key[2], out->Key[3]};
  std::string text =
      "select KeyBnr ,TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,KeySek ,MelFcd ,MelFnr "
      " from Qvl560Mel where ObjTyp=:b0";
  std::vector<SqlVar> in{rdText(out->ObjTyp)};
  for (int i = 0; i < nkeys; ++i) {
    text += std::string(" and ") + kKeyCols[i] + "=:b" + std::to_string(in.size());
    in.push_back(rdText(keys[i]));
  }
  // The days before, of and after the booking; the last bound on the column
  // itself lets an index on the date end the range where no expression index exists.
  char lo[9], hi[9], end[9], day[9];
  std::snprintf(day, sizeof day, "%.8s", out->Center);
  RptAddDays(day, -1, lo);
  RptAddDays(day, 1, hi);
  RptAddDays(day, 2, end);
  text += " and TO_CHAR(KeyDat,'yyyymmdd')>=:b" + std::to_string(in.size());
  in.push_back(rdText(lo));
  text += " and TO_CHAR(KeyDat,'yyyymmdd')<=:b" + std::to_string(in.size());
  in.push_back(rdText(hi));
  text += " and KeyDat<TO_DATE(:b" + std::to_string(in.size()) + ",'yyyymmdd')";
  in.push_back(rdText(end));
  int32_t limit = RPT_TIMELINE_ROWS + 1;
  text += " order by TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek limit :b" +
          std::to_string(in.size());
  in.push_back(dbIn(limit));
  const char* cur = "Rpt_Line";
  int32_t status = rdOpen(cur, text, in);
  if (status != 0) return status;
  char dat[9], uhr[7];
  RptBkgRec b{};
  int16_t ind = 0;
  std::vector<SqlVar> outv{dbOut(b.KeyBnr), dbOut(dat), dbOut(uhr), dbOut(b.KeySek), dbOut(b.MelFcd),
                           dbOut(b.MelFnr)};
  while ((status = rdFetch(cur, outv, &ind)) == 0) {
    if (static_cast<int>(out->Bookings.size()) == RPT_TIMELINE_ROWS) {
      out->Cut = true;
      continue;
    }
    std::snprintf(b.Stamp, sizeof b.Stamp, "%.8s%.6s", dat, uhr);
    out->Bookings.push_back(b);
  }
  rdClose(cur);
  return status == 1403 ? 0 : status;
}

namespace {

// The least workplace of the kind above after (nullptr: the least of all),
// into apl; 1403 when there is none.
int32_t rdNextApl(const PrfKindRec& k, const char* after, char (&apl)[kAplBuf]) {
  int16_t ind = 0;
  apl[0] = '\0';
  SqlVar v[3] = {dbOut(apl), rdText(k.obj), after ? rdText(after) : rdText("")};
  SqlStmt st{SQL_SELECT, nullptr,
             after ? "select min(KeyApl)  into :b0  from Qvl560Mel where (ObjTyp=:b1 and KeyApl>:b2)"
                   : "select min(KeyApl)  into :b0  from Qvl560Mel where (ObjTyp=:b1 and KeyApl>'')",
             v, after ? 3 : 2, &ind};
  int32_t status = sqlExec(&st);
  if (status == 0 && ind == -1) return 1403;  // min() of no rows
  return status;
}

}  // namespace

int32_t RptReadOpen(const RptOptRec* opt, std::vector<RptOpenRec>* out, int64_t* read,
                    void (*progress)(int64_t read)) {
  out->clear();
  *read = 0;
  for (const PrfKindRec& k : PRF_KIND) {
    if (opt->Pnr[0] && k.nkeys < 4) continue;  // only a person scope has a person
    char apl[kAplBuf] = "";
    char known[kAplBuf] = "";  // the next workplace, told by the last one's read
    bool haveKnown = false;
    for (bool firstApl = true;; firstApl = false) {
      if (opt->Apl[0]) {
        if (!firstApl) break;
        dbSetText(apl, opt->Apl);
      } else if (haveKnown) {
        if (!known[0] || std::strcmp(known, apl) <= 0) break;  // none left, or cut even at this width
        std::memcpy(apl, known, sizeof apl);
      } else {
        char after[kAplBuf];
        dbSetText(after, apl);
        int32_t st = rdNextApl(k, firstApl ? nullptr : after, apl);
        if (st == 1403) break;
        if (st != 0) return st;
        if (!firstApl && std::strcmp(apl, after) <= 0) break;  // cut even at this width: stop, never loop
      }
      RdRow start{};
      int32_t limit = opt->Chunk;
      bool first = true;
      char next[kAplBuf] = "";
      bool gotNext = false;
      for (bool done = false; !done;) {
        bool single = false;
        int32_t st = rdOpenChunk(opt, k, apl, first, &start, limit, out, read, &done, &single,
                                 opt->Apl[0] ? nullptr : &next, &gotNext);
        if (st != 0) return st;
        // A scope larger than a chunk is read whole: the chunk grows for it.
        limit = single ? (limit > INT32_MAX / 2 ? INT32_MAX : limit * 2) : opt->Chunk;
        first = first && single;
        if (progress) progress(*read);
      }
      haveKnown = gotNext;
      std::memcpy(known, next, sizeof known);
    }
  }
  std::stable_sort(out->begin(), out->end(), [](const RptOpenRec& a, const RptOpenRec& b) {
    return a.AgeSec > b.AgeSec;
  });
  return 0;
}

int32_t RptReadNamed(const RptOptRec* opt, const char* col, const char* name, bool* found) {
  *found = false;
  char lo[9], hi[9], end[9];
  std::snprintf(lo, sizeof lo, "%.8s", opt->From);
  std::snprintf(hi, sizeof hi, "%.8s", opt->Now);
  RptAddDays(hi, 1, end);
  // The scope kinds that carry the column, so that the indexes that begin
  // with the kind find the name and the days without a scan; and the first
  // booking only: whether there is one, not how many.
  const bool person = std::strcmp(col, "KeyPnr") == 0;
  std::string kinds;
  for (const PrfKindRec& k : PRF_KIND)
    if (!person || k.nkeys == 4) kinds += std::string(kinds.empty() ? "" : ",") + "'" + k.obj + "'";
  const std::string text = "select KeyBnr  from Qvl560Mel where (((ObjTyp in (" + kinds + ") and " + col +
                           "=:b0) and KeyDat>=TO_DATE(:b1,'yyyymmdd')) and KeyDat<TO_DATE(:b2,'yyyymmdd')) limit 1";
  const char* cur = "Rpt_Named";
  int32_t status = rdOpen(cur, text, {rdText(name), rdText(lo), rdText(end)});
  if (status != 0) return status;
  int32_t bnr = 0;
  int16_t ind = 0;
  std::vector<SqlVar> out{dbOut(bnr)};
  status = rdFetch(cur, out, &ind);
  rdClose(cur);
  *found = status == 0;
  return status == 1403 ? 0 : status;
}
