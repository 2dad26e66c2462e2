// Tests of the companion program seqchk-ini: files it writes are read by the
// job's lookup, are private to their owner, and keep secrets off the screen.
#include "config/Ini.h"
#include "IniTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// run hands this text to the tool by default and jobValue deciphers with it, so a value that reads
// back shows that the tool and the job's lookup agree on the key and the stored form.
constexpr const char* kKey = "QWERTZU";
const std::string kTool = testProgramPath(SEQCHK_BIN_DIR, "seqchk-ini");

// exit is -1, with both texts empty, when run finds no program to start. No test expects that
// value, so a missing program can't pass as a refused command.
struct ToolRunRec {
  int exit;
  std::string out;
  std::string err;
};

// Binary mode keeps CR and LF as they were written. A file that can't be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SeqChkIni : public IniScratch {
 protected:
  // Runs seqchk-ini with args, input on standard input (an empty input when
  // null) and key as SEQCHKRUN_KEY (unset when null).
  ToolRunRec run(const std::vector<std::string>& args, const char* input, const char* key = kKey,
                 const std::string& credentials = "") {
    // ADD_FAILURE only records the failure and lets the function go on, so the return has to
    // follow it.
    if (!std::filesystem::exists(kTool)) {
      ADD_FAILURE() << "seqchk-ini is not built at " << kTool
                    << "; build the target seqchk-ini before running test_config";
      return {-1, "", ""};
    }
    // A bare name without '=' stands for a variable to be unset. CREDENTIALS_DIRECTORY is always
    // listed, so a value in the environment of the test run can't supply a key unnoticed.
    const std::vector<std::string> env = {
        key != nullptr ? std::string("SEQCHKRUN_KEY=") + key : std::string("SEQCHKRUN_KEY"),
        credentials.empty() ? std::string("CREDENTIALS_DIRECTORY") : "CREDENTIALS_DIRECTORY=" + credentials};
    std::string in = writeFile("stdin.txt", input != nullptr ? input : "");
    int exit = testSpawn(kTool, args, dir_, env, in, dir_ + "/out.txt", dir_ + "/err.txt");
    ToolRunRec result = {exit, slurp(dir_ + "/out.txt"), slurp(dir_ + "/err.txt")};
    // Both outputs have been read by now. The three helper files must go because they lie in the
    // same directory that fileCount counts.
    for (const char* name : {"/out.txt", "/err.txt", "/stdin.txt"}) {
      std::filesystem::remove(dir_ + name);
    }
    return result;
  }
  // The value the job's lookup finds for key in the file at path.
  std::string jobValue(const std::string& path, const char* key) {
    char value[INI_LOGIN_SIZE];
    // With an empty group and number 0, a pair whose first line has no group, or whose second
    // line's number reads as 0, would be chosen for every key. Three different values read back
    // therefore also show that the tool writes a group and a nonzero number for each pair.
    int status = iniReadValue("", key, 0, path.c_str(), kKey, value, sizeof value);
    // A stored empty value also gives INI_OK, so this check tells an empty login from a missing
    // one.
    EXPECT_EQ(status, INI_OK) << key;
    return value;
  }
  // Number of entries in the scratch directory.
  int fileCount() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      n += e.path().filename().string()[0] != '.' ? 1 : 0;
    }
    return n;
  }

};

TEST_F(SeqChkIni, WrittenFileIsReadByTheJobAndShownWithoutPassword) {
  std::string path = dir_ + "/quarvelin.ini";
  ToolRunRec w = run({"write", "--file", path, "--user", "scott", "--alias", "sqlite:/data/job.db"},
                     "tiger-secret\n");
  // Fatal, because everything below needs the written file.
  ASSERT_EQ(w.exit, 0) << w.err;
  EXPECT_EQ(jobValue(path, "LOGIN"), "scott");
  EXPECT_EQ(jobValue(path, "PASS"), "tiger-secret");
  EXPECT_EQ(jobValue(path, "NET8"), "sqlite:/data/job.db");
  EXPECT_TRUE(testOwnerOnly(path));
  std::string text = slurp(path);
  // The search is for a part of the password, "tiger" of "tiger-secret", so a partly readable
  // value fails too.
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

// Forty characters is the longest value accepted, for user, alias and password alike. Only the
// first input line counts, without its line ending: "pw\r\nsecond line\n" gives "pw". A lone "\n"
// is a valid empty password, while input with no line at all is refused.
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
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name << ": a file was written";
      EXPECT_FALSE(w.err.empty()) << c.name;
    }
    // c.name is a plain pointer, so one side must be a std::string for the characters to be
    // compared rather than the addresses.
    if (c.name == std::string("user 41")) {
      EXPECT_NE(w.err.find("longer than 40 characters"), std::string::npos) << w.err;
    }
    // All cases share one path. Without this, a file from an accepted case would fail the check
    // that a refused case writes nothing. Removing a file that does not exist is no error.
    std::filesystem::remove(path);
  }
}

TEST_F(SeqChkIni, ReplacesAWorldReadableFileWithAPrivateOne) {
  std::string path = writeFile("quarvelin.ini", "old contents\n");
  // The default option replaces the whole mode, so the old file starts as 0644 whatever the umask.
  // The new file must not take that mode over.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  ToolRunRec w = run({"write", "--file", path, "--alias", "alias"}, "pw\n");
  ASSERT_EQ(w.exit, 0) << w.err;
  EXPECT_TRUE(testOwnerOnly(path));
  EXPECT_EQ(jobValue(path, "PASS"), "pw");
  // Without --user the login is stored as an empty value; jobValue still expects to find the
  // entry.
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
    // Exit code 1 means a well-formed command that could not be carried out; CommandLine expects 2
    // for wrong arguments.
    EXPECT_EQ(w.exit, 1) << c.name;
    EXPECT_NE(w.err.find("SEQCHKRUN_KEY"), std::string::npos) << c.name << ": " << w.err;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
  // The key is valid here, so the failure comes from the missing file. This relies on the loop
  // above having written nothing.
  ToolRunRec s = run({"show", "--file", path}, nullptr);
  EXPECT_EQ(s.exit, 1) << "show of a missing file";
}

// Run as a service would run it: no SEQCHKRUN_KEY, the key in the credential.
TEST_F(SeqChkIni, TakesTheKeyFromTheServiceCredential) {
  const std::string creds = dir_ + "/creds";
  std::filesystem::create_directory(creds);
  const std::string cred = creds + "/" + INI_KEY_CREDENTIAL;
  // The temporary stream closes at the end of this statement, so the key is on disk before the
  // tool starts. The CR LF must not become part of the key, since jobValue reads with the bare
  // kKey.
  std::ofstream(cred) << kKey << "\r\n";
  std::filesystem::permissions(cred, std::filesystem::perms::owner_read);
  std::string path = dir_ + "/quarvelin.ini";
  ToolRunRec w = run({"write", "--file", path, "--user", "svc", "--alias", "sqlite:x.db"}, "pw\n", nullptr, creds);
  ASSERT_EQ(w.exit, 0) << w.err;
  EXPECT_EQ(jobValue(path, "LOGIN"), "svc");
  EXPECT_EQ(jobValue(path, "PASS"), "pw");
#ifndef _WIN32
  // Adds read access for others to the owner's, 0400 to 0404, which is enough for the tool to
  // refuse the credential.
  std::filesystem::permissions(cred, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  ToolRunRec s = run({"show", "--file", path}, nullptr, nullptr, creds);
  EXPECT_EQ(s.exit, 1);
  EXPECT_NE(s.err.find("credential seqchkrun-key is refused"), std::string::npos) << s.err;
  // The refusal must come before any stored value is printed.
  EXPECT_EQ(s.out.find("svc"), std::string::npos) << s.out;
#endif
  // Writable again, so that the scratch folder can go (Windows: read-only).
  std::filesystem::permissions(cred, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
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
    // Each case gets a password line, so a missing password can't be the reason for a refusal.
    ToolRunRec r = run(c.args, "pw\n");
    EXPECT_EQ(r.exit, c.exit) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
  // All cases name the same file or none, so one check after the loop covers them.
  EXPECT_FALSE(std::filesystem::exists(f));
  // Help that was asked for goes to standard output with exit code 0; the same usage text after a
  // call without arguments goes to standard error with 2.
  ToolRunRec help = run({"--help"}, nullptr);
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("usage:"), std::string::npos);
}

}  // namespace
