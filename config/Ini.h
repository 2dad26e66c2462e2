// Configuration file: the database login (user name, password, network alias)
// stored enciphered in the installation's configuration file, and its lookup.
//
// The file is text of ';'-separated fields, taken in pairs of lines: of the
// first line of a pair only its second field (the group) counts; the second
// line reads number;key;value. The value is a row of five-digit decimal
// groups, one 16-bit IDEA cipher word each, four words to a block, each block
// enciphered on its own. The key is the key text's bytes and its terminating
// zero, each byte widened to a 16-bit word, zero-filled to eight words. The key
// text is an installation setting (environment SEQCHKRUN_KEY, or a service
// credential, see iniKeyText), never part of the file, never logged.
//
// Limits: a plain value has at most 40 characters (200 digits); a key text
// 1 to 7 characters. Nothing here writes a log entry.
#pragma once

#include <cstddef>
#include <cstdint>

// The configuration file, relative to the working directory.
constexpr const char* INI_FILE = "..\\..\\..\\..\\files\\quarvelin.ini";
// Environment variable that holds the key text.
constexpr const char* INI_KEY_ENV = "SEQCHKRUN_KEY";
// Credential of the service manager that holds the key text where
// SEQCHKRUN_KEY is not set: the file of this name in the folder that
// CREDENTIALS_DIRECTORY names (systemd's LoadCredential=).
constexpr const char* INI_KEY_CREDENTIAL = "seqchkrun-key";
constexpr const char* INI_CREDENTIALS_ENV = "CREDENTIALS_DIRECTORY";
// Size of each buffer of iniReadLogin: 51 characters and the terminator.
constexpr int INI_LOGIN_SIZE = 52;
// Longest plain value the file format holds.
constexpr int INI_VALUE_MAX = 40;
// Longest stored value: five digits per character.
constexpr int INI_STORED_MAX = 5 * INI_VALUE_MAX;
// Longest key text: its bytes and the terminator fill the eight key words.
constexpr int INI_KEY_TEXT_MAX = 7;
// Size of a buffer of iniKeyText: the longest key text and its terminator.
constexpr int INI_KEY_SIZE = INI_KEY_TEXT_MAX + 1;

// Results of the configuration operations.
enum IniStatus : int {
  INI_OK = 0,
  INI_NOT_FOUND = 1,  // no pair of lines was chosen
  INI_NO_FILE = 2,    // the file cannot be opened (or its name is too long)
  INI_BAD_KEY = 3,    // key text empty or longer than INI_KEY_TEXT_MAX
  INI_TOO_LONG = 4,   // value longer than the format or the buffer holds
  INI_CIPHER = 5,     // the cipher library refused to work
  INI_NO_KEY = 6,     // iniKeyText: neither SEQCHKRUN_KEY nor a credential is there
  INI_UNSAFE = 7      // iniKeyText: the credential is no regular file, or others may read it
};

// Overwrites size bytes at data that held key material or a login value, in
// a way the compiler cannot drop as a dead store.
void iniWipe(void* data, size_t size);

// The installation's key text into out (size bytes, INI_KEY_SIZE will do):
// SEQCHKRUN_KEY when it is set and not empty; otherwise the first line of the
// credential INI_KEY_CREDENTIAL (a trailing CR or LF dropped), when
// CREDENTIALS_DIRECTORY is set. The credential must be a regular file that no
// other account may read (fileReadPrivate). Returns INI_OK; INI_NO_KEY when
// neither is there (or the credential cannot be read), INI_UNSAFE for a
// credential refused, INI_BAD_KEY for a key text empty or longer than
// INI_KEY_TEXT_MAX; out is empty then.
int iniKeyText(char* out, size_t size);

// Why iniKeyText gave status, in words for the operator, naming where the key
// was looked for; never the key itself. "" for INI_OK.
const char* iniKeyTrouble(int status);

// Fills user, pass and net (INI_LOGIN_SIZE bytes each) with the deciphered
// values of "LOGIN", "PASS" and "NET8" from INI_FILE under the installation's
// key text (iniKeyText). A value not found, a missing file or a missing key text
// leaves the value empty; nothing is reported.
void iniReadLogin(char* user, char* pass, char* net);

// Looks up the first pair of lines whose group equals group, or whose key
// equals key, or whose number equals number, in the file at path (backslashes
// count as path separators), and deciphers its value under keyText into value
// (size bytes). Returns INI_OK with the plain value; on any other status value
// is empty.
int iniReadValue(const char* group, const char* key, int32_t number, const char* path,
                 const char* keyText, char* value, size_t size);

// Deciphers a stored value (digit groups; a trailing partial group is ignored,
// malformed groups give a meaningless text) under keyText into plain (size
// bytes). The plain value ends at its first zero character. Returns INI_OK,
// or another status with plain empty.
int iniDecipher(const char* stored, const char* keyText, char* plain, size_t size);

// Enciphers plain (at most INI_VALUE_MAX characters) under keyText into its
// stored form, 20 digits per started block of four characters, into stored
// (size bytes). Returns INI_OK, or another status with stored empty.
int iniEncipher(const char* plain, const char* keyText, char* stored, size_t size);
