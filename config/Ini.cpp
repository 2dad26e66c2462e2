// Configuration file lookup and the IDEA value cipher (libgcrypt, ECB).
#include "config/Ini.h"
#include "platform/Sys.h"

#include <gcrypt.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datetime/Dt.h"
#include "platform/File.h"

namespace {

// Line widths of a pair: the first line is read up to 199 characters, the
// second up to 399; a longer line is split and its rest is the next line.
constexpr int kFirstWidth = 199;
constexpr int kSecondWidth = 399;
// Field widths of the second line.
constexpr int kNumberWidth = 11;
constexpr int kFieldWidth = 200;
// Characters per cipher word in a stored value.
constexpr int kGroupDigits = 5;
constexpr int kBlockWords = 4;
constexpr int kBlockBytes = 2 * kBlockWords;
constexpr int kKeyBytes = 16;
constexpr int kNoChar = -2;
// The part of a credential file read for its first line.
constexpr int kKeyLineWidth = 63;

// Makes out an empty string when it has room for one (size bytes).
void iniClear(char* out, size_t size) {
  if (size > 0) {
    out[0] = '\0';
  }
}

// Reads a file like a text-mode stream: CR LF is one line break. Holds one
// character taken back after looking past a split line.
struct IniReaderRec {
  FILE* file;
  int pending;  // a character given back, or kNoChar
};

// Returns the next character, with CR LF read as '\n', or EOF.
int iniGetChar(IniReaderRec* reader) {
  if (reader->pending != kNoChar) {
    int c = reader->pending;
    reader->pending = kNoChar;
    return c;
  }
  int c = getc(reader->file);
  if (c == '\r') {
    int next = getc(reader->file);
    if (next == '\n') {
      return '\n';
    }
    if (next != EOF) {
      ungetc(next, reader->file);
    }
  }
  return c;
}

// Reads one line of at most width characters into line (width + 1 bytes),
// without its line break. A line of exactly width characters keeps its line
// break; a longer one is split and the rest is the next line. A last line
// without a line break is a line. Returns false at end of file.
bool iniReadLine(IniReaderRec* reader, char* line, int width) {
  int n = 0;
  int c = EOF;
  while (n < width) {
    c = iniGetChar(reader);
    if (c == EOF || c == '\n') {
      break;
    }
    line[n++] = static_cast<char>(c);
  }
  line[n] = '\0';
  if (n == width) {
    int next = iniGetChar(reader);
    if (next != '\n' && next != EOF) {
      reader->pending = next;
    }
    return true;
  }
  return c == '\n' || n > 0;
}

// Copies at most width characters of [from, to) into out (width + 1 bytes).
void iniCopyField(const char* from, const char* to, int width, char* out) {
  size_t len = static_cast<size_t>(to - from);
  if (len > static_cast<size_t>(width)) {
    len = static_cast<size_t>(width);
  }
  memcpy(out, from, len);
  out[len] = '\0';
}

// Fields of a line: first (up to the first ';' or the end), second (between
// the first and second ';'), rest (after the second ';'). Second and rest are
// empty when the line has fewer than two ';'.
struct IniFieldsRec {
  char first[kNumberWidth + 1];
  char second[kFieldWidth + 1];
  char rest[kFieldWidth + 1];
};

// Splits line into its fields, each cut to its width.
void iniSplitLine(const char* line, IniFieldsRec* fields) {
  const char* end = line + strlen(line);
  const char* semi1 = strchr(line, ';');
  const char* semi2 = semi1 != nullptr ? strchr(semi1 + 1, ';') : nullptr;
  iniCopyField(line, semi1 != nullptr ? semi1 : end, kNumberWidth, fields->first);
  if (semi2 == nullptr) {
    fields->second[0] = '\0';
    fields->rest[0] = '\0';
    return;
  }
  iniCopyField(semi1 + 1, semi2, kFieldWidth, fields->second);
  iniCopyField(semi2 + 1, end, kFieldWidth, fields->rest);
}

// Initialises libgcrypt once per process. Returns false when the library in
// use is older than the one built against.
bool iniCipherReady() {
  if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) {
    return true;
  }
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
    return false;
  }
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

// Opens an IDEA ECB handle keyed with keyText. Returns INI_OK with *handle
// set; otherwise *handle is null.
int iniOpenCipher(const char* keyText, gcry_cipher_hd_t* handle) {
  *handle = nullptr;
  size_t len = strlen(keyText);
  if (len == 0 || len > static_cast<size_t>(INI_KEY_TEXT_MAX)) {
    return INI_BAD_KEY;
  }
  if (!iniCipherReady()) {
    return INI_CIPHER;
  }
  // Each byte of the key text and its terminator becomes one 16-bit word;
  // IDEA reads its key big-endian, so the byte is the word's low half.
  unsigned char key[kKeyBytes] = {};
  for (size_t i = 0; i < len; ++i) {
    key[2 * i + 1] = static_cast<unsigned char>(keyText[i]);
  }
  gcry_cipher_hd_t opened = nullptr;
  int status = INI_CIPHER;
  if (gcry_cipher_open(&opened, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0) == 0) {
    if (gcry_cipher_setkey(opened, key, sizeof key) == 0) {
      *handle = opened;
      status = INI_OK;
    } else {
      gcry_cipher_close(opened);
    }
  }
  iniWipe(key, sizeof key);
  return status;
}

// Reads one five-character group as a decimal number; its low 16 bits are
// the cipher word (a malformed group gives some word all the same).
uint16_t iniReadGroup(const char* group) {
  return static_cast<uint16_t>(dtReadNumber(group, kGroupDigits));
}

}  // namespace

void iniWipe(void* data, size_t size) {
  sysWipe(data, size);
}

int iniKeyText(char* out, size_t size) {
  iniClear(out, size);
  const char* env = getenv(INI_KEY_ENV);
  if (env != nullptr && env[0] != '\0') {
    size_t len = strlen(env);
    if (len > static_cast<size_t>(INI_KEY_TEXT_MAX) || len + 1 > size) {
      return INI_BAD_KEY;
    }
    memcpy(out, env, len + 1);
    return INI_OK;
  }
  const char* dir = getenv(INI_CREDENTIALS_ENV);
  if (dir == nullptr || dir[0] == '\0') {
    return INI_NO_KEY;
  }
  const std::string path = std::string(dir) + "/" + INI_KEY_CREDENTIAL;
  // Room for a line longer than any key text, so that one is refused
  // rather than cut.
  char text[kKeyLineWidth + 1];
  int status = INI_OK;
  switch (fileReadPrivate(path.c_str(), text, sizeof text)) {
    case FILE_OK: break;
    case FILE_NOT_PRIVATE: status = INI_UNSAFE; break;
    default: status = INI_NO_KEY; break;
  }
  size_t len = status == INI_OK ? strcspn(text, "\n") : 0;
  while (len > 0 && text[len - 1] == '\r') {
    --len;
  }
  if (status == INI_OK && (len == 0 || len > static_cast<size_t>(INI_KEY_TEXT_MAX) || len + 1 > size)) {
    status = INI_BAD_KEY;
  }
  if (status == INI_OK) {
    memcpy(out, text, len);
    out[len] = '\0';
  }
  iniWipe(text, sizeof text);
  return status;
}

const char* iniKeyTrouble(int status) {
  const char* env = getenv(INI_KEY_ENV);
  const bool fromEnv = env != nullptr && env[0] != '\0';
  const char* dir = getenv(INI_CREDENTIALS_ENV);
  const bool credentials = dir != nullptr && dir[0] != '\0';
  switch (status) {
    case INI_OK:
      return "";
    case INI_BAD_KEY:
      return fromEnv ? "the key in SEQCHKRUN_KEY is longer than 7 characters"
                     : "the credential seqchkrun-key holds no key text of 1 to 7 characters on its first line";
    case INI_UNSAFE:
      return "the credential seqchkrun-key is refused: it is no regular file, or other accounts may read it";
    default:
      return credentials ? "no key set (SEQCHKRUN_KEY is empty, and CREDENTIALS_DIRECTORY holds no readable "
                           "seqchkrun-key)"
                         : "no key set (SEQCHKRUN_KEY is empty)";
  }
}

void iniReadLogin(char* user, char* pass, char* net) {
  user[0] = '\0';
  pass[0] = '\0';
  net[0] = '\0';
  char keyText[INI_KEY_SIZE];
  if (iniKeyText(keyText, sizeof keyText) != INI_OK) {
    return;
  }
  iniReadValue("", "LOGIN", 0, INI_FILE, keyText, user, INI_LOGIN_SIZE);
  iniReadValue("", "PASS", 0, INI_FILE, keyText, pass, INI_LOGIN_SIZE);
  iniReadValue("", "NET8", 0, INI_FILE, keyText, net, INI_LOGIN_SIZE);
  iniWipe(keyText, sizeof keyText);
}

int iniReadValue(const char* group, const char* key, int32_t number, const char* path,
                 const char* keyText, char* value, size_t size) {
  iniClear(value, size);
  const std::string native = fileNativePath(path);
  FILE* file = fopen(native.c_str(), "r");
  if (file == nullptr) {
    return INI_NO_FILE;
  }
  IniReaderRec reader = {file, kNoChar};
  char first[kFirstWidth + 1];
  char second[kSecondWidth + 1];
  IniFieldsRec head;
  IniFieldsRec entry;
  int status = INI_NOT_FOUND;
  for (;;) {
    bool haveFirst = iniReadLine(&reader, first, kFirstWidth);
    if (!haveFirst || !iniReadLine(&reader, second, kSecondWidth)) {
      break;
    }
    iniSplitLine(first, &head);
    iniSplitLine(second, &entry);
    if (strcmp(head.second, group) == 0 || strcmp(entry.second, key) == 0 ||
        dtReadNumber(entry.first, kNumberWidth) == number) {
      status = iniDecipher(entry.rest, keyText, value, size);
      break;
    }
  }
  fclose(file);
  return status;
}

int iniDecipher(const char* stored, const char* keyText, char* plain, size_t size) {
  iniClear(plain, size);
  if (size == 0) {
    return INI_TOO_LONG;
  }
  gcry_cipher_hd_t cipher = nullptr;
  int status = iniOpenCipher(keyText, &cipher);
  if (status != INI_OK) {
    return status;
  }
  size_t words = strlen(stored) / kGroupDigits;
  size_t n = 0;
  bool ended = false;
  unsigned char block[kBlockBytes];
  for (size_t w = 0; w < words && !ended && status == INI_OK; w += kBlockWords) {
    // A last block of fewer than four groups is completed with zero words.
    memset(block, 0, sizeof block);
    for (size_t i = 0; i < kBlockWords && w + i < words; ++i) {
      uint16_t word = iniReadGroup(stored + (w + i) * kGroupDigits);
      block[2 * i] = static_cast<unsigned char>(word >> 8);
      block[2 * i + 1] = static_cast<unsigned char>(word & 0xff);
    }
    if (gcry_cipher_decrypt(cipher, block, sizeof block, nullptr, 0) != 0) {
      status = INI_CIPHER;
      break;
    }
    // One character per word, its low eight bits; a zero character ends it.
    for (size_t i = 0; i < kBlockWords && w + i < words; ++i) {
      char c = static_cast<char>(block[2 * i + 1]);
      if (c == '\0') {
        ended = true;
        break;
      }
      if (n + 1 >= size) {
        status = INI_TOO_LONG;
        break;
      }
      plain[n++] = c;
    }
  }
  iniWipe(block, sizeof block);
  gcry_cipher_close(cipher);
  if (status != INI_OK) {
    iniWipe(plain, n);
    n = 0;
  }
  plain[n] = '\0';
  return status;
}

int iniEncipher(const char* plain, const char* keyText, char* stored, size_t size) {
  iniClear(stored, size);
  size_t len = strlen(plain);
  size_t blocks = (len + kBlockWords - 1) / kBlockWords;
  size_t digits = blocks * kBlockWords * kGroupDigits;
  if (len > static_cast<size_t>(INI_VALUE_MAX) || digits + 1 > size) {
    return INI_TOO_LONG;
  }
  gcry_cipher_hd_t cipher = nullptr;
  int status = iniOpenCipher(keyText, &cipher);
  if (status != INI_OK) {
    return status;
  }
  unsigned char block[kBlockBytes];
  size_t out = 0;
  for (size_t b = 0; b < blocks; ++b) {
    // Each character's byte value is one word; the last block is completed
    // with zero words, which end the value when it is read back.
    memset(block, 0, sizeof block);
    for (size_t i = 0; i < kBlockWords && b * kBlockWords + i < len; ++i) {
      block[2 * i + 1] = static_cast<unsigned char>(plain[b * kBlockWords + i]);
    }
    if (gcry_cipher_encrypt(cipher, block, sizeof block, nullptr, 0) != 0) {
      status = INI_CIPHER;
      break;
    }
    for (size_t i = 0; i < kBlockWords; ++i) {
      unsigned word = (static_cast<unsigned>(block[2 * i]) << 8) | block[2 * i + 1];
      snprintf(stored + out, size - out, "%05u", word);
      out += kGroupDigits;
    }
  }
  iniWipe(block, sizeof block);
  gcry_cipher_close(cipher);
  if (status != INI_OK) {
    out = 0;
  }
  stored[out] = '\0';
  return status;
}
