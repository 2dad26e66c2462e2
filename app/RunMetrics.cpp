// Run figures for a monitor, in the text exposition format that a node
// exporter's textfile collector reads: the file is replaced whole, so a scrape
// never reads half of it. Every figure is a gauge of the last run: it is set
// anew by each run, so none of them is a counter (no "_total").
#include "app/RunMetrics.h"

#include <cstdio>
#include <string>

#include "log/Msg.h"
#include "platform/File.h"

namespace {

// The length of the UTF-8 sequence at s (n bytes left), or 0 when it is none
// (a stray continuation byte, a cut or overlong sequence, a surrogate).
size_t rmUtf8Len(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if (len == 2 && c < 0xC2) return 0;
  if (len == 3 && ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0))) return 0;
  if (len == 4 && ((c == 0xF0 && s[1] < 0x90) || c > 0xF4 || (c == 0xF4 && s[1] >= 0x90))) return 0;
  return len;
}

// A label value as the format wants it: backslash, double quote and line
// feed escaped; the text must be UTF-8, so a command line in another
// encoding shows its stray bytes as U+FFFD instead of spoiling the file.
std::string rmLabel(const char* v) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(v);
  size_t n = std::char_traits<char>::length(v);
  for (size_t i = 0; i < n;) {
    const size_t len = rmUtf8Len(s + i, n - i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char c = static_cast<char>(s[i]);
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out.append(v + i, len);
    i += len;
  }
  return out;
}

struct RmText {
  std::string out;
  std::string labels;  // mode="..",p2=".."

  void family(const char* name, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " gauge\n";
  }
  void sample(const char* name, const std::string& extra, const char* value) {
    out += name;
    out += '{';
    out += labels;
    out += extra;
    out += "} ";
    out += value;
    out += '\n';
  }
  void gauge(const char* name, const char* help, int64_t v) {
    family(name, help);
    char num[24];
    std::snprintf(num, sizeof num, "%lld", static_cast<long long>(v));
    sample(name, "", num);
  }
  void seconds(const char* name, const char* help, double v) {
    family(name, help);
    char num[40];
    std::snprintf(num, sizeof num, "%.3f", v);
    sample(name, "", num);
  }
};

// Whether a scope kind can give an error number at all: 5014 and 5015 only
// where a pair has the ten-hour limit.
bool rmPossible(int fnr, const PrfKindRec& k) {
  if (fnr != PRF_FNR_LONG && fnr != PRF_FNR_STALE) return true;
  for (int p = 0; p < k.npairs; ++p)
    if (k.pairs[p].limited) return true;
  return false;
}

}  // namespace

std::string runMetricsText(const RunMetricsRec* rec) {
  RmText t;
  t.labels = "mode=\"" + rmLabel(rec->Mode) + "\",p2=\"" + rmLabel(rec->P2) + "\"";
  t.seconds("seqchkrun_last_run_end_timestamp_seconds", "When the last run of the job ended, in seconds since 1970.",
            rec->EndUnix);
  t.seconds("seqchkrun_last_run_duration_seconds", "How long the last run took, in seconds.", rec->DurationSec);
  t.gauge("seqchkrun_last_run_success",
          "1 when the last run wrote no failure entry into its log, else 0.", rec->Failures == 0 ? 1 : 0);
  t.gauge("seqchkrun_last_run_failure_log_entries",
          "Failure entries the last run wrote into its log (the parameter entry not counted).", rec->Failures);
  t.gauge("seqchkrun_last_run_completed",
          "1 when the last run went through to its final commit, 0 when it ended early "
          "(connect, command line, check mode, statistics row).",
          rec->Completed ? 1 : 0);
  t.gauge("seqchkrun_last_run_bookings_walked", "Bookings the checks of the last run walked.", rec->Walked);
  t.family("seqchkrun_last_run_findings",
           "Bookings the last run marked, by error number and scope kind (M__ workplace, M_A order position, "
           "MPA person on an order position).");
  for (int f = 0; f < PRF_FNRS; ++f) {
    for (int k = 0; k < PRF_KINDS; ++k) {
      if (!rmPossible(PRF_FNR[f].fnr, PRF_KIND[k])) continue;
      char extra[64];
      std::snprintf(extra, sizeof extra, ",error=\"%d\",scope=\"%s\"", PRF_FNR[f].fnr, PRF_KIND[k].obj);
      char num[24];
      std::snprintf(num, sizeof num, "%d", rec->ByFnr[f][k]);
      t.sample("seqchkrun_last_run_findings", extra, num);
    }
  }
  t.gauge("seqchkrun_last_run_markers_served",
          "Markers the last run deleted as served (mode T and the upkeep of the other modes).", rec->MrkServed);
  if (rec->HaveBefore)
    t.gauge("seqchkrun_last_run_error_rows_before",
            "Error rows of function PRF as the run before the last one left them (NzpNfh as the last run read it).",
            rec->Before);
  if (rec->HaveAfter)
    t.gauge("seqchkrun_last_run_error_rows_after", "Error rows of function PRF when the last run ended.",
            rec->After);
  return t.out;
}

int32_t runMetricsWrite(const char* path, const RunMetricsRec* rec) {
  const std::string text = runMetricsText(rec);
  int32_t err = -1;
  if (fileReplaceWhole(path, text.data(), text.size(), &err) == FILE_OK) return 0;
  if (err == 0) err = -1;
  const std::string msg = std::string("Kennzahlendatei nicht geschrieben: ") + path;
  msgFmsg("Metrics", msg.c_str(), err);
  return err;
}
