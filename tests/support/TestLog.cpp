// Reading the job's message log back in tests.
#include "TestLog.h"

#include <fstream>
#include <sstream>

// Loads the whole log as raw bytes, cuts it into entries at the marker lines and picks four fields
// out of each entry by fixed line prefixes. testLogLines flattens the result of testLogEntries for
// comparison. Each call reads the file anew, so no state is kept between calls.
std::vector<TestLogEntry> testLogEntries(const std::string& path) {
  std::vector<TestLogEntry> out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();

  // Entries begin with the byte 254 on a line of its own; the fields are
  // CR LF lines after it.
  size_t pos = 0;
  while ((pos = all.find("\xFE\r\n", pos)) != std::string::npos) {
    size_t end = all.find("\xFE\r\n", pos + 3);
    std::string body = all.substr(pos + 3, end == std::string::npos ? std::string::npos : end - pos - 3);
    TestLogEntry e{};
    size_t ls = 0;
    while (ls < body.size()) {
      size_t le = body.find("\r\n", ls);
      // The last line may lack its CR LF; it then ends with the body, and ls moves past the end
      // and stops the loop.
      if (le == std::string::npos) le = body.size();
      std::string line = body.substr(ls, le - ls);
      auto take = [&](const char* prefix, std::string* into) {
        std::string p(prefix);
        if (line.compare(0, p.size(), p) == 0) *into = line.substr(p.size());
      };
      std::string code;
      take("MsgArt_____: ", &e.kinds);
      take("Message____: ", &e.message);
      take("Funktion___: ", &e.label);
      take("ErrorCode__: ", &code);
      if (!code.empty()) e.code = static_cast<int32_t>(std::stol(code));
      ls = le + 2;
    }
    out.push_back(e);
    // end is the next marker itself, so the following search finds it at once.
    pos = end == std::string::npos ? all.size() : end;
  }
  return out;
}

std::vector<std::string> testLogLines(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& e : testLogEntries(path)) {
    out.push_back(e.label + "|" + e.message + "|" + std::to_string(e.code));
  }
  return out;
}
