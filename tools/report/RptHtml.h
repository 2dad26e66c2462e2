// seqchk-report: what the parts of the page share (RptHtml*.cpp only).
#pragma once

#include <cstdint>
#include <cstdio>

#include "tools/report/Rpt.h"

// Text for element content and attribute values.
void htEsc(FILE* f, const char* s);
// A yyyymmddHHMMSS stamp as "yyyy-mm-dd HH:MM:SS", a yyyymmdd day as
// "yyyy-mm-dd"; anything else as it is, escaped.
void htStamp(FILE* f, const char* s);
void htDay(FILE* f, const char* s);
// The class of an error number's badge and its colour in the charts.
const char* htNumClass(int32_t fnr);
const char* htNumColor(int32_t fnr);
// A scope kind in words: "workplace", "order position", "person on an order position".
const char* htKindWord(const char* obj);

// The charts and timelines (RptHtmlSvg.cpp).
void htDayChart(const RptDataRec* d, FILE* f);
void htTrend(const RptDataRec* d, FILE* f);
void htTimelines(const RptDataRec* d, FILE* f);
