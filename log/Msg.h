// Message log: the job's append-only text log, written through entry by entry and rotated into one predecessor file.
//
// An entry is the byte 254 on its own line followed by six lines (date, time,
// kind names, message, function label, code), each ended by CR LF; a DMSG
// entry adds its data block and CR LF, an SMSG entry two more CR LF. The file
// is opened, locked against other writers, written and closed for every
// entry. Writing never fails the caller: an entry that cannot be written is
// lost without notice. Not for use from several threads at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Kind bits of an entry; several may be set.
constexpr int32_t DMSG = 1;   // with a raw data block
constexpr int32_t SMSG = 2;   // followed by a blank line pair
constexpr int32_t FMSG = 4;   // failure; the job's only kind
constexpr int32_t WMSG = 8;
constexpr int32_t CMSG = 16;

// Entries a process writes into one log file before it rotates it.
constexpr int32_t MSG_ENTRY_LIMIT = 3000;

// One entry. The caller owns the texts and the data block; msgWrite only reads
// them during the call. A null text is written as an empty one.
struct MsgRec {
  const char* Fkt;   // label of the reporting operation, shown after "Funktion___: "
  const char* Msg;   // what happened, shown after "Message____: "; any length
  int32_t Art;       // kind bits
  int32_t Code;      // status or error code, shown in decimal
  const void* Data;  // raw bytes written for DMSG; may be null when DataLen <= 0
  int32_t DataLen;   // bytes of Data; 0 or less writes no bytes
};

// Sets the kind mask and the log file name (null or empty: "msg.dat"; any
// length; backslashes are folder separators) and derives the predecessor name
// from it. Opens no file and leaves the entry counter as it is.
void msgInit(int32_t mask, const char* fileName);

// Writes rec as one entry when its kind has a bit of the mask; before that,
// when this process has written more than MSG_ENTRY_LIMIT entries into the
// current file, moves the file to the predecessor name (replacing the old one)
// and starts anew. Waits while another writer holds the file (333 ms per try,
// about 10 s at most). Never reports a failure; the entry counter grows by one
// for each entry written whole.
void msgWrite(const MsgRec* rec);

// Writes one FMSG entry with the given function label, message text and code,
// without a data block: the form in which the job reports every failure.
void msgFmsg(const char* label, const char* text, int32_t code);

// Returns the entries of kind FMSG that this process has handed to msgWrite
// with FMSG in the mask since it started, whether they reached the file or
// were lost; a rotation does not reset it. What a monitor counts as the run's
// failures (a log that cannot be written loses the entries, not the count).
int32_t msgFailCount();

// Returns the predecessor name of logName: the extension of its last path
// component (from that component's last full stop on) replaced by ".old", or
// ".old" appended when that component has no full stop.
std::string msgOldName(const char* logName);

// --- For tests -------------------------------------------------------------

// Returns the entries written since the process started or since its last rotation.
int32_t msgEntryCount();

// Sets the entry counter to n.
void msgSetEntryCount(int32_t n);

// Makes msgWrite read the time from clock (null: the system clock).
void msgSetClock(std::time_t (*clock)());

// Sets how often a busy file is tried again after the first attempt (default 30, about 10 s).
void msgSetBusyRetries(int32_t retries);
