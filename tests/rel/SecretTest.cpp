// Secrets: the database password and the connect text appear in no log
// entry, no output and no command line or environment of the job or of
// seqchk-ini; seqchk-ini writes the configuration readable by its owner only
// and never in clear; the key text comes from SEQCHKRUN_KEY alone, and
// without it the job does not connect and says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rel/RelFixture.h"

extern char** environ;

namespace {

const std::string Z12 = "000000000000";
const std::string Z5 = "00000";
const std::string Z8 = "00000000";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A started program whose command line and environment can be looked at
// while it runs.
struct SpawnRec {
  pid_t pid;
  int stdinFd;  // write end of its standard input
};

SpawnRec spawn(const TestInstallRec& ins, const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  std::vector<std::string> envText;
  // The test's own server address carries a password; the job gets none of it.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const std::string name = kv.substr(0, kv.find('='));
    bool replaced = name == "SEQCHK_TEST_PG";
    for (const std::string& add : ins.env) replaced = replaced || add.rfind(name + "=", 0) == 0;
    if (!replaced) envText.push_back(kv);
  }
  envText.insert(envText.end(), ins.env.begin(), ins.env.end());
  std::vector<std::string> argText = {ins.binDir + "/" + program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv, envp;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out = open((ins.root + "/.spawn.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || chdir(ins.work.c_str()) != 0) _exit(127);
    dup2(fds[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    close(fds[1]);
    execve(argText[0].c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(fds[0]);
  return {pid, fds[1]};
}

// The process's command line and environment once it runs the program
// (waits for the exec); "" when it ended first.
std::string procText(pid_t pid, const std::string& program) {
  const std::string dir = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 2000; ++i) {
    std::string cmd = readAll(dir + "/cmdline");
    if (cmd.find(program) != std::string::npos) return cmd + "\n" + readAll(dir + "/environ");
    usleep(1000);
  }
  return "";
}

int finish(const SpawnRec& s) {
  if (s.stdinFd >= 0) close(s.stdinFd);
  int status = 0;
  waitpid(s.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SecretTest : public RelInstallTest<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RelInstallTest::SetUp());
    iniPath = ins.root + "/files/quarvelin.ini";
    // The login the installation got; SQLite takes any password, so it gets
    // one that is easy to find.
    if (GetParam() == "sqlite") {
      user = "seqchk";
      password = "Sqlite-Secret-Pw-1";
      netAlias = "sqlite:../../../../../" + alias.substr(alias.rfind('/') + 1);
      ASSERT_TRUE(testInstallWriteIni(ins, user, password, netAlias));
    } else {
      // postgresql://user:password@host:port/db: the installation reaches it
      // through its service "seqchk".
      const std::string uri = alias;
      size_t s = uri.find("://") + 3, at = uri.find('@', s), colon = uri.find(':', s);
      user = uri.substr(s, colon - s);
      password = uri.substr(colon + 1, at - colon - 1);
      netAlias = "seqchk";
    }
    testInsBooking(alias, {1, "M__", "WP01", Z12, Z5, Z8, "20240115080000", "M04"});
    testInsNzp(alias, 0);
  }

  // Nothing of the login but the user name and alias is to be found in text.
  void expectNoSecret(const std::string& text, const std::string& where) {
    EXPECT_EQ(text.find(password), std::string::npos) << "the password in " << where;
    EXPECT_EQ(text.find(user + "/"), std::string::npos) << "the connect text in " << where;
  }

  std::string user, password, netAlias, iniPath;
};

// A run that connects, held while it runs so that its command line and
// environment can be read, and a run refused by the database: neither
// shows the password or connect text anywhere.
TEST_P(SecretTest, PasswordIsInNoLogOutputOrCommandLine) {
  // Hold the job at its first write: the test's own connection holds the
  // write lock of the file (SQLite, the job waits up to its busy timeout) or
  // of the error table (PostgreSQL).
  if (GetParam() == "sqlite") {
    testExec(alias, "BEGIN IMMEDIATE");
  } else {
    testExec(alias, "BEGIN; LOCK TABLE Qvl554Err IN ACCESS EXCLUSIVE MODE");
  }
  SpawnRec job = spawn(ins, "SeqChkRun", {"M", "x", "20240115", "WP01", "-", "-", "-"});
  ASSERT_GT(job.pid, 0);
  const std::string proc = procText(job.pid, "SeqChkRun");
  testExec(alias, "COMMIT");
  EXPECT_EQ(finish(job), 0);
  EXPECT_NE(proc, "") << "the job was not seen running";
  expectNoSecret(proc, "the job's command line or environment");
  EXPECT_EQ(testFnrs(alias).at(1), 5011) << "the run did not go on";
  expectNoSecret(readAll(ins.root + "/.spawn.out"), "the job's output");

  // Refused by the database (PostgreSQL) or not found (SQLite).
  const std::string wrong = "Wrong-Secret-Pw-2";
  ASSERT_TRUE(testInstallWriteIni(ins, user, wrong,
                                  GetParam() == "sqlite" ? "sqlite:../../../../nothing.db" : netAlias));
  TestRunRec r = testInstallRun(ins, "SeqChkRun", {"M", "x", "20240115", "WP01", "-", "-", "-"});
  EXPECT_EQ(r.exitCode, 0);
  auto entries = testLogEntries(ins.logPath);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().label, "dbConnect");
  EXPECT_LT(entries.back().code, 0);
  const std::string log = readAll(ins.logPath);
  expectNoSecret(log, "the log");
  EXPECT_EQ(log.find(wrong), std::string::npos);
  expectNoSecret(r.out + r.err, "the job's output");
  EXPECT_EQ((r.out + r.err).find(wrong), std::string::npos);
}

// seqchk-ini: the password comes on standard input, never on the command
// line; the file is the owner's alone whatever the umask, holds no value in
// clear, and "show" never shows the password.
TEST_P(SecretTest, ConfigurationToolKeepsThePassword) {
  const mode_t old = umask(0);
  SpawnRec ini = spawn(ins, "seqchk-ini", {"write", "--file", iniPath, "--user", user, "--alias", netAlias});
  ASSERT_GT(ini.pid, 0);
  const std::string proc = procText(ini.pid, "seqchk-ini");
  const std::string line = password + "\n";
  EXPECT_EQ(write(ini.stdinFd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  EXPECT_EQ(finish(ini), 0) << readAll(ins.root + "/.spawn.out");
  umask(old);
  EXPECT_NE(proc, "");
  expectNoSecret(proc, "seqchk-ini's command line or environment");
  expectNoSecret(readAll(ins.root + "/.spawn.out"), "seqchk-ini's output");

  struct stat st {};
  ASSERT_EQ(stat(iniPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string file = readAll(iniPath);
  EXPECT_EQ(file.find(password), std::string::npos);
  EXPECT_EQ(file.find(user), std::string::npos);

  TestRunRec show = testInstallRun(ins, "seqchk-ini", {"show", "--file", iniPath});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_NE(show.out.find(user), std::string::npos);
  expectNoSecret(show.out + show.err, "seqchk-ini show");
}

// The key text comes from SEQCHKRUN_KEY alone: unset, empty or another key,
// the job does not connect and logs the failed connect, and changes nothing.
TEST_P(SecretTest, WithoutTheKeyThereIsNoConnect) {
  const char* inherited = std::getenv("SEQCHKRUN_KEY");
  const std::string saved = inherited != nullptr ? inherited : "";
  unsetenv("SEQCHKRUN_KEY");
  for (const std::string& key : {std::string("<unset>"), std::string(""), std::string("OTHER")}) {
    TestInstallRec run = ins;
    run.env.clear();
    if (key != "<unset>") run.env.push_back("SEQCHKRUN_KEY=" + key);
    for (const std::string& e : ins.env)
      if (e.rfind("SEQCHKRUN_KEY=", 0) != 0) run.env.push_back(e);
    unlink(ins.logPath.c_str());
    TestRunRec r = testInstallRun(run, "SeqChkRun", {"M", "x", "20240115", "WP01", "-", "-", "-"});
    EXPECT_EQ(r.exitCode, 0) << key;
    auto entries = testLogEntries(ins.logPath);
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].label, "dbConnect") << key;
    EXPECT_EQ(entries[0].message, "Fehlerhafter Connect mit der DB ") << key;
    EXPECT_LT(entries[0].code, 0) << key;
  }
  if (inherited != nullptr) setenv("SEQCHKRUN_KEY", saved.c_str(), 1);
  EXPECT_EQ(testFnrs(alias).at(1), 0);
  EXPECT_EQ(relNzpAus(alias), "old");
}

INSTANTIATE_TEST_SUITE_P(Engines, SecretTest, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
