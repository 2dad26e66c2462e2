// A throwaway installation of the job for end-to-end tests.
#include "Install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestDb.h"
#include "TestSys.h"

namespace {

const char* const KEY_TEXT = "TESTKEY";  // the installation's key text for the tests

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

bool makeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

// %XX escapes of a URI part.
std::string uriDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The parts of postgresql://[user[:password]@][host][:port][/dbname][?k=v&...]
// as service-file lines; the user and password go to the login instead.
bool pgService(const std::string& uri, std::string* user, std::string* password,
               std::string* service) {
  size_t p = uri.find("://");
  if (p == std::string::npos) return false;
  std::string rest = uri.substr(p + 3);
  std::string query;
  if (size_t qm = rest.find('?'); qm != std::string::npos) {
    query = rest.substr(qm + 1);
    rest = rest.substr(0, qm);
  }
  std::string dbname;
  if (size_t sl = rest.find('/'); sl != std::string::npos) {
    dbname = uriDecode(rest.substr(sl + 1));
    rest = rest.substr(0, sl);
  }
  if (size_t at = rest.rfind('@'); at != std::string::npos) {
    std::string login = rest.substr(0, at);
    rest = rest.substr(at + 1);
    size_t colon = login.find(':');
    *user = uriDecode(login.substr(0, colon));
    if (colon != std::string::npos) *password = uriDecode(login.substr(colon + 1));
  }
  std::string lines = "[seqchk]\n";
  if (!rest.empty()) {
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
      lines += "port=" + rest.substr(colon + 1) + "\n";
      rest = rest.substr(0, colon);
    }
    if (!rest.empty()) lines += "host=" + uriDecode(rest) + "\n";
  }
  if (!dbname.empty()) lines += "dbname=" + dbname + "\n";
  std::stringstream qs(query);
  std::string kv;
  while (std::getline(qs, kv, '&')) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq);
    std::string v = uriDecode(kv.substr(eq + 1));
    if (k == "user") {
      *user = v;
    } else if (k == "password") {
      *password = v;
    } else {
      lines += k + "=" + v + "\n";
    }
  }
  *service = lines;
  return true;
}

}  // namespace

bool testInstallCreate(TestInstallRec* ins, const std::string& alias, const std::string& binDir) {
  ins->binDir = binDir;
  std::string user = "seqchk";
  std::string password = "unused";
  std::string iniAlias;
  std::string parent = testTempBase();
  const bool sqlite = alias.rfind("sqlite:", 0) == 0;
  const bool odbc = alias.rfind("odbc:", 0) == 0;
  if (odbc) {
    // The data source is the test's own (ODBCINI, inherited by the programs).
    std::string login = testDbLogin(alias);
    size_t slash = login.find('/');
    if (slash != std::string::npos) {
      user = login.substr(0, slash);
      password = login.substr(slash + 1);
    }
    iniAlias = alias;
  } else if (sqlite) {
    // The root sits beside the database file, so that the alias can name it
    // relative to the working directory within the 40 characters of a value.
    std::string path = alias.substr(7);
    size_t sl = path.rfind('/');
    parent = sl == std::string::npos ? "." : path.substr(0, sl);
    iniAlias = "sqlite:../../../../../" + path.substr(sl + 1);
  }
  ins->root = testMakeTempDir(parent + "/inst.");
  if (ins->root.empty()) {
    ADD_FAILURE() << "cannot create a folder in " << parent;
    return false;
  }
  ins->work = ins->root + "/w1/w2/w3/w4";
  ins->logPath = ins->work + "/Msg/SeqChkRun.Txt";
  ins->env = {std::string("SEQCHKRUN_KEY=") + KEY_TEXT};
  if (!makeDirs(ins->work + "/Msg") || !makeDirs(ins->root + "/files")) {
    ADD_FAILURE() << "cannot lay out " << ins->root;
    return false;
  }
  if (!sqlite && !odbc) {
    std::string service;
    if (!pgService(alias, &user, &password, &service)) {
      ADD_FAILURE() << "alias not understood: " << alias;
      return false;
    }
    const std::string file = ins->root + "/pg_service.conf";
    if (!writeFile(file, service)) {
      ADD_FAILURE() << "cannot write " << file;
      return false;
    }
    ins->env.push_back("PGSERVICEFILE=" + file);
    iniAlias = "seqchk";
  }
  return testInstallWriteIni(*ins, user, password, iniAlias);
}

bool testInstallWriteIni(const TestInstallRec& ins, const std::string& user,
                         const std::string& password, const std::string& alias) {
  TestRunRec r = testInstallRun(
      ins, "seqchk-ini",
      {"write", "--file", ins.root + "/files/quarvelin.ini", "--user", user, "--alias", alias},
      password + "\n");
  if (r.exitCode != 0) {
    ADD_FAILURE() << "seqchk-ini write failed (" << r.exitCode << "): " << r.err;
    return false;
  }
  return true;
}

TestRunRec testInstallRun(const TestInstallRec& ins, const std::string& name,
                          const std::vector<std::string>& args, const std::string& stdinText) {
  TestRunRec r{-1, "", ""};
  const std::string program = name[0] == '/' ? name : testProgramPath(ins.binDir, name);
  if (!std::filesystem::exists(program)) {
    r.err = program + " is not built";
    return r;
  }
  const std::string inPath = ins.root + "/.stdin";
  const std::string outPath = ins.root + "/.stdout";
  const std::string errPath = ins.root + "/.stderr";
  if (!writeFile(inPath, stdinText)) return r;
  r.exitCode = testSpawn(program, args, ins.work, ins.env, inPath, outPath, errPath);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::filesystem::remove(inPath);
  return r;
}

void testInstallRemove(const TestInstallRec& ins) {
  if (ins.root.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(ins.root, ec);
  if (ec) ADD_FAILURE() << "cannot remove " << ins.root << ": " << ec.message();
}
