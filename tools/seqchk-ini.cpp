// seqchk-ini: writes the job's configuration file with the enciphered database
// login, and shows the user name and network alias stored in one.
//
// The key text comes from SEQCHKRUN_KEY (or the service's credential), the password from standard input or
// a terminal prompt without echo: no secret ever travels on the command line.
// The file is written readable by its owner only, whole or not at all.
#include "config/Ini.h"
#include "platform/File.h"
#include "platform/Sys.h"
#include "tools/ToolArgs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum ToolExit : int { TOOL_OK = 0, TOOL_FAILED = 1, TOOL_USAGE = 2 };

const char* const kUsage =
    "usage: seqchk-ini write --file PATH --alias ALIAS [--user USER]  < password\n"
    "       seqchk-ini show --file PATH\n"
    "       seqchk-ini --help | --version\n"
    "\n"
    "write  writes the configuration file PATH with the database login of the\n"
    "       job: user name, password and network alias, each enciphered under\n"
    "       the key text in the environment variable SEQCHKRUN_KEY (1 to 7\n"
    "       characters; the job must be given the same one), or where that is\n"
    "       not set in the first line of $CREDENTIALS_DIRECTORY/seqchkrun-key\n"
    "       (a service's credential, readable by its owner only). The password is\n"
    "       read from standard input (its first line), or asked for without\n"
    "       echo when standard input is a terminal. Each value holds at most\n"
    "       40 characters. The file is replaced whole and is readable by its\n"
    "       owner only (mode 0600).\n"
    "show   shows the user name and network alias that the job reads from PATH\n"
    "       under SEQCHKRUN_KEY; the password is never shown.\n"
    "\n"
    "The job reads ..\\..\\..\\..\\files\\quarvelin.ini from its working directory,\n"
    "that is ../../../../files/quarvelin.ini. Backslashes in PATH count as '/'.\n"
    "Exit codes: 0 done, 1 failed, 2 wrong command line.\n";

// Keys of the login in the order the file holds them, with their headings.
struct LoginEntryRec {
  int number;
  const char* key;
  const char* label;
};
const LoginEntryRec kEntries[] = {
    {1, "LOGIN", "database user name"},
    {2, "PASS", "database password"},
    {3, "NET8", "database network alias"},
};
constexpr int kEntryCount = 3;
constexpr int kLoginIndex = 0;
constexpr int kPassIndex = 1;
constexpr int kNetIndex = 2;

// Command line of one call.
struct ToolArgsRec {
  const char* command;
  const char* file;
  const char* user;
  const char* alias;
};

// Prints a message of the program to standard error.
void toolSay(const char* what, const char* detail) {
  fprintf(stderr, "seqchk-ini: %s%s\n", what, detail);
}

// Reads the command line into args. Returns TOOL_OK, or TOOL_USAGE after
// telling what is wrong.
int toolParseArgs(int argc, char** argv, ToolArgsRec* args) {
  *args = {argv[1], nullptr, "", nullptr};
  bool write = strcmp(args->command, "write") == 0;
  if (!write && strcmp(args->command, "show") != 0) {
    toolSay("unknown command: ", args->command);
    return TOOL_USAGE;
  }
  for (int i = 2; i < argc; i += 2) {
    const char* option = argv[i];
    if (strstr(option, "pass") != nullptr) {
      toolSay("the password is never given on the command line; it is read from standard input", "");
      return TOOL_USAGE;
    }
    if (i + 1 >= argc) {
      toolSay("missing value of ", option);
      return TOOL_USAGE;
    }
    if (strcmp(option, "--file") == 0) {
      args->file = argv[i + 1];
    } else if (write && strcmp(option, "--user") == 0) {
      args->user = argv[i + 1];
    } else if (write && strcmp(option, "--alias") == 0) {
      args->alias = argv[i + 1];
    } else {
      toolSay("unknown option: ", option);
      return TOOL_USAGE;
    }
  }
  if (args->file == nullptr || args->file[0] == '\0') {
    toolSay("--file PATH is required", "");
    return TOOL_USAGE;
  }
  if (write && (args->alias == nullptr || args->alias[0] == '\0')) {
    toolSay("--alias ALIAS is required", "");
    return TOOL_USAGE;
  }
  return TOOL_OK;
}

// Fills key (INI_KEY_SIZE bytes) with the installation's key text, from
// SEQCHKRUN_KEY or the service's credential; false after telling why there is
// none.
bool toolKeyText(char* key) {
  const int status = iniKeyText(key, INI_KEY_SIZE);
  if (status != INI_OK) {
    toolSay(iniKeyTrouble(status), "");
    return false;
  }
  return true;
}

// Reads the password's first line from standard input, without echo when it
// is a terminal, into pass (size bytes, at least INI_VALUE_MAX + 3). Returns
// TOOL_OK, or TOOL_FAILED after telling why.
int toolReadPassword(char* pass, size_t size) {
  bool terminal = sysIsTerminal(SYS_STDIN);
  if (terminal) {
    if (!sysEchoOff()) {
      toolSay("cannot switch off the terminal's echo", "");
      return TOOL_FAILED;
    }
    fputs("Password: ", stderr);
    fflush(stderr);
  }
  bool read = fgets(pass, static_cast<int>(size), stdin) != nullptr;
  if (terminal) {
    sysEchoOn();
    fputs("\n", stderr);
  }
  if (!read) {
    pass[0] = '\0';
    toolSay("no password on standard input (an empty line stands for an empty password)", "");
    return TOOL_FAILED;
  }
  size_t len = strlen(pass);
  bool whole = (len > 0 && pass[len - 1] == '\n') || feof(stdin) != 0;
  while (len > 0 && (pass[len - 1] == '\n' || pass[len - 1] == '\r')) {
    pass[--len] = '\0';
  }
  if (!whole || len > static_cast<size_t>(INI_VALUE_MAX)) {
    sysWipe(pass, size);
    toolSay("the password is longer than 40 characters, which the file format cannot hold", "");
    return TOOL_FAILED;
  }
  return TOOL_OK;
}

// Checks that the job's lookup reads values back from the file at path.
// Returns false when any value differs.
bool toolReadsBack(const char* path, const char* keyText, const char* const values[]) {
  bool same = true;
  for (int i = 0; i < kEntryCount; ++i) {
    char value[INI_LOGIN_SIZE];
    int status = iniReadValue("", kEntries[i].key, 0, path, keyText, value, sizeof value);
    same = same && status == INI_OK && strcmp(value, values[i]) == 0;
    sysWipe(value, sizeof value);
  }
  return same;
}

// Writes the configuration file: a temporary file of mode 0600 next to the
// target, read back through the job's lookup, then renamed over the target.
int toolWrite(const ToolArgsRec* args, const char* keyText) {
  if (strlen(args->user) > static_cast<size_t>(INI_VALUE_MAX)) {
    toolSay("the user name is longer than 40 characters, which the file format cannot hold", "");
    return TOOL_FAILED;
  }
  if (strlen(args->alias) > static_cast<size_t>(INI_VALUE_MAX)) {
    toolSay("the network alias is longer than 40 characters, which the file format cannot hold", "");
    return TOOL_FAILED;
  }
  char pass[INI_VALUE_MAX + 3];
  int result = toolReadPassword(pass, sizeof pass);
  if (result != TOOL_OK) {
    return result;
  }

  // Every entry line follows a heading whose second field is not empty, so
  // the lookup pairs heading and entry and chooses an entry by its key only.
  const char* values[kEntryCount] = {};
  values[kLoginIndex] = args->user;
  values[kPassIndex] = pass;
  values[kNetIndex] = args->alias;
  std::string text;
  for (int i = 0; i < kEntryCount && result == TOOL_OK; ++i) {
    char stored[INI_STORED_MAX + 1];
    if (iniEncipher(values[i], keyText, stored, sizeof stored) != INI_OK) {
      toolSay("cannot encipher the ", kEntries[i].label);
      result = TOOL_FAILED;
      break;
    }
    text += std::string("#;SeqChkRun;") + kEntries[i].label + "\n" + std::to_string(kEntries[i].number) +
            ";" + kEntries[i].key + ";" + stored + "\n";
  }

  std::string path = fileNativePath(args->file);
  std::string temp;
  if (result == TOOL_OK) {
    if (fileCreatePrivate(path.c_str(), text.data(), text.size(), &temp) != FILE_OK) {
      toolSay("cannot write a file of the owner's alone next to ", path.c_str());
      result = TOOL_FAILED;
    } else if (!toolReadsBack(temp.c_str(), keyText, values)) {
      toolSay("the written file does not read back; nothing replaced", "");
      result = TOOL_FAILED;
    } else if (fileRename(temp.c_str(), path.c_str()) != FILE_OK) {
      toolSay("cannot replace ", path.c_str());
      result = TOOL_FAILED;
    }
    if (result != TOOL_OK && !temp.empty()) {
      fileDelete(temp.c_str());
    }
  }
  sysWipe(text.data(), text.size());
  sysWipe(pass, sizeof pass);
  if (result == TOOL_OK) {
    fileSyncFolder(path.c_str());
    printf("seqchk-ini: wrote %s\n", path.c_str());
  }
  return result;
}

// Prints text with every character outside printable ASCII as \xNN, so that
// a value deciphered under a wrong key cannot upset the terminal.
void toolPrintValue(const char* label, const char* text) {
  printf("%s: ", label);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p >= 0x20 && *p < 0x7f && *p != '\\') {
      putchar(*p);
    } else {
      printf("\\x%02x", *p);
    }
  }
  putchar('\n');
}

// Shows the user name and network alias as the job reads them; of the
// password only whether one is stored.
int toolShow(const ToolArgsRec* args, const char* keyText) {
  std::string path = fileNativePath(args->file);
  FILE* probe = fopen(path.c_str(), "r");
  if (probe == nullptr) {
    toolSay("cannot read ", (path + ": " + strerror(errno)).c_str());
    return TOOL_FAILED;
  }
  fclose(probe);
  int result = TOOL_OK;
  for (int i = 0; i < kEntryCount; ++i) {
    char value[INI_LOGIN_SIZE];
    int status = iniReadValue("", kEntries[i].key, 0, path.c_str(), keyText, value, sizeof value);
    if (status != INI_OK) {
      printf("%s: (not found)\n", kEntries[i].label);
      result = TOOL_FAILED;
    } else if (i == kPassIndex) {
      printf("%s: stored\n", kEntries[i].label);
    } else {
      toolPrintValue(kEntries[i].label, value);
    }
    sysWipe(value, sizeof value);
  }
  return result;
}

// Runs the command of args under the installation's key text.
int toolRun(const ToolArgsRec* args) {
  char keyText[INI_KEY_SIZE];
  if (!toolKeyText(keyText)) {
    return TOOL_FAILED;
  }
  int result = strcmp(args->command, "write") == 0 ? toolWrite(args, keyText) : toolShow(args, keyText);
  sysWipe(keyText, sizeof keyText);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolVersionAsked("seqchk-ini", argc, argv)) return TOOL_OK;
  if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return TOOL_OK;
  }
  if (argc < 2) {
    fputs(kUsage, stderr);
    return TOOL_USAGE;
  }
  ToolArgsRec args;
  int result = toolParseArgs(argc, argv, &args);
  if (result != TOOL_OK) {
    fputs("(seqchk-ini --help tells more)\n", stderr);
    return result;
  }
  return toolRun(&args);
}
