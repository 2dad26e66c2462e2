// seqchk-report: which finding an open pair belongs to, and which findings
// and pairs get a timeline. A pair whose opening booking carries a finding of
// the same scope and that finding are one problem, so they share a timeline
// and a link instead of spending two of the budget.
#include <string>
#include <unordered_map>

#include "db/DbDb.h"
#include "tools/report/Rpt.h"

namespace {

// The scope of a kind (only as many keys as it has) and a booking.
std::string scopeKey(const char* obj, const char* const keys[4], int32_t bnr) {
  std::string s = obj;
  for (int i = 0; i < RptKind(obj).nkeys; ++i) s += std::string("\t") + keys[i];
  return s + '\t' + std::to_string(bnr);
}

void subject(RptTimelineRec* tl, const char* obj, const char* const keys[4], const char* center, int32_t bnr,
             int32_t fnr) {
  dbSetText(tl->ObjTyp, obj);
  for (int k = 0; k < 4; ++k) dbSetText(tl->Key[k], keys[k]);
  dbSetText(tl->Center, center);
  tl->MarkBnr = bnr;
  tl->Fnr = fnr;
}

}  // namespace

void RptPlanTimelines(RptDataRec* d) {
  std::unordered_map<std::string, int32_t> byBooking;
  for (size_t i = 0; i < d->Findings.size(); ++i) {
    const ErrRec& e = d->Findings[i].Err;
    const char* keys[4] = {e.ErrApl, e.ErrApk, e.ErrApp, e.ErrPnr};
    byBooking.emplace(scopeKey(e.ErrObj, keys, e.ErrBnr), static_cast<int32_t>(i));
  }
  std::vector<int32_t> pairOf(d->Findings.size(), -1);
  for (size_t i = 0; i < d->Open.size(); ++i) {
    RptOpenRec& o = d->Open[i];
    const char* keys[4] = {o.KeyApl, o.KeyApk, o.KeyApp, o.KeyPnr};
    auto at = byBooking.find(scopeKey(o.ObjTyp, keys, o.KeyBnr));
    o.Finding = at == byBooking.end() ? -1 : at->second;
    if (o.Finding >= 0) pairOf[static_cast<size_t>(o.Finding)] = static_cast<int32_t>(i);
  }

  d->Timelines.clear();
  const size_t budget = static_cast<size_t>(d->Opt.Timelines);
  for (size_t i = 0; i < d->Open.size() && d->Timelines.size() < budget / 2; ++i) {
    RptOpenRec& o = d->Open[i];
    const char* keys[4] = {o.KeyApl, o.KeyApk, o.KeyApp, o.KeyPnr};
    const int32_t fnr = o.Finding >= 0 ? d->Findings[static_cast<size_t>(o.Finding)].Err.ErrFnr : 0;
    o.Timeline = static_cast<int32_t>(d->Timelines.size());
    if (o.Finding >= 0) d->Findings[static_cast<size_t>(o.Finding)].Timeline = o.Timeline;
    d->Timelines.emplace_back();
    subject(&d->Timelines.back(), o.ObjTyp, keys, o.Stamp, o.KeyBnr, fnr);
  }
  for (size_t i = d->Findings.size(); i-- > 0 && d->Timelines.size() < budget;) {
    RptFndRec& f = d->Findings[i];
    if (f.Timeline >= 0) continue;
    const ErrRec& e = f.Err;
    const char* keys[4] = {e.ErrApl, e.ErrApk, e.ErrApp, e.ErrPnr};
    f.Timeline = static_cast<int32_t>(d->Timelines.size());
    if (pairOf[i] >= 0) d->Open[static_cast<size_t>(pairOf[i])].Timeline = f.Timeline;
    d->Timelines.emplace_back();
    subject(&d->Timelines.back(), e.ErrObj, keys, e.ErrEdt, e.ErrBnr, e.ErrFnr);
  }
}
