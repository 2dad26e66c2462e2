// Fuzz target: the paired-line lookup of the configuration file, for the
// login keys (through iniReadLogin, from the job's working directory) and for
// a group, key and number taken from the input, checked against a plain
// reading of the file format.
//
// Input: four bytes for the number, one byte for the size of the value
// buffer, one line "group;key" (the rest of the line after the first ';' is
// the key), then the configuration file's bytes.
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "config/Ini.h"

namespace {

constexpr const char* kKeyText = "QWERTZU";

// Folders of the scratch tree: the job's working directory lies four levels
// below the folder that holds files/quarvelin.ini.
std::string gWorkDir;
std::string gIniPath;

// The file as a text-mode reader sees it: every CR LF is one LF.
std::string fuzzTextMode(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      continue;
    }
    out.push_back(raw[i]);
  }
  return out;
}

// Reads the next line of at most width characters from text at *pos, as the
// lookup does: a line of exactly width characters takes its line break along
// when one follows, a longer one is split, a last line without a line break
// counts. Returns false at the end of the text.
bool fuzzNextLine(const std::string& text, size_t* pos, size_t width, std::string* line) {
  if (*pos >= text.size()) {
    return false;
  }
  size_t end = text.find('\n', *pos);
  if (end == std::string::npos) {
    end = text.size();
  }
  size_t n = end - *pos;
  if (n > width) {
    *line = text.substr(*pos, width);
    *pos += width;
    return true;
  }
  *line = text.substr(*pos, n);
  *pos = end < text.size() ? end + 1 : end;
  return true;
}

// Fields of one line, each cut to its width.
struct FuzzFieldsRec {
  std::string first;
  std::string second;
  std::string rest;
};

FuzzFieldsRec fuzzFields(const std::string& rawLine) {
  std::string line = fuzzCText(rawLine);
  FuzzFieldsRec f;
  size_t semi1 = line.find(';');
  f.first = line.substr(0, std::min(semi1, line.size())).substr(0, 11);
  size_t semi2 = semi1 == std::string::npos ? std::string::npos : line.find(';', semi1 + 1);
  if (semi2 != std::string::npos) {
    f.second = line.substr(semi1 + 1, semi2 - semi1 - 1).substr(0, 200);
    f.rest = line.substr(semi2 + 1).substr(0, 200);
  }
  return f;
}

// The number field as a decimal conversion, held within 32 bits.
int32_t fuzzNumber(const std::string& field) {
  long long v = strtoll(field.c_str(), nullptr, 10);
  if (v > INT32_MAX) {
    return INT32_MAX;
  }
  if (v < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(v);
}

// Finds the stored value of the first chosen pair of the file; false when
// no pair is chosen.
bool fuzzReferenceLookup(const std::string& file, const std::string& group, const std::string& key,
                         int32_t number, std::string* stored) {
  std::string text = fuzzTextMode(file);
  size_t pos = 0;
  std::string first;
  std::string second;
  while (fuzzNextLine(text, &pos, 199, &first) && fuzzNextLine(text, &pos, 399, &second)) {
    FuzzFieldsRec head = fuzzFields(first);
    FuzzFieldsRec entry = fuzzFields(second);
    if (head.second == group || entry.second == key || fuzzNumber(entry.first) == number) {
      *stored = entry.rest;
      return true;
    }
  }
  return false;
}

// The status and value the lookup must give for the file into a buffer of
// size bytes: its stored value deciphered, or INI_NOT_FOUND.
int fuzzExpected(const std::string& file, const std::string& group, const std::string& key,
                 int32_t number, size_t size, std::string* value) {
  std::string stored;
  value->clear();
  if (!fuzzReferenceLookup(file, group, key, number, &stored)) {
    return INI_NOT_FOUND;
  }
  std::vector<char> plain(size > 0 ? size : 1, '\0');
  int status = iniDecipher(stored.c_str(), kKeyText, plain.data(), size);
  if (size > 0) {
    *value = plain.data();
  }
  return status;
}

void fuzzWriteFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(close(fd) == 0);
}

// Looks up group/key/number in the file the job reads (named the job's way,
// with backslashes, from its working directory) into an exactly-sized heap
// buffer, and compares with the reference.
void fuzzCheckValue(const std::string& file, const std::string& group, const std::string& key,
                    int32_t number, size_t size) {
  std::string expected;
  int expectedStatus = fuzzExpected(file, group, key, number, size, &expected);
  char* value = static_cast<char*>(malloc(size > 0 ? size : 1));
  memset(value, 'x', size > 0 ? size : 1);
  int status = iniReadValue(group.c_str(), key.c_str(), number, INI_FILE, kKeyText, value, size);
  FUZZ_CHECK(status == expectedStatus);
  if (size > 0) {
    FUZZ_CHECK(expected == value);
  }
  free(value);
}

// Reads the login as the job does and compares each value with the lookup
// of its key under the empty group and the number 0.
void fuzzCheckLogin(const std::string& file) {
  char* got[3];
  for (char*& buffer : got) {
    buffer = static_cast<char*>(malloc(INI_LOGIN_SIZE));
  }
  iniReadLogin(got[0], got[1], got[2]);
  const char* keys[3] = {"LOGIN", "PASS", "NET8"};
  for (int i = 0; i < 3; ++i) {
    std::string expected;
    fuzzExpected(file, "", keys[i], 0, INI_LOGIN_SIZE, &expected);
    FUZZ_CHECK(expected == got[i]);
    free(got[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string top = fuzzScratchDir();
  for (const char* part : {"/files", "/a", "/a/b", "/a/b/c", "/a/b/c/d"}) {
    FUZZ_CHECK(mkdir((top + part).c_str(), 0700) == 0);
  }
  gWorkDir = top + "/a/b/c/d";
  gIniPath = top + "/files/quarvelin.ini";
  setenv(INI_KEY_ENV, kKeyText, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputRec in = {data, size};
  int32_t number = fuzzInt32(&in);
  size_t bufSize = fuzzByte(&in);
  std::string header = fuzzCText(fuzzUntil(&in, '\n'));
  size_t semi = header.find(';');
  std::string group = header.substr(0, std::min(semi, header.size()));
  std::string key = semi == std::string::npos ? "" : header.substr(semi + 1);
  std::string file = fuzzBytes(&in, in.size);

  fuzzWriteFile(gIniPath, file);
  // The job's relative file name is resolved from its working directory;
  // libFuzzer's own paths are relative to ours, so go back afterwards.
  int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(here >= 0);
  FUZZ_CHECK(chdir(gWorkDir.c_str()) == 0);
  fuzzCheckValue(file, group, key, number, bufSize);
  fuzzCheckLogin(file);
  FUZZ_CHECK(fchdir(here) == 0);
  close(here);
  return 0;
}
