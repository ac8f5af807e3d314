// The end-to-end harness's host layer: the little that differs between running the Windows
// programs under Wine from Linux (host_wine.cpp) and running them natively on Windows
// (host_windows.cpp, in the Windows test bundle). Everything else in the harness is the same on
// both: the plan files, the records, the waits.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace e2e::host {

namespace fs = std::filesystem;

// What goes before an absolute path of the test's for the programs under test to see it: "Z:"
// under Wine, whose drive Z: is the Linux root; nothing on Windows, whose paths carry their drive.
std::string pathPrefix();

// Where the release executables (ZorvanBay.exe, ZorvanBaySetup.exe), the Windows tools
// (runner.exe, the stand-ins, ...) and the tests' own folders lie.
fs::path distFolder();
fs::path toolsFolder();
fs::path workFolder();
// Where the tests keep what is worth keeping after a run, such as the screenshots of the message
// boxes: the build folder's under Wine; on Windows the bundle's results\ folder (beside
// GoogleTest's reports), or the folder E2E_RESULTS_DIR names.
fs::path resultsFolder();

// Why no test can run on this host now (such as a missing Wine prefix), or "" when they can.
std::string notReady();

// Copies a file to `to`, replacing what is there; a failure fails the test.
void copyFile(const fs::path& from, const fs::path& to);

// Runs runner.exe on a plan file, waits until it has ended and gives what it wrote to its
// standard output, with a line saying how it ended when that was not with status 0. `terminal`:
// under Wine, run it under a pseudo-terminal (WineTest::terminal), its output then read as a file
// would hold it; Windows makes a console for a console program anyway, so there it changes nothing.
// `wineEnv`: additions to the Linux environment of the Wine process, which only Wine reads;
// `wineLog`, when given and not under `terminal`, the file Wine's own messages go to.
std::string runRunner(const fs::path& plan, bool terminal,
                      const std::map<std::string, std::string>& wineEnv, const fs::path& wineLog);

// Runs a Windows program (its path and its arguments, each one argument of the command line)
// with this process's environment, waits until it has ended and gives what it wrote to its
// standard output, as runRunner does: under Wine through wine64 in the tests' prefix, `wineEnv`
// added to its Linux environment; on Windows directly. For the tools, such as boxreader.exe.
std::string runProgram(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& wineEnv);

// Whether a Windows path, as the programs under test open it (8.3 short names included), leads
// to the same file or folder as `file`: under Wine by Wine's own mapping of it to a Linux path
// (winepath, with `wineEnv`, whose locale decides how it reads names); on Windows by the two
// files' identity (volume serial number and file index). False when either does not exist.
bool sameFile(const std::string& windowsPath, const fs::path& file,
              const std::map<std::string, std::string>& wineEnv);

// The Windows folder the programs under test see ("C:\windows" under Wine), with no trailing
// backslash.
std::string windowsFolder();

// The environment a program of a signed-in user gets from the system, before the tests change
// it: on Windows this process's own (its name for each computer, processor and system folder);
// under Wine nothing, as the tests name the few variables Wine's programs need.
std::map<std::string, std::string> systemEnvironment();

// The test's own file calls, for paths of any length. On Windows a path of 260 characters or
// more works only in its \\?\ form, which the C runtime's calls behind std::filesystem never
// make; Wine takes any length. Each failure fails the test.
enum class Kind { none, file, folder };
Kind kindOf(const fs::path& path);
// Makes a folder and the folders it lies in.
void makeFolders(const fs::path& folder);
// Removes a file, or a folder with everything in it (a link to a folder is removed, not followed).
void removeAll(const fs::path& path);
// A file's bytes; "" when it can't be read.
std::string readBytes(const fs::path& path);
// Writes a new file, replacing one there.
void writeFile(const fs::path& path, const std::string& bytes);
// The names of the entries directly in a folder, as UTF-8.
std::set<std::string> entryNames(const fs::path& folder);

// Whether a UTF-8 text comes back unchanged through a Windows code page's table, as this host
// has it: glibc's iconv table ("CP1250", "CP932") under Wine, which comes from the code pages'
// published mappings rather than from Windows' code; Windows' own conversion on Windows. A
// character the table has only a look-alike for does not come back unchanged.
bool codePageRoundTrips(unsigned codePage, const std::string& text);

// Whether the programs run under Wine rather than Windows: always from Linux; on the Windows host
// when the bundle itself runs under Wine (make test does), which Wine's ntdll tells by exporting
// wine_get_version. For the few outcomes that the two systems decide differently.
bool underWine();

}  // namespace e2e::host
