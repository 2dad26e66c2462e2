// File services of the log: name conversion, and "busy" told apart from other failures.
#include "platform/File.h"

#include <string>

#include <gtest/gtest.h>

#include "log/LogTestDir.h"

namespace {

TEST(FileNativePath, BackslashesBecomeSlashes) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {".\\Msg\\SeqChkRun.Txt", "./Msg/SeqChkRun.Txt"},
      {"..\\..\\..\\..\\files\\quarvelin.ini", "../../../../files/quarvelin.ini"},
      {"/already/posix.txt", "/already/posix.txt"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileNativePath(c.name), c.path) << c.name;
  }
  EXPECT_EQ(fileNativePath(nullptr), "");
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = logTestDir();
    ASSERT_FALSE(dir_.empty());
    name_ = dir_ + "/f.txt";
  }
  void TearDown() override { logTestDirRemove(dir_); }
  std::string dir_;
  std::string name_;
};

TEST_F(FileTest, SecondWriterIsBusyUntilTheFirstCloses) {
  FileHandle first{-1};
  FileHandle second{-1};
  ASSERT_EQ(fileOpenLocked(name_.c_str(), &first), FILE_OK);
  EXPECT_EQ(fileOpenLocked(name_.c_str(), &second), FILE_BUSY);
  EXPECT_EQ(second.fd, -1);
  EXPECT_EQ(fileWrite(&first, "ab", 2), FILE_OK);
  EXPECT_EQ(fileClose(&first), FILE_OK);
  ASSERT_EQ(fileOpenLocked(name_.c_str(), &second), FILE_OK);
  EXPECT_EQ(fileSeekEnd(&second), FILE_OK);
  EXPECT_EQ(fileWrite(&second, "cd", 2), FILE_OK);
  EXPECT_EQ(fileClose(&second), FILE_OK);
  EXPECT_EQ(logTestRead(name_), "abcd");
}

TEST_F(FileTest, FailuresThatAreNotBusy) {
  const std::string missing = dir_ + "/none/f.txt";
  FileHandle fh{-1};
  EXPECT_EQ(fileOpenLocked(missing.c_str(), &fh), FILE_ERR);
  EXPECT_EQ(fh.fd, -1);
  EXPECT_EQ(fileDelete(name_.c_str()), FILE_ERR);
  EXPECT_EQ(fileRename(name_.c_str(), (dir_ + "/g.txt").c_str()), FILE_ERR);
  EXPECT_EQ(fileClose(&fh), FILE_ERR);
  EXPECT_EQ(fileWrite(&fh, "x", 1), FILE_ERR);
  EXPECT_EQ(fileSeekEnd(&fh), FILE_ERR);
}

TEST_F(FileTest, RenameReplacesAndDeleteRemoves) {
  const std::string other = dir_ + "/g.txt";
  FileHandle fh{-1};
  ASSERT_EQ(fileOpenLocked(name_.c_str(), &fh), FILE_OK);
  ASSERT_EQ(fileWrite(&fh, "new", 3), FILE_OK);
  ASSERT_EQ(fileClose(&fh), FILE_OK);
  ASSERT_EQ(fileOpenLocked(other.c_str(), &fh), FILE_OK);
  ASSERT_EQ(fileWrite(&fh, "old", 3), FILE_OK);
  ASSERT_EQ(fileClose(&fh), FILE_OK);
  EXPECT_EQ(fileRename(name_.c_str(), other.c_str()), FILE_OK);
  EXPECT_EQ(logTestRead(other), "new");
  EXPECT_FALSE(logTestExists(name_));
  EXPECT_EQ(fileDelete(other.c_str()), FILE_OK);
  EXPECT_FALSE(logTestExists(other));
}

}  // namespace
