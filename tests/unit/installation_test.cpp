#include <gtest/gtest.h>

#include "case_name.h"
#include "fake_platform.h"
#include "installation.h"
#include "paths.h"
#include "platform.h"
#include "powershell.h"
#include "ps_literal.h"
#include "shortcut_description.h"
#include "windows_argv.h"

namespace {

using namespace errorCode;

const std::wstring local = L"C:\\Users\\alice\\AppData\\Local";
const std::wstring roaming = L"C:\\Users\\alice\\AppData\\Roaming";
const std::wstring dir = local + L"\\Tarnwick Works\\Zorvan Bay";
const std::wstring target = dir + L"\\ZorvanBay.exe";
const std::wstring link = roaming + L"\\Microsoft\\Windows\\Start Menu\\Programs\\Zorvan Bay.lnk";
const std::wstring setupExe = L"C:\\Users\\alice\\Downloads\\ZorvanBaySetup.exe";
const std::wstring powershell = L"C:\\Windows\\System32\\powershell.exe";
const std::wstring description(shortcutDescription.begin(), shortcutDescription.end());

struct LocationCase : NamedCase {
  std::wstring localAppData, appData, dir, link;
};

class InstallLocations : public FakePlatformTest,
                         public ::testing::WithParamInterface<LocationCase> {};

TEST_P(InstallLocations, FollowTheEnvironment) {
  const LocationCase& c = GetParam();
  setEnv(L"LOCALAPPDATA", c.localAppData);
  setEnv(L"appdata", c.appData);  // names are read whatever their case
  EXPECT_EQ(installDir().value, c.dir);
  EXPECT_EQ(installedExe().value, c.dir + L"\\ZorvanBay.exe");
  EXPECT_EQ(linkPath(), c.link);
}

INSTANTIATE_TEST_SUITE_P(
    Installation, InstallLocations,
    ::testing::Values(LocationCase{"Both", local, roaming, dir, link},
                      LocationCase{"TrailingSeparatorNoRoaming", L"C:\\X\\", L"",
                                   L"C:\\X\\Tarnwick Works\\Zorvan Bay", L""},
                      LocationCase{
                          "OnlyRoaming", L"", L"D:\\Roam", L"D:\\Roam\\Tarnwick Works\\Zorvan Bay",
                          L"D:\\Roam\\Microsoft\\Windows\\Start Menu\\Programs\\Zorvan Bay.lnk"}),
    CaseName());

TEST_F(FakePlatformTest, NoProfileFolderAtAll) {
  EXPECT_EQ(installDir().status.error, L"%AppData% is not defined");
  EXPECT_EQ(installedExe().status.error, L"%AppData% is not defined");
  EXPECT_EQ(linkPath(), L"");
}

// A relative profile folder would put the install under whatever folder the program was started
// from. Each case: LOCALAPPDATA, APPDATA, and the text install and uninstall fail with.
struct RelativeCase : NamedCase {
  std::wstring localAppData, appData, error;
};

class RelativeProfile : public FakePlatformTest,
                        public ::testing::WithParamInterface<RelativeCase> {};

// Nothing at all is touched: only variables are read. The files and folders a relative install
// would name under the current folder are planted, so a delete or write there would show.
TEST_P(RelativeProfile, FailsInstallAndUninstallBeforeTouchingAnything) {
  const RelativeCase& c = GetParam();
  setEnv(L"LOCALAPPDATA", c.localAppData);
  setEnv(L"APPDATA", c.appData);
  setEnv(L"PATH", L"C:\\Windows\\System32");
  addFile(powershell);
  addFile(setupExe);
  fake().exePath = setupExe;
  const std::wstring base = c.localAppData.empty() ? c.appData : c.localAppData;
  const std::wstring planted = base + L"\\Tarnwick Works\\Zorvan Bay\\ZorvanBay.exe";
  addFile(planted, "SOMEONE ELSE'S");
  addFile(planted + L".1.tmp", "SOMEONE ELSE'S");
  const size_t nodes = fake().nodes.size();

  EXPECT_EQ(installDir().status.error, c.error);
  EXPECT_EQ(installedExe().status.error, c.error);
  EXPECT_EQ(install().error, c.error);
  EXPECT_EQ(uninstall().error, c.error);

  for (const std::wstring& event : fake().events)
    EXPECT_EQ(event.rfind(L"getenv ", 0), 0u) << event;
  EXPECT_EQ(fake().nodes.size(), nodes);
  for (const std::wstring& file : {planted, planted + L".1.tmp"}) {
    ASSERT_TRUE(hasNode(file)) << file;
    EXPECT_EQ(node(file)->data, "SOMEONE ELSE'S");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Installation, RelativeProfile,
    ::testing::Values(RelativeCase{"LocalRelative", L"Rel\\Local", roaming,
                                   L"LOCALAPPDATA is not an absolute path"},
                      RelativeCase{"LocalOnTheCurrentDrive", L"\\Users\\alice\\AppData\\Local",
                                   roaming, L"LOCALAPPDATA is not an absolute path"},
                      RelativeCase{"LocalInTheDrivesCurrentFolder", L"C:Local", roaming,
                                   L"LOCALAPPDATA is not an absolute path"},
                      RelativeCase{"LocalRelativeRoamingToo", L".\\Local", L"Rel\\Roam",
                                   L"LOCALAPPDATA is not an absolute path"},
                      RelativeCase{"NoLocalRoamingRelative", L"", L"Rel\\Roam",
                                   L"APPDATA is not an absolute path"}),
    CaseName());

TEST(ShortcutScript, QuotesEveryPath) {
  EXPECT_EQ(shortcutScript(L"C:\\Users\\O'Brien\u2019s\\Zorvan Bay.lnk",
                           L"C:\\Users\\O'Brien\u2019s\\Zorvan Bay\\ZorvanBay.exe"),
            L"$sh=New-Object -ComObject WScript.Shell;"
            L"$sc=$sh.CreateShortcut('C:\\Users\\O''Brien\u2019\u2019s\\Zorvan Bay.lnk');"
            L"$sc.TargetPath='C:\\Users\\O''Brien\u2019\u2019s\\Zorvan Bay\\ZorvanBay.exe';"
            L"$sc.WorkingDirectory='C:\\Users\\O''Brien\u2019\u2019s\\Zorvan Bay';"
            L"$sc.Description='" +
                description + L"';$sc.Save()");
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
    if (e.rfind(L"probe ", 0) != 0 && e.rfind(L"getenv ", 0) != 0)
      steps.push_back(e.substr(0, e.find(L'|')));
  }
  const std::vector<std::wstring> want = {
      L"mkdir " + local + L"\\Tarnwick Works",
      L"mkdir " + dir,
      L"rename " + target + L".1.tmp",
      L"mkdir " + roaming + L"\\Microsoft",
      L"mkdir " + roaming + L"\\Microsoft\\Windows",
      L"mkdir " + roaming + L"\\Microsoft\\Windows\\Start Menu",
      L"mkdir " + roaming + L"\\Microsoft\\Windows\\Start Menu\\Programs",
      L"run " + powershell,
      L"start " + target,
  };
  EXPECT_EQ(steps, want);
  const std::wstring run = eventsStartingWith(L"run ")[0];
  EXPECT_EQ(
      referenceArgv(run.substr(run.find(L'|') + 1), ArgvRules::shell32),
      (std::vector<std::wstring>{L"powershell.exe", L"-NoProfile", L"-NonInteractive", L"-Command",
                                 L"$sh=New-Object -ComObject WScript.Shell;"
                                 L"$sc=$sh.CreateShortcut('" +
                                     link +
                                     L"');"
                                     L"$sc.TargetPath='" +
                                     target +
                                     L"';"
                                     L"$sc.WorkingDirectory='" +
                                     dir +
                                     L"';"
                                     L"$sc.Description='" +
                                     description + L"';$sc.Save()"}));
  const std::wstring start = eventsStartingWith(L"start ")[0];
  EXPECT_EQ(referenceArgv(start.substr(start.find(L'|') + 1), ArgvRules::shell32),
            std::vector<std::wstring>{target});
}

// The literals of the one script install() gave PowerShell, as PowerShell reads them.
std::vector<std::wstring> shortcutScriptLiterals() {
  const Result<std::wstring> recorded = onlyPowerShellScript();
  if (!recorded.status.ok) {
    ADD_FAILURE() << recorded.status.error;
    return {};
  }
  const std::wstring& script = recorded.value;
  std::vector<std::wstring> literals;
  for (size_t i = 0; i < script.size();) {
    if (!isPowerShellSingleQuote(script[i])) {
      ++i;
      continue;
    }
    const std::optional<PowerShellLiteral> literal = readSingleQuotedLiteral(script, i);
    if (!literal) {
      ADD_FAILURE() << "a literal never closes: " << script;
      break;
    }
    literals.push_back(literal->value);
    i = literal->end;
  }
  return literals;
}

using ShortNames = std::vector<std::pair<std::wstring, std::wstring>>;

// A profile, the system's ANSI code page and the short names on the volume, and the paths the
// shortcut script must then name. The shell's shortcut object takes paths in the ANSI code page
// only, so a path with a character that code page lacks goes in its short (8.3) form.
struct AnsiCase : NamedCase {
  unsigned codePage;
  std::wstring local, roaming;  // LOCALAPPDATA and APPDATA
  // Short names of the profile's own folders: a path and its final element's short name.
  ShortNames shortNames;
  // Whether the folders and file the install makes get short names too, as on a volume that
  // makes them; false where short names were turned off after the profile was made.
  bool installMadeShortNames;
  std::wstring link, target, folder;  // what the script names
};

class ShortcutPathsForTheCodePage : public Install,
                                    public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(ShortcutPathsForTheCodePage, NameWhatTheShortcutObjectCanHold) {
  const AnsiCase& c = GetParam();
  fake().codePage = c.codePage;
  setEnv(L"LOCALAPPDATA", c.local);
  setEnv(L"APPDATA", c.roaming);
  addFolder(c.local);
  addFolder(c.roaming);
  for (const auto& [path, name] : c.shortNames)
    setShortName(path, name);
  if (c.installMadeShortNames) {
    setShortName(c.local + L"\\Tarnwick Works", L"TARNWI~1");
    setShortName(c.local + L"\\Tarnwick Works\\Zorvan Bay", L"ZORVAN~1");
    setShortName(c.local + L"\\Tarnwick Works\\Zorvan Bay\\ZorvanBay.exe", L"ZORVAN~1.EXE");
    setShortName(c.roaming + L"\\Microsoft", L"MICROS~1");
    setShortName(c.roaming + L"\\Microsoft\\Windows\\Start Menu", L"STARTM~1");
  }

  ASSERT_TRUE(install().ok);

  EXPECT_EQ(shortcutScriptLiterals(),
            (std::vector<std::wstring>{c.link, c.target, c.folder, description}));
  const std::wstring copy = c.local + L"\\Tarnwick Works\\Zorvan Bay\\ZorvanBay.exe";
  EXPECT_EQ(eventsStartingWith(L"start "),
            std::vector<std::wstring>{L"start " + copy + L"|\"" + copy + L"\""})
      << "the copy starts by its own path, whatever the shortcut names";
}

// The profile folders of the cases, and what the install puts below them.
const std::wstring polish = L"C:\\Users\\Zofia \u0141ukasiewicz";  // Ł
const std::wstring hebrewAndEmoji = L"C:\\Users\\\u05E9\u05DC\u05D5\u05DD \U0001F600";
const std::wstring latin1 = L"C:\\Users\\Jos\u00E9 M\u00FCller";  // é, ü
const std::wstring hebrew = L"C:\\Users\\\u05E9\u05DC\u05D5\u05DD";
// Kana and kanji; "\u30BD" is 0x83 0x5C in code page 932, its second byte the backslash's.
const std::wstring japanese = L"C:\\Users\\\u30BD\u30D5\u30C8 \u6F22\u5B57";
const std::wstring toLink = L"\\Microsoft\\Windows\\Start Menu\\Programs\\Zorvan Bay.lnk";
const std::wstring toShortLink = L"\\MICROS~1\\Windows\\STARTM~1\\Programs\\Zorvan Bay.lnk";
const std::wstring toFolder = L"\\Tarnwick Works\\Zorvan Bay";
const std::wstring toShortFolder = L"\\TARNWI~1\\ZORVAN~1";

// A profile under `user`, with `shortNames` for its own folders, whose paths all stay as they
// are in the script.
AnsiCase unchanged(const char* name, unsigned codePage, const std::wstring& user,
                   const ShortNames& shortNames, bool installMadeShortNames = true) {
  const std::wstring local = user + L"\\AppData\\Local", roaming = user + L"\\AppData\\Roaming";
  return {name,
          codePage,
          local,
          roaming,
          shortNames,
          installMadeShortNames,
          roaming + toLink,
          local + toFolder + L"\\ZorvanBay.exe",
          local + toFolder};
}

// A profile C:\Users\<user> whose folder has the short name `userShort`, on a volume that gives
// the install's folders and file short names too: the script names every path in its short form.
AnsiCase shortened(const char* name, unsigned codePage, const std::wstring& user,
                   const std::wstring& userShort) {
  const std::wstring shortUser = L"C:\\Users\\" + userShort;
  return {name,
          codePage,
          user + L"\\AppData\\Local",
          user + L"\\AppData\\Roaming",
          {{user, userShort}},
          true,
          shortUser + L"\\AppData\\Roaming" + toShortLink,
          shortUser + L"\\AppData\\Local" + toShortFolder + L"\\ZORVAN~1.EXE",
          shortUser + L"\\AppData\\Local" + toShortFolder};
}

INSTANTIATE_TEST_SUITE_P(
    Installation, ShortcutPathsForTheCodePage,
    ::testing::Values(
        unchanged("Ascii", 1252, L"C:\\Users\\alice", {{L"C:\\Users\\alice", L"ALICE"}}),
        unchanged("Latin1Under1252", 1252, latin1, {{latin1, L"JOSMLL~1"}}),
        shortened("PolishUnder1252", 1252, polish, L"ZOFIAU~1"),
        shortened("HebrewAndEmojiUnder1252", 1252, hebrewAndEmoji, L"A3F0~1"),
        unchanged("PolishUnder65001", 65001, polish, {{polish, L"ZOFIAU~1"}}),
        unchanged("HebrewAndEmojiUnder65001", 65001, hebrewAndEmoji, {{hebrewAndEmoji, L"A3F0~1"}}),
        // A file name may hold half a surrogate pair, which even UTF-8 has no form for.
        shortened("LoneSurrogateUnder65001", 65001, L"C:\\Users\\x\xD800", L"X~1"),
        // Polish, Czech and Hungarian Windows (1250), Hebrew (1255), Japanese (932).
        unchanged("PolishUnder1250", 1250, polish, {{polish, L"ZOFIAU~1"}}),
        shortened("HebrewAndEmojiUnder1250", 1250, hebrewAndEmoji, L"A3F0~1"),
        unchanged("HebrewUnder1255", 1255, hebrew, {{hebrew, L"A3F0~1"}}),
        shortened("PolishUnder1255", 1255, polish, L"ZOFIAU~1"),
        unchanged("JapaneseUnder932", 932, japanese, {{japanese, L"30BD~1"}}),
        shortened("EmojiUnder932", 932, L"C:\\Users\\\u30BD\u30D5\u30C8 \U0001F600", L"30BD~1"),
        // "é" and "ü" have only look-alikes ("e", "u") in code page 932.
        shortened("LatinUnder932", 932, latin1, L"JOSMLL~1"),
        // No short names on the volume: the paths stay, and the shortcut may not be saved.
        unchanged("NoShortNames", 1252, polish, {}, false),
        // A short name in the OEM code page (852 has "Ł") that the ANSI code page lacks.
        unchanged("ShortNameNotHeldEither", 1252, polish, {{polish, L"ZOFIA\u0141~1"}}),
        // Short names turned off after the profile was made: the install's folders have none,
        // and the profile's short name alone makes the paths fit.
        AnsiCase{"OnlyTheProfileHasAShortName",
                 1252,
                 polish + L"\\AppData\\Local",
                 polish + L"\\AppData\\Roaming",
                 {{polish, L"ZOFIAU~1"}},
                 false,
                 L"C:\\Users\\ZOFIAU~1\\AppData\\Roaming" + toLink,
                 L"C:\\Users\\ZOFIAU~1\\AppData\\Local" + toFolder + L"\\ZorvanBay.exe",
                 L"C:\\Users\\ZOFIAU~1\\AppData\\Local" + toFolder},
        // Each path on its own: the roaming folder redirected to a Hebrew one, the local one
        // plain; and the other way round.
        AnsiCase{"OnlyTheLinkFolder",
                 1252,
                 L"C:\\Users\\alice\\AppData\\Local",
                 L"D:\\\u05E9\u05DC\u05D5\u05DD\\Roaming",
                 {{L"D:\\\u05E9\u05DC\u05D5\u05DD", L"A3F0~1"}},
                 true,
                 L"D:\\A3F0~1\\Roaming" + toShortLink,
                 L"C:\\Users\\alice\\AppData\\Local" + toFolder + L"\\ZorvanBay.exe",
                 L"C:\\Users\\alice\\AppData\\Local" + toFolder},
        AnsiCase{"OnlyTheTargetAndItsFolder",
                 1252,
                 L"E:\\Gry\\\u0141\u00F3d\u017A",  // Łódź
                 L"C:\\Users\\alice\\AppData\\Roaming",
                 {{L"E:\\Gry\\\u0141\u00F3d\u017A", L"DD~1"}},
                 true,
                 L"C:\\Users\\alice\\AppData\\Roaming" + toLink,
                 L"E:\\Gry\\DD~1" + toShortFolder + L"\\ZORVAN~1.EXE",
                 L"E:\\Gry\\DD~1" + toShortFolder}),
    CaseName());

TEST_F(Install, InstallingAgainReplacesTheCopy) {
  addFile(target, "OLD");
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  EXPECT_FALSE(hasNode(target + L".1.tmp"));
}

TEST_F(Install, PassesOverTemporaryNamesInUse) {
  // Another install is writing .1.tmp (it holds the file open), and .2.tmp is still being deleted.
  addFolder(dir);
  Result<File> other = createNewFile(target + L".1.tmp");
  ASSERT_TRUE(other.status.ok);
  hold(target + L".2.tmp", 1000000, true);
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  EXPECT_TRUE(hasNode(target + L".1.tmp"));  // the other install's file stays
  EXPECT_EQ(eventsStartingWith(L"rename ")[0], L"rename " + target + L".3.tmp|" + target);
  EXPECT_FALSE(hasNode(target + L".3.tmp"));
}

TEST_F(Install, NoTemporaryNameLeft) {
  addFolder(dir);
  Result<File> first = createNewFile(target + L".1.tmp");  // held by another install
  ASSERT_TRUE(first.status.ok);
  for (int n = 2; n <= 100; ++n)
    hold(target + L"." + decimal(n) + L".tmp", 1000000, true);
  EXPECT_TRUE(failedWith(install(), L"create", target + L".2.tmp", errorCode::accessDenied));
  EXPECT_FALSE(hasNode(target));
}

// Temporary files of the install's own pattern that an interrupted install left behind, and
// files beside them that only look alike.
const wchar_t* const leftovers[] = {L".1.tmp", L".7.tmp", L".100.tmp", L".42.TMP"};
const wchar_t* const lookAlikes[] = {L".0.tmp",     L".01.tmp",    L".101.tmp", L".x.tmp",
                                     L".1.tmp.bak", L".1.tmp.tmp", L".-1.tmp",  L"..tmp"};

void placeLeftovers() {
  for (const wchar_t* tail : leftovers)
    addFile(target + tail, "half a copy");
  for (const wchar_t* tail : lookAlikes)
    addFile(target + tail, "keep");
  addFile(dir + L"\\Other.exe.1.tmp", "keep");
  addFolder(target + L".5.tmp");
}

void expectOnlyLeftoversGone() {
  for (const wchar_t* tail : leftovers)
    EXPECT_FALSE(hasNode(target + tail)) << "left: " << std::wstring(tail);
  for (const wchar_t* tail : lookAlikes)
    EXPECT_TRUE(hasNode(target + tail)) << "removed: " << std::wstring(tail);
  EXPECT_TRUE(hasNode(dir + L"\\Other.exe.1.tmp"));
  EXPECT_TRUE(hasNode(target + L".5.tmp"));  // a folder, not a file of ours
}

TEST_F(Install, RemovesLeftoverTemporaryFilesOnly) {
  placeLeftovers();
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  expectOnlyLeftoversGone();
}

struct FailureCase : NamedCase {
  void (*arrange)();
  const wchar_t* op;
  std::wstring path;
  unsigned long code;
  unsigned long long waited;  // fake milliseconds spent retrying
};

class InstallFailure : public Install, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailure, LeavesTheOldCopyAsItWas) {
  addFile(target, "OLD");
  GetParam().arrange();
  Status installed = install();
  EXPECT_FALSE(installed.ok);
  EXPECT_TRUE(failedWith(installed, GetParam().op, GetParam().path, GetParam().code));
  EXPECT_EQ(fake().clock, GetParam().waited);
  expectOldCopyUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Installation, InstallFailure,
    ::testing::Values(FailureCase{"WriteFailsPartWay", [] { fake().failWriteAfter = 70 * 1024; },
                                  L"write", target + L".1.tmp", diskFull, 0},
                      FailureCase{"ReadFailsPartWay", [] { fake().failReadAfter = 100 * 1024; },
                                  L"read", setupExe, notReady, 0},
                      FailureCase{"FlushFails", [] { fake().failFlush = true; }, L"flush",
                                  target + L".1.tmp", ioDevice, 0},
                      FailureCase{"MoveRefused", [] { fake().failReplace = true; }, L"replace",
                                  target, accessDenied, 2000},
                      FailureCase{"MoveRefusedByName",
                                  [] {
                                    fake().renameByHandle = false;
                                    fake().failReplace = true;
                                  },
                                  L"replace", target, accessDenied, 2000},
                      FailureCase{"CloseFailsBeforeTheMoveByName",
                                  [] {
                                    fake().renameByHandle = false;
                                    fake().failClose = true;
                                  },
                                  L"close", target + L".1.tmp", netnameDeleted, 0},
                      FailureCase{"TargetReadOnly",
                                  [] { fake().nodes[fakeKey(target)].readOnly = true; }, L"replace",
                                  target, accessDenied, 0},
                      FailureCase{"TargetIsTheRunningCopy",
                                  [] { fake().nodes[fakeKey(target)].running = true; }, L"replace",
                                  target, accessDenied, 2000},
                      FailureCase{"TargetHeldPastTheBudget", [] { hold(target, 2001); }, L"replace",
                                  target, sharingViolation, 2000},
                      FailureCase{"TargetHeldByNamePastTheBudget",
                                  [] {
                                    fake().renameByHandle = false;
                                    hold(target, 5000, true);
                                  },
                                  L"replace", target, accessDenied, 2000},
                      FailureCase{"SourceMissing", [] { fake().nodes.erase(fakeKey(setupExe)); },
                                  L"open", setupExe, fileNotFound, 0}),
    CaseName());

TEST_F(Install, FolderAtTheTargetIsNotRetried) {
  addFolder(target);
  Status installed = install();
  EXPECT_TRUE(failedWith(installed, L"replace", target, accessDenied));
  EXPECT_TRUE(eventsStartingWith(L"sleep ").empty());
  EXPECT_FALSE(hasNode(target + L".1.tmp"));
}

struct HoldCase : NamedCase {
  bool byHandle, denied;
};

class ShortHold : public Install, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(ShortHold, TheMoveIsRetriedUntilItSucceeds) {
  fake().renameByHandle = GetParam().byHandle;
  addFile(target, "OLD");
  hold(target, 300, GetParam().denied);
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  EXPECT_FALSE(hasNode(target + L".1.tmp"));
  // Pauses of 10, 20, 40, 80 and 160 ms: the try at 310 ms is the first after the hold.
  EXPECT_EQ(fake().clock, 310u);
  EXPECT_EQ(eventsStartingWith(GetParam().byHandle ? L"rename " : L"replace ").size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Installation, ShortHold,
                         ::testing::Values(HoldCase{"ScannerThroughTheHandle", true, false},
                                           HoldCase{"BeingDeletedThroughTheHandle", true, true},
                                           HoldCase{"ScannerByName", false, false},
                                           HoldCase{"BeingDeletedByName", false, true}),
                         CaseName());

TEST_F(Install, TheRetryBudgetEndsAtTwoSeconds) {
  addFile(target, "OLD");
  hold(target, 1000000);
  EXPECT_FALSE(install().ok);
  // Doubling pauses up to a longest one, the last cut short to land on the deadline.
  EXPECT_EQ(eventsStartingWith(L"sleep "),
            (std::vector<std::wstring>{L"sleep 10", L"sleep 20", L"sleep 40", L"sleep 80",
                                       L"sleep 160", L"sleep 250", L"sleep 250", L"sleep 250",
                                       L"sleep 250", L"sleep 250", L"sleep 250", L"sleep 190"}));
  EXPECT_EQ(eventsStartingWith(L"rename ").size(), 13u);  // a try after each pause
}

TEST_F(Install, ACloseFailureAfterTheMoveIsReported) {
  // Through the handle the file is already in place when it is closed.
  addFile(target, "OLD");
  fake().failClose = true;
  Status installed = install();
  EXPECT_TRUE(failedWith(installed, L"close", target, netnameDeleted));
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  EXPECT_FALSE(hasNode(target + L".1.tmp"));
  EXPECT_TRUE(eventsStartingWith(L"start ").empty());
}

TEST_F(Install, WithoutRenameThroughTheHandleMovesByName) {
  fake().renameByHandle = false;
  addFile(target, "OLD");
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  EXPECT_EQ(eventsStartingWith(L"replace "),
            std::vector<std::wstring>{L"replace " + target + L".1.tmp|" + target});
  EXPECT_EQ(openFileCount(), 0u);
}

TEST_F(Install, FolderFailuresAreReported) {
  addFile(dir, "a file where the folder belongs");
  Status installed = install();
  EXPECT_TRUE(failedWith(installed, L"mkdir", dir, alreadyExists));
}

TEST_F(Install, AFolderMadeMeanwhileByAnotherProcessIsFine) {
  fake().madeMeanwhile.insert(local + L"\\Tarnwick Works");
  ASSERT_TRUE(install().ok);
  EXPECT_EQ(node(target)->data, node(setupExe)->data);
  // Only the folder below it was made here.
  EXPECT_EQ(eventsStartingWith(L"mkdir " + local), std::vector<std::wstring>{L"mkdir " + dir});
}

TEST_F(Install, AFolderThatCantBeMadeIsReported) {
  fake().failMkdir.insert(dir);
  Status installed = install();
  EXPECT_TRUE(failedWith(installed, L"mkdir", dir, accessDenied));
  EXPECT_TRUE(hasNode(local + L"\\Tarnwick Works"));  // what was made before stays
  EXPECT_EQ(openFileCount(), 0u);
}

struct ShortcutCase : NamedCase {
  void (*arrange)();
  size_t powerShellRuns;
};

class MissingShortcut : public Install, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(MissingShortcut, DoesNotFailTheInstallation) {
  GetParam().arrange();
  EXPECT_TRUE(install().ok);
  EXPECT_EQ(eventsStartingWith(L"run ").size(), GetParam().powerShellRuns);
  EXPECT_TRUE(hasNode(target));
  EXPECT_EQ(eventsStartingWith(L"start " + target).size(), 1u);
  EXPECT_TRUE(eventsStartingWith(L"stderr").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Installation, MissingShortcut,
    ::testing::Values(ShortcutCase{"NoAppData", [] { setEnv(L"APPDATA", L""); }, 0},
                      ShortcutCase{"RelativeAppData", [] { setEnv(L"APPDATA", L"Rel\\Roam"); }, 0},
                      ShortcutCase{"PowerShellMissing",
                                   [] { fake().nodes.erase(fakeKey(powershell)); }, 0},
                      ShortcutCase{"PowerShellFails", [] { fake().exitCode[powershell] = 1; }, 1},
                      ShortcutCase{"ProgramsFolderCantBeMade",
                                   [] { fake().failMkdir.insert(roaming + L"\\Microsoft"); }, 1}),
    CaseName());

TEST_F(Install, AFailedStartOfTheCopyIsReported) {
  fake().failStart.insert(target);
  Status installed = install();
  EXPECT_TRUE(failedWith(installed, L"start", target, badExeFormat));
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

struct RemovalCase : NamedCase {
  void (*arrange)();
};

class UninstallRemoves : public Uninstall, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(UninstallRemoves, WhateverIsThere) {
  GetParam().arrange();
  const bool hadFolder = hasNode(dir);
  EXPECT_TRUE(uninstall().ok);
  EXPECT_FALSE(hasNode(target));
  EXPECT_FALSE(hasNode(link));
  EXPECT_EQ(hasNode(dir), hadFolder);  // the folders stay
}

INSTANTIATE_TEST_SUITE_P(
    Installation, UninstallRemoves,
    ::testing::Values(RemovalCase{"Both",
                                  [] {
                                    addFile(target);
                                    addFile(link);
                                  }},
                      RemovalCase{"NothingInstalled", [] {}},
                      RemovalCase{"OnlyTheShortcut", [] { addFile(link); }},
                      RemovalCase{"OnlyTheCopy", [] { addFile(target); }},
                      RemovalCase{"InstallFolderWithoutTheCopy", [] { addFolder(dir); }},
                      RemovalCase{"ReadOnlyCopyAndShortcut",
                                  [] {
                                    addFile(target);
                                    addFile(link);
                                    fake().nodes[fakeKey(target)].readOnly = true;
                                    fake().nodes[fakeKey(link)].readOnly = true;
                                  }},
                      RemovalCase{"CopyAndShortcutHeldForAMoment",
                                  [] {
                                    addFile(target);
                                    addFile(link);
                                    hold(target, 300);
                                    hold(link, 200, true);
                                  }},
                      RemovalCase{"EmptyFolderAtTheCopysPlace", [] { addFolder(target); }}),
    CaseName());

TEST_F(Uninstall, TheRunningCopyCannotRemoveItself) {
  addFile(link);
  addFile(target);
  fake().nodes[fakeKey(target)].running = true;
  Status removed = uninstall();
  EXPECT_TRUE(failedWith(removed, L"remove", target, accessDenied));
  EXPECT_EQ(fake().clock, 2000u);  // the whole budget, waiting for it to end
  EXPECT_FALSE(hasNode(link));     // the shortcut went first
  EXPECT_TRUE(hasNode(target));
}

TEST_F(Uninstall, AReadOnlyCopyHeldPastTheBudgetStaysReadOnly) {
  addFile(target);
  fake().nodes[fakeKey(target)].readOnly = true;
  hold(target, 2001);
  Status removed = uninstall();
  EXPECT_TRUE(failedWith(removed, L"remove", target, sharingViolation));
  EXPECT_EQ(fake().clock, 2000u);
  ASSERT_TRUE(hasNode(target));
  // Each try clears the mark, finds the file held and puts the mark back.
  EXPECT_TRUE(node(target)->readOnly);
  const std::vector<std::wstring> marks = eventsStartingWith(L"attrib " + target);
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(marks[0], L"attrib " + target + L" -r");
  EXPECT_EQ(marks[1], L"attrib " + target + L" +r");
  EXPECT_EQ(marks.back(), L"attrib " + target + L" +r");
}

// The failure names the step that failed, the change of the mark, not the delete it was for.
TEST_F(Uninstall, AReadOnlyCopyWhoseMarkCantBeClearedStays) {
  addFile(target);
  fake().nodes[fakeKey(target)].readOnly = true;
  fake().failMark.insert(target);
  Status removed = uninstall();
  EXPECT_TRUE(failedWith(removed, L"attrib", target, accessDenied));
  ASSERT_TRUE(hasNode(target));
  EXPECT_TRUE(node(target)->readOnly);
}

TEST_F(Uninstall, AReadOnlyCopyHeldForAMomentGoes) {
  addFile(target);
  fake().nodes[fakeKey(target)].readOnly = true;
  hold(target, 300);
  EXPECT_TRUE(uninstall().ok);
  EXPECT_FALSE(hasNode(target));
  EXPECT_EQ(fake().clock, 310u);  // the first try after the hold
}

TEST_F(Uninstall, RemovesLeftoverTemporaryFilesOnly) {
  addFile(target);
  placeLeftovers();
  Result<File> another = createNewFile(target + L".2.tmp");  // an install writing right now
  ASSERT_TRUE(another.status.ok);
  EXPECT_TRUE(uninstall().ok);
  EXPECT_FALSE(hasNode(target));
  expectOnlyLeftoversGone();
  EXPECT_TRUE(hasNode(target + L".2.tmp"));
  EXPECT_TRUE(eventsStartingWith(L"sleep ").empty());  // a held leftover is not waited for
}

TEST_F(Uninstall, ShortcutFailuresChangeNothing) {
  addFolder(link);
  addFile(link + L"\\inside");  // a folder that can't be removed stands at the shortcut's place
  addFile(target);
  EXPECT_TRUE(uninstall().ok);
  EXPECT_FALSE(hasNode(target));
}

// With APPDATA relative there is no shortcut to delete; the file its name would give under the
// current folder stays, and the copy still goes.
TEST_F(Uninstall, DeletesNoShortcutUnderARelativeAppData) {
  setEnv(L"APPDATA", L"Rel\\Roam");
  const std::wstring relativeLink =
      L"Rel\\Roam\\Microsoft\\Windows\\Start Menu\\Programs\\Zorvan Bay.lnk";
  addFile(relativeLink);
  addFile(target);
  EXPECT_TRUE(uninstall().ok);
  EXPECT_TRUE(hasNode(relativeLink));
  EXPECT_FALSE(hasNode(target));
  EXPECT_EQ(eventsStartingWith(L"remove Rel"), std::vector<std::wstring>{});
}

TEST_F(Uninstall, NoProfileFolder) {
  fake() = FakeWorld{};
  EXPECT_EQ(uninstall().error, L"%AppData% is not defined");
}

}  // namespace
