// Install and uninstall mode of the real executable under Wine: the installed copy, the shortcut
// script given to PowerShell, the start of the installed copy, and every failure reaching the
// player once.
#include <map>
#include <set>

#include "case_name.h"
#include "harness.h"

namespace e2e {
namespace {

using Names = std::set<std::string>;

// A user profile: where LOCALAPPDATA and APPDATA point, below the test's folder.
struct Profile : NamedCase {
  std::string local, roaming;
  std::string quotedFragment;  // how a part of these paths must look inside the scripts
};

class Profiles : public WineTest, public ::testing::WithParamInterface<Profile> {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    useAppData(work / GetParam().local, work / GetParam().roaming);
    edge = placeStandin(edgeUnder(programFilesX86));
  }

  fs::path edge;
};

TEST_P(Profiles, FreshInstallCopiesSavesTheShortcutThenStartsTheCopy) {
  // PowerShell takes its time: the installed copy must not start before it has ended.
  const fs::path powershell = placeStandin(bin / "powershell.exe", 0, 1500);

  const Outcome outcome = run(setupExe());

  ASSERT_TRUE(fs::exists(installedCopy()));
  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});
  EXPECT_TRUE(fs::is_directory(shortcut().parent_path()));
  ASSERT_EQ(outcome.starts.size(), 2u);
  const Start& shortcutRun = outcome.starts[0];
  EXPECT_EQ(shortcutRun.module, winPath(powershell));
  expectShortcutScript(shortcutRun, shortcut(), installedCopy());
  EXPECT_TRUE(contains(shortcutRun.args.back(), GetParam().quotedFragment));
  const Start& browser = outcome.starts[1];
  EXPECT_EQ(browser.module, winPath(edge));
  EXPECT_EQ(browser.args, (Args{winPath(edge), "--app=" + gameUrl, "--start-maximized"}));
  EXPECT_EQ(browser.cwd, winPath(cwd));
  // The setup, PowerShell, the installed copy and the browser the copy started.
  EXPECT_EQ(outcome.processes, 4);
  EXPECT_EQ(outcome.standardError, "");
}

TEST_P(Profiles, InstalledCopyCannotReplaceItself) {
  placeStandin(bin / "powershell.exe");
  placeFile(installedCopy(), readBytes(setupExe()));

  const Outcome outcome = run(installedCopy(), quoted(winPath(installedCopy())) + " --install");

  ASSERT_EQ(outcome.starts.size(), 1u);  // the error box and nothing else
  const std::string message = boxMessage(outcome.starts[0]);
  const std::string head = "Installation failed: replace " + winPath(installedCopy()) + ": ";
  EXPECT_TRUE(startsWith(message, head)) << message;
  EXPECT_GT(message.size(), head.size()) << "no reason given";
  EXPECT_FALSE(contains(message, "\n")) << message;
  EXPECT_TRUE(contains(outcome.starts[0].args.back(), GetParam().quotedFragment));
  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy changed";
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});
  EXPECT_EQ(outcome.standardError, "");
}

TEST_P(Profiles, UninstallRemovesTheShortcutAndTheCopyButNoFolder) {
  run(setupExe());
  placeFile(shortcut(), "a shortcut");  // what PowerShell would have saved

  const Outcome outcome = run(launcherExe(), "ZorvanBay.exe --uninstall");

  EXPECT_EQ(outcome.starts.size(), 0u);
  EXPECT_FALSE(fs::exists(installedCopy()));
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_TRUE(fs::is_directory(installedCopy().parent_path()));
  EXPECT_TRUE(fs::is_directory(shortcut().parent_path()));
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(
    Install, Profiles,
    ::testing::Values(Profile{"Plain", "Users/player/AppData/Local", "Users/player/AppData/Roaming",
                              "AppData\\Local\\Tarnwick Works\\Zorvan Bay"},
                      // Spaces, letters beyond ASCII, and all five quote marks PowerShell knows.
                      Profile{"QuotesAndNonAscii", "Users/Ünïcode O'Brien’s/AppData/Lo‘cal‛",
                              "Users/Ünïcode O'Brien’s/Roaming ‚x‚", "Ünïcode O''Brien’’s"}),
    CaseName());

class Install : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    edge = placeStandin(edgeUnder(programFilesX86));
  }

  fs::path edge;
};

TEST_F(Install, AgainOverAnEarlierCopyLeavesOneCopy) {
  const fs::path powershell = placeStandin(bin / "powershell.exe");
  placeFile(installedCopy(), "an earlier, different copy");

  const Outcome first = run(setupExe());
  const Outcome second = run(setupExe());

  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});
  for (const Outcome* outcome : {&first, &second}) {
    ASSERT_EQ(outcome->starts.size(), 2u);
    EXPECT_EQ(outcome->starts[0].module, winPath(powershell));
    expectShortcutScript(outcome->starts[0], shortcut(), installedCopy());
    EXPECT_EQ(outcome->starts[1].module, winPath(edge));
    EXPECT_EQ(outcome->standardError, "");
  }
}

// Players whose profile folders have characters that the ANSI code page (1252 under Wine, as on
// an English-language Windows) lacks. The shell's shortcut object takes paths in that code page
// only, so the script names the short forms of the shortcut's folder, the target and its folder,
// which that code page holds.
struct BeyondCase : NamedCase {
  const char* profile;  // the user's folder
};

class BeyondTheAnsiCodePage : public Install, public ::testing::WithParamInterface<BeyondCase> {};

TEST_P(BeyondTheAnsiCodePage, TheShortcutScriptNamesShortForms) {
  useProfile(GetParam().profile);
  const fs::path powershell = placeStandin(bin / "powershell.exe");

  const Outcome outcome = run(setupExe());

  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  ASSERT_EQ(outcome.starts.size(), 2u);
  EXPECT_EQ(outcome.starts[0].module, winPath(powershell));
  expectShortcutScript(outcome.starts[0], shortcut(), installedCopy());
  EXPECT_EQ(outcome.starts[1].module, winPath(edge));
  // The launcher keeps the long paths (expectShortcutScript has checked that) where the volume
  // has no short names: a Windows setting, never so under Wine.
  if (noFormTheCodePageHolds(installedCopy()))
    return;
  const Args literals = readPowerShellScript(powershellScript(outcome.starts[0])).literals;
  ASSERT_EQ(literals.size(), 4u);
  const Args longPaths = {winPath(shortcut()), winPath(installedCopy()),
                          winPath(installedCopy().parent_path())};
  for (size_t i = 0; i < longPaths.size(); ++i) {
    EXPECT_NE(literals[i], longPaths[i]) << "a long path the code page lacks characters of";
    EXPECT_TRUE(codePageHoldsText(1252, literals[i])) << literals[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Install, BeyondTheAnsiCodePage,
    ::testing::Values(
        // None of these has a stand-in in code page 1252.
        BeyondCase{"HebrewEmojiAndU201B", "שלום 😀 ‛x‛"},
        // Each of these has a best-fit look-alike there ("L", "z", "c"), which must not count.
        BeyondCase{"PolishLetters", "Zofia Łukasiewicz-Żółć"}),
    CaseName());

TEST_F(Install, FileWhereTheInstallFolderBelongsIsReported) {
  placeStandin(bin / "powershell.exe");
  const fs::path folder = installedCopy().parent_path();
  placeFile(folder, "not a folder");

  const Outcome outcome = run(setupExe());

  ASSERT_EQ(outcome.starts.size(), 1u);
  const std::string message = boxMessage(outcome.starts[0]);
  EXPECT_TRUE(startsWith(message, "Installation failed: mkdir " + winPath(folder) + ": "))
      << message;
  EXPECT_EQ(readBytes(folder), "not a folder");
  EXPECT_EQ(outcome.standardError, "");
}

// Where the copy goes, and whether a shortcut is made, as LOCALAPPDATA and APPDATA are set.
struct PlaceCase : NamedCase {
  bool local, roaming;
};

class InstallPlaces : public WineTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(InstallPlaces, FollowTheProfileVariables) {
  const fs::path browser = placeStandin(chromeUnder(programFiles));
  const fs::path powershell = placeStandin(bin / "powershell.exe");
  if (!GetParam().local)
    env.erase("LOCALAPPDATA");
  if (!GetParam().roaming)
    env.erase("APPDATA");
  const fs::path base = GetParam().local ? localAppData : appData;
  const fs::path copy = base / "Tarnwick Works" / "Zorvan Bay" / "ZorvanBay.exe";

  const Outcome outcome = run(setupExe());

  if (!GetParam().local && !GetParam().roaming) {
    ASSERT_EQ(outcome.starts.size(), 1u);
    EXPECT_EQ(boxMessage(outcome.starts[0]), "Installation failed: %AppData% is not defined");
    EXPECT_EQ(entryNames(localAppData), Names{});
    EXPECT_EQ(entryNames(appData), Names{});
    return;
  }
  EXPECT_TRUE(readBytes(copy) == readBytes(setupExe())) << "no copy at " << copy;
  std::vector<std::string> started;
  for (const Start& start : outcome.starts)
    started.push_back(start.module);
  if (GetParam().roaming) {
    ASSERT_EQ(started, (Args{winPath(powershell), winPath(browser)})) << outcome.runnerOutput;
    expectShortcutScript(outcome.starts[0], shortcut(), copy);
  } else {
    // No APPDATA, no shortcut: the copy is still installed and started, and nothing is shown.
    EXPECT_EQ(started, Args{winPath(browser)}) << outcome.runnerOutput;
    EXPECT_EQ(entryNames(appData), Names{});
  }
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(Install, InstallPlaces,
                         ::testing::Values(PlaceCase{"LocalAppDataWithoutAppData", true, false},
                                           PlaceCase{"AppDataWithoutLocalAppData", false, true},
                                           PlaceCase{"Neither", false, false}),
                         CaseName());

// Every file and folder below `folder`, by its path there, and each file's bytes, read through the
// tests' own file calls (host.h).
void addTree(const fs::path& folder, const std::string& below,
             std::map<std::string, std::string>& tree) {
  for (const std::string& name : entryNames(folder)) {
    const fs::path path = folder / fs::path(name);
    const bool isFolder = host::kindOf(path) == host::Kind::folder;
    tree[below + name] = isFolder ? "(folder)" : readBytes(path);
    if (isFolder)
      addTree(path, below + name + "/", tree);
  }
}
std::map<std::string, std::string> treeBelow(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  addTree(folder, "", tree);
  return tree;
}

// A profile variable naming a folder relative to the current one (a Downloads folder, a USB
// stick): install and uninstall fail, naming it, before anything is made or deleted. What a
// relative install would name under the current folder is planted, someone else's files, and so
// is a shortcut in the absolute APPDATA, which an uninstall that went ahead would delete first.
struct RelativeCase : NamedCase {
  const char* local;     // LOCALAPPDATA, unset when empty
  const char* roaming;   // APPDATA, the test's absolute folder when empty
  const char* variable;  // the one the failure names
};

class RelativeInstallFolder : public WineTest,
                              public ::testing::WithParamInterface<RelativeCase> {};

TEST_P(RelativeInstallFolder, FailsInstallAndUninstallBeforeTouchingAnything) {
  const RelativeCase& c = GetParam();
  placeStandin(bin / "powershell.exe");
  placeStandin(edgeUnder(programFilesX86));
  env.erase("LOCALAPPDATA");
  if (*c.local)
    env["LOCALAPPDATA"] = c.local;
  if (*c.roaming)
    env["APPDATA"] = c.roaming;
  // The folder the variable names, as a path below the current folder here.
  const fs::path base = cwd / "Rel" / (*c.local ? "Local" : "Roam");
  placeFile(base / "Tarnwick Works" / "Zorvan Bay" / "ZorvanBay.exe", "someone else's");
  placeFile(
      cwd / "Rel" / "Roam" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Zorvan Bay.lnk",
      "someone else's");
  placeFile(shortcut(), "a shortcut");
  const auto before = treeBelow(cwd);
  const auto roamingBefore = treeBelow(appData);
  const std::string reason = std::string(c.variable) + " is not an absolute path";

  const Outcome installed = run(setupExe());

  EXPECT_EQ(treeBelow(cwd), before);
  EXPECT_EQ(treeBelow(appData), roamingBefore);
  EXPECT_EQ(entryNames(localAppData), Names{});
  ASSERT_EQ(installed.starts.size(), 1u) << installed.runnerOutput;
  EXPECT_EQ(boxMessage(installed.starts[0]), "Installation failed: " + reason);

  const Outcome uninstalled = run(launcherExe(), "ZorvanBay.exe --uninstall");

  EXPECT_EQ(treeBelow(cwd), before);
  EXPECT_EQ(treeBelow(appData), roamingBefore);
  ASSERT_EQ(uninstalled.starts.size(), 1u) << uninstalled.runnerOutput;
  EXPECT_EQ(boxMessage(uninstalled.starts[0]), "Uninstall failed: " + reason);
}

INSTANTIATE_TEST_SUITE_P(
    Install, RelativeInstallFolder,
    ::testing::Values(RelativeCase{"LocalAppData", "Rel\\Local", "", "LOCALAPPDATA"},
                      RelativeCase{"AppDataWithoutLocalAppData", "", "Rel\\Roam", "APPDATA"}),
    CaseName());

// A relative APPDATA alone means no shortcut, as an empty one does: the copy is installed and
// started, and uninstall removes it and leaves the file a shortcut there would have named.
TEST_F(Install, RelativeAppDataMakesAndDeletesNoShortcut) {
  placeStandin(bin / "powershell.exe");
  env["APPDATA"] = "Rel\\Roam";

  const Outcome installed = run(setupExe());

  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  ASSERT_EQ(installed.starts.size(), 1u) << installed.runnerOutput;
  EXPECT_EQ(installed.starts[0].module, winPath(edge));
  EXPECT_EQ(entryNames(cwd), Names{});
  EXPECT_EQ(installed.standardError, "");

  const fs::path relativeLink =
      cwd / "Rel" / "Roam" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Zorvan Bay.lnk";
  placeFile(relativeLink, "someone else's");
  const Outcome uninstalled = run(launcherExe(), "ZorvanBay.exe --uninstall");

  EXPECT_EQ(uninstalled.starts.size(), 0u) << uninstalled.runnerOutput;
  EXPECT_FALSE(fs::exists(installedCopy()));
  EXPECT_EQ(readBytes(relativeLink), "someone else's");
}

// A shortcut that can't be saved does not fail the installation, and nothing is shown.
struct ShortcutFailureCase : NamedCase {
  bool powershell;
};

class ShortcutFails : public WineTest, public ::testing::WithParamInterface<ShortcutFailureCase> {};

TEST_P(ShortcutFails, CopyIsStillInstalledAndStartedSilently) {
  const fs::path edge = placeStandin(edgeUnder(programFilesX86));
  if (GetParam().powershell)
    placeStandin(bin / "powershell.exe", 1);

  const Outcome outcome = run(setupExe());

  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  ASSERT_EQ(outcome.starts.size(), GetParam().powershell ? 2u : 1u);
  if (GetParam().powershell) {
    expectShortcutScript(outcome.starts[0], shortcut(), installedCopy());
  }
  EXPECT_EQ(outcome.starts.back().module, winPath(edge));
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(Install, ShortcutFails,
                         ::testing::Values(ShortcutFailureCase{"PowerShellMissing", false},
                                           ShortcutFailureCase{"PowerShellExitsWith1", true}),
                         CaseName());

// Uninstall from each state an installation can be in: afterwards neither the copy nor the
// shortcut is there, the folders stay, and nothing is shown.
struct UninstallCase : NamedCase {
  enum { none, file, readOnlyFile, emptyFolder } copy;
  bool shortcut;
};

class UninstallFrom : public WineTest, public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallFrom, LeavesNoCopyNorShortcutAndShowsNothing) {
  placeStandin(bin / "powershell.exe");
  const fs::path copy = installedCopy();
  switch (GetParam().copy) {
    case UninstallCase::none:
      break;
    case UninstallCase::file:
      placeFile(copy, readBytes(setupExe()));
      break;
    case UninstallCase::readOnlyFile:
      placeFile(copy, readBytes(setupExe()));
      // Wine shows a file without write permission as read-only.
      fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      break;
    case UninstallCase::emptyFolder:
      fs::create_directories(copy);
      break;
  }
  if (GetParam().shortcut)
    placeFile(shortcut(), "a shortcut");
  const bool hadFolder = fs::exists(copy.parent_path());

  const Outcome outcome = run(launcherExe(), quoted(winPath(launcherExe())) + " --uninstall");

  EXPECT_EQ(outcome.starts.size(), 0u);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_EQ(fs::is_directory(copy.parent_path()), hadFolder);
  if (GetParam().shortcut) {
    EXPECT_TRUE(fs::is_directory(shortcut().parent_path())) << "the Programs folder stays";
  }
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, UninstallFrom,
    ::testing::Values(UninstallCase{"NothingInstalled", UninstallCase::none, false},
                      UninstallCase{"OnlyTheShortcut", UninstallCase::none, true},
                      UninstallCase{"OnlyTheCopy", UninstallCase::file, false},
                      UninstallCase{"CopyAndShortcut", UninstallCase::file, true},
                      UninstallCase{"ReadOnlyCopy", UninstallCase::readOnlyFile, true},
                      UninstallCase{"EmptyFolderAtTheCopy", UninstallCase::emptyFolder, false}),
    CaseName());

class Uninstall : public WineTest {};

TEST_F(Uninstall, InstalledCopyCannotRemoveItself) {
  placeStandin(bin / "powershell.exe");
  placeFile(installedCopy(), readBytes(setupExe()));
  placeFile(shortcut(), "a shortcut");

  const Outcome outcome = run(installedCopy(), quoted(winPath(installedCopy())) + " --uninstall");

  ASSERT_EQ(outcome.starts.size(), 1u);
  const std::string message = boxMessage(outcome.starts[0]);
  EXPECT_TRUE(startsWith(message, "Uninstall failed: remove " + winPath(installedCopy()) + ": "))
      << message;
  EXPECT_FALSE(fs::exists(shortcut())) << "the shortcut goes first";
  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy changed";
  EXPECT_EQ(outcome.standardError, "");
}

}  // namespace
}  // namespace e2e
