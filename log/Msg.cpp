// Message log: entry format, kind mask, entry counter and rotation.
#include "log/Msg.h"

#include <cstring>

#include "platform/File.h"

namespace {

constexpr int32_t kBusyWaitMs = 333;
constexpr int32_t kBusyRetriesDefault = 30;  // 30 waits of 333 ms: about 10 s

// Log state of the process. The names are held whole, whatever their length.
std::string gLogName = "msg.dat";
std::string gOldName = "msg.old";
int32_t gMask = 0;  // nothing is written before msgInit
int32_t gCount = 0;
int32_t gFailCount = 0;  // FMSG entries handed over, written or lost
int32_t gBusyRetries = kBusyRetriesDefault;
std::time_t (*gClock)() = nullptr;

std::time_t msgNow() {
  return gClock ? gClock() : std::time(nullptr);
}

// Appends v as two decimal digits.
void msgTwo(std::string* out, int v) {
  out->push_back(static_cast<char>('0' + (v / 10) % 10));
  out->push_back(static_cast<char>('0' + v % 10));
}

// Composes the whole entry, data block and trailing line pairs included, so
// that it goes to the file in one write and a second writer can never find a
// half entry at the end of the file.
std::string msgCompose(const MsgRec* rec, int32_t masked) {
  // Date and time come from one clock reading, so an entry written at
  // midnight cannot show the new time with the old date.
  const std::time_t now = msgNow();
  std::tm lt{};
  localtime_r(&now, &lt);

  static const struct {
    int32_t bit;
    const char* name;
  } kKinds[] = {{DMSG, "DMSG "}, {SMSG, "SMSG "}, {FMSG, "FMSG "}, {WMSG, "WMSG "}, {CMSG, "CMSG "}};

  std::string out;
  out.reserve(160 + (rec->Msg ? std::strlen(rec->Msg) : 0) + (rec->Fkt ? std::strlen(rec->Fkt) : 0) +
              (rec->DataLen > 0 ? static_cast<size_t>(rec->DataLen) : 0));
  out += static_cast<char>(0xFE);
  out += "\r\nSystem-Date: ";
  msgTwo(&out, lt.tm_mday);
  out += '.';
  msgTwo(&out, lt.tm_mon + 1);
  out += '.';
  msgTwo(&out, (lt.tm_year + 1900) % 100);
  out += "\r\nSystem-Time: ";
  msgTwo(&out, lt.tm_hour);
  out += ':';
  msgTwo(&out, lt.tm_min);
  out += ':';
  msgTwo(&out, lt.tm_sec);
  out += "\r\nMsgArt_____: ";
  // The kind line shows the entry's own kinds, also those outside the mask.
  for (const auto& k : kKinds) {
    if (rec->Art & k.bit) {
      out += k.name;
    }
  }
  out += "\r\nMessage____: ";
  out += rec->Msg ? rec->Msg : "";
  out += "\r\nFunktion___: ";
  out += rec->Fkt ? rec->Fkt : "";
  out += "\r\nErrorCode__: ";
  out += std::to_string(rec->Code);
  out += "\r\n";

  if (masked & DMSG) {
    if (rec->Data != nullptr && rec->DataLen > 0) {
      out.append(static_cast<const char*>(rec->Data), static_cast<size_t>(rec->DataLen));
    }
    out += "\r\n";
  }
  if (masked & SMSG) {
    out += "\r\n\r\n";
  }
  return out;
}

// Runs op, and again after 333 ms while it reports the file busy, at most
// gBusyRetries more times. Returns the last status.
template <class Op>
int32_t msgRetryBusy(Op op) {
  int32_t st = op();
  for (int32_t n = 0; st == FILE_BUSY && n < gBusyRetries; ++n) {
    fileSleepMs(kBusyWaitMs);
    st = op();
  }
  return st;
}

int32_t msgOpenLog(FileHandle* fh) {
  return msgRetryBusy([fh] { return fileOpenLocked(gLogName.c_str(), fh); });
}

}  // namespace

std::string msgOldName(const char* logName) {
  std::string old = logName ? logName : "";
  const size_t slash = old.find_last_of("\\/");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = old.find_last_of('.');
  if (dot != std::string::npos && dot >= base) {
    old.erase(dot);
  }
  return old + ".old";
}

void msgInit(int32_t mask, const char* fileName) {
  gLogName = (fileName && *fileName) ? fileName : "msg.dat";
  gOldName = msgOldName(gLogName.c_str());
  gMask = mask;
}

void msgWrite(const MsgRec* rec) {
  const int32_t masked = rec->Art & gMask;
  if (masked <= 0) {
    return;
  }
  if (masked & FMSG) ++gFailCount;
  const std::string entry = msgCompose(rec, masked);

  FileHandle fh{-1};
  if (msgOpenLog(&fh) != FILE_OK) {
    return;
  }
  // The rotation runs while this process holds the log file's lock, so no
  // other writer is in the middle of an entry when the file is renamed, and a
  // writer that waited for the lock notices that the file has moved (see
  // fileOpenLocked) and opens the new one.
  if (gCount > MSG_ENTRY_LIMIT) {
    msgRetryBusy([] { return fileDelete(gOldName.c_str()); });  // a missing predecessor is fine
    if (msgRetryBusy([] { return fileRename(gLogName.c_str(), gOldName.c_str()); }) != FILE_OK) {
      fileClose(&fh);
      return;  // the counter stays above the limit: the next entry tries again
    }
    gCount = 0;
    fileClose(&fh);  // that is the predecessor now
    if (msgOpenLog(&fh) != FILE_OK) {
      return;
    }
  }
  if (fileSeekEnd(&fh) != FILE_OK || fileWrite(&fh, entry.data(), entry.size()) != FILE_OK) {
    fileClose(&fh);
    return;
  }
  if (fileClose(&fh) == FILE_OK) {
    ++gCount;
  }
}

void msgFmsg(const char* label, const char* text, int32_t code) {
  MsgRec rec{};
  rec.Fkt = label;
  rec.Msg = text;
  rec.Art = FMSG;
  rec.Code = code;
  msgWrite(&rec);
}

int32_t msgFailCount() {
  return gFailCount;
}

int32_t msgEntryCount() {
  return gCount;
}

void msgSetEntryCount(int32_t n) {
  gCount = n;
}


void msgSetClock(std::time_t (*clock)()) {
  gClock = clock;
}

void msgSetBusyRetries(int32_t retries) {
  gBusyRetries = retries;
}
