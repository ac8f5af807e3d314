// Launch mode of the real executable under Wine: which browser it starts and with what, the
// fallbacks when there is none, and how the command line picks the mode.

#include <algorithm>
#include <map>

#include "case_name.h"
#include "harness.h"
#include "host.h"

namespace e2e {
namespace {

class Launch : public WineTest {};

TEST_F(Launch, BrowserGetsTheGameAppWindowAndOnlyNullStandardHandles) {
  const fs::path edge = placeStandin(edgeUnder(programFilesX86));
  // The launcher's own standard handles are all files here; none of them may reach the browser.
  stdinFile = work / "stdin.txt";
  placeFile(stdinFile, "input");

  const Outcome outcome = run(launcherExe());

  ASSERT_EQ(outcome.starts.size(), 1u);
  const Start& browser = outcome.starts[0];
  EXPECT_EQ(browser.module, winPath(edge));
  EXPECT_EQ(browser.args, (Args{winPath(edge), "--app=" + gameUrl, "--start-maximized"}));
  EXPECT_EQ(browser.cwd, winPath(cwd));
  EXPECT_EQ(browser.stdinKind, "null");
  EXPECT_EQ(browser.stdoutKind, "null");
  EXPECT_EQ(browser.stderrKind, "null");
  EXPECT_EQ(browser.openFiles, Args{});
  // It inherits the launcher's environment.
  EXPECT_NE(
      std::find(browser.env.begin(), browser.env.end(), "LOCALAPPDATA=" + env["LOCALAPPDATA"]),
      browser.env.end());
  EXPECT_EQ(outcome.processes, 2);
  EXPECT_EQ(outcome.standardError, "");
}

// Edge, then (Edge gone) Chrome, each under the Program Files folder the environment names: the
// one stand-in starts with exactly the game's arguments, and nothing else starts, so a browser
// the machine itself has (on Windows, Edge under the real Program Files) is never reached.
TEST_F(Launch, EdgeThenChromeEachGetTheGameExactly) {
  const fs::path edge = placeStandin(edgeUnder(programFilesX86));
  const Outcome withEdge = run(launcherExe());
  host::removeAll(programFilesX86 / "Microsoft");
  const fs::path chrome = placeStandin(chromeUnder(programFiles));
  const Outcome withChrome = run(launcherExe());

  for (const auto& [outcome, browser] :
       {std::pair{withEdge, edge}, std::pair{withChrome, chrome}}) {
    ASSERT_EQ(outcome.starts.size(), 1u) << outcome.runnerOutput;
    EXPECT_EQ(outcome.starts[0].module, winPath(browser));
    EXPECT_EQ(outcome.starts[0].args,
              (Args{winPath(browser), "--app=" + gameUrl, "--start-maximized"}));
    EXPECT_EQ(outcome.processes, 2) << "the launcher and the stand-in, nothing else";
    EXPECT_EQ(outcome.standardError, "");
  }
}

// A browser, rundll32 or nothing placed at a path, for the table below.
enum class Kind { standin, folder, notAProgram };

struct Placed {
  std::string where;  // a name from WhichProgramStarts::at
  Kind kind = Kind::standin;
};

struct ProgramCase : NamedCase {
  std::vector<Placed> placed;
  std::string expected;  // where the one program that starts lies
  // Changes to the environment; an empty value unsets, and "{work}" stands for the test's folder.
  std::vector<std::pair<std::string, std::string>> envChanges = {};
};

class WhichProgramStarts : public WineTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  fs::path at(const std::string& where) {
    const std::map<std::string, fs::path> named = {{"edge@x86", edgeUnder(programFilesX86)},
                                                   {"edge@pf", edgeUnder(programFiles)},
                                                   {"edge@local", edgeUnder(localAppData)},
                                                   {"chrome@pf", chromeUnder(programFiles)},
                                                   {"chrome@x86", chromeUnder(programFilesX86)},
                                                   {"chrome@local", chromeUnder(localAppData)},
                                                   {"edge@cwd", edgeUnder(cwd)}};
    const auto found = named.find(where);
    return found != named.end() ? found->second : work / where;  // such as "bin/msedge.exe"
  }
};

TEST_P(WhichProgramStarts, OnlyTheFirstThatStarts) {
  for (const Placed& placed : GetParam().placed) {
    const fs::path path = at(placed.where);
    switch (placed.kind) {
      case Kind::standin:
        placeStandin(path);
        break;
      case Kind::folder:
        fs::create_directories(path);
        break;
      case Kind::notAProgram:
        // Plain text, and not executable for Linux: Wine would run a Unix script itself.
        placeFile(path, "not a program\r\n");
        break;
    }
  }
  for (auto [name, value] : GetParam().envChanges) {
    for (size_t at = value.find("{work}"); at != std::string::npos; at = value.find("{work}")) {
      value.replace(at, 6, winPath(work));
    }
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }

  const Outcome outcome = run(launcherExe());

  ASSERT_EQ(outcome.starts.size(), 1u);
  EXPECT_EQ(outcome.starts[0].module, winPath(at(GetParam().expected)));
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, WhichProgramStarts,
    ::testing::Values(
        ProgramCase{"EdgeUnderX86BeforeProgramFiles",
                    {{"edge@pf"}, {"edge@x86"}, {"chrome@pf"}, {"edge@local"}},
                    "edge@x86"},
        ProgramCase{
            "ChromeUnderProgramFilesBeforeX86", {{"chrome@x86"}, {"chrome@pf"}}, "chrome@pf"},
        ProgramCase{"PerUserEdgeBeforeChrome",
                    {{"chrome@pf"}, {"chrome@x86"}, {"edge@local"}},
                    "edge@local"},
        ProgramCase{"PerUserChromeBeforePath",
                    {{"chrome@local"}, {"bin/msedge.exe"}, {"bin/rundll32.exe"}},
                    "chrome@local"},
        ProgramCase{
            "FolderNamedLikeEdgeIsSkipped", {{"edge@x86", Kind::folder}, {"edge@pf"}}, "edge@pf"},
        ProgramCase{
            "CandidatesThatFailToStartArePassed",
            {{"edge@x86", Kind::notAProgram}, {"edge@local", Kind::notAProgram}, {"chrome@x86"}},
            "chrome@x86"},
        // A base that is unset or relative would put the place in the current directory.
        ProgramCase{"UnsetBaseIsNotProbedInTheCurrentDirectory",
                    {{"edge@cwd"}, {"chrome@pf"}},
                    "chrome@pf",
                    {{"ProgramFiles(x86)", ""}}},
        ProgramCase{"RelativeBaseIsNotProbed",
                    {{"edge@x86"}, {"chrome@pf"}},
                    "chrome@pf",
                    {{"ProgramFiles(x86)", "..\\..\\..\\Program Files (x86)"}}},
        ProgramCase{"EdgeFoundInPath",
                    {{"bin/chrome.exe"}, {"bin/msedge.exe"}, {"bin/rundll32.exe"}},
                    "bin/msedge.exe"},
        ProgramCase{"ChromeFoundInPathWithoutEdge",
                    {{"bin/chrome.exe"}, {"bin/rundll32.exe"}},
                    "bin/chrome.exe"},
        // The first msedge.exe in PATH fails to start: the search moves on to chrome.exe, not
        // to a later msedge.exe.
        ProgramCase{
            "EdgeInPathThatFailsToStartPassesToChrome",
            {{"bin/msedge.exe", Kind::notAProgram}, {"bin2/msedge.exe"}, {"bin2/chrome.exe"}},
            "bin2/chrome.exe",
            {{"PATH", "{work}\\bin;{work}\\bin2"}}},
        ProgramCase{"Rundll32WithoutBrowsers", {{"bin/rundll32.exe"}}, "bin/rundll32.exe"}),
    CaseName());

TEST_F(Launch, Rundll32OpensTheAddressWithTheDefaultHandler) {
  const fs::path rundll32 = placeStandin(bin / "rundll32.exe");

  const Outcome outcome = run(launcherExe());

  ASSERT_EQ(outcome.starts.size(), 1u);
  EXPECT_EQ(outcome.starts[0].module, winPath(rundll32));
  EXPECT_EQ(outcome.starts[0].args, (Args{"rundll32.exe", "url.dll,FileProtocolHandler", gameUrl}));
  EXPECT_EQ(outcome.standardError, "");
}

TEST_F(Launch, NothingToStartShowsTheMessageBox) {
  const fs::path powershell = placeStandin(bin / "powershell.exe");

  const Outcome outcome = run(launcherExe());

  ASSERT_EQ(outcome.starts.size(), 1u);
  const Start& box = outcome.starts[0];
  EXPECT_EQ(box.module, winPath(powershell));
  EXPECT_EQ(box.args, (Args{"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                            "Add-Type -AssemblyName PresentationFramework;"
                            "[System.Windows.MessageBox]::Show('Unable to launch Zorvan Bay: "
                            "install Microsoft Edge or Chrome and try again','Zorvan Bay')"}));
  EXPECT_EQ(box.cwd, winPath(cwd));
  EXPECT_EQ(box.stdinKind, "null");
  EXPECT_EQ(box.stdoutKind, "null");
  EXPECT_EQ(box.stderrKind, "null");
  EXPECT_EQ(box.openFiles, Args{});
  EXPECT_EQ(outcome.standardError, "");
}

struct BoxCase : NamedCase {
  bool powershell;
  int powershellExit;
};

class BoxCannotBeShown : public WineTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxCannotBeShown, MessageGoesToStandardError) {
  if (GetParam().powershell)
    placeStandin(bin / "powershell.exe", GetParam().powershellExit);

  const Outcome outcome = run(launcherExe());

  EXPECT_EQ(outcome.standardError, launchFailure + "\n");
  EXPECT_EQ(outcome.starts.size(), GetParam().powershell ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Launch, BoxCannotBeShown,
                         ::testing::Values(BoxCase{"PowerShellMissing", false, 0},
                                           BoxCase{"PowerShellExitsWith1", true, 1}),
                         CaseName());

// The system's own search for a program looks in the program's folder and the current directory
// first; the launcher must find nothing there, nor through a PATH entry relative to them.
TEST_F(Launch, ProgramsBesideItOrInTheCurrentDirectoryNeverStart) {
  const fs::path launcher = work / "app" / "ZorvanBay.exe";
  fs::create_directories(launcher.parent_path());
  fs::copy_file(launcherExe(), launcher);
  for (const fs::path& folder : {launcher.parent_path(), cwd, cwd / "sub"}) {
    for (const char* name : {"msedge.exe", "chrome.exe", "rundll32.exe", "powershell.exe"}) {
      placeStandin(folder / name);
    }
  }
  env["PATH"] = pathIntoCwd();

  const Outcome outcome = run(launcher);

  EXPECT_EQ(outcome.starts.size(), 0u);
  EXPECT_EQ(outcome.standardError, launchFailure + "\n");
}

// The mode comes from the command line, whatever the file is called.
struct ModeCase : NamedCase {
  bool setupFile;           // run dist/ZorvanBaySetup.exe rather than dist/ZorvanBay.exe
  std::string commandLine;  // "<file>" stands for the file's own full path, quoted
  std::string expected;     // install, uninstall or launch
};

class ModeSelection : public WineTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeSelection, PicksTheModeFromTheCommandLine) {
  const fs::path edge = placeStandin(edgeUnder(programFilesX86));
  const std::string earlier = "an earlier installed copy";
  placeFile(installedCopy(), earlier);
  const fs::path file = GetParam().setupFile ? setupExe() : launcherExe();
  std::string commandLine = GetParam().commandLine;
  if (commandLine.rfind("<file>", 0) == 0)
    commandLine.replace(0, 6, quoted(winPath(file)));

  const Outcome outcome = run(file, commandLine);

  std::string mode = "unknown";
  if (!fs::exists(installedCopy())) {
    mode = "uninstall";
  } else if (readBytes(installedCopy()) == readBytes(file)) {
    mode = "install";
  } else if (readBytes(installedCopy()) == earlier) {
    mode = "launch";
  }
  EXPECT_EQ(mode, GetParam().expected);
  // Install ends by starting the new copy, which opens the game like launch mode.
  EXPECT_EQ(outcome.starts.size(), mode == "uninstall" ? 0u : 1u);
  EXPECT_EQ(outcome.processes, mode == "install" ? 3 : mode == "launch" ? 2 : 1);
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(
    FromTheCommandLine, ModeSelection,
    ::testing::Values(
        ModeCase{"SetupFileAsDownloaded", true, "<file>", "install"},
        ModeCase{"SetupNameOnly", true, "ZorvanBaySetup.exe", "install"},
        ModeCase{"SetupInAnyCase", false, "SETUP.EXE", "install"},
        ModeCase{"SetupInsideTheName", false, "\"C:\\Downloads\\my-setup-2 (1).exe\"", "install"},
        ModeCase{"SetupWinsOverUninstall", false, "Setup.exe --uninstall", "install"},
        ModeCase{"SetupFileUnderAnotherName", true, "ZorvanBay.exe", "launch"},
        ModeCase{"FolderNamedSetup", false, "\"C:\\setup\\ZorvanBay.exe\"", "launch"},
        ModeCase{"NoArguments", false, "<file>", "launch"},
        ModeCase{"Install", false, "ZorvanBay.exe --install", "install"},
        ModeCase{"Uninstall", false, "ZorvanBay.exe --uninstall", "uninstall"},
        ModeCase{"UninstallAmongOthers", false, "ZorvanBay.exe x --uninstall \"a b\"", "uninstall"},
        ModeCase{"UninstallQuoted", false, "\"ZorvanBay.exe\" \"--uninstall\"", "uninstall"},
        ModeCase{"InstallWinsOverUninstall", false, "ZorvanBay.exe --uninstall --install",
                 "install"},
        ModeCase{"SwitchesWrittenOtherwise", false,
                 "ZorvanBay.exe --UNINSTALL -uninstall /uninstall --install=yes \"--install \"",
                 "launch"}),
    CaseName());

}  // namespace
}  // namespace e2e
