// Fuzz target: deciphering arbitrary stored values under arbitrary key texts,
// into value buffers of every size, checked against a plain reading of the
// stored form; and enciphering the same text back and forth.
//
// Input: one byte for the key text's length (its bytes follow; a zero byte
// ends the key early), one byte for the size of the value buffer, then the
// stored value (up to its first zero byte).
#include "FuzzSupport.h"

#include <gcrypt.h>

#include <vector>

#include "config/Ini.h"

namespace {

// Deciphers stored under keyText the way the file format describes it, with
// the cipher library directly: whole five-character groups read as decimal
// numbers, their low 16 bits the cipher words, blocks of four (the last one
// completed with zero words), one character per word from its low byte, up
// to the first zero character. keyText must be 1 to 7 characters.
std::string fuzzReferencePlain(const std::string& stored, const std::string& keyText) {
  std::vector<uint16_t> words;
  for (size_t at = 0; at + 5 <= stored.size(); at += 5) {
    long v = strtol(stored.substr(at, 5).c_str(), nullptr, 10);
    words.push_back(static_cast<uint16_t>(v));
  }
  unsigned char key[16] = {};
  for (size_t i = 0; i < keyText.size(); ++i) {
    key[2 * i] = 0;
    key[2 * i + 1] = static_cast<unsigned char>(keyText[i]);
  }
  gcry_cipher_hd_t cipher = nullptr;
  FUZZ_CHECK(gcry_cipher_open(&cipher, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0) == 0);
  FUZZ_CHECK(gcry_cipher_setkey(cipher, key, sizeof key) == 0);
  std::string plain;
  for (size_t w = 0; w < words.size(); w += 4) {
    unsigned char block[8] = {};
    for (size_t i = 0; i < 4 && w + i < words.size(); ++i) {
      block[2 * i] = static_cast<unsigned char>(words[w + i] >> 8);
      block[2 * i + 1] = static_cast<unsigned char>(words[w + i]);
    }
    FUZZ_CHECK(gcry_cipher_decrypt(cipher, block, sizeof block, nullptr, 0) == 0);
    for (size_t i = 0; i < 4 && w + i < words.size(); ++i) {
      if (block[2 * i + 1] == 0) {
        gcry_cipher_close(cipher);
        return plain;
      }
      plain.push_back(static_cast<char>(block[2 * i + 1]));
    }
  }
  gcry_cipher_close(cipher);
  return plain;
}

// True when keyText is a key text the cipher takes.
bool fuzzKeyUsable(const std::string& keyText) {
  return !keyText.empty() && keyText.size() <= static_cast<size_t>(INI_KEY_TEXT_MAX);
}

// Deciphers stored into a heap buffer of exactly size bytes (so that
// AddressSanitizer sees one byte too many) and checks status and value.
void fuzzCheckDecipher(const std::string& stored, const std::string& keyText, size_t size) {
  char* plain = static_cast<char*>(malloc(size > 0 ? size : 1));
  memset(plain, 'x', size > 0 ? size : 1);
  int status = iniDecipher(stored.c_str(), keyText.c_str(), plain, size);
  if (size == 0) {
    FUZZ_CHECK(status == INI_TOO_LONG);
    FUZZ_CHECK(plain[0] == 'x');  // not even a terminator fits
  } else if (!fuzzKeyUsable(keyText)) {
    FUZZ_CHECK(status == INI_BAD_KEY);
    FUZZ_CHECK(plain[0] == '\0');
  } else {
    std::string expected = fuzzReferencePlain(stored, keyText);
    if (expected.size() + 1 <= size) {
      FUZZ_CHECK(status == INI_OK);
      FUZZ_CHECK(expected == plain);
    } else {
      FUZZ_CHECK(status == INI_TOO_LONG);
      FUZZ_CHECK(plain[0] == '\0');
    }
  }
  free(plain);
}

// Enciphers plain (at most 40 characters, no zero byte) into a buffer of
// exactly size bytes; checks the stored form's shape and that it deciphers
// back to plain.
void fuzzCheckRoundTrip(const std::string& plain, const std::string& keyText, size_t size) {
  size_t digits = 20 * ((plain.size() + 3) / 4);
  char* stored = static_cast<char*>(malloc(size > 0 ? size : 1));
  int status = iniEncipher(plain.c_str(), keyText.c_str(), stored, size);
  if (digits + 1 > size) {
    FUZZ_CHECK(status == INI_TOO_LONG);
    FUZZ_CHECK(size == 0 || stored[0] == '\0');
  } else if (!fuzzKeyUsable(keyText)) {
    FUZZ_CHECK(status == INI_BAD_KEY);
    FUZZ_CHECK(stored[0] == '\0');
  } else {
    FUZZ_CHECK(status == INI_OK);
    std::string text = stored;
    FUZZ_CHECK(text.size() == digits);
    for (size_t at = 0; at < text.size(); at += 5) {
      std::string group = text.substr(at, 5);
      FUZZ_CHECK(group.find_first_not_of("0123456789") == std::string::npos);
      FUZZ_CHECK(strtol(group.c_str(), nullptr, 10) <= 65535);
    }
    char back[INI_VALUE_MAX + 1];
    FUZZ_CHECK(iniDecipher(stored, keyText.c_str(), back, sizeof back) == INI_OK);
    FUZZ_CHECK(plain == back);
  }
  free(stored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Let the module set up the cipher library itself, as it does in the job.
  char plain[8];
  iniDecipher("00000", "A", plain, sizeof plain);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputRec in = {data, size};
  std::string keyText = fuzzCText(fuzzBytes(&in, fuzzByte(&in) % 10));
  size_t bufSize = fuzzByte(&in);
  std::string stored = fuzzCText(fuzzBytes(&in, in.size));

  fuzzCheckDecipher(stored, keyText, bufSize);
  fuzzCheckRoundTrip(stored.substr(0, INI_VALUE_MAX), keyText, bufSize);
  return 0;
}
