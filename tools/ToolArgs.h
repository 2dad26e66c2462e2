// Command lines of the companion programs (seqchk-gen, seqchk-report): whole
// numbers and the messages of a wrong option. Header only: every tool is one
// program of its own.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Reads a whole decimal number in [lo, hi] into out; false (out untouched)
// when text is null, empty, not one whole number or out of range.
inline bool toolInt(const char* text, int64_t lo, int64_t hi, int64_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Tells on standard error that program prog does not know option opt, then
// its usage.
inline void toolUnknown(const char* prog, const char* opt, void (*usage)(FILE*)) {
  std::fprintf(stderr, "%s: unknown option %s\n", prog, opt);
  usage(stderr);
}

// Tells on standard error that option opt of program prog needs a valid
// value, and which one it got (v, or none when v is null).
inline void toolBadValue(const char* prog, const char* opt, const char* v) {
  std::fprintf(stderr, "%s: %s needs a valid value%s%s\n", prog, opt, v ? ", not " : "", v ? v : "");
}
