// An in-memory stand-in for the operating system: environment, files and processes, with switches
// that make single operations fail. Tests reset it through FakePlatformTest.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "result.h"

struct FakeNode {
  bool folder = false;
  std::string data;
  bool readOnly = false;
  bool running = false;  // the image of a running program: can't be written, replaced or removed
};

struct FakeFile {
  std::wstring key;
  bool writing = false;
  size_t position = 0;
  bool open = true;
};

// Another program holding a path until the fake clock reaches `until`: a scanner with the file
// open without FILE_SHARE_DELETE (a sharing violation), or a file still being deleted or a program
// still ending ("Access is denied." with nothing in the attributes to explain it).
struct FakeHold {
  unsigned long long until = 0;
  bool denied = false;
};

struct FakeWorld {
  std::wstring commandLine;
  std::map<std::wstring, std::wstring> env;  // by lower-cased name
  std::map<std::wstring, FakeNode> nodes;    // by lower-cased clean path
  std::wstring exePath;
  std::vector<FakeFile> files;  // a handle is its index plus one

  // What happened, in order: "getenv NAME", "mkdir P", "probe P", "start P|LINE", "run P|LINE",
  // "rename A|B" (through the open file), "replace A|B", "remove P", "attrib P +r" or "-r",
  // "sleep MS", "stderr TEXT".
  std::vector<std::wstring> events;

  unsigned long long clock = 0;           // milliseconds; only sleeping moves it
  std::map<std::wstring, FakeHold> held;  // by lower-cased clean path
  bool renameByHandle = true;             // false: the system offers no rename through an open file
  // The ANSI code page: 1252 (Western European, as on an English-language Windows), 1250 (Central
  // European), 1255 (Hebrew), 932 (Japanese) or 65001 (UTF-8). Texts are UTF-16 code units, or
  // whole code points from the tests' own literals.
  unsigned codePage = 1252;
  // Short (8.3) names, by the lower-cased clean path of what they name: the short name of its
  // final element. An element without one keeps its name in shortPath, as on a volume whose short
  // names are turned off.
  std::map<std::wstring, std::wstring> shortNames;

  // Fault switches.
  std::set<std::wstring> failStart;                // programs whose creation fails
  std::map<std::wstring, unsigned long> exitCode;  // run: a program's exit status
  std::set<std::wstring> failMkdir;                // folders that can't be created
  std::set<std::wstring> madeMeanwhile;  // folders another process makes just before this one does
  long failWriteAfter = -1;              // bytes writable before a write fails
  long failReadAfter = -1;               // bytes readable before a read fails
  bool failFlush = false;
  bool failClose = false;
  bool failReplace = false;
  std::set<std::wstring> failMark;  // files whose read-only mark can't be changed, by clean path
};

FakeWorld& fake();

std::wstring fakeKey(const std::wstring& path);
void setEnv(const std::wstring& name, const std::wstring& value);
void addFolder(const std::wstring& path);
void addFile(const std::wstring& path, const std::string& data = "MZ");
void hold(const std::wstring& path, unsigned long long until, bool denied = false);
// Gives the final element of `path` the short name `name`, such as "ZORVAN~1.EXE".
void setShortName(const std::wstring& path, const std::wstring& name);
bool hasNode(const std::wstring& path);
const FakeNode* node(const std::wstring& path);
size_t openFileCount();
// The events whose text starts with `prefix`.
std::vector<std::wstring> eventsStartingWith(const std::wstring& prefix);
// The command line of the one run (runProcess) recorded; a failure when there were none or more.
Result<std::wstring> onlyRunCommandLine();
// The script of the one PowerShell run recorded: the last of the five elements of its command
// line as Windows splits them (the tests' reference reader, windows_argv.h); a failure when the
// runs recorded are not that.
Result<std::wstring> onlyPowerShellScript();
// Whether `status` is the system's failure `code` in the operation `op` on `path`: its code, its
// operation, and a text that begins "op path: ". The system's message itself is not compared.
::testing::AssertionResult failedWith(const Status& status, const wchar_t* op,
                                      const std::wstring& path, unsigned long code);

class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { fake() = FakeWorld{}; }
};
