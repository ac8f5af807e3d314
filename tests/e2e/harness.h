// Running the real Windows executables under Wine or natively on Windows (host.h), each test in a
// folder and an environment of its own, and reading back what the stand-in programs recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "field_escape.h"
#include "host.h"
#include "wine_trouble.h"

namespace e2e {

namespace fs = std::filesystem;

// The game's address the executables were built with.
extern const std::string gameUrl;

// The message the launcher shows when it finds nothing to open the game with.
inline const std::string launchFailure =
    "Unable to launch Zorvan Bay: install Microsoft Edge or Chrome and try again";

// What one stand-in recorded of the start that ran it. Texts are UTF-8.
struct Start {
  std::string module;  // the full path of the program file that ran
  std::string commandLine;
  std::vector<std::string> args;  // as CommandLineToArgvW splits the command line
  std::string cwd;
  std::string stdinKind, stdoutKind, stderrKind;  // "null" for the null device
  std::vector<std::string> openFiles;             // other files it held open from the start
  std::vector<std::string> env;                   // NAME=VALUE
  // With a probe (WineTest::probeFile): whether this process, and the process that started it,
  // held the probe's handle: "held", "absent", or for the parent "gone" when it had ended.
  std::string probe, parentProbe;
};

// How one process of a run ended, as the runner saw it.
struct Ended {
  std::string status;  // its exit status in decimal, "?" when the runner could not read it
  std::string image;   // its program file, "?" when the runner could not read it
  // A system process that joined the run's job (runner.cpp): the system's conhost.exe, started by
  // a console program of the run (Windows does so for every console program that has no console
  // to inherit, and so does Wine 10; Wine 8 gives none), or under Wine its desktop process.
  bool system = false;
  std::string pid, parent;  // the process's id and its parent's, in decimal ("0": unknown)
};

// How one run of a program under test went.
struct Outcome {
  std::string status;  // "exit=<status>", "timeout" when something was still running, "error=..."
  // Processes that ran, the program under test included, and the system processes among them not
  // (they are in `ended`, marked).
  int processes = 0;
  std::string standardOutput;  // what the program wrote to its standard output
  std::string standardError;   // what the program wrote to its standard error
  std::vector<Start> starts;   // every stand-in that ran, in order
  std::vector<Ended> ended;    // every process that ran, in the order they ended
  // The system processes still running a grace after the run's own had ended, which the runner
  // then ended ("pid=<id> parent=<id> <image>", as it wrote them).
  std::vector<std::string> stopped;
  std::string runnerOutput;        // for failure messages
  std::set<std::string> standins;  // the program files of the stand-ins placed for the run
};

using Args = std::vector<std::string>;

// Why a run went wrong through Wine itself rather than through the program under test, or "" when
// nothing says so: the Wine process ended without the runner's word (it could not start at all), or
// a process start failed with ERROR_INTERNAL_ERROR, which Wine gives under load for a new process
// that died before its start-up was done ("Internal error" in the program's output or a stand-in's
// record, or the runner's own CreateProcessW failing with error 1359), or a stand-in that ran but
// left no record: it records before anything else, so it died in Wine's start-up of it, or a
// process whose program the runner could not read, which died so. (Where the launcher goes on
// silently past a failed child, as past the shortcut's PowerShell, only these tell.)
// Wine's rules alone: on Windows (`underWine` false) nothing is Wine's trouble.
std::string wineTrouble(const Outcome& outcome, bool underWine);

inline bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// UTF-16 code units in a UTF-8 text, as Windows counts a command line: four-byte sequences take
// two.
inline size_t utf16Length(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80)
      units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

#ifndef _WIN32
// Runs a Linux command with extra environment variables (and no DISPLAY unless they name one)
// and gives what it wrote to standard output, with a line saying how it ended when that was not
// with status 0. Its standard error goes to `errorFile` when one is given, made afresh. On the
// Linux host only (host_wine.cpp).
std::string capture(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& extraEnv,
                    const fs::path& errorFile = {});
#endif

// A valid UTF-8 text as wide characters, as the readers in tests/fuzz take it: code points, one
// wchar_t each, or UTF-16 where wchar_t has 16 bits (Windows).
std::wstring codePoints(const std::string& text);

// The Windows path by which the programs under test see a path of the test's: under Wine "/a/b"
// is "Z:\a\b"; on Windows it is the path itself, made absolute, with backslashes.
std::string winPath(const fs::path& path);

// A value from a stand-in's record or a tool's output, its "%XX" escapes read (field_escape.h).
// A malformed one fails the test and is given back as it is.
std::string unescapeField(const std::string& text);

// The file's whole contents, and the names in a folder, through the host's own file calls, which
// take paths of any length (host.h).
using host::entryNames;
using host::readBytes;

// The records in a file in the stand-ins' format (field::readRecords); none, and the test failed,
// when a value has a bad escape. `whose` names the writer in that failure.
std::vector<field::Record> recordsIn(const fs::path& file, const std::string& whose);

// A PowerShell script as PowerShell's tokenizer reads its single-quoted literals (the reader in
// tests/fuzz/ps_literal.h): the code with each literal replaced by "<literal>", and the literals'
// values in order. A literal that never closes fails the test.
struct PowerShellScript {
  std::string code;
  std::vector<std::string> literals;
};
PowerShellScript readPowerShellScript(const std::string& script);

// The script a start of powershell.exe was given, after -NoProfile -NonInteractive -Command. Fails
// the test and gives "" when the start is not exactly such a request.
std::string powershellScript(const Start& start);

// The message shown by the error box that a start of powershell.exe asked for. Fails the test and
// gives "" when the start is not exactly such a request.
std::string boxMessage(const Start& start);

// The executables under test, as the build left them in dist/.
fs::path launcherExe();
fs::path setupExe();

// A helper program or DLL the Windows build made in tests/tools, such as "standin.exe".
fs::path toolFile(const std::string& name);

class WineTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // This test's own folder, empty at the start; every other place below lies inside it.
  fs::path work;
  fs::path programFiles, programFilesX86, localAppData, appData, downloads, bin;
  // The environment the program under test gets, exactly. It starts as ProgramFiles,
  // ProgramFiles(x86), LOCALAPPDATA and APPDATA naming the folders above, PATH naming only `bin`,
  // and STANDIN_LOG, which the stand-ins write their records to.
  std::map<std::string, std::string> env;
  // The working directory for the program under test; `downloads` to begin with.
  fs::path cwd;
  // Added to the Linux environment of the Wine process that runs the runner, such as
  // WINEDLLOVERRIDES, which Wine reads there and not from a Windows environment block. It starts
  // as LC_ALL=C.UTF-8 (see codePage).
  std::map<std::string, std::string> wineEnv;
  // When set, the program's standard input is this file (the null device otherwise), so a child
  // that got the program's own standard input would see a disk file rather than the null device.
  fs::path stdinFile;
  // How long the runner waits for the program and all it starts; 0 for the runner's default.
  int timeoutSeconds = 0;
  // For the runner's own tests: the kinds of the job's messages it is to throw away, as Windows
  // may lose them ("new", "exit", "zero": runner.cpp's drop).
  std::vector<std::string> runnerDrops;
  // When set, it says why a run's outcome is not the program's own but a known flaw of a program
  // around it ("" when there is none), and such a run is tried again, three tries in all.
  std::function<std::string(const Outcome&)> tryAgainWhen;
  // When set, Wine runs under a pseudo-terminal (util-linux `script`), as from a terminal window.
  // Wine then has a console to give a console program that a GUI program starts with no console
  // of its own, as Windows makes one for it; without it, such a program gets none.
  bool terminal = false;
  // When set, the runner hands the program an inheritable handle to a new file here (see
  // runner.cpp) and the stand-ins report whether they, or their parent, hold it.
  fs::path probeFile;
  // When set, Wine's own messages go to this file, made afresh for each run: the Linux standard
  // error of the Wine processes, which every process of the run writes its WINEDEBUG channels to
  // (set them in wineEnv). Not under `terminal`, whose Wine writes them to the terminal.
  fs::path wineLog;
  // The ANSI code page the programs meet, which ansiForm and expectShortcutScript model: Wine's
  // follows the Unix locale of the Wine process (wineEnv's LC_ALL, say pl_PL.UTF-8 for 1250),
  // and is 1252 under C.UTF-8. A locale must be generated for Wine to read non-ASCII names in it.
  unsigned codePage = 1252;

  // Moves the player's AppData folders: localAppData and appData become these, made here, and
  // LOCALAPPDATA and APPDATA name them.
  void useAppData(const fs::path& local, const fs::path& roaming);
  // The same for a profile at work/Users/<user>: its AppData\Local and AppData\Roaming.
  void useProfile(const std::string& user);

  // Where things live: a browser under a base folder, the installed copy and the shortcut.
  fs::path edgeUnder(const fs::path& base) const;
  fs::path chromeUnder(const fs::path& base) const;
  fs::path installedCopy() const;
  fs::path shortcut() const;

  // A PATH whose entries all lead into `cwd` or its "sub" folder before `bin`: ".", "sub", an empty
  // entry, ".\sub", a drive-relative, a root-relative and a quoted one.
  std::string pathIntoCwd() const;

  // Copies the stand-in to `path`, making folders as needed: its console build for
  // powershell.exe, its GUI build for any other name. It will end with `exitStatus`, and wait
  // `sleepMs` before recording.
  fs::path placeStandin(const fs::path& path, int exitStatus = 0, int sleepMs = 0);

  // Writes `bytes` to a new file at `path`, making folders as needed.
  void placeFile(const fs::path& path, const std::string& bytes);

  // Copies a file to `path`, making folders as needed, and gives `path`.
  fs::path placeCopy(const fs::path& from, const fs::path& path);

  // Runs `program` with the raw command line `commandLine` in `env` and `cwd`, and waits for it
  // and everything it starts. Every run must end with exit status 0; a test fails otherwise.
  Outcome run(const fs::path& program, const std::string& commandLine);

  // The launcher started as a player would: its own path as the command line's first element.
  Outcome run(const fs::path& program) { return run(program, quoted(winPath(program))); }

  static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

  // An existing path as the launcher must name it to the shell's shortcut object, which takes
  // paths in the ANSI code page only: the path itself where `codePage` (Wine's, which this checks)
  // holds it, else Wine's short (8.3) form of it where that one is held, else the path. The short
  // form comes from shortpath.exe, run as a program under test.
  std::string ansiForm(const fs::path& path);

  // Whether an existing path has no form the code page holds: its name is beyond `codePage` and
  // its volume gives it no 8.3 short name (fsutil 8dot3name turns them off; Wine always has
  // them). Then no shortcut can lead there, and a test that expected one says so in its output
  // and in the XML report ("short_names" = "off") and checks what still holds.
  bool noFormTheCodePageHolds(const fs::path& path);

  // The ANSI code page that the programs under test meet, as shortpath.exe, run as one of them,
  // reads it (GetACP); 0 when it says nothing of it.
  unsigned programsCodePage();

  // Checks that a start is PowerShell saving the shortcut at `link` to `target`: the script's
  // code is the fixed one, and its literals, as PowerShell reads them, are the paths in their
  // ANSI forms (the shortcut's by its folder's, as it does not exist yet) and the description.
  void expectShortcutScript(const Start& start, const fs::path& link, const fs::path& target);

  // Whether the programs under test, opening the Windows path, reach the same file or folder as
  // `file` (host::sameFile, with wineEnv's locale under Wine).
  bool reaches(const std::string& windowsPath, const fs::path& file) const;

 private:
  int runs_ = 0;
  std::set<std::string> standins_;  // as Outcome::standins
};

// Whether a Windows code page holds every character of a UTF-8 text, each coming back unchanged:
// 1252 as code_page_1252.h has it; 65001 (UTF-8) every text, as a UTF-8 text has no half of a
// surrogate pair; any other as glibc's iconv table of it ("CP1250", "CP1255", "CP932") has it.
// glibc's tables come from the code pages' published mappings, not from Windows' code; a text it
// can convert only one way (a look-alike) does not count.
bool codePageHoldsText(unsigned codePage, const std::string& text);

}  // namespace e2e
