// Command lines of the companion programs (seqchk-gen, seqchk-report, and the
// bench's delay proxy): whole numbers and the messages of a wrong option.
// Header only: every tool is one program of its own, and the proxy is built
// alone by the bench.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef SEQCHK_VERSION
#define SEQCHK_VERSION "unknown"
#endif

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

// The end of one option opt of program prog on its command line: true when
// it was taken; else tells on standard error why not and returns false. An
// unknown option (known false) is followed by the usage; an option whose value
// v (null: none was given) is not valid (ok false) names that value.
inline bool toolTaken(const char* prog, const char* opt, const char* v, bool known, bool ok,
                      void (*usage)(FILE*)) {
  if (!known) {
    std::fprintf(stderr, "%s: unknown option %s\n", prog, opt);
    usage(stderr);
    return false;
  }
  if (!ok) {
    std::fprintf(stderr, "%s: %s needs a valid value%s%s\n", prog, opt, v ? ", not " : "", v ? v : "");
    return false;
  }
  return true;
}

// True when the command line of program prog asks only for its version
// (--version as its one argument); the version line is then printed on
// standard output.
inline bool toolVersionAsked(const char* prog, int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
  std::printf("%s %s\n", prog, SEQCHK_VERSION);
  return true;
}
