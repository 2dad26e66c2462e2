// Shared by the fuzz targets: a result check that stops the run, input reading and a scratch folder.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A wrong result must end the run like a crash does, so that libFuzzer keeps
// the input as a finding: print the failed condition and abort.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

// The fuzz input, taken from its front piece by piece; reading past its end
// gives zeros and empty pieces.
struct FuzzInputRec {
  const uint8_t* data;
  size_t size;
};

// Takes one byte from the front of in (0 when in is used up).
inline uint8_t fuzzByte(FuzzInputRec* in) {
  if (in->size == 0) {
    return 0;
  }
  uint8_t b = in->data[0];
  ++in->data;
  --in->size;
  return b;
}

// Takes four bytes, least significant first, as a signed 32-bit number.
inline int32_t fuzzInt32(FuzzInputRec* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v |= static_cast<uint32_t>(fuzzByte(in)) << (8 * i);
  }
  return static_cast<int32_t>(v);
}

// Takes at most n bytes from the front of in.
inline std::string fuzzBytes(FuzzInputRec* in, size_t n) {
  if (n > in->size) {
    n = in->size;
  }
  std::string s(reinterpret_cast<const char*>(in->data), n);
  in->data += n;
  in->size -= n;
  return s;
}

// Takes the bytes up to the first stop byte (which is dropped) or to the end.
inline std::string fuzzUntil(FuzzInputRec* in, char stop) {
  const void* hit = in->size > 0 ? memchr(in->data, stop, in->size) : nullptr;
  size_t n = hit != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - in->data) : in->size;
  std::string s = fuzzBytes(in, n);
  fuzzByte(in);
  return s;
}

// The text a C string reader sees in s: everything before its first zero byte.
inline std::string fuzzCText(const std::string& s) {
  return s.substr(0, s.find('\0'));
}

// Scratch folder of the process, removed with its contents at exit.
inline std::string& fuzzScratchName() {
  static std::string name;
  return name;
}

inline int fuzzRemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

inline void fuzzRemoveScratch() {
  if (!fuzzScratchName().empty()) {
    nftw(fuzzScratchName().c_str(), fuzzRemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  }
}

// Returns a fresh folder in $SEQCHK_FUZZ_DIR (scripts/fuzz.sh sets it and
// removes it afterwards, also when a finding aborted the run before exit),
// else in /dev/shm when there is one (files written through to disk cost
// little there), else in $TMPDIR or /tmp; aborts when none can be made.
inline std::string fuzzScratchDir() {
  if (!fuzzScratchName().empty()) {
    return fuzzScratchName();
  }
  const char* given = getenv("SEQCHK_FUZZ_DIR");
  const char* tmp = getenv("TMPDIR");
  std::string base = given != nullptr && *given ? given
                     : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                     : tmp != nullptr && *tmp ? tmp
                                              : "/tmp";
  std::string pattern = base + "/seqchk-fuzz.XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  fuzzScratchName() = pattern;
  atexit(fuzzRemoveScratch);
  return pattern;
}
