// Tests of the paired-line lookup of the configuration file and of the login
// read from the job's working directory.
#include "config/Ini.h"
#include "IniTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kKey = "QWERTZU";

// Stored form of plain under kKey.
std::string st(const std::string& plain) {
  char stored[INI_STORED_MAX + 1];
  EXPECT_EQ(iniEncipher(plain.c_str(), kKey, stored, sizeof stored), INI_OK);
  return stored;
}

class IniLookup : public IniScratch {
 protected:
  // Looks up like the job does for a login value: empty group, number 0.
  std::string login(const std::string& path, const char* key) {
    return find(path, "", key, 0);
  }
  std::string find(const std::string& path, const char* group, const char* key, int32_t number) {
    char value[INI_LOGIN_SIZE];
    int status = iniReadValue(group, key, number, path.c_str(), kKey, value, sizeof value);
    EXPECT_TRUE(status == INI_OK || value[0] == '\0') << key;
    return value;
  }
};

TEST_F(IniLookup, PairsGiveAllThreeValues) {
  std::string path = writeFile("pairs.ini",
                               "7;OTHER;" + st("other") + "\n"
                               "1;LOGIN;" + st("scott") + "\n"
                               "8;MORE;" + st("more") + "\n"
                               "2;PASS;" + st("tiger") + "\n"
                               "9;LAST;" + st("last") + "\n"
                               "3;NET8;" + st("sqlite:/data/job.db") + "\n");
  EXPECT_EQ(login(path, "LOGIN"), "scott");
  EXPECT_EQ(login(path, "PASS"), "tiger");
  EXPECT_EQ(login(path, "NET8"), "sqlite:/data/job.db");
  // A key can only be found on the second line of a pair.
  EXPECT_EQ(login(path, "OTHER"), "");
  char value[INI_LOGIN_SIZE];
  EXPECT_EQ(iniReadValue("", "OTHER", 0, path.c_str(), kKey, value, sizeof value), INI_NOT_FOUND);
}

TEST_F(IniLookup, ThreeEntryLinesOnly) {
  // Lines 1 and 3 are first lines of pairs; line 3 has no second line.
  std::string path = writeFile("three.ini",
                               "1;LOGIN;" + st("scott") + "\n"
                               "2;PASS;" + st("tiger") + "\n"
                               "3;NET8;" + st("alias") + "\n");
  EXPECT_EQ(login(path, "LOGIN"), "");
  EXPECT_EQ(login(path, "PASS"), "tiger");
  EXPECT_EQ(login(path, "NET8"), "");
}

TEST_F(IniLookup, FirstLineWithEmptyGroupIsChosenForEveryKey) {
  // Neither a heading without two ';' nor "a;" nor "a;;" has a group: with
  // the empty group of the login lookup the first pair is always chosen.
  const char* headings[] = {"[Database login]", "a;", "a;;rest"};
  for (const char* heading : headings) {
    std::string path = writeFile("heading.ini", std::string(heading) + "\n"
                                 "1;LOGIN;" + st("scott") + "\n"
                                 "2;PASS;" + st("tiger") + "\n"
                                 "3;NET8;" + st("alias") + "\n");
    for (const char* key : {"LOGIN", "PASS", "NET8"}) {
      EXPECT_EQ(login(path, key), "scott") << heading << " " << key;
    }
  }
}

TEST_F(IniLookup, SecondLineNumberedZeroIsChosenForEveryKey) {
  // The number field reads as a decimal conversion: no digits read as 0.
  const char* numbers[] = {"0", "00", " +0", "X", "", "-0"};
  for (const char* number : numbers) {
    std::string path = writeFile("zero.ini", "h;G;\n" + std::string(number) + ";OTHER;" +
                                 st("zero") + "\nh;G;\n2;PASS;" + st("tiger") + "\n");
    EXPECT_EQ(login(path, "PASS"), "zero") << "number '" << number << "'";
    // With another number argument, the key decides again.
    EXPECT_EQ(find(path, "", "PASS", -1), "tiger") << "number '" << number << "'";
  }
}

TEST_F(IniLookup, GroupKeyOrNumberChooseAPairExactly) {
  std::string path = writeFile("choose.ini",
                               "h;G1;\n1;K1;" + st("one") + "\n"
                               "h;G2;\n22;K2;" + st("two") + "\n"
                               "h;G3;\n-3;K3;" + st("three") + "\n");
  struct {
    const char* group;
    const char* key;
    int32_t number;
    const char* expected;
  } cases[] = {
      {"G2", "none", 99, "two"},   {"none", "K3", 99, "three"}, {"none", "none", 22, "two"},
      {"none", "none", -3, "three"}, {"g2", "k2", 99, ""},      {" G2", "K2 ", 99, ""},
      {"G3", "K1", 99, "one"},     // the first chosen pair wins
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(path, c.group, c.key, c.number), c.expected)
        << c.group << "/" << c.key << "/" << c.number;
  }
}

TEST_F(IniLookup, MissingFileGivesEmptyValue) {
  char value[INI_LOGIN_SIZE] = "left over";
  std::string path = dir_ + "/none.ini";
  EXPECT_EQ(iniReadValue("", "LOGIN", 0, path.c_str(), kKey, value, sizeof value), INI_NO_FILE);
  EXPECT_STREQ(value, "");
  std::string longName(5000, 'x');
  EXPECT_EQ(iniReadValue("", "LOGIN", 0, longName.c_str(), kKey, value, sizeof value), INI_NO_FILE);
}

TEST_F(IniLookup, LineWidthsSplitLongLines) {
  const std::string z195(195, 'z');
  const std::string s = st("scott");
  struct {
    const char* name;
    std::string text;
    const char* group;
    const char* key;
    const char* expected;
  } cases[] = {
      // A first line of exactly 199 characters keeps its line break (also CR LF).
      {"first line 199", "h;G;" + z195 + "\n1;LOGIN;" + s + "\n", "none", "LOGIN", "scott"},
      {"first line 199 CR LF", "h;G;" + z195 + "\r\n1;LOGIN;" + s + "\r\n", "none", "LOGIN", "scott"},
      // A longer first line is split after 199 characters; the rest is the
      // pair's second line.
      {"first line split", "h;G;" + z195 + "9;LOGIN;" + s + "\n5;OTHER;x\n", "none", "LOGIN",
       "scott"},
      // The value field holds 200 characters; more is cut.
      {"value cut", "h;G;\n1;LOGIN;" + st(std::string(40, 'v')) + "77777\n", "none", "LOGIN",
       "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"},
      // A second line longer than 399 characters is split; its rest is the
      // first line of the next pair.
      {"second line split", "h;G;\n1;NOPE;" + std::string(392, 'x') + "q;G2;\n5;K;" + s + "\n", "G2",
       "none", "scott"},
      // A last line without a line break counts.
      {"no last line break", "h;G;\n1;LOGIN;" + s, "none", "LOGIN", "scott"},
      {"empty file", "", "none", "LOGIN", ""},
  };
  for (const auto& c : cases) {
    std::string path = writeFile("widths.ini", c.text);
    EXPECT_EQ(find(path, c.group, c.key, -1), c.expected) << c.name;
  }
}

TEST_F(IniLookup, ValueOfFourCharactersIsTwentyDigits) {
  std::string stored = st("ABCD");
  ASSERT_EQ(stored.size(), 20u);
  std::string path = writeFile("four.ini", "h;G;\n1;LOGIN;" + stored + "\n");
  EXPECT_EQ(login(path, "LOGIN"), "ABCD");
}

TEST_F(IniLookup, BackslashesSeparateFolders) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/files"));
  writeFile("files/job.ini", "h;G;\n1;LOGIN;" + st("scott") + "\n");
  EXPECT_EQ(login(dir_ + "\\files\\job.ini", "LOGIN"), "scott");
}

// The job's working directory sits four folders below the installation
// folder that holds files/quarvelin.ini.
class IniReadLogin : public IniScratch {
 protected:
  void SetUp() override {
    IniScratch::SetUp();
    oldCwd_ = std::filesystem::current_path();
    for (const char* part : {"/files", "/a", "/a/b", "/a/b/c", "/a/b/c/d"}) {
      ASSERT_TRUE(std::filesystem::create_directory(dir_ + part));
    }
    std::filesystem::current_path(dir_ + "/a/b/c/d");
  }
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    testSetEnv(INI_KEY_ENV, nullptr);
    IniScratch::TearDown();
  }
  std::filesystem::path oldCwd_;
};

TEST_F(IniReadLogin, ReadsTheThreeValuesUnderTheInstallationKey) {
  const std::string user(40, 'u');
  writeFile("files/quarvelin.ini", "#;SeqChkRun;\n1;LOGIN;" + st(user) + "\n#;SeqChkRun;\n2;PASS;" +
                                       st("tiger") + "\n#;SeqChkRun;\n3;NET8;" + st("alias") + "\n");
  // Exactly-sized heap buffers let AddressSanitizer see any overrun.
  char* user1 = new char[INI_LOGIN_SIZE];
  char* pass = new char[INI_LOGIN_SIZE];
  char* net = new char[INI_LOGIN_SIZE];
  testSetEnv(INI_KEY_ENV, kKey);
  iniReadLogin(user1, pass, net);
  EXPECT_EQ(std::string(user1), user);
  EXPECT_STREQ(pass, "tiger");
  EXPECT_STREQ(net, "alias");

  // Without the key text, or under another one, nothing usable comes back.
  testSetEnv(INI_KEY_ENV, nullptr);
  iniReadLogin(user1, pass, net);
  EXPECT_STREQ(user1, "");
  EXPECT_STREQ(pass, "");
  EXPECT_STREQ(net, "");
  testSetEnv(INI_KEY_ENV, "");
  iniReadLogin(user1, pass, net);
  EXPECT_STREQ(pass, "");
  testSetEnv(INI_KEY_ENV, "ABCDEFGHIJ");
  iniReadLogin(user1, pass, net);
  EXPECT_STREQ(pass, "");
  delete[] user1;
  delete[] pass;
  delete[] net;
}

TEST_F(IniReadLogin, MissingFileGivesThreeEmptyValues) {
  testSetEnv(INI_KEY_ENV, kKey);
  char user[INI_LOGIN_SIZE] = "x";
  char pass[INI_LOGIN_SIZE] = "x";
  char net[INI_LOGIN_SIZE] = "x";
  iniReadLogin(user, pass, net);
  EXPECT_STREQ(user, "");
  EXPECT_STREQ(pass, "");
  EXPECT_STREQ(net, "");
}

}  // namespace
