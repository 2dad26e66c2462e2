// Operating-system helpers of the tests on POSIX.
#include "TestSys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Implements the helpers with plain POSIX calls, for the most part reporting failure through
// return values. testSpawn merges the inherited environment with the caller's entries, then forks,
// redirects the standard streams and waits for the exit status. testHoldFile and testReleaseFile
// work as a pair, with the lock living in the descriptor that the caller's struct carries between
// them.
extern char** environ;

std::string testTempBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string testMakeTempDir(const std::string& prefix) {
  std::string tmpl = prefix + "XXXXXX";
  // mkdtemp replaces the six X characters in place, so tmpl holds the real name afterwards.
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
}

void testSetEnv(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

int testProcessId() {
  return static_cast<int>(getpid());
}

std::string testProgramPath(const std::string& binDir, const std::string& name) {
  return binDir + "/" + name;
}

int testSpawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env, const std::string& inPath, const std::string& outPath,
              const std::string& errPath) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    bool replaced = false;
    for (const std::string& add : env) {
      // An entry without an equals sign compares whole: CI drops an inherited CI=true and is not
      // added back below.
      replaced = replaced || kv.substr(0, kv.find('=')) == add.substr(0, add.find('='));
    }
    if (!replaced) envText.push_back(kv);
  }
  for (const std::string& add : env) {
    if (add.find('=') != std::string::npos) envText.push_back(add);
  }
  std::vector<char*> envp;
  // These pointers reach into envText, which must not change from here until execve.
  for (std::string& kv : envText) envp.push_back(kv.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = {program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The three files are opened before chdir, so their relative paths count from the test's
    // folder, while a relative program path counts from cwd.
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool testOwnerOnly(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600;
}

bool testHoldFile(const std::string& path, TestHeldFile* held) {
  held->handle = -1;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) return false;
  // LOCK_NB makes a lock held elsewhere return false at once instead of blocking the test.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  held->handle = fd;
  return true;
}

void testReleaseFile(TestHeldFile* held) {
  if (held->handle >= 0) close(static_cast<int>(held->handle));
  held->handle = -1;
}

bool testForkEach(int n, const std::function<int(int)>& body) {
  // The children wait for the pipe to close, so that they start together.
  int start[2];
  if (pipe(start) != 0) return false;
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // A child that kept its copy of the write end would never see the end of the pipe.
      close(start[1]);
      char c;
      while (read(start[0], &c, 1) > 0) {
      }
      _exit(body(i));
    }
    if (pid > 0) pids.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  bool ok = static_cast<int>(pids.size()) == n;
  for (pid_t pid : pids) {
    int status = 0;
    // ok stands last so that waitpid still runs for the remaining children after one has failed.
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}
