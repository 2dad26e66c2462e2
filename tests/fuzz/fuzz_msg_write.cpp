// Fuzz target: the log's entry writer. Entries of fuzzed kind, mask, code,
// clock, label, message and data block are written into a scratch log, which
// must then hold exactly what was there before plus that one entry (or, when
// the entry was due to rotate the log, the entry alone, with the earlier
// content moved to the predecessor file).
//
// Input: kind, code, mask and clock (four bytes each), a byte of switches,
// the lengths of label and message (two bytes each), the label's and the
// message's bytes, and the data block (the rest).
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "log/Msg.h"

namespace {

// Switches of one case.
constexpr uint8_t kNullLabel = 1;
constexpr uint8_t kNullMessage = 2;
constexpr uint8_t kNullData = 4;         // no data block, length 0 or less
constexpr uint8_t kNegativeLength = 8;   // data length below zero
constexpr uint8_t kEarlierContent = 16;  // log and predecessor left by earlier runs
constexpr uint8_t kRotationDue = 32;     // the counter already past the entry limit
constexpr uint8_t kAtLimit = 64;         // the counter exactly at the entry limit

std::string gLogName;  // as the job names it, with a backslash before the file name
std::string gLogPath;
std::string gOldPath;
std::time_t gNow = 0;

std::time_t fuzzClock() {
  return gNow;
}

// Content of path, or false when it does not exist.
bool fuzzRead(const std::string& path, std::string* content) {
  content->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    FUZZ_CHECK(errno == ENOENT);
    return false;
  }
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    content->append(buf, static_cast<size_t>(n));
  }
  FUZZ_CHECK(n == 0);
  close(fd);
  return true;
}

void fuzzWrite(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(close(fd) == 0);
}

// Two decimal digits of v (0 to 99).
std::string fuzzTwo(int v) {
  char out[3];
  snprintf(out, sizeof out, "%02d", v);
  return out;
}

// The bytes the entry must consist of, written at gNow (UTC) with the mask.
std::string fuzzExpectedEntry(const MsgRec& rec, int32_t mask) {
  std::tm t{};
  FUZZ_CHECK(gmtime_r(&gNow, &t) != nullptr);
  std::string e = "\xFE\r\n";
  e += "System-Date: " + fuzzTwo(t.tm_mday) + "." + fuzzTwo(t.tm_mon + 1) + "." +
       fuzzTwo((t.tm_year + 1900) % 100) + "\r\n";
  e += "System-Time: " + fuzzTwo(t.tm_hour) + ":" + fuzzTwo(t.tm_min) + ":" + fuzzTwo(t.tm_sec) + "\r\n";
  e += "MsgArt_____: ";
  const char* names[5] = {"DMSG ", "SMSG ", "FMSG ", "WMSG ", "CMSG "};
  for (int bit = 0; bit < 5; ++bit) {
    if (rec.Art & (1 << bit)) {
      e += names[bit];
    }
  }
  e += "\r\nMessage____: " + std::string(rec.Msg != nullptr ? rec.Msg : "");
  e += "\r\nFunktion___: " + std::string(rec.Fkt != nullptr ? rec.Fkt : "");
  e += "\r\nErrorCode__: " + std::to_string(rec.Code) + "\r\n";
  if (rec.Art & mask & DMSG) {
    if (rec.DataLen > 0) {
      e.append(static_cast<const char*>(rec.Data), static_cast<size_t>(rec.DataLen));
    }
    e += "\r\n";
  }
  if (rec.Art & mask & SMSG) {
    e += "\r\n\r\n";
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = fuzzScratchDir();
  gLogName = dir + "\\Fuzz.Txt";
  gLogPath = dir + "/Fuzz.Txt";
  gOldPath = dir + "/Fuzz.old";
  // Entries show local time; in UTC the reference can compute it on its own.
  setenv("TZ", "UTC", 1);
  tzset();
  msgSetClock(fuzzClock);
  msgSetBusyRetries(0);  // nobody else writes the scratch log
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputRec in = {data, size};
  int32_t art = fuzzInt32(&in);
  int32_t code = fuzzInt32(&in);
  int32_t mask = fuzzInt32(&in);
  gNow = static_cast<std::time_t>(fuzzInt32(&in));
  uint8_t switches = fuzzByte(&in);
  size_t labelLen = fuzzByte(&in) | static_cast<size_t>(fuzzByte(&in)) << 8;
  size_t messageLen = fuzzByte(&in) | static_cast<size_t>(fuzzByte(&in)) << 8;
  std::string label = fuzzBytes(&in, labelLen);
  std::string message = fuzzBytes(&in, messageLen);
  std::string block = fuzzBytes(&in, in.size);

  MsgRec rec{};
  rec.Art = art;
  rec.Code = code;
  rec.Fkt = (switches & kNullLabel) ? nullptr : label.c_str();
  rec.Msg = (switches & kNullMessage) ? nullptr : message.c_str();
  // The data block in a buffer of its own size, so that reading past it shows.
  char* dataCopy = static_cast<char*>(malloc(block.size() > 0 ? block.size() : 1));
  memcpy(dataCopy, block.data(), block.size());
  rec.Data = dataCopy;
  rec.DataLen = static_cast<int32_t>(block.size());
  if (switches & kNullData) {
    rec.Data = nullptr;
    rec.DataLen = 0;
  }
  if (switches & kNegativeLength) {
    rec.DataLen = -1 - rec.DataLen;
  }

  unlink(gLogPath.c_str());
  unlink(gOldPath.c_str());
  std::string earlier;
  std::string older;
  if (switches & kEarlierContent) {
    earlier = "\xFE\r\nleft by an earlier run\r\n";
    older = "\xFE\r\nleft by a run before that\r\n";
    fuzzWrite(gLogPath, earlier);
    fuzzWrite(gOldPath, older);
  }
  int32_t before = (switches & kRotationDue) ? MSG_ENTRY_LIMIT + 1 : (switches & kAtLimit) ? MSG_ENTRY_LIMIT : 0;
  msgInit(mask, gLogName.c_str());
  msgSetEntryCount(before);

  msgWrite(&rec);

  std::string log;
  std::string old;
  bool haveLog = fuzzRead(gLogPath, &log);
  bool haveOld = fuzzRead(gOldPath, &old);
  if ((art & mask) <= 0) {
    // Nothing written, nothing counted, no file touched.
    FUZZ_CHECK(msgEntryCount() == before);
    FUZZ_CHECK(haveLog == ((switches & kEarlierContent) != 0) && log == earlier);
    FUZZ_CHECK(haveOld == ((switches & kEarlierContent) != 0) && old == older);
  } else if (before > MSG_ENTRY_LIMIT) {
    // Rotated first: the earlier log is the predecessor now, the entry starts a new log.
    FUZZ_CHECK(msgEntryCount() == 1);
    FUZZ_CHECK(haveOld && old == earlier);
    FUZZ_CHECK(haveLog && log == fuzzExpectedEntry(rec, mask));
  } else {
    FUZZ_CHECK(msgEntryCount() == before + 1);
    FUZZ_CHECK(haveLog && log == earlier + fuzzExpectedEntry(rec, mask));
    FUZZ_CHECK(haveOld == ((switches & kEarlierContent) != 0) && old == older);
  }
  free(dataCopy);
  return 0;
}
