// Tests of the companion program seqchk-ini: files it writes are read by the
// job's lookup, are private to their owner, and keep secrets off the screen.
#include "config/Ini.h"
#include "IniTestFiles.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kKey = "QWERTZU";
const std::string kTool = std::string(SEQCHK_BIN_DIR) + "/seqchk-ini";

struct ToolRunRec {
  int exit;
  std::string out;
  std::string err;
};

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SeqChkIni : public IniScratch {
 protected:
  // Runs seqchk-ini with args (quoted each), input on standard input (none
  // when null) and key as SEQCHKRUN_KEY (unset when null).
  ToolRunRec run(const std::vector<std::string>& args, const char* input, const char* key = kKey) {
    if (access(kTool.c_str(), X_OK) != 0) {
      ADD_FAILURE() << "seqchk-ini is not built at " << kTool
                    << "; build the target seqchk-ini before running test_config";
      return {-1, "", ""};
    }
    std::string cmd = key != nullptr ? "SEQCHKRUN_KEY=" + quote(key) + " " : "env -u SEQCHKRUN_KEY ";
    cmd += quote(kTool);
    for (const std::string& arg : args) {
      cmd += " " + quote(arg);
    }
    std::string in = input != nullptr ? writeFile("stdin.txt", input) : "/dev/null";
    cmd += " <" + quote(in) + " >" + quote(dir_ + "/out.txt") + " 2>" + quote(dir_ + "/err.txt");
    int status = system(cmd.c_str());
    ToolRunRec result = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ + "/out.txt"),
                         slurp(dir_ + "/err.txt")};
    unlink((dir_ + "/out.txt").c_str());
    unlink((dir_ + "/err.txt").c_str());
    unlink((dir_ + "/stdin.txt").c_str());
    return result;
  }
  // The value the job's lookup finds for key in the file at path.
  std::string jobValue(const std::string& path, const char* key) {
    char value[INI_LOGIN_SIZE];
    int status = iniReadValue("", key, 0, path.c_str(), kKey, value, sizeof value);
    EXPECT_EQ(status, INI_OK) << key;
    return value;
  }
  // Number of entries in the scratch directory.
  int fileCount() {
    int n = 0;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      n += e->d_name[0] != '.' ? 1 : 0;
    }
    closedir(d);
    return n;
  }
  int mode(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return static_cast<int>(st.st_mode & 07777);
  }
};

TEST_F(SeqChkIni, WrittenFileIsReadByTheJobAndShownWithoutPassword) {
  std::string path = dir_ + "/quarvelin.ini";
  ToolRunRec w = run({"write", "--file", path, "--user", "scott", "--alias", "sqlite:/data/job.db"},
                     "tiger-secret\n");
  ASSERT_EQ(w.exit, 0) << w.err;
  EXPECT_EQ(jobValue(path, "LOGIN"), "scott");
  EXPECT_EQ(jobValue(path, "PASS"), "tiger-secret");
  EXPECT_EQ(jobValue(path, "NET8"), "sqlite:/data/job.db");
  EXPECT_EQ(mode(path), 0600);
  std::string text = slurp(path);
  EXPECT_EQ(text.find("scott"), std::string::npos);
  EXPECT_EQ(text.find("tiger"), std::string::npos);
  EXPECT_EQ(fileCount(), 1) << "a temporary file was left behind";

  ToolRunRec s = run({"show", "--file", path}, nullptr);
  EXPECT_EQ(s.exit, 0) << s.err;
  EXPECT_NE(s.out.find("scott"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("sqlite:/data/job.db"), std::string::npos) << s.out;
  EXPECT_EQ(s.out.find("tiger"), std::string::npos) << s.out;
  EXPECT_EQ(s.err.find("tiger"), std::string::npos) << s.err;
}

TEST_F(SeqChkIni, ValuesUpToFortyCharactersAndPasswordLines) {
  const std::string v40(40, 'x');
  const std::string v41(41, 'y');
  struct {
    const char* name;
    std::string user, alias, input;
    int exit;
    std::string pass;  // as read back when written
  } cases[] = {
      {"all forty", v40, v40, v40 + "\n", 0, v40},
      {"CR LF line", "u", "a", "pw\r\nsecond line\n", 0, "pw"},
      {"no line break", "u", "a", "pw", 0, "pw"},
      {"empty password", "", "a", "\n", 0, ""},
      {"user 41", v41, "a", "pw\n", 1, ""},
      {"alias 41", "u", v41, "pw\n", 1, ""},
      {"password 41", "u", "a", v41 + "\n", 1, ""},
      {"password far too long", "u", "a", std::string(500, 'z') + "\n", 1, ""},
      {"no password", "u", "a", "", 1, ""},
  };
  for (const auto& c : cases) {
    std::string path = dir_ + "/case.ini";
    ToolRunRec w = run({"write", "--file", path, "--user", c.user, "--alias", c.alias}, c.input.c_str());
    EXPECT_EQ(w.exit, c.exit) << c.name << ": " << w.err;
    if (c.exit == 0) {
      EXPECT_EQ(jobValue(path, "LOGIN"), c.user) << c.name;
      EXPECT_EQ(jobValue(path, "PASS"), c.pass) << c.name;
      EXPECT_EQ(jobValue(path, "NET8"), c.alias) << c.name;
    } else {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << c.name << ": a file was written";
      EXPECT_FALSE(w.err.empty()) << c.name;
    }
    if (c.name == std::string("user 41")) {
      EXPECT_NE(w.err.find("longer than 40 characters"), std::string::npos) << w.err;
    }
    unlink(path.c_str());
  }
}

TEST_F(SeqChkIni, ReplacesAWorldReadableFileWithAPrivateOne) {
  std::string path = writeFile("quarvelin.ini", "old contents\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ToolRunRec w = run({"write", "--file", path, "--alias", "alias"}, "pw\n");
  ASSERT_EQ(w.exit, 0) << w.err;
  EXPECT_EQ(mode(path), 0600);
  EXPECT_EQ(jobValue(path, "PASS"), "pw");
  EXPECT_EQ(jobValue(path, "LOGIN"), "");
  EXPECT_EQ(fileCount(), 1) << "a temporary file was left behind";
}

TEST_F(SeqChkIni, KeyTextMustBeUsable) {
  std::string path = dir_ + "/quarvelin.ini";
  struct {
    const char* name;
    const char* key;
  } cases[] = {{"unset", nullptr}, {"empty", ""}, {"eight characters", "QWERTZUI"}};
  for (const auto& c : cases) {
    ToolRunRec w = run({"write", "--file", path, "--alias", "a"}, "pw\n", c.key);
    EXPECT_EQ(w.exit, 1) << c.name;
    EXPECT_NE(w.err.find("SEQCHKRUN_KEY"), std::string::npos) << c.name << ": " << w.err;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << c.name;
  }
  ToolRunRec s = run({"show", "--file", path}, nullptr);
  EXPECT_EQ(s.exit, 1) << "show of a missing file";
}

TEST_F(SeqChkIni, CommandLine) {
  std::string f = dir_ + "/x.ini";
  struct {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* says;
  } cases[] = {
      {"no arguments", {}, 2, "usage:"},
      {"unknown command", {"read", "--file", f}, 2, "unknown command"},
      {"password option", {"write", "--file", f, "--alias", "a", "--password", "pw"}, 2, "never"},
      {"unknown option", {"write", "--file", f, "--alias", "a", "--colour", "red"}, 2, "unknown option"},
      {"missing value", {"write", "--file"}, 2, "missing value"},
      {"missing file", {"write", "--alias", "a"}, 2, "--file"},
      {"missing alias", {"write", "--file", f}, 2, "--alias"},
      {"alias on show", {"show", "--file", f, "--alias", "a"}, 2, "unknown option"},
  };
  for (const auto& c : cases) {
    ToolRunRec r = run(c.args, "pw\n");
    EXPECT_EQ(r.exit, c.exit) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
  EXPECT_NE(access(f.c_str(), F_OK), 0);
  ToolRunRec help = run({"--help"}, nullptr);
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("usage:"), std::string::npos);
}

}  // namespace
