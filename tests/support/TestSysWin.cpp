// Operating-system helpers of the tests on Windows (and under wine).
#include "TestSys.h"

// windows.h first: the other Windows headers build on its definitions.
#include <windows.h>

#include <process.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace {

// One argument as the C runtime of the child splits its command line:
// quoted when it has blanks or quotes, backslashes doubled before a quote.
std::string testQuoteArg(const std::string& arg) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A quote preceded by one backslash gets 2 * 1 + 1 = 3 backslashes, which the child reads as
    // one backslash and a literal quote. Before other characters backslashes stay single.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled because the closing quote follows them and would otherwise be
  // escaped.
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// Windows ignores case in variable names, so Path and PATH must match. Comparing sizes first keeps
// a mere prefix from matching.
bool testSameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Opens a file with a handle the child can inherit, emptying it when write is set. The caller
// closes the handle and must check for INVALID_HANDLE_VALUE.
HANDLE testInheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &sa, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string testTempBase() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return tmp;
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return ec ? "." : base;
}

std::string testMakeTempDir(const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = prefix + std::to_string(rd() % 1000000000u);
    std::error_code ec;
    // An existing folder gives false without an error, which leads to another number; a real error
    // ends the attempts at once.
    if (std::filesystem::create_directory(path, ec)) return path;
    if (ec) return "";
  }
  return "";
}

// _putenv_s updates the C runtime's copy that getenv reads and the process
// environment that children inherit. An empty value removes the variable,
// as everywhere on Windows.
void testSetEnv(const char* name, const char* value) {
  _putenv_s(name, value != nullptr ? value : "");
}

int testProcessId() {
  return static_cast<int>(GetCurrentProcessId());
}

std::string testProgramPath(const std::string& binDir, const std::string& name) {
  return binDir + "/" + name + ".exe";
}

int testSpawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env, const std::string& inPath, const std::string& outPath,
              const std::string& errPath) {
  std::string cmdLine = testQuoteArg(program);
  for (const std::string& a : args) cmdLine += " " + testQuoteArg(a);

  // The environment block: the test's own, less the names env sets or removes, then env.
  std::string block;
  if (char* own = GetEnvironmentStringsA()) {
    for (const char* e = own; *e != '\0'; e += std::strlen(e) + 1) {
      const std::string kv = e;
      bool replaced = false;
      for (const std::string& add : env) {
        // The search starts at 1 because Windows keeps entries such as =C:=C:\dir, whose name
        // itself begins with an equals sign.
        replaced = replaced || testSameName(kv.substr(0, kv.find('=', 1)), add.substr(0, add.find('=')));
      }
      if (!replaced) block += kv + '\0';
    }
    FreeEnvironmentStringsA(own);
  }
  for (const std::string& add : env) {
    if (add.find('=') != std::string::npos) block += add + '\0';
  }
  // The block is a run of NUL-terminated strings closed by one more NUL, as in A=1 NUL B=2 NUL
  // NUL.
  block += '\0';

  HANDLE in = testInheritable(inPath, false);
  HANDLE out = testInheritable(outPath, true);
  HANDLE err = testInheritable(errPath, true);
  int code = -1;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes the command line through a non-const pointer, so it gets its own
    // writable copy.
    std::string mutableCmd = cmdLine;
    // Handle inheritance must be on (TRUE) for the three standard handles to reach the child.
    if (CreateProcessA(program.c_str(), mutableCmd.data(), nullptr, nullptr, TRUE, 0,
                       block.data(), cwd.c_str(), &si, &pi) != 0) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD exitCode = 0;
      if (GetExitCodeProcess(pi.hProcess, &exitCode) != 0) code = static_cast<int>(exitCode);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  // Runs on every path, so files that did open are closed even when another could not be or the
  // start failed.
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return code;
}

bool testOwnerOnly(const std::string& path) {
  DWORD need = 0;
  // Called with no buffer just to learn the size; need stays 0 when the file cannot be queried.
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &need);
  std::vector<unsigned char> sd(need > 0 ? need : 1);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ACL_SIZE_INFORMATION size{};
  void* ace = nullptr;
  // The order matters, as each step uses what the one before filled in. A list that is not
  // protected could take entries from the parent folder, and a null list would grant everyone
  // access, so both give false.
  if (need == 0 || GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, sd.data(), need, &need) == 0 ||
      GetSecurityDescriptorControl(sd.data(), &control, &revision) == 0 ||
      (control & SE_DACL_PROTECTED) == 0 ||
      GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted) == 0 || !present || dacl == nullptr ||
      GetAclInformation(dacl, &size, sizeof size, AclSizeInformation) == 0 || size.AceCount != 1 ||
      GetAce(dacl, 0, &ace) == 0 || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
    return false;
  }
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
  // Holds the TOKEN_USER structure and the SID it points to, which Windows places in the same
  // buffer.
  alignas(TOKEN_USER) unsigned char buf[512];
  DWORD len = 0;
  const BOOL have = GetTokenInformation(token, TokenUser, buf, sizeof buf, &len);
  CloseHandle(token);
  // SidStart is the first word of the SID stored inside the entry, so its address serves as the
  // SID pointer. ace points into sd, which must still be alive here.
  return have != 0 && EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                               reinterpret_cast<TOKEN_USER*>(buf)->User.Sid) != 0;
}

bool testHoldFile(const std::string& path, TestHeldFile* held) {
  // Leaving out FILE_SHARE_WRITE makes other opens for writing fail while this handle lives.
  // OPEN_ALWAYS creates a missing file but keeps the content of an existing one.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  held->handle = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
  return h != INVALID_HANDLE_VALUE;
}

void testReleaseFile(TestHeldFile* held) {
  if (held->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(held->handle));
  // Resetting to -1 makes a second release do nothing.
  held->handle = -1;
}

// The body never runs here, so a false result says nothing about it; callers must tell the
// platforms apart themselves.
bool testForkEach(int, const std::function<int(int)>&) {
  return false;
}
