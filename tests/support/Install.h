// A throwaway installation of the job for end-to-end tests: the folder with
// files/quarvelin.ini (written with the built seqchk-ini), the working
// directory four levels below it with its Msg folder, and runs of the built
// programs in it.
#pragma once

#include <string>
#include <vector>

// What a run of a program left behind.
struct TestRunRec {
  int exitCode;     // -1 when the program could not be started or did not end normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// One installation. env holds NAME=VALUE entries added to every run's
// environment (the key text among them).
struct TestInstallRec {
  std::string binDir;   // where the built programs are
  std::string root;     // holds files/quarvelin.ini
  std::string work;     // root/w1/w2/w3/w4, the job's working directory
  std::string logPath;  // work/Msg/SeqChkRun.Txt
  std::vector<std::string> env;
};

// Lays out an installation for the database of a test alias (as testDbCreate
// returns it) and writes its configuration with seqchk-ini. A PostgreSQL URI
// is reached through a service of the installation, so that the stored alias
// stays short. Returns false after adding a test failure.
bool testInstallCreate(TestInstallRec* ins, const std::string& alias, const std::string& binDir);

// Writes the configuration anew with the given values (password included).
bool testInstallWriteIni(const TestInstallRec& ins, const std::string& user,
                         const std::string& password, const std::string& alias);

// Runs the built program `name` of binDir (or the program at the absolute
// path `name`) in the working directory with
// the arguments; stdinText is its standard input.
TestRunRec testInstallRun(const TestInstallRec& ins, const std::string& name,
                          const std::vector<std::string>& args, const std::string& stdinText = "");

// Removes the installation's folder.
void testInstallRemove(const TestInstallRec& ins);
