// How the companion programs that read the job's database (seqchk-report,
// seqchk-mark) connect, and why they could not, in words: through the
// installation's login file as the job reads it, or through an alias given on
// their command line. Header only, as tools/ToolArgs.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/Ini.h"
#include "db/DbDb.h"
#include "platform/Sql.h"

// The login file as the job finds it from the working directory, as a path of
// this system, for messages.
inline std::string toolLoginFilePath() {
  std::string p = INI_FILE;
  for (char& c : p)
    if (c == '\\') c = '/';
  std::error_code ec;
  return std::filesystem::absolute(p, ec).lexically_normal().string();
}

// Before a connect through the login file: whether there is a key, a file and
// a login that the key deciphers. "" when nothing is wrong; else the reason,
// which never holds the key or a value of the file.
inline std::string toolLoginTrouble() {
  char key[INI_KEY_SIZE];
  if (const int keySt = iniKeyText(key, sizeof key); keySt != INI_OK) return iniKeyTrouble(keySt);
  const std::string path = toolLoginFilePath();
  std::string why;
  for (const char* name : {"LOGIN", "NET8"}) {
    char v[INI_LOGIN_SIZE] = {};
    const int st = iniReadValue("", name, 0, INI_FILE, key, v, sizeof v);
    // A value deciphered under a wrong key comes out as bytes, not as a text.
    bool printable = true;
    for (const char* p = v; *p; ++p)
      printable = printable && static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) <= 0x7e;
    iniWipe(v, sizeof v);
    if (st == INI_NO_FILE) why = "no login file " + path;
    else if (st == INI_BAD_KEY) why = std::string("the key in ") + INI_KEY_ENV + " is longer than 7 characters";
    else if (st == INI_NOT_FOUND) why = "the login file " + path + " holds no " + name;
    else if (st != INI_OK || !printable) why = "the login file " + path + " is not readable with this key";
    if (!why.empty()) break;
  }
  iniWipe(key, sizeof key);
  return why;
}

// Connects through alias db as user (password from SEQCHK_DB_PASSWORD), or,
// when db is null, through the login file. "" when connected; else why not,
// in words, followed by "(status N)" when the runtime refused the connect.
inline std::string toolConnect(const char* user, const char* db) {
  std::string why = db ? "" : toolLoginTrouble();
  if (!why.empty()) return why;
  const int32_t st = db ? dbConnectAlias(user, db) : dbConnect();
  if (st == 0) return "";
  why = st == SQLS_CANTOPEN     ? "the database file is missing or cannot be opened"
        : st == SQLS_LOGIN      ? "the server refused the login"
        : st == SQLS_NOLISTENER ? "no database server answers"
        : st == SQLS_NOSERVICE  ? (db ? "the alias names no database"
                                      : "the alias names no database: is the login file readable with this key?")
                                : "";
  char status[32];
  std::snprintf(status, sizeof status, "%s(status %d)", why.empty() ? "" : " ", st);
  return why + status;
}
