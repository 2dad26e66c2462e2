// Internal to the check module: bounded copies into fixed-width text fields.
#pragma once

#include <cstddef>

// Copies src into dst[N] as a terminated string, cut to N - 1 characters;
// a null src gives an empty text.
template <size_t N>
inline void prfSet(char (&dst)[N], const char* src) {
  size_t i = 0;
  if (src != nullptr) {
    for (; i + 1 < N && src[i] != '\0'; ++i) dst[i] = src[i];
  }
  dst[i] = '\0';
}
