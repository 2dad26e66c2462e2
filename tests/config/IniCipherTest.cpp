// Tests of the value cipher: the published IDEA vector, the stored form of
// values and its limits.
#include "config/Ini.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kKey = "QWERTZU";

// Returns the stored form of plain under key, failing the test on error.
std::string encipher(const std::string& plain, const char* key = kKey) {
  char stored[INI_STORED_MAX + 1];
  EXPECT_EQ(iniEncipher(plain.c_str(), key, stored, sizeof stored), INI_OK) << plain;
  return stored;
}

// Returns the plain form of stored under key, failing the test on error.
std::string decipher(const std::string& stored, const char* key = kKey) {
  char plain[INI_LOGIN_SIZE];
  EXPECT_EQ(iniDecipher(stored.c_str(), key, plain, sizeof plain), INI_OK) << stored;
  return plain;
}

TEST(IniCipher, LibraryMeetsPublishedVectorWithBigEndianWords) {
  // Key 0001 0002 ... 0008, plain 0000 0001 0002 0003, cipher 11FB ED2B 0198
  // 6DE5 (reference vectors of the cipher's authors). The words go into the
  // library high byte first, the layout the stored values rely on.
  ASSERT_NE(gcry_check_version(GCRYPT_VERSION), nullptr);
  const unsigned char key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
  unsigned char block[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
  const unsigned char expected[8] = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};
  gcry_cipher_hd_t h = nullptr;
  ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0), 0u);
  ASSERT_EQ(gcry_cipher_setkey(h, key, sizeof key), 0u);
  ASSERT_EQ(gcry_cipher_encrypt(h, block, sizeof block, nullptr, 0), 0u);
  EXPECT_EQ(memcmp(block, expected, sizeof block), 0);
  ASSERT_EQ(gcry_cipher_decrypt(h, block, sizeof block, nullptr, 0), 0u);
  EXPECT_EQ(block[7], 0x03);
  gcry_cipher_close(h);
}

TEST(IniCipher, StoredFormOfKnownValues) {
  // Worked out independently from the file format (key words = key text
  // bytes and terminator, one word per character, ECB blocks of four words):
  // files written before must keep deciphering to the same values.
  EXPECT_EQ(encipher("ABCD"), "62353148333346147512");
  EXPECT_EQ(encipher("scott"), "4015726016439183684024049492020501206331");
  EXPECT_EQ(decipher("62353148333346147512"), "ABCD");
  EXPECT_EQ(decipher("4015726016439183684024049492020501206331"), "scott");
  EXPECT_EQ(encipher(""), "");
  EXPECT_EQ(decipher(""), "");
}

TEST(IniCipher, RoundTripOfEveryLength) {
  // 20 digits per started block of four characters; four characters need no
  // zero word, five need a second block.
  const std::string text = "The quick brown fox, 0123456789 ;\\\"\xe4\xf6\xfc! and more";
  ASSERT_GE(text.size(), static_cast<size_t>(INI_VALUE_MAX));
  for (int n = 0; n <= INI_VALUE_MAX; ++n) {
    std::string plain = text.substr(0, n);
    std::string stored = encipher(plain);
    EXPECT_EQ(stored.size(), static_cast<size_t>(20 * ((n + 3) / 4))) << "length " << n;
    EXPECT_EQ(stored.find_first_not_of("0123456789"), std::string::npos) << "length " << n;
    EXPECT_EQ(decipher(stored), plain) << "length " << n;
  }
}

TEST(IniCipher, GroupsBeyondWholeOnesAndTheBlockAreIgnored) {
  // A trailing partial group is ignored; of a value of 20 digits at most four
  // characters come back.
  EXPECT_EQ(decipher("62353148333346147512" "123"), "ABCD");
  std::string stored = encipher("ABCDEFGH");
  EXPECT_EQ(decipher(stored.substr(0, 20)), "ABCD");
  // A block cut short is completed with zero words and deciphers to noise,
  // but only as many characters as there were groups.
  char plain[INI_LOGIN_SIZE];
  EXPECT_EQ(iniDecipher(stored.substr(0, 10).c_str(), kKey, plain, sizeof plain), INI_OK);
  EXPECT_LE(strlen(plain), 2u);
}

TEST(IniCipher, WrongKeyGivesAnotherText) {
  std::string stored = encipher("secret-password");
  char plain[INI_LOGIN_SIZE];
  EXPECT_EQ(iniDecipher(stored.c_str(), "QWERTZV", plain, sizeof plain), INI_OK);
  EXPECT_STRNE(plain, "secret-password");
}

TEST(IniCipher, MalformedStoredValuesNeverOverflow) {
  // Digits out of range, letters, signs, blanks: deciphered all the same, the
  // result bounded by the buffer.
  const char* cases[] = {"99999999999999999999", "abcdeabcdeabcdeabcde", "-0001+0002 0003",
                         "     ", "00000000000000000000"};
  for (const char* stored : cases) {
    char plain[INI_LOGIN_SIZE];
    int status = iniDecipher(stored, kKey, plain, sizeof plain);
    EXPECT_TRUE(status == INI_OK || status == INI_TOO_LONG) << stored;
    EXPECT_LT(strlen(plain), sizeof plain) << stored;
  }
  // A long row of groups into a small buffer: refused, never written past.
  std::string longStored = encipher("0123456789012345678901234567890123456789");
  char small[8];
  EXPECT_EQ(iniDecipher(longStored.c_str(), kKey, small, sizeof small), INI_TOO_LONG);
  EXPECT_STREQ(small, "");
}

TEST(IniCipher, RefusesWhatTheFormatCannotHold) {
  char stored[INI_STORED_MAX + 1];
  char plain[INI_LOGIN_SIZE];
  std::string tooLong(INI_VALUE_MAX + 1, 'x');
  EXPECT_EQ(iniEncipher(tooLong.c_str(), kKey, stored, sizeof stored), INI_TOO_LONG);
  EXPECT_STREQ(stored, "");
  EXPECT_EQ(iniEncipher("ABCDE", kKey, stored, 40), INI_TOO_LONG);  // needs 41 bytes
  EXPECT_EQ(iniEncipher("ABCDE", kKey, stored, 41), INI_OK);

  // The key text and its terminator must fit eight words; an empty key
  // text is no installation key.
  const char* badKeys[] = {"", "QWERTZUI", "A much longer key text"};
  for (const char* key : badKeys) {
    EXPECT_EQ(iniEncipher("ABCD", key, stored, sizeof stored), INI_BAD_KEY) << key;
    EXPECT_EQ(iniDecipher("62353148333346147512", key, plain, sizeof plain), INI_BAD_KEY) << key;
    EXPECT_STREQ(plain, "") << key;
  }
  // Shorter key texts are zero-filled to eight words.
  EXPECT_EQ(iniEncipher("ABCD", "K", stored, sizeof stored), INI_OK);
  EXPECT_EQ(iniDecipher(stored, "K", plain, sizeof plain), INI_OK);
  EXPECT_STREQ(plain, "ABCD");
}

}  // namespace
