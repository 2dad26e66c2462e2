// Tests of where the installation's key text comes from: SEQCHKRUN_KEY, or
// the service's credential file, which is refused when others may read it.
#include "config/Ini.h"
#include "IniTestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class IniKeyText : public IniScratch {
 protected:
  void SetUp() override {
    IniScratch::SetUp();
    testSetEnv(INI_KEY_ENV, nullptr);
    testSetEnv(INI_CREDENTIALS_ENV, dir_.c_str());
  }
  void TearDown() override {
    testSetEnv(INI_KEY_ENV, nullptr);
    testSetEnv(INI_CREDENTIALS_ENV, nullptr);
    IniScratch::TearDown();
  }
  // Writes the credential with text, readable and writable by its owner only.
  std::string credential(const std::string& text) {
    std::string path = writeFile(INI_KEY_CREDENTIAL, text);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }
  // The status and key text of iniKeyText into an exactly-sized buffer.
  std::pair<int, std::string> key() {
    char* out = new char[INI_KEY_SIZE];
    int status = iniKeyText(out, INI_KEY_SIZE);
    std::string text = out;
    delete[] out;
    return {status, text};
  }
};

TEST_F(IniKeyText, EnvironmentFirstThenTheCredentialsFirstLine) {
  struct Case {
    const char* name;
    const char* env;         // SEQCHKRUN_KEY, unset when null
    const char* credential;  // the file's text, no file when null
    int status;
    const char* key;
  };
  const std::string longFile(200, 'k');
  const Case cases[] = {
      {"environment wins over a credential", "ENVKEY", "CREDKEY\n", INI_OK, "ENVKEY"},
      {"credential, LF", nullptr, "CREDKEY\n", INI_OK, "CREDKEY"},
      {"credential, CR LF and more lines", nullptr, "ABC\r\nsecond line\n", INI_OK, "ABC"},
      {"credential without line break", nullptr, "A", INI_OK, "A"},
      {"an empty variable counts as not set", "", "CREDKEY", INI_OK, "CREDKEY"},
      {"neither", nullptr, nullptr, INI_NO_KEY, ""},
      {"empty credential", nullptr, "", INI_BAD_KEY, ""},
      {"empty first line", nullptr, "\nKEY\n", INI_BAD_KEY, ""},
      {"first line of eight", nullptr, "ABCDEFGH\n", INI_BAD_KEY, ""},
      {"a long file is refused, not cut", nullptr, longFile.c_str(), INI_BAD_KEY, ""},
      {"environment of eight", "ABCDEFGH", "CREDKEY", INI_BAD_KEY, ""},
  };
  for (const auto& c : cases) {
    testSetEnv(INI_KEY_ENV, c.env);
    fs::remove(dir_ + "/" + INI_KEY_CREDENTIAL);
    if (c.credential != nullptr) credential(c.credential);
    auto [status, text] = key();
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(text, c.key) << c.name;
    const std::string why = iniKeyTrouble(status);
    EXPECT_TRUE(why.find("CREDKEY") == std::string::npos && why.find("ENVKEY") == std::string::npos) << why;
  }
  testSetEnv(INI_KEY_ENV, nullptr);
  testSetEnv(INI_CREDENTIALS_ENV, nullptr);
  EXPECT_EQ(key().first, INI_NO_KEY) << "no CREDENTIALS_DIRECTORY";
  EXPECT_STREQ(iniKeyTrouble(INI_NO_KEY), "no key set (SEQCHKRUN_KEY is empty)");
}

// The job reads its login under the credential's key where the variable is
// not set, as a service started with LoadCredential= runs it.
TEST_F(IniKeyText, TheLoginIsReadUnderTheCredential) {
  const fs::path oldCwd = fs::current_path();
  fs::create_directories(dir_ + "/a/b/c/d");
  fs::create_directory(dir_ + "/files");
  char stored[INI_STORED_MAX + 1];
  ASSERT_EQ(iniEncipher("tiger", "CREDKEY", stored, sizeof stored), INI_OK);
  writeFile("files/quarvelin.ini", std::string("#;SeqChkRun;\n2;PASS;") + stored + "\n");
  credential("CREDKEY\n");
  fs::current_path(dir_ + "/a/b/c/d");
  char user[INI_LOGIN_SIZE], pass[INI_LOGIN_SIZE], net[INI_LOGIN_SIZE];
  iniReadLogin(user, pass, net);
  EXPECT_STREQ(pass, "tiger");
  testSetEnv(INI_KEY_ENV, "OTHER");
  iniReadLogin(user, pass, net);
  EXPECT_STRNE(pass, "tiger") << "the variable, when set, is the key";
  fs::current_path(oldCwd);
}

#ifndef _WIN32
// A credential that another account may read, or that is no regular file of
// its own, is refused, and nothing of it is used.
TEST_F(IniKeyText, ACredentialOthersMayReadIsRefused) {
  const std::string path = dir_ + "/" + INI_KEY_CREDENTIAL;
  const std::string target = writeFile("target", "CREDKEY\n");
  chmod(target.c_str(), 0600);
  struct {
    const char* name;
    mode_t mode;  // of a regular file; 0 for the special cases below
    int status;
  } cases[] = {
      {"0600", 0600, INI_OK},
      {"0400, as systemd leaves it", 0400, INI_OK},
      {"0640", 0640, INI_UNSAFE},
      {"0604", 0604, INI_UNSAFE},
      {"0620, others may write", 0620, INI_UNSAFE},
      {"0602", 0602, INI_UNSAFE},
      {"symbolic link to a private file", 0, INI_UNSAFE},
      {"directory", 0, INI_UNSAFE},
      {"FIFO (must not block)", 0, INI_UNSAFE},
  };
  for (const auto& c : cases) {
    fs::remove_all(path);
    const std::string name = c.name;
    if (c.mode != 0) {
      writeFile(INI_KEY_CREDENTIAL, "CREDKEY\n");
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    } else if (name.rfind("symbolic", 0) == 0) {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    } else if (name == "directory") {
      ASSERT_TRUE(fs::create_directory(path));
    } else {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    auto [status, text] = key();
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(text, c.status == INI_OK ? "CREDKEY" : "") << c.name;
  }
  EXPECT_NE(std::string(iniKeyTrouble(INI_UNSAFE)).find("other accounts may read"), std::string::npos);
}

// Where systemd's credential folder lies on a file system with ACLs, the file
// is root's, mode 0400 plus an entry for the service's account, and its group
// bits show the ACL's mask: that is private to the reading account; an entry
// for any other account or a group is not.
TEST_F(IniKeyText, AnAccessAclForThisAccountAloneIsPrivate) {
  const std::string path = credential("CREDKEY\n");
  auto acl = [&](unsigned tag, unsigned perm, unsigned id) {
    // The kernel's form: version 2, then tag, permission, id (little-endian).
    // Entries in the order of their tags, as the kernel wants them.
    const bool user = tag == 0x02;
    const unsigned entries[][3] = {{0x01, 6, 0xffffffffu}, {user ? tag : 0x04, user ? perm : 0, user ? id : 0xffffffffu},
                                   {user ? 0x04 : tag, user ? 0 : perm, user ? 0xffffffffu : id},
                                   {0x10, 4, 0xffffffffu}, {0x20, 0, 0xffffffffu}};
    std::string x;
    auto le = [&x](unsigned v, int bytes) {
      for (int b = 0; b < bytes; ++b) x += static_cast<char>((v >> (8 * b)) & 0xff);
    };
    le(2, 4);
    for (const auto& e : entries) {
      le(e[0], 2);
      le(e[1], 2);
      le(e[2], 4);
    }
    return x;
  };
  const unsigned me = geteuid();
  struct {
    const char* name;
    std::string value;
    int status;
  } cases[] = {
      {"this account", acl(0x02, 4, me), INI_OK},
      {"another account", acl(0x02, 4, me + 1), INI_UNSAFE},
      {"a group", acl(0x08, 4, 4242), INI_UNSAFE},
      {"another account without rights", acl(0x02, 0, me + 1), INI_OK},
  };
  for (const auto& c : cases) {
    if (setxattr(path.c_str(), "system.posix_acl_access", c.value.data(), c.value.size(), 0) != 0) {
      GTEST_SKIP() << "the scratch folder's file system takes no ACL here: " << std::strerror(errno);
    }
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_NE(st.st_mode & 070, 0u) << c.name << ": the mask shows in the group bits";
    EXPECT_EQ(key().first, c.status) << c.name;
  }
}
#endif

}  // namespace
