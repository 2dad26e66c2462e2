// SQL runtime: the connect text taken apart, and the wipe of memory that
// held a password. Exports sqlSplitLogin and sqlWipe (SqlEngine.h).
#include <cstring>

#include "platform/SqlEngine.h"

void sqlWipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

// Splits "user/password@alias". The alias begins at the first "@sqlite:",
// "@postgresql://" or "@postgres://", otherwise after the last '@' (so a
// password may hold '@'); the user ends at the first '/' before it.
int32_t sqlSplitLogin(const char* s, int32_t n, SqlLogin* out) {
  static const char* const kMarks[] = {"@sqlite:", "@postgresql://", "@postgres://"};
  int32_t at = -1;
  for (int32_t i = 0; i < n && at < 0; ++i)
    for (const char* m : kMarks) {
      size_t ml = std::strlen(m);
      if (static_cast<size_t>(n - i) >= ml && std::strncmp(s + i, m, ml) == 0) {
        at = i;
        break;
      }
    }
  if (at < 0)
    for (int32_t i = n - 1; i >= 0; --i)
      if (s[i] == '@') {
        at = i;
        break;
      }
  if (at < 0 || at == n - 1) return SQLS_NOSERVICE;  // no alias
  int32_t slash = -1;
  for (int32_t i = 0; i < at; ++i)
    if (s[i] == '/') {
      slash = i;
      break;
    }
  int32_t ul = slash < 0 ? at : slash;
  int32_t pl = slash < 0 ? 0 : at - slash - 1;
  int32_t al = n - at - 1;
  if (ul > 100 || pl > 100 || al > 100) return SQLS_TOOLONG;
  std::memcpy(out->user, s, static_cast<size_t>(ul));
  out->user[ul] = '\0';
  if (pl > 0) std::memcpy(out->pass, s + slash + 1, static_cast<size_t>(pl));
  out->pass[pl] = '\0';
  std::memcpy(out->alias, s + at + 1, static_cast<size_t>(al));
  out->alias[al] = '\0';
  return SQLS_OK;
}
