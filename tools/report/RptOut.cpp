// seqchk-report: the findings and the open pairs for scripts, as CSV files
// (RFC 4180, a header line, comma-separated) and as one JSON document. Field
// names are the system's column names; times are yyyymmddHHMMSS texts.
// A spreadsheet would take a CSV text beginning with '=', '+', '-', '@', a tab
// or a CR as a formula, so such a text gets a leading "'"; numbers stay
// numbers, and the JSON holds every value as it is.
#include <cstdio>
#include <cstring>

#include "tools/report/Rpt.h"

namespace {

// One field of an output row: a text, or a number when text is nullptr.
struct OutField {
  const char* name;
  const char* text;
  int64_t num;
};
constexpr int kFields = 10;

// The scope of a row, its first five fields.
void scopeFields(const char* obj, const char* apl, const char* apk, const char* app, const char* pnr,
                 OutField* o) {
  o[0] = {"ObjTyp", obj, 0};
  o[1] = {"KeyApl", apl, 0};
  o[2] = {"KeyApk", apk, 0};
  o[3] = {"KeyApp", app, 0};
  o[4] = {"KeyPnr", pnr, 0};
}

// The fields of a finding and of an open pair, in output order.
void findingFields(const RptDataRec* d, const RptFndRec& r, OutField* o) {
  const ErrRec& e = r.Err;
  scopeFields(e.ErrObj, e.ErrApl, e.ErrApk, e.ErrApp, e.ErrPnr, o);
  o[5] = {"ErrEdt", e.ErrEdt, 0};
  o[6] = {"ErrFnr", nullptr, e.ErrFnr};
  o[7] = {"ErrBnr", nullptr, e.ErrBnr};
  o[8] = {"MelFcd", r.MelFcd, 0};
  o[9] = {"AgeSec", nullptr, RptAge(&d->Opt, e.ErrEdt)};
}

void openFields(const RptOpenRec& r, OutField* o) {
  scopeFields(r.ObjTyp, r.KeyApl, r.KeyApk, r.KeyApp, r.KeyPnr, o);
  o[5] = {"OpenFcd", r.OpenFcd, 0};
  o[6] = {"CloseFcd", r.CloseFcd, 0};
  o[7] = {"KeyBnr", nullptr, r.KeyBnr};
  o[8] = {"Stamp", r.Stamp, 0};
  o[9] = {"AgeSec", nullptr, r.AgeSec};
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
void csvField(FILE* f, const char* s) {
  const bool formula = s[0] && std::strchr("=+-@\t\r", s[0]);
  if (std::strpbrk(s, ",\"\r\n")) {
    std::fputc('"', f);
    if (formula) std::fputc('\'', f);
    for (const char* p = s; *p; ++p) {
      if (*p == '"') std::fputc('"', f);
      std::fputc(*p, f);
    }
    std::fputc('"', f);
  } else {
    if (formula) std::fputc('\'', f);
    std::fputs(s, f);
  }
}

void csvRow(FILE* f, const OutField* o, bool head) {
  for (int i = 0; i < kFields; ++i) {
    if (head) std::fputs(o[i].name, f);
    else if (o[i].text) csvField(f, o[i].text);
    else std::fprintf(f, "%lld", static_cast<long long>(o[i].num));
    std::fputc(i + 1 < kFields ? ',' : '\n', f);
  }
}

// Length of the valid UTF-8 sequence at s, or 0 when the byte starts none.
int utf8Len(const unsigned char* s) {
  int n = s[0] < 0x80 ? 1 : (s[0] >> 5) == 6 ? 2 : (s[0] >> 4) == 14 ? 3 : (s[0] >> 3) == 30 ? 4 : 0;
  if (n == 1 || (n == 2 && s[0] < 0xc2)) return n == 1 ? 1 : 0;
  for (int i = 1; i < n; ++i)
    if ((s[i] & 0xc0) != 0x80) return 0;
  return n;
}

// A JSON string. Control characters, quotes and the characters that mean
// something to a page are escaped; bytes that are no UTF-8 become U+FFFD.
void jsonStr(FILE* f, const char* s) {
  std::fputc('"', f);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      std::fprintf(f, "\\%c", c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      std::fprintf(f, "\\u%04x", c);
    } else if (c >= 0x80) {
      int n = utf8Len(p);
      if (n == 0) {
        std::fputs("\\ufffd", f);
        ++p;
        continue;
      }
      std::fwrite(p, 1, static_cast<size_t>(n), f);
      p += n;
      continue;
    } else {
      std::fputc(c, f);
    }
    ++p;
  }
  std::fputc('"', f);
}

// A row; "New" only against a previous report (newState 0: none), and
// "BeforeFrom" for an open pair (beforeFrom -1: none).
void jsonRow(FILE* f, const OutField* o, bool first, int newState, int beforeFrom) {
  std::fputs(first ? "\n{" : ",\n{", f);
  for (int i = 0; i < kFields; ++i) {
    std::fprintf(f, "%s\"%s\":", i ? "," : "", o[i].name);
    if (o[i].text) jsonStr(f, o[i].text);
    else std::fprintf(f, "%lld", static_cast<long long>(o[i].num));
  }
  if (newState) std::fputs(newState > 0 ? ",\"New\":true" : ",\"New\":false", f);
  if (beforeFrom >= 0) std::fputs(beforeFrom ? ",\"BeforeFrom\":true" : ",\"BeforeFrom\":false", f);
  std::fputc('}', f);
}

int newState(const RptDataRec* d, bool isNew) {
  return !d->HasPrevious ? 0 : isNew ? 1 : -1;
}

}  // namespace

bool RptWriteFindingsCsv(const RptDataRec* d, FILE* f) {
  OutField o[kFields];
  findingFields(d, RptFndRec{}, o);  // the names, for the header
  csvRow(f, o, true);
  for (const RptFndRec& r : d->Findings) {
    findingFields(d, r, o);
    csvRow(f, o, false);
  }
  return std::ferror(f) == 0;
}

bool RptWriteOpenCsv(const RptDataRec* d, FILE* f) {
  OutField o[kFields];
  openFields(RptOpenRec{}, o);
  csvRow(f, o, true);
  for (const RptOpenRec& r : d->Open) {
    openFields(r, o);
    csvRow(f, o, false);
  }
  return std::ferror(f) == 0;
}

bool RptWriteJson(const RptDataRec* d, FILE* f) {
  OutField o[kFields];
  std::fputs("{\"now\":", f);
  jsonStr(f, d->Opt.Now);
  std::fputs(",\"from\":", f);
  jsonStr(f, d->Opt.From);
  std::fputs(",\"workplace\":", f);
  jsonStr(f, d->Opt.Apl);
  std::fputs(",\"person\":", f);
  jsonStr(f, d->Opt.Pnr);
  std::fputs(",\"findings\":[", f);
  for (size_t i = 0; i < d->Findings.size(); ++i) {
    findingFields(d, d->Findings[i], o);
    jsonRow(f, o, i == 0, newState(d, d->Findings[i].New), -1);
  }
  std::fputs("],\"openPairs\":[", f);
  for (size_t i = 0; i < d->Open.size(); ++i) {
    openFields(d->Open[i], o);
    jsonRow(f, o, i == 0, newState(d, d->Open[i].New), d->Open[i].BeforeFrom);
  }
  std::fputs("]}\n", f);
  return std::ferror(f) == 0;
}
