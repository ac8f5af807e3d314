#include <gtest/gtest.h>

#include "fake_platform.h"
#include "installation.h"
#include "shortcut_description.h"
#include "windows_argv.h"

namespace {

const std::wstring local = L"C:\\Users\\alice\\AppData\\Local";
const std::wstring roaming = L"C:\\Users\\alice\\AppData\\Roaming";
const std::wstring dir = local + L"\\Tarnwick Works\\Zorvan Bay";
const std::wstring target = dir + L"\\ZorvanBay.exe";
const std::wstring link = roaming + L"\\Microsoft\\Windows\\Start Menu\\Programs\\Zorvan Bay.lnk";
const std::wstring setupExe = L"C:\\Users\\alice\\Downloads\\ZorvanBaySetup.exe";
const std::wstring powershell = L"C:\\Windows\\System32\\powershell.exe";

TEST(InstallLocations, FollowTheEnvironment) {
  struct Case {
    std::wstring localAppData, appData, dir, link;
  };
  const Case cases[] = {
      {local, roaming, dir, link},
      {L"C:\\X\\", L"", L"C:\\X\\Tarnwick Works\\Zorvan Bay", L""},
      {L"", L"D:\\Roam", L"D:\\Roam\\Tarnwick Works\\Zorvan Bay",
       L"D:\\Roam\\Microsoft\\Windows\\Start Menu\\Programs\\Zorvan Bay.lnk"},
  };
  for (const Case& c : cases) {
    fake() = FakeWorld{};
    setEnv(L"LOCALAPPDATA", c.localAppData);
    setEnv(L"appdata", c.appData);  // names are read whatever their case
    EXPECT_EQ(installDir().value, c.dir);
    EXPECT_EQ(installedExe().value, c.dir + L"\\ZorvanBay.exe");
    EXPECT_EQ(linkPath(), c.link);
  }
}

TEST(InstallLocations, NoProfileFolderAtAll) {
  fake() = FakeWorld{};
  EXPECT_EQ(installDir().status.error, L"%AppData% is not defined");
  EXPECT_EQ(installedExe().status.error, L"%AppData% is not defined");
  EXPECT_EQ(linkPath(), L"");
}

TEST(ShortcutScript, QuotesEveryPath) {
  EXPECT_EQ(shortcutScript(L"C:\\Users\\O'Brien\u2019s\\Zorvan Bay.lnk",
                           L"C:\\Users\\O'Brien\u2019s\\Zorvan Bay\\ZorvanBay.exe"),
            L"$sh=New-Object -ComObject WScript.Shell;"
            L"$sc=$sh.CreateShortcut('C:\\Users\\O''Brien\u2019\u2019s\\Zorvan Bay.lnk');"
            L"$sc.TargetPath='C:\\Users\\O''Brien\u2019\u2019s\\Zorvan Bay\\ZorvanBay.exe';"
            L"$sc.WorkingDirectory='C:\\Users\\O''Brien\u2019\u2019s\\Zorvan Bay';"
            L"$sc.Description='" +
                std::wstring(shortcutDescription.begin(), shortcutDescription.end()) +
                L"';$sc.Save()");
}

class Install : public FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    setEnv(L"LOCALAPPDATA", local);
    setEnv(L"APPDATA", roaming);
    setEnv(L"PATH", L"C:\\Windows\\System32");
    addFile(powershell);
    addFolder(local);
    addFolder(roaming);
    // Larger than one copy buffer, so a copy takes several reads and writes.
    addFile(setupExe, std::string(150 * 1024, 'N'));
    fake().exePath = setupExe;
  }

  static void expectOldCopyUntouched() {
    ASSERT_NE(node(target), nullptr);
    EXPECT_EQ(node(target)->data, "OLD");
    EXPECT_FALSE(hasNode(target + L".1.tmp"));
    EXPECT_EQ(openFileCount(), 0u);
    EXPECT_TRUE(eventsStartingWith(L"start ").empty());
  }
};

TEST_F(Install, CopiesSavesTheShortcutThenStartsTheCopy) {
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  EXPECT_EQ(openFileCount(), 0u);

  // The shortcut is saved, and PowerShell has ended, before the copy starts.
  std::vector<std::wstring> steps;
  for (const std::wstring& e : fake().events) {
    if (e.rfind(L"probe ", 0) != 0)
      steps.push_back(e.substr(0, e.find(L'|')));
  }
  const std::vector<std::wstring> want = {
      L"mkdir " + local + L"\\Tarnwick Works",
      L"mkdir " + dir,
      L"replace " + target + L".1.tmp",
      L"mkdir " + roaming + L"\\Microsoft",
      L"mkdir " + roaming + L"\\Microsoft\\Windows",
      L"mkdir " + roaming + L"\\Microsoft\\Windows\\Start Menu",
      L"mkdir " + roaming + L"\\Microsoft\\Windows\\Start Menu\\Programs",
      L"run " + powershell,
      L"start " + target,
  };
  EXPECT_EQ(steps, want);
  const std::wstring run = eventsStartingWith(L"run ")[0];
  EXPECT_EQ(referenceArgv(run.substr(run.find(L'|') + 1), ArgvRules::shell32),
            (std::vector<std::wstring>{L"powershell.exe", L"-NoProfile", L"-NonInteractive",
                                       L"-Command", shortcutScript(link, target)}));
  const std::wstring start = eventsStartingWith(L"start ")[0];
  EXPECT_EQ(referenceArgv(start.substr(start.find(L'|') + 1), ArgvRules::shell32),
            std::vector<std::wstring>{target});
}

TEST_F(Install, InstallingAgainReplacesTheCopy) {
  addFile(target, "OLD");
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  EXPECT_FALSE(hasNode(target + L".1.tmp"));
}

TEST_F(Install, TakesTheNextFreeTemporaryName) {
  addFile(target + L".1.tmp", "someone else's");
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target + L".1.tmp")->data, "someone else's");
  EXPECT_FALSE(hasNode(target + L".2.tmp"));
}

TEST_F(Install, AFailedCopyLeavesTheOldCopyAsItWas) {
  struct Case {
    const char* name;
    void (*arrange)();
    std::wstring error;
  };
  const Case cases[] = {
      {"write fails part-way", [] { fake().failWriteAfter = 70 * 1024; },
       L"write " + target + L".1.tmp: There is not enough space on the disk."},
      {"read fails part-way", [] { fake().failReadAfter = 100 * 1024; },
       L"read " + setupExe + L": The device is not ready."},
      {"flush fails", [] { fake().failFlush = true; },
       L"flush " + target + L".1.tmp: The request could not be performed."},
      {"close fails", [] { fake().failClose = true; },
       L"close " + target + L".1.tmp: The network name is no longer available."},
      {"move fails", [] { fake().failReplace = true; },
       L"replace " + target + L": Access is denied."},
      {"target read-only", [] { fake().nodes[fakeKey(target)].readOnly = true; },
       L"replace " + target + L": Access is denied."},
      {"target is the running copy", [] { fake().nodes[fakeKey(target)].running = true; },
       L"replace " + target + L": Access is denied."},
      {"source missing", [] { fake().nodes.erase(fakeKey(setupExe)); },
       L"open " + setupExe + L": The system cannot find the file specified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    addFile(target, "OLD");
    c.arrange();
    Status installed = install();
    EXPECT_FALSE(installed.ok);
    EXPECT_EQ(installed.error, c.error);
    expectOldCopyUntouched();
  }
}

TEST_F(Install, FolderFailuresAreReported) {
  addFile(dir, "a file where the folder belongs");
  Status installed = install();
  EXPECT_EQ(installed.error,
            L"mkdir " + dir + L": Cannot create a file when that file already exists.");

  SetUp();
  fake().failMkdir.insert(dir);
  installed = install();
  EXPECT_EQ(installed.error, L"mkdir " + dir + L": Access is denied.");
  EXPECT_TRUE(hasNode(local + L"\\Tarnwick Works"));  // what was made before stays
  EXPECT_EQ(openFileCount(), 0u);
}

TEST_F(Install, AMissingShortcutDoesNotFailTheInstallation) {
  struct Case {
    const char* name;
    void (*arrange)();
    size_t powerShellRuns;
  };
  const Case cases[] = {
      {"no APPDATA", [] { setEnv(L"APPDATA", L""); }, 0},
      {"PowerShell missing", [] { fake().nodes.erase(fakeKey(powershell)); }, 0},
      {"PowerShell fails", [] { fake().exitCode[powershell] = 1; }, 1},
      {"Programs folder can't be made", [] { fake().failMkdir.insert(roaming + L"\\Microsoft"); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_TRUE(install().ok);
    EXPECT_EQ(eventsStartingWith(L"run ").size(), c.powerShellRuns);
    EXPECT_TRUE(hasNode(target));
    EXPECT_EQ(eventsStartingWith(L"start " + target).size(), 1u);
    EXPECT_TRUE(eventsStartingWith(L"stderr").empty());
  }
}

TEST_F(Install, AFailedStartOfTheCopyIsReported) {
  fake().failStart.insert(target);
  Status installed = install();
  EXPECT_EQ(installed.error, L"start " + target + L": %1 is not a valid Win32 application.");
  EXPECT_TRUE(hasNode(target));
  EXPECT_EQ(openFileCount(), 0u);
}

class Uninstall : public FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    setEnv(L"LOCALAPPDATA", local);
    setEnv(L"APPDATA", roaming);
  }
};

TEST_F(Uninstall, RemovesWhateverIsThere) {
  struct Case {
    const char* name;
    void (*arrange)();
  };
  const Case cases[] = {
      {"both",
       [] {
         addFile(target);
         addFile(link);
       }},
      {"nothing installed", [] {}},
      {"only the shortcut", [] { addFile(link); }},
      {"only the copy", [] { addFile(target); }},
      {"install folder without the copy", [] { addFolder(dir); }},
      {"read-only copy",
       [] {
         addFile(target);
         fake().nodes[fakeKey(target)].readOnly = true;
       }},
      {"empty folder at the copy's place", [] { addFolder(target); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    const bool hadFolder = hasNode(dir);
    EXPECT_TRUE(uninstall().ok);
    EXPECT_FALSE(hasNode(target));
    EXPECT_FALSE(hasNode(link));
    EXPECT_EQ(hasNode(dir), hadFolder);  // the folders stay
  }
}

TEST_F(Uninstall, TheRunningCopyCannotRemoveItself) {
  addFile(link);
  addFile(target);
  fake().nodes[fakeKey(target)].running = true;
  Status removed = uninstall();
  EXPECT_EQ(removed.error, L"remove " + target + L": Access is denied.");
  EXPECT_FALSE(hasNode(link));  // the shortcut went first
  EXPECT_TRUE(hasNode(target));
}

TEST_F(Uninstall, ShortcutFailuresChangeNothing) {
  addFolder(link);
  addFile(link + L"\\inside");  // a folder that can't be removed stands at the shortcut's place
  addFile(target);
  EXPECT_TRUE(uninstall().ok);
  EXPECT_FALSE(hasNode(target));
}

TEST_F(Uninstall, NoProfileFolder) {
  fake() = FakeWorld{};
  EXPECT_EQ(uninstall().error, L"%AppData% is not defined");
}

}  // namespace
