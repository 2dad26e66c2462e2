// Message log: entry bytes, kind mask, counter, rotation, lost entries, and
// writers that meet at the same file (a held lock, a second process).
#include "log/Msg.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogTestDir.h"
#include "TestSys.h"
#include "platform/File.h"

namespace {

// 5 March 2024, 09:07:05 local time: every field needs its leading zero.
std::time_t fixedClock() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 5;
  // -1 lets mktime find out whether daylight saving applies, so the hour stays 9 in whatever time
  // zone the test runs.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The seven lines of an entry written at fixedClock.
std::string entryText(const std::string& kinds, const std::string& msg, const std::string& fkt,
                      const std::string& code) {
  // kinds carries a blank after each name, as in "DMSG SMSG ". What DMSG and SMSG add after the
  // seventh line is not included; callers append it.
  return "\xFE\r\nSystem-Date: 05.03.24\r\nSystem-Time: 09:07:05\r\nMsgArt_____: " + kinds +
         "\r\nMessage____: " + msg + "\r\nFunktion___: " + fkt + "\r\nErrorCode__: " + code + "\r\n";
}

// Splits a log into its entries (each begins with the byte 254 on its own line).
std::vector<std::string> splitEntries(const std::string& log) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < log.size()) {
    // The search starts one byte on, or it would find the current entry's own marker again and
    // never advance. Without a further marker the entry runs to the end of the log. Bytes before
    // the first marker become a piece of their own, which fmsgMessage then rejects.
    size_t next = log.find("\xFE\r\n", pos + 1);
    if (next == std::string::npos) {
      next = log.size();
    }
    out.push_back(log.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

// The message of an FMSG entry written at fixedClock by msgFmsg("T()", ..., 7),
// or "" when the entry is not exactly such an entry.
std::string fmsgMessage(const std::string& entry) {
  // Cutting an entry with an empty message just before "Funktion" leaves the fixed text on either
  // side: the prefix ends with "Message____: " and the suffix begins with the CR LF that closes
  // the message line.
  const std::string head = entryText("FMSG ", "", "T()", "7");
  const std::string prefix = head.substr(0, head.find("\r\nFunktion"));
  const std::string suffix = head.substr(prefix.size());
  // The length is checked first, so that prefix and suffix cannot overlap and the subtractions
  // below cannot wrap around.
  if (entry.size() < prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "";
  }
  const std::string msg = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
  // A line break inside the message means that two entries ran into each other, so the entry
  // counts as broken.
  return msg.find_first_of("\r\n") == std::string::npos ? msg : "";
}

// text with every decimal digit replaced by 'D'.
std::string digitShape(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') {
      c = 'D';
    }
  }
  return text;
}

// Gives each test its own folder and a log that does not exist yet. Clock, retries and entry count
// are set through free functions and would carry over into the next test, so they are reset both
// before and after.
class MsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = logTestDir();
    // A fatal failure here skips the test body; TearDown still runs and copes with the empty name.
    ASSERT_FALSE(dir_.empty());
    log_ = dir_ + "/SeqChkRun.Txt";
    old_ = dir_ + "/SeqChkRun.old";
    msgSetClock(fixedClock);
    msgSetBusyRetries(30);
    msgSetEntryCount(0);
    // Mask 7 lets DMSG, SMSG and FMSG through and holds back WMSG and CMSG.
    msgInit(7, log_.c_str());
  }
  void TearDown() override {
    msgSetClock(nullptr);
    msgSetBusyRetries(30);
    msgSetEntryCount(0);
    logTestDirRemove(dir_);
  }

  // Writes n FMSG entries "<prefix><i>", i from first on.
  static void writeNumbered(const std::string& prefix, int first, int n) {
    // Function "T()" and code 7 are what fmsgMessage expects, so the two must change together.
    for (int i = first; i < first + n; ++i) {
      msgFmsg("T()", (prefix + std::to_string(i)).c_str(), 7);
    }
  }

  std::string dir_;
  std::string log_;
  std::string old_;
};

TEST_F(MsgTest, FmsgEntryIsTheSevenLinesExactly) {
  msgFmsg("Main()", "Mindestanzahl Parameter unterschritten", 1);
  // The bytes are spelled out here instead of taken from entryText, so that a mistake in that
  // helper cannot hide one in the log.
  EXPECT_EQ(logTestRead(log_),
            "\xFE\r\nSystem-Date: 05.03.24\r\nSystem-Time: 09:07:05\r\nMsgArt_____: FMSG \r\n"
            "Message____: Mindestanzahl Parameter unterschritten\r\nFunktion___: Main()\r\n"
            "ErrorCode__: 1\r\n");
  EXPECT_EQ(msgEntryCount(), 1);
}

TEST_F(MsgTest, EntryOfEachKindHasItsExactBytes) {
  // Holds a zero byte, a CR and 0xFF, which show up any handling of the block as text. The
  // expected strings are built with an explicit length for the same reason.
  static const char kData[] = {'A', '\0', '\r', static_cast<char>(0xFF)};
  struct Case {
    const char* name;
    int32_t mask;
    int32_t kind;
    const void* data;
    int32_t len;
    int32_t code;
    std::string expected;
  };
  // An entry is written when its kind shares at least one bit with the mask, and its kind line
  // then names all its kinds, masked or not. Only the extra lines depend on the mask kind by kind.
  // With mask 31 and kind 31, DMSG of length 0 adds one CR LF and SMSG two, which makes the three
  // at the end.
  const Case cases[] = {
      {"DMSG writes its block raw, then CR LF", 7, DMSG, kData, 4, 0,
       entryText("DMSG ", "m", "f", "0") + std::string(kData, 4) + "\r\n"},
      {"DMSG of length 0 adds a single CR LF", 7, DMSG, kData, 0, 0, entryText("DMSG ", "m", "f", "0") + "\r\n"},
      {"DMSG of negative length writes no bytes", 7, DMSG, kData, -5, 0,
       entryText("DMSG ", "m", "f", "0") + "\r\n"},
      {"SMSG adds two CR LF", 7, SMSG, nullptr, 0, 0, entryText("SMSG ", "m", "f", "0") + "\r\n\r\n"},
      {"DMSG and SMSG: block first", 7, DMSG | SMSG, kData, 1, 0,
       entryText("DMSG SMSG ", "m", "f", "0") + "A\r\n\r\n\r\n"},
      {"kinds 4 and 8 show both names", 7, FMSG | WMSG, nullptr, 0, 0, entryText("FMSG WMSG ", "m", "f", "0")},
      {"all five kinds in order", 31, 31, nullptr, 0, 0, entryText("DMSG SMSG FMSG WMSG CMSG ", "m", "f", "0") + "\r\n\r\n\r\n"},
      {"kind line unmasked, block only when masked", WMSG, DMSG | WMSG, kData, 4, 0,
       entryText("DMSG WMSG ", "m", "f", "0")},
      {"negative code", 7, FMSG, nullptr, 0, -1403, entryText("FMSG ", "m", "f", "-1403")},
      {"smallest code", 7, FMSG, nullptr, 0, INT32_MIN, entryText("FMSG ", "m", "f", "-2147483648")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries are appended, so the previous case's log has to go first. ENOENT is fine: before the
    // first case there is no log.
    ASSERT_EQ(unlink(log_.c_str()) == 0 || errno == ENOENT, true);
    msgSetEntryCount(0);
    msgInit(c.mask, log_.c_str());
    // The record takes the function before the message, while the entry shows the message first.
    MsgRec rec{"f", "m", c.kind, c.code, c.data, c.len};
    msgWrite(&rec);
    EXPECT_EQ(logTestRead(log_), c.expected);
    EXPECT_EQ(msgEntryCount(), 1);
  }
}

TEST_F(MsgTest, NullTextsAreWrittenEmpty) {
  MsgRec rec{nullptr, nullptr, FMSG, 3, nullptr, 0};
  msgWrite(&rec);
  EXPECT_EQ(logTestRead(log_), entryText("FMSG ", "", "", "3"));
}

TEST_F(MsgTest, KindsOutsideTheMaskWriteAndCountNothing) {
  // 0 has no kind bit at all, and 32 and 64 lie above the five kinds, which fill the bits up to
  // 31. The log file must not even be created.
  for (int32_t kind : {WMSG, CMSG, WMSG | CMSG, 0, 32, 64}) {
    SCOPED_TRACE(kind);
    MsgRec rec{"f", "m", kind, 0, nullptr, 0};
    msgWrite(&rec);
    EXPECT_FALSE(logTestExists(log_));
    EXPECT_EQ(msgEntryCount(), 0);
  }
}

TEST_F(MsgTest, NothingIsWrittenBeforeAMaskIsSet) {
  // Takes back the mask 7 that SetUp has set.
  msgInit(0, log_.c_str());
  msgFmsg("f", "m", 1);
  EXPECT_FALSE(logTestExists(log_));
  EXPECT_EQ(msgEntryCount(), 0);
}

TEST_F(MsgTest, SystemClockGivesDateAndTimeInTheirFormats) {
  msgSetClock(nullptr);
  msgFmsg("Main()", "m", 1);
  const std::string text = logTestRead(log_);
  // The exact time is unknown, so only the shape is compared. This must be an ASSERT: the fixed
  // offsets below rely on the shape being right.
  ASSERT_EQ(digitShape(text),
            "\xFE\r\nSystem-Date: DD.DD.DD\r\nSystem-Time: DD:DD:DD\r\nMsgArt_____: FMSG \r\n"
            "Message____: m\r\nFunktion___: Main()\r\nErrorCode__: D\r\n");
  // Skips the six characters of "Date: " to the day; the month starts three further on, after two
  // digits and a dot.
  const size_t date = text.find("Date: ") + 6;
  const size_t time = text.find("Time: ") + 6;
  const int day = std::stoi(text.substr(date, 2));
  const int month = std::stoi(text.substr(date + 3, 2));
  EXPECT_TRUE(day >= 1 && day <= 31) << text;
  EXPECT_TRUE(month >= 1 && month <= 12) << text;
  EXPECT_LE(std::stoi(text.substr(time, 2)), 23) << text;
  EXPECT_LE(std::stoi(text.substr(time + 3, 2)), 59) << text;
  // 60 is allowed for a leap second.
  EXPECT_LE(std::stoi(text.substr(time + 6, 2)), 60) << text;
}

// A fixed 1000-byte entry buffer once overflowed or cut such texts.
TEST_F(MsgTest, LongTextsAreWrittenWhole) {
  const std::string msg(5000, 'x');
  const std::string fkt(1200, 'y');
  msgFmsg(fkt.c_str(), msg.c_str(), 2);
  EXPECT_EQ(logTestRead(log_), entryText("FMSG ", msg, fkt, "2"));
}

TEST_F(MsgTest, AppendsToALogLeftByEarlierRuns) {
  // Far more entries than the limit: only this run's own entries count.
  std::string earlier;
  for (int i = 0; i < MSG_ENTRY_LIMIT + 500; ++i) {
    earlier += entryText("FMSG ", "earlier " + std::to_string(i), "T()", "7");
  }
  {
    // Filled through the file layer and not through msgFmsg, so this run's counter stays 0. Were
    // these 3500 entries counted, the next one would rotate the log.
    FileHandle fh{-1};
    ASSERT_EQ(fileOpenLocked(log_.c_str(), &fh), FILE_OK);
    ASSERT_EQ(fileWrite(&fh, earlier.data(), earlier.size()), FILE_OK);
    ASSERT_EQ(fileClose(&fh), FILE_OK);
  }
  msgFmsg("T()", "now", 7);
  EXPECT_EQ(logTestRead(log_), earlier + entryText("FMSG ", "now", "T()", "7"));
  EXPECT_FALSE(logTestExists(old_));
  EXPECT_EQ(msgEntryCount(), 1);
}

TEST_F(MsgTest, RotatesBeforeThe3002ndEntry) {
  // The limit is 3000, and rotation comes before a write that finds the counter above it. The
  // 3001st entry finds 3000 and still goes in; the 3002nd finds 3001, moves the log to .old and is
  // counted as 1 in the new file.
  writeNumbered("e", 1, MSG_ENTRY_LIMIT + 1);
  EXPECT_EQ(msgEntryCount(), 3001);
  EXPECT_FALSE(logTestExists(old_));  // the 3001st still went into the current file
  EXPECT_EQ(splitEntries(logTestRead(log_)).size(), 3001u);

  // First rotation: there is no predecessor to delete yet.
  writeNumbered("e", 3002, 1);
  EXPECT_EQ(msgEntryCount(), 1);
  const std::vector<std::string> old = splitEntries(logTestRead(old_));
  ASSERT_EQ(old.size(), 3001u);
  EXPECT_EQ(fmsgMessage(old.front()), "e1");
  EXPECT_EQ(fmsgMessage(old.back()), "e3001");
  EXPECT_EQ(logTestRead(log_), entryText("FMSG ", "e3002", "T()", "7"));
}

TEST_F(MsgTest, RotationReplacesThePredecessor) {
  writeNumbered("a", 1, 2);
  // Setting the counter past the limit makes the next entry rotate without writing thousands
  // first. Writing b1 moves a1 and a2 to .old; writing c1 then moves b1 over them, so nothing of
  // the a entries is left.
  msgSetEntryCount(MSG_ENTRY_LIMIT + 1);
  writeNumbered("b", 1, 1);
  msgSetEntryCount(MSG_ENTRY_LIMIT + 1);
  writeNumbered("c", 1, 1);
  EXPECT_EQ(logTestRead(old_), entryText("FMSG ", "b1", "T()", "7"));
  EXPECT_EQ(logTestRead(log_), entryText("FMSG ", "c1", "T()", "7"));
  EXPECT_EQ(msgEntryCount(), 1);
}

// The log's file name once lived in 64 characters, its predecessor's in 66.
TEST_F(MsgTest, LongFileNamesWorkAndRotate) {
  // The folder name has 127 characters and the file name 104, each below the usual limit of 255
  // for one name.
  const std::string sub = dir_ + "/" + std::string(120, 'd') + ".folder";
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  const std::string log = sub + "/" + std::string(100, 'n') + ".Txt";
  const std::string old = sub + "/" + std::string(100, 'n') + ".old";
  msgInit(7, log.c_str());
  writeNumbered("x", 1, 1);
  msgSetEntryCount(MSG_ENTRY_LIMIT + 1);
  writeNumbered("x", 2, 1);
  EXPECT_EQ(logTestRead(old), entryText("FMSG ", "x1", "T()", "7"));
  EXPECT_EQ(logTestRead(log), entryText("FMSG ", "x2", "T()", "7"));
}

TEST_F(MsgTest, BackslashNamesAreFolders) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/Msg"));
  // Only the log's name is given with backslashes; the entries are looked for under forward
  // slashes, for the log and its predecessor alike.
  const std::string name = dir_ + "\\Msg\\SeqChkRun.Txt";
  msgInit(7, name.c_str());
  writeNumbered("w", 1, 1);
  msgSetEntryCount(MSG_ENTRY_LIMIT + 1);
  writeNumbered("w", 2, 1);
  EXPECT_EQ(logTestRead(dir_ + "/Msg/SeqChkRun.old"), entryText("FMSG ", "w1", "T()", "7"));
  EXPECT_EQ(logTestRead(dir_ + "/Msg/SeqChkRun.Txt"), entryText("FMSG ", "w2", "T()", "7"));
}

TEST_F(MsgTest, MissingFolderLosesTheEntryQuietly) {
  const std::string log = dir_ + "/NoSuchFolder/SeqChkRun.Txt";
  msgInit(7, log.c_str());
  // Any count other than 0 will do: it shows that a lost entry neither adds to the counter nor
  // resets it.
  msgSetEntryCount(5);
  writeNumbered("lost", 1, 1);
  EXPECT_EQ(msgEntryCount(), 5);
  // Due for rotation: the rename fails as well and the counter stays, so the
  // next entry tries the rotation again.
  msgSetEntryCount(MSG_ENTRY_LIMIT + 1);
  writeNumbered("lost", 2, 1);
  EXPECT_EQ(msgEntryCount(), MSG_ENTRY_LIMIT + 1);
  EXPECT_FALSE(logTestExists(dir_ + "/NoSuchFolder"));
}

// The failure count a monitor reads: every FMSG entry handed over within the
// mask, whether the file took it or not, and a rotation does not reset it
// (the entry counter does).
TEST_F(MsgTest, FailureCountCoversLostEntriesAndRotations) {
  const int32_t base = msgFailCount();
  MsgRec rec{};
  rec.Fkt = "T()";
  rec.Msg = "m";
  for (int32_t art : {WMSG, CMSG, DMSG, SMSG, FMSG, FMSG | WMSG}) {
    rec.Art = art;
    msgWrite(&rec);
  }
  EXPECT_EQ(msgFailCount() - base, 2);
  writeNumbered("e", 1, MSG_ENTRY_LIMIT + 1);  // the next one rotates
  EXPECT_EQ(msgFailCount() - base, 2 + MSG_ENTRY_LIMIT + 1);
  EXPECT_LT(msgEntryCount(), 10);
  const std::string lost = dir_ + "/NoSuchFolder/SeqChkRun.Txt";
  msgInit(7, lost.c_str());
  writeNumbered("lost", 1, 1);
  EXPECT_EQ(msgFailCount() - base, 2 + MSG_ENTRY_LIMIT + 2);
}

// Stands for a second writer: holds the log file as its writer does until release().
struct HeldLock {
  explicit HeldLock(const std::string& path) {
    held = testHoldFile(path, &file);
  }
  void release() { testReleaseFile(&file); }
  ~HeldLock() { release(); }
  TestHeldFile file{-1};
  bool held;
};

TEST_F(MsgTest, HeldLockMakesTheWriterWaitThenWrite) {
  HeldLock other(log_);
  ASSERT_TRUE(other.held);
  std::thread writer([] { msgFmsg("T()", "waited", 7); });
  fileSleepMs(500);  // gives the writer time to meet the lock; the checks below hold either way
  // Holding the file has created it empty, so size 0 means that the writer has not written yet.
  EXPECT_EQ(std::filesystem::file_size(log_), 0u);
  other.release();
  writer.join();
  EXPECT_EQ(logTestRead(log_), entryText("FMSG ", "waited", "T()", "7"));
  EXPECT_EQ(msgEntryCount(), 1);
}

TEST_F(MsgTest, LockHeldPastTheRetriesLosesTheEntry) {
  // Two retries mean two waits of 333 ms between the three tries.
  msgSetBusyRetries(2);  // three tries, 666 ms: the default waits about ten seconds
  HeldLock other(log_);
  ASSERT_TRUE(other.held);
  msgSetEntryCount(4);
  writeNumbered("lost", 1, 1);
  EXPECT_EQ(msgEntryCount(), 4);
  other.release();
  // Empty and not "<missing>": the holder created the file, but the entry never reached it.
  EXPECT_EQ(logTestRead(log_), "");
}

// Another writer rotates the log while this one waits for it: the entry must
// go into the new log file, not into the file that was moved away.
TEST_F(MsgTest, WriterThatWaitedFollowsARotation) {
  writeNumbered("before", 1, 1);
  // Far below the limit, so the writer does not rotate by itself and the rename below is the only
  // one.
  msgSetEntryCount(0);
  HeldLock other(log_);
  ASSERT_TRUE(other.held);
  std::thread writer([] { msgFmsg("T()", "after", 7); });
  fileSleepMs(500);
  // Renamed while still held: an open file and its lock stay with the file, not with its name. A
  // writer that opened the log earlier would therefore end up in .old unless it looks at the name
  // again once it has the lock.
  ASSERT_EQ(std::rename(log_.c_str(), old_.c_str()), 0);
  other.release();
  writer.join();
  EXPECT_EQ(logTestRead(old_), entryText("FMSG ", "before1", "T()", "7"));
  EXPECT_EQ(logTestRead(log_), entryText("FMSG ", "after", "T()", "7"));
}

TEST_F(MsgTest, TwoProcessesWritingAtOnceLoseAndMixNothing) {
  constexpr int kPerProcess = 400;
  // Each process counts its own entries from the 0 set in SetUp, and a count below 400 shows a
  // lost one. The 800 entries together stay below the limit, so no rotation splits the log.
  EXPECT_TRUE(testForkEach(2, [](int p) {
    writeNumbered("p" + std::to_string(p) + "-", 0, kPerProcess);
    return msgEntryCount() == kPerProcess ? 0 : 1;
  }));
  const std::vector<std::string> entries = splitEntries(logTestRead(log_));
  EXPECT_EQ(entries.size(), 2u * kPerProcess);
  std::set<std::string> seen;
  int next[2] = {0, 0};
  for (const std::string& e : entries) {
    const std::string msg = fmsgMessage(e);
    ASSERT_FALSE(msg.empty()) << "broken entry: " << e;
    EXPECT_TRUE(seen.insert(msg).second) << "twice: " << msg;
    // In a message such as "p1-17" the second character is the process number. It is checked
    // before it serves as an index into next.
    const int p = msg[1] - '0';
    ASSERT_TRUE(p == 0 || p == 1) << msg;
    // The two processes may interleave in any way, but each one's numbers must rise without a gap:
    // p0-0, p1-0, p0-1 passes, while p0-1 ahead of p0-0 fails.
    EXPECT_EQ(msg, "p" + std::to_string(p) + "-" + std::to_string(next[p])) << "out of order";
    ++next[p];
  }
  EXPECT_EQ(next[0], kPerProcess);
  EXPECT_EQ(next[1], kPerProcess);
}

TEST(MsgOldName, ReplacesTheLastComponentsExtension) {
  // Only a dot after the last slash or backslash starts an extension. In "dir.d/log" the dot
  // belongs to the folder, so .old is appended; "archive.tar.gz" loses only .gz; the final dot of
  // "x." counts as an empty extension and is replaced.
  struct Case {
    const char* log;
    const char* old;
  } cases[] = {
      {".\\Msg\\SeqChkRun.Txt", ".\\Msg\\SeqChkRun.old"},
      {"msg.dat", "msg.old"},
      {"archive.tar.gz", "archive.tar.old"},
      {"noext", "noext.old"},
      {"dir.d\\log", "dir.d\\log.old"},
      {"dir.d/log", "dir.d/log.old"},
      {"..\\up\\x.", "..\\up\\x.old"},
      {"", ".old"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msgOldName(c.log), c.old) << c.log;
  }
}

}  // namespace
