// Install and uninstall against what players' machines do that a fresh Wine prefix does not: a
// virus scanner holding the files (scanner.exe), temporary files left by an interrupted install,
// two setups at once, and profile folders so deep that their paths pass 260 characters.
#include "case_name.h"
#include "harness.h"
#include "host.h"

namespace e2e {
namespace {

using Names = std::set<std::string>;

// Clearly shorter and clearly longer than the two seconds a blocked move or delete is retried,
// even on a loaded machine.
const std::string shortHoldMs = "300";
const std::string longHoldMs = "4000";

class RobustInstall : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    edge = placeStandin(edgeUnder(programFilesX86));
    placeStandin(bin / "powershell.exe");
    timeoutSeconds = 60;
  }

  // Runs scanner.exe with these arguments; Windows paths go in as they are.
  Outcome scan(const Args& args) {
    std::string line = quoted(winPath(toolFile("scanner.exe")));
    for (const std::string& arg : args)
      line += " " + (contains(arg, " ") ? quoted(arg) : arg);
    return run(toolFile("scanner.exe"), line);
  }

  // The message of the one error box among the starts, or "" when there is none.
  static std::string errorBox(const Outcome& outcome) {
    for (const Start& start : outcome.starts) {
      if (start.args.size() == 5 && startsWith(start.args[4], "Add-Type"))
        return boxMessage(start);
    }
    return "";
  }

  void expectInstalled(const Outcome& outcome) {
    EXPECT_EQ(errorBox(outcome), "");
    EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
    EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});
  }

  // The first temporary file an install writes.
  std::string temporaryFile() const { return winPath(installedCopy()) + ".1.tmp"; }

  fs::path edge;
  const std::string earlier = "an earlier, different copy";
};

TEST_F(RobustInstall, AHeldFileRefusesTheMoveAndTheDelete) {
  placeFile(installedCopy(), earlier);

  const Outcome outcome = scan({"check", winPath(installedCopy())});

  // Without this, the tests below could pass without a scanner ever getting in the way.
  EXPECT_FALSE(contains(outcome.standardOutput, "move=0\n")) << outcome.standardOutput;
  EXPECT_FALSE(contains(outcome.standardOutput, "delete=0\n")) << outcome.standardOutput;
  EXPECT_TRUE(contains(outcome.standardOutput, "move=")) << outcome.standardOutput;
  EXPECT_TRUE(contains(outcome.standardOutput, "delete=")) << outcome.standardOutput;
  EXPECT_EQ(readBytes(installedCopy()), earlier);
}

TEST_F(RobustInstall, AShortHoldOnlyDelaysTheInstall) {
  placeFile(installedCopy(), earlier);

  // The scanner lets go 300 ms after the temporary file appears, just as the move is tried.
  const Outcome outcome =
      scan({"hold", shortHoldMs, winPath(installedCopy()), temporaryFile(), winPath(setupExe())});

  expectInstalled(outcome);
  EXPECT_EQ(outcome.standardOutput, "exit=0\n");
  ASSERT_EQ(outcome.starts.size(), 2u);  // PowerShell for the shortcut, then the browser
  EXPECT_EQ(outcome.starts[1].module, winPath(edge));
}

TEST_F(RobustInstall, AShortHoldOnlyDelaysTheUninstall) {
  placeFile(installedCopy(), earlier);
  placeFile(shortcut(), "a shortcut");

  // Here 300 ms after the shortcut went, which uninstall deletes right before the copy.
  const Outcome outcome = scan({"hold", shortHoldMs, winPath(installedCopy()), winPath(shortcut()),
                                winPath(launcherExe()), "--uninstall"});

  EXPECT_EQ(errorBox(outcome), "");
  EXPECT_EQ(outcome.starts.size(), 0u);
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{});
}

TEST_F(RobustInstall, AHoldPastTheRetriesFailsInstallAndKeepsTheOldCopy) {
  placeFile(installedCopy(), earlier);

  const Outcome outcome =
      scan({"hold", longHoldMs, winPath(installedCopy()), temporaryFile(), winPath(setupExe())});

  const std::string head = "Installation failed: replace " + winPath(installedCopy()) + ": ";
  const std::string message = errorBox(outcome);
  EXPECT_TRUE(startsWith(message, head)) << message;
  EXPECT_GT(message.size(), head.size()) << "no reason given";
  EXPECT_EQ(readBytes(installedCopy()), earlier);
  // The scanner has let go by now: the runner waited for it.
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});
}

TEST_F(RobustInstall, AHoldPastTheRetriesFailsUninstallAfterTheShortcut) {
  placeFile(installedCopy(), earlier);
  placeFile(shortcut(), "a shortcut");

  const Outcome outcome = scan({"hold", longHoldMs, winPath(installedCopy()), winPath(shortcut()),
                                winPath(launcherExe()), "--uninstall"});

  const std::string head = "Uninstall failed: remove " + winPath(installedCopy()) + ": ";
  const std::string message = errorBox(outcome);
  EXPECT_TRUE(startsWith(message, head)) << message;
  EXPECT_GT(message.size(), head.size()) << "no reason given";
  EXPECT_EQ(readBytes(installedCopy()), earlier);
  EXPECT_FALSE(fs::exists(shortcut()));
}

// An indexer (or a scanner that lets others delete) holding the installed copy open, sharing
// reading and deleting, for as long as the install runs. On Windows the new copy takes its place
// at once, through the rename of the open file with POSIX semantics (FileRenameInfoEx), which
// replaces a file that others hold so: their handles go on reading the earlier copy. Wine offers
// no POSIX rename, and its plain one, like Windows' own, can't replace a file that is open, so
// there the install fails after its retries; the case then checks what a player would see on
// Windows without the POSIX rename: the failure told, the earlier copy left whole.
TEST_F(RobustInstall, AHoldThatLetsOthersDeleteDoesNotStopTheReinstall) {
  placeFile(installedCopy(), earlier);

  const Outcome outcome = scan({"index", winPath(installedCopy()), winPath(setupExe())});

  EXPECT_EQ(outcome.standardOutput, "exit=0\nheld=same\n") << "the holder's view of the copy";
  if (!host::underWine()) {
    expectInstalled(outcome);
    return;
  }
  const std::string message = errorBox(outcome);
  EXPECT_TRUE(
      startsWith(message, "Installation failed: replace " + winPath(installedCopy()) + ": "))
      << message;
  EXPECT_EQ(readBytes(installedCopy()), earlier);
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});
}

TEST_F(RobustInstall, AScannerOpeningEachNewFileDoesNotBreakAFreshInstall) {
  fs::create_directories(installedCopy().parent_path());

  const Outcome outcome =
      scan({"watch", shortHoldMs, winPath(installedCopy().parent_path()), winPath(setupExe())});

  expectInstalled(outcome);
  // It really got hold of the installed copy, and never of the temporary file.
  EXPECT_TRUE(contains(outcome.standardOutput, "held ZorvanBay.exe\n")) << outcome.standardOutput;
  EXPECT_FALSE(contains(outcome.standardOutput, ".tmp")) << outcome.standardOutput;
}

TEST_F(RobustInstall, NoOtherProcessOpensTheTemporaryFileWhileItIsWritten) {
  placeFile(installedCopy(), earlier);

  // The install is held still the moment its temporary file appears, and another process opens
  // that file for reading, sharing everything: only the install's own open, which shares
  // nothing, can refuse it, with a sharing violation (32). The scanner holds the installed copy
  // meanwhile, so the install can't move its temporary file away before it is seen: its move is
  // refused, and tried again, until the scanner lets go.
  const Outcome outcome =
      scan({"peek", temporaryFile(), winPath(installedCopy()), winPath(setupExe())});

  EXPECT_EQ(outcome.standardOutput, "open=32\nexit=0\n");
  expectInstalled(outcome);
}

TEST_F(RobustInstall, LeftoverTemporaryFilesAreRemovedAndNothingElse) {
  const fs::path folder = installedCopy().parent_path();
  const Names others = {"ZorvanBay.exe.0.tmp", "ZorvanBay.exe.1.tmp.bak", "notes.txt"};
  auto placeAll = [&] {
    for (const char* name : {"ZorvanBay.exe.1.tmp", "ZorvanBay.exe.2.tmp", "ZorvanBay.exe.100.tmp",
                             "zorvanbay.EXE.7.TMP"}) {
      placeFile(folder / name, "half a copy");
    }
    for (const std::string& name : others)
      placeFile(folder / name, "keep");
  };

  placeAll();
  const Outcome installed = run(setupExe());
  EXPECT_EQ(errorBox(installed), "");
  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  Names afterInstall = others;
  afterInstall.insert("ZorvanBay.exe");
  EXPECT_EQ(entryNames(folder), afterInstall);

  placeAll();
  const Outcome uninstalled = run(launcherExe(), "ZorvanBay.exe --uninstall");
  EXPECT_EQ(uninstalled.starts.size(), 0u);
  EXPECT_EQ(entryNames(folder), others);
}

// Two setups started side by side hardly overlap under Wine, so here the first is held still as
// soon as it has created its temporary file, and the second runs meanwhile: it must pass over that
// file, neither removing it as a leftover nor writing into it, and the first must then finish
// over the second's copy. The setup file carries 64 MiB after its image (bytes the loader never
// reads), so that the first one's copy is likely still going when it is caught; and the scanner
// holds the installed copy until then, so that the first can't have moved its file away before
// it is seen (its move is refused, and tried again).
TEST_F(RobustInstall, ASecondSetupWhileTheFirstIsCopying) {
  placeFile(installedCopy(), earlier);
  const fs::path setup = downloads / "ZorvanBaySetup.exe";
  placeFile(setup, readBytes(setupExe()) + std::string(64 << 20, 'z'));

  const Outcome outcome =
      scan({"overlap", temporaryFile(), winPath(installedCopy()), winPath(setup)});

  EXPECT_EQ(outcome.standardOutput, "overlap\nexit=0\nexit=0\n");
  EXPECT_EQ(errorBox(outcome), "");
  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setup)) << "the copy differs";
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});
  size_t browsers = 0;
  for (const Start& start : outcome.starts)
    browsers += start.module == winPath(edge) ? 1 : 0;
  EXPECT_EQ(browsers, 2u) << "each setup starts the installed copy, which opens the game";
}

// Profile folders whose paths make the installed copy and the shortcut at least this long.
struct DeepProfile : NamedCase {
  size_t length;
};

class LongPaths : public RobustInstall, public ::testing::WithParamInterface<DeepProfile> {
 protected:
  // Below `base`, folders of 50 characters until `leaf` under them is at least the length.
  fs::path deepen(fs::path base, const fs::path& leaf) {
    while (winPath(base / leaf).size() < GetParam().length)
      base /= std::string(49, 'd') + std::to_string(base.string().size() % 10);
    return base;
  }

  // The folders are made and read through the host's own file calls, which take any length on
  // Windows too (host.h), as the C runtime's under std::filesystem don't.
  void SetUp() override {
    RobustInstall::SetUp();
    useAppData(deepen(work / "Local", "Tarnwick Works/Zorvan Bay/ZorvanBay.exe"),
               deepen(work / "Roaming", "Microsoft/Windows/Start Menu/Programs/Zorvan Bay.lnk"));
  }
};

TEST_P(LongPaths, InstallLaunchAndUninstall) {
  ASSERT_GE(winPath(installedCopy()).size(), GetParam().length);
  ASSERT_GE(winPath(shortcut()).size(), GetParam().length);

  const Outcome installed = run(setupExe());

  expectInstalled(installed);
  ASSERT_EQ(installed.starts.size(), 2u);
  // The script names the plain paths, without a \\?\ prefix.
  expectShortcutScript(installed.starts[0], shortcut(), installedCopy());
  // The installed copy ran, in launch mode, and opened the game.
  EXPECT_EQ(installed.starts[1].module, winPath(edge));
  EXPECT_EQ(installed.starts[1].args,
            (Args{winPath(edge), "--app=" + gameUrl, "--start-maximized"}));
  EXPECT_EQ(installed.processes, 4);

  placeFile(shortcut(), "a shortcut");
  const Outcome uninstalled = run(launcherExe(), "ZorvanBay.exe --uninstall");
  EXPECT_EQ(uninstalled.starts.size(), 0u);
  EXPECT_EQ(host::kindOf(installedCopy()), host::Kind::none);
  EXPECT_EQ(host::kindOf(shortcut()), host::Kind::none);
  EXPECT_EQ(host::kindOf(installedCopy().parent_path()), host::Kind::folder);
}

INSTANTIATE_TEST_SUITE_P(Install, LongPaths,
                         ::testing::Values(DeepProfile{"Over260", 261},
                                           DeepProfile{"Over400", 401}),
                         CaseName());

TEST_F(RobustInstall, AProgramPathTooLongToStartIsReportedAsSuch) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's refusal to start a program at a path of 260 characters or more is under "
                  "test, and the test's own file calls take no such path on Windows";
#endif
  // Folder names that are their own 8.3 short names, so no shorter form of the path exists and
  // Wine, which starts no program at a path of 260 characters or more, refuses the start.
  fs::path base = work / "L";
  for (int i = 0; winPath(base / "Tarnwick Works/Zorvan Bay/ZorvanBay.exe").size() < 340; ++i)
    base /= "D" + std::to_string(1000000 + i);
  localAppData = base;
  fs::create_directories(localAppData);
  env["LOCALAPPDATA"] = winPath(localAppData);

  const Outcome outcome = run(setupExe());

  const std::string message = errorBox(outcome);
  const std::string head = "Installation failed: start " + winPath(installedCopy()) + ": ";
  EXPECT_TRUE(startsWith(message, head)) << message;
  EXPECT_TRUE(contains(message, "too long")) << message;  // not "File not found"
  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
}

}  // namespace
}  // namespace e2e
