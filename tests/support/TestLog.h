// Reading the job's message log back in tests: its entries, in file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry as the log shows it.
struct TestLogEntry {
  std::string kinds;    // after "MsgArt_____: ", e.g. "FMSG "
  std::string message;  // after "Message____: "
  std::string label;    // after "Funktion___: "
  int32_t code;         // after "ErrorCode__: "
};

// The entries of the log file at path (none when the file is missing).
std::vector<TestLogEntry> testLogEntries(const std::string& path);

// One line per entry, "label|message|code", for comparing whole logs.
std::vector<std::string> testLogLines(const std::string& path);
