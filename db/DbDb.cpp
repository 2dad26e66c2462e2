// Database session: joins the login of the configuration file into the
// connect text and opens the run's one connection; the run's final commit.
#include "db/DbDb.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/Ini.h"
#include "platform/Sql.h"

namespace {

constexpr int kLoginBuf = INI_LOGIN_SIZE;  // one login value and its terminator
constexpr int kConnectMax = 100;           // characters of the connect text

// The connect text: a 16-bit length and at most 100 characters.
struct DbConnectText {
  int16_t len;
  char arr[kConnectMax];
};

// Appends s to the connect text; false (text unchanged beyond its room) when
// it does not fit.
bool dbAppend(DbConnectText* ct, const char* s) {
  size_t n = std::strlen(s);
  if (n > static_cast<size_t>(kConnectMax - ct->len)) return false;
  std::memcpy(ct->arr + ct->len, s, n);
  ct->len = static_cast<int16_t>(ct->len + n);
  return true;
}

}  // namespace

int32_t dbConnect() {
  char user[kLoginBuf] = {};
  char pass[kLoginBuf] = {};
  char net[kLoginBuf] = {};
  iniReadLogin(user, pass, net);
  user[kLoginBuf - 1] = pass[kLoginBuf - 1] = net[kLoginBuf - 1] = '\0';

  DbConnectText ct{};
  bool fits = dbAppend(&ct, user) && dbAppend(&ct, "/") && dbAppend(&ct, pass) && dbAppend(&ct, "@") &&
              dbAppend(&ct, net);
  int32_t status = SQLS_TOOLONG;  // longer than the connect text holds: refused, as a value too long
  if (fits) {
    char text[kConnectMax + 1];
    std::memcpy(text, ct.arr, static_cast<size_t>(ct.len));
    text[ct.len] = '\0';
    SqlVar var{SQL_IN, text, static_cast<int32_t>(sizeof text), SQLT_STR};
    SqlStmt st{SQL_CONNECT, nullptr, nullptr, &var, 1, nullptr};
    status = sqlExec(&st);
    iniWipe(text, sizeof text);
  }
  iniWipe(&ct, sizeof ct);
  iniWipe(user, sizeof user);
  iniWipe(pass, sizeof pass);
  iniWipe(net, sizeof net);
  return status;
}

int32_t dbConnectAlias(const char* user, const char* alias) {
  const char* pass = std::getenv(DB_PASSWORD_ENV);
  const char* parts[5] = {user, "/", pass ? pass : "", "@", alias};
  size_t len = 1;
  for (const char* p : parts) len += std::strlen(p);
  std::vector<char> text;
  text.reserve(len);  // one buffer, so no copy of the password is left behind unwiped
  for (const char* p : parts) text.insert(text.end(), p, p + std::strlen(p));
  text.push_back('\0');
  SqlVar var{SQL_IN, text.data(), static_cast<int32_t>(text.size()), SQLT_STR};
  SqlStmt st{SQL_CONNECT, nullptr, nullptr, &var, 1, nullptr};
  int32_t status = sqlExec(&st);
  iniWipe(text.data(), text.size());
  return status;
}

void dbCommit() {
  SqlStmt st{SQL_COMMIT, nullptr, nullptr, nullptr, 0, nullptr};
  (void)sqlExec(&st);
}

int32_t dbWrite(const char* savepoint, const SqlStmt* st, int flags, SqlFailFn onFail) {
  return sqlWrite(savepoint, st, flags, onFail);
}

void dbSetText(char* dst, size_t size, const char* src) {
  size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
  std::memcpy(dst, src != nullptr ? src : "", n);
  dst[n] = '\0';
}
