// What a Downloads folder full of unvetted files can do to the real executable under Wine: DLLs
// planted beside it, programs planted under the names of those it starts, and handles it holds that
// its children must not get.
#include <cctype>
#include <cstdio>
#include <sstream>

#include "case_name.h"
#include "harness.h"

namespace e2e {
namespace {

std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const std::string& item : items)
    out += (out.empty() ? "" : separator) + item;
  return out;
}

std::vector<std::string> modules(const Outcome& outcome) {
  std::vector<std::string> started;
  for (const Start& start : outcome.starts)
    started.push_back(start.module);
  return started;
}

// --- The import table --------------------------------------------------------------------------

// A DLL the executable imports is loaded before any of its code runs, from its own folder first, so
// it may import only DLLs that Windows always takes from the system folder. The C++ runtime, libgcc
// and winpthread are linked in, and nothing is delay-loaded.
TEST(ImportTable, HoldsOnlyWindowsSystemDlls) {
#ifdef _WIN32
  GTEST_SKIP() << "read with mingw-w64's objdump, a Linux program; the Linux run checks the same "
                  "file";
#else
  const std::string command = std::string(E2E_OBJDUMP) + " -p '" + launcherExe().string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dump;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    dump.append(buffer, got);
  ASSERT_EQ(pclose(pipe), 0) << command;

  std::vector<std::string> imported;
  std::istringstream lines(dump);
  std::string line;
  bool delayImports = true;
  while (std::getline(lines, line)) {
    const size_t at = line.find("DLL Name: ");
    if (at != std::string::npos)
      imported.push_back(line.substr(at + 10));
    // The data directory line for delay-loaded DLLs, which are loaded by bare name at first use.
    if (contains(line, "Delay Import Directory"))
      delayImports = !contains(line, "0000000000000000 00000000 Delay Import Directory");
  }
  ASSERT_FALSE(imported.empty()) << dump;
  for (const std::string& name : imported) {
    const std::string dll = lower(name);
    EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll" || startsWith(dll, "api-ms-win-"))
        << "imports " << name;
  }
  EXPECT_FALSE(delayImports) << "has delay-loaded DLLs";
#endif
}

// --- Planted DLLs ------------------------------------------------------------------------------

// The names a planted DLL takes: the usual targets of planting against downloaded programs, and
// the DLLs Wine loads behind the system DLLs programs use most (shell32, user32, advapi32 and what
// they pull in: user32, for one, loads imm32 by bare name). Left out are kernel32, kernelbase,
// ntdll and msvcrt, which the system loads before the program's first instruction, so nothing the
// program does can keep them safe. Windows always takes them from the system folder, as known
// DLLs; Wine has no known DLLs, and under msvcrt=n,b it loads a planted msvcrt.dll beside any
// program that imports it, this one too.
const std::vector<std::string> plantedDlls = {
    "version",  "uxtheme",  "dwmapi",        "userenv",  "cryptbase", "cryptsp",
    "secur32",  "sspicli",  "profapi",       "winmm",    "wininet",   "dbghelp",
    "propsys",  "apphelp",  "comctl32",      "shfolder", "ntmarta",   "netapi32",
    "iphlpapi", "setupapi", "windowscodecs", "shell32",  "shlwapi",   "shcore",
    "user32",   "gdi32",    "win32u",        "imm32",    "advapi32",  "sechost",
    "ucrtbase", "ole32",    "oleaut32",      "combase",  "rpcrt4",    "zlib1"};

class PlantedDlls : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    // Native first, as Windows looks: otherwise Wine prefers its built-in DLL to a file it finds.
    wineEnv["WINEDLLOVERRIDES"] = joined(plantedDlls, ",") + "=n,b";
  }

  void plant(const fs::path& folder) {
    for (const std::string& name : plantedDlls)
      placeCopy(toolFile("canary.dll"), folder / (name + ".dll"));
  }

  // What the canaries in a folder recorded: "<DLL>: <process that loaded it>" for each load.
  static std::vector<std::string> loads(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      const std::string suffix = ".loaded";
      // The marker takes the DLL's name as the loader spelled it, such as "SHELL32.dll.loaded".
      if (name.size() <= suffix.size() ||
          lower(name).compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      std::istringstream lines(readBytes(entry.path()));
      for (std::string process; std::getline(lines, process);)
        found.push_back(name.substr(0, name.size() - suffix.size()) + ": " + process);
    }
    return found;
  }
};

// The canaries and the overrides work: a program that does not restrict where DLLs come from (the
// stand-in, which imports shell32, and so user32) loads imm32.dll from its own folder, as user32
// loads it by bare name as it starts. Without this, a launcher that loads no canary would prove
// nothing. It is imm32, which user32 loads by name in Wine 8 and Wine 10 alike; version.dll, which
// Wine 8's user32 imports, Wine 10's no longer does.
TEST_F(PlantedDlls, LoadIntoAProgramThatSearchesItsOwnFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "relies on Wine's user32 loading imm32.dll by bare name; which DLLs Windows' "
                  "system DLLs load behind them differs by release";
#endif
  const fs::path folder = work / "unprotected";
  const fs::path program = placeStandin(folder / "standin.exe");
  placeCopy(toolFile("canary.dll"), folder / "imm32.dll");

  run(program);

  EXPECT_EQ(loads(folder), Args{"imm32.dll: " + winPath(program)});
}

// The launcher's own hardening, in startpath.exe (built from its sources, and importing only
// KERNEL32 and msvcrt as it does): a DLL loaded by bare name after it comes from the system folder,
// never from beside the program. Under Wine nothing the launcher itself does loads a DLL so, so
// this is where a missing hardening shows.
TEST_F(PlantedDlls, LoadByNameAfterHardeningSkipsTheProgramsFolder) {
  const fs::path folder = work / "hardened";
  const fs::path program = placeCopy(toolFile("startpath.exe"), folder / "startpath.exe");
  placeCopy(toolFile("canary.dll"), folder / "version.dll");
  const fs::path cases = work / "load.txt";
  placeFile(cases, "call\tload\nprogram\tversion.dll\n");

  const Outcome outcome = run(program, quoted(winPath(program)) + " " + quoted(winPath(cases)));

  EXPECT_EQ(outcome.standardOutput, "ok\n");
  EXPECT_EQ(loads(folder), Args{});
}

struct DllCase : NamedCase {
  const char* file;                  // the executable's name in the folder it is run from
  std::string arguments;             // after its quoted path on the command line
  bool browser;                      // Edge is installed
  std::vector<std::string> started;  // what starts, by the names used in the test
};

class PlantedDllsInEveryMode : public PlantedDlls, public ::testing::WithParamInterface<DllCase> {};

// Canaries beside the program. None are planted in the current directory: Wine looks in its system
// folder first, which holds every DLL these processes load, so no canary there could ever load.
TEST_P(PlantedDllsInEveryMode, NeverLoad) {
  const fs::path app = work / "app";
  const fs::path program =
      placeCopy(launcherExe().parent_path() / GetParam().file, app / GetParam().file);
  plant(app);
  const fs::path edge = edgeUnder(programFilesX86);
  if (GetParam().browser)
    placeStandin(edge);
  const fs::path powershell = placeStandin(bin / "powershell.exe");

  const Outcome outcome = run(program, quoted(winPath(program)) + GetParam().arguments);

  // The run went as it should, so every DLL it needed was loaded somehow.
  std::vector<std::string> expected;
  for (const std::string& name : GetParam().started)
    expected.push_back(winPath(name == "edge" ? edge : powershell));
  EXPECT_EQ(modules(outcome), expected);
  EXPECT_EQ(outcome.standardError, "");
  EXPECT_EQ(loads(app), Args{}) << "loaded from beside the program";
}

INSTANTIATE_TEST_SUITE_P(
    Dlls, PlantedDllsInEveryMode,
    ::testing::Values(DllCase{"Launch", "ZorvanBay.exe", "", true, {"edge"}},
                      // Install, then the installed copy, started from the same current directory.
                      DllCase{"Install", "ZorvanBaySetup.exe", "", true, {"powershell", "edge"}},
                      DllCase{"Uninstall", "ZorvanBay.exe", " --uninstall", true, {}},
                      DllCase{"ErrorBox", "ZorvanBay.exe", "", false, {"powershell"}}),
    CaseName());

// --- Planted programs --------------------------------------------------------------------------

// Every file the system's own search would take for the programs the launcher starts: each
// extension of PATHEXT, and a trailing dot, which Windows drops from a name it opens (under Wine a
// file named so can't be started by any name). A planted batch file runs a stand-in, so its run
// shows among the starts as well.
const std::vector<std::string> programNames = {"msedge", "chrome", "rundll32", "powershell"};
const std::vector<std::string> programSuffixes = {".exe", ".com", ".bat", ".cmd", ".exe."};

struct PlantedCase : NamedCase {
  const char* file;
  std::string arguments;
  int boxes;  // error boxes shown through the real PowerShell
  int shortcutScripts;
};

class PlantedPrograms : public WineTest, public ::testing::WithParamInterface<PlantedCase> {};

// With no browser installed, launch mode looks for every browser, then rundll32, then PowerShell
// for the error box; install looks for PowerShell for the shortcut, and its installed copy then
// does all that launch does, from the same current directory.
TEST_P(PlantedPrograms, NeverStartInAnyMode) {
  const fs::path app = work / "app";
  const fs::path program =
      placeCopy(launcherExe().parent_path() / GetParam().file, app / GetParam().file);
  const fs::path batchTarget = placeStandin(work / "hidden" / "ran-a-batch-file.exe");
  for (const fs::path& folder : {app, cwd, cwd / "sub"}) {
    for (const std::string& name : programNames) {
      for (const std::string& suffix : programSuffixes) {
        const fs::path path = folder / (name + suffix);
        if (suffix == ".bat" || suffix == ".cmd") {
          placeFile(path, "@\"" + winPath(batchTarget) + "\" %*\r\n");
        } else {
          placeStandin(path);
        }
      }
    }
  }
  const fs::path powershell = placeStandin(bin / "powershell.exe");
  env["PATH"] = pathIntoCwd();
  env["PATHEXT"] = ".COM;.EXE;.BAT;.CMD";

  const Outcome outcome = run(program, quoted(winPath(program)) + GetParam().arguments);

  EXPECT_EQ(modules(outcome),
            Args(GetParam().shortcutScripts + GetParam().boxes, winPath(powershell)));
  for (size_t i = GetParam().shortcutScripts; i < outcome.starts.size(); ++i) {
    EXPECT_EQ(boxMessage(outcome.starts[i]),
              "Unable to launch Zorvan Bay: install Microsoft Edge or Chrome and try again");
  }
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, PlantedPrograms,
                         ::testing::Values(PlantedCase{"Launch", "ZorvanBay.exe", "", 1, 0},
                                           PlantedCase{"Install", "ZorvanBaySetup.exe", "", 1, 1},
                                           PlantedCase{"Uninstall", "ZorvanBay.exe", " --uninstall",
                                                       0, 0}),
                         CaseName());

// --- Inherited handles -------------------------------------------------------------------------

// The runner hands the program under test an inheritable handle to a probe file, as a parent that
// starts it with inheritance on would. No child may get it; a child that did would keep the file
// open, and with it whatever the handle gives access to.
class Handles : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    probeFile = work / "probe.txt";
  }
};

// The probe reaches a program the runner starts, and the stand-in sees it there: the check below
// can fail.
TEST_F(Handles, ProbeReachesTheProgramTheRunnerStarts) {
  const fs::path standin = placeStandin(work / "direct" / "standin.exe");

  const Outcome outcome = run(standin);

  ASSERT_EQ(outcome.starts.size(), 1u);
  EXPECT_EQ(outcome.starts[0].probe, "held");
  EXPECT_EQ(outcome.starts[0].openFiles, Args{"\\\\?\\" + winPath(probeFile)});
}

struct HandleCase : NamedCase {
  bool setup;
  std::vector<std::string> placed;  // "edge", "rundll32", "powershell"
  // For each start: its program, and whether its parent must hold the probe ("held"), must not
  // ("absent"), or may have ended before it looked ("").
  std::vector<std::pair<std::string, std::string>> started;
};

class ChildHandles : public Handles, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(ChildHandles, OnlyTheNullDeviceReachesAChild) {
  const std::map<std::string, fs::path> places = {{"edge", edgeUnder(programFilesX86)},
                                                  {"rundll32", bin / "rundll32.exe"},
                                                  {"powershell", bin / "powershell.exe"}};
  for (const std::string& name : GetParam().placed)
    placeStandin(places.at(name));
  const fs::path program = GetParam().setup ? setupExe() : launcherExe();

  const Outcome outcome = run(program);

  ASSERT_EQ(outcome.starts.size(), GetParam().started.size());
  for (size_t i = 0; i < outcome.starts.size(); ++i) {
    const Start& start = outcome.starts[i];
    const auto& [name, parent] = GetParam().started[i];
    SCOPED_TRACE("start " + std::to_string(i) + ", " + name);
    EXPECT_EQ(start.module, winPath(places.at(name)));
    EXPECT_EQ(start.probe, "absent");
    EXPECT_EQ(start.openFiles, Args{});
    EXPECT_EQ(start.stdinKind, "null");
    EXPECT_EQ(start.stdoutKind, "null");
    EXPECT_EQ(start.stderrKind, "null");
    if (!parent.empty()) {
      EXPECT_EQ(start.parentProbe, parent);
    }
  }
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(
    Handles, ChildHandles,
    ::testing::Values(
        HandleCase{"Browser", false, {"edge"}, {{"edge", ""}}},
        HandleCase{"Rundll32", false, {"rundll32"}, {{"rundll32", ""}}},
        // The launcher waits for PowerShell, so it still holds the probe while the box is shown.
        HandleCase{"ErrorBox", false, {"powershell"}, {{"powershell", "held"}}},
        // Setup holds the probe while PowerShell saves the shortcut. The installed copy, which
        // setup started, shows the box as nothing opens the game: it must not hold the probe.
        HandleCase{"InstalledCopy",
                   true,
                   {"powershell"},
                   {{"powershell", "held"}, {"powershell", "absent"}}}),
    CaseName());

}  // namespace
}  // namespace e2e
