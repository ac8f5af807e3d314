// The real release executable with the real PowerShell: the shortcut that the system's
// WScript.Shell object saves when PowerShell runs the launcher's script, and the failure box that
// PowerShell shows. No stand-in for PowerShell: only the browser is one. The same cases run on two
// hosts (tests/e2e/host.h):
// - from Linux, under Wine with PowerShell 7 for Windows in its prefix, on an Xvfb screen; the
//   shortcut is read from its bytes (shell_link.cpp) and by Debian's lnkinfo;
// - natively on Windows, from the test bundle, with the system's own Windows PowerShell 5.1 on the
//   real desktop; the shortcut is read by Windows' own shell link object (link_object.cpp), as the
//   Start menu reads it.
// Each box is read off the screen by boxreader.exe, which also keeps a picture of the screen.
//
// Under Wine, Wine runs under a pseudo-terminal (WineTest::terminal): PowerShell is a console
// program started by a GUI program, and Windows makes it a console, but Wine without a terminal has
// none to give, and PowerShell then ends at once with status 0. So no test here trusts a status
// alone: each looks at the shortcut, the box or the browser's start.
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "case_name.h"
#include "field_escape.h"
#include "harness.h"
#include "host.h"
#include "shortcut_description.h"
#ifdef _WIN32
#include <windows.h>

#include "link_object.h"
#else
#include "shell_link.h"
#endif

namespace e2e {
namespace {

const std::string description(shortcutDescription);

#ifndef _WIN32
// The X display the layer's Xvfb took, such as ":7".
std::string display() {
  std::string number;
  std::ifstream(PWSH_DISPLAY_FILE) >> number;
  return ":" + number;
}

// The fields of lnkinfo's "Link information" section, such as "Local path", as it prints them,
// the paths' backslashes as they are in the file. lnkinfo 20240423 (Debian 13) prints each
// backslash of a path doubled, as an escape, and 20181227 (Debian 12) as it is: the local path,
// which always begins with its drive ("Z:\"), tells which, and the doubling is undone.
// `codePage` (lnkinfo's name for it) is how it reads the LinkInfo's ANSI path: the saving
// system's, 1252 by default in Wine, as for English.
// A text with each pair of backslashes made one, and a backslash left unpaired kept as it is.
std::string undoubledBackslashes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\')
      ++i;
  }
  return out;
}

std::map<std::string, std::string> lnkinfo(const fs::path& link,
                                           const std::string& codePage = "windows-1252") {
  const std::string output = capture({PWSH_LNKINFO, "-c", codePage, link.string()}, {});
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    if (line == "Link information:") {
      inSection = true;
      continue;
    }
    if (inSection && line.empty())
      break;
    const size_t colon = line.find(": ");
    if (!inSection || colon == std::string::npos)
      continue;
    std::string key = line.substr(0, colon);
    key.erase(0, key.find_first_not_of('\t'));
    key.erase(key.find_last_not_of('\t') + 1);
    fields[key] = line.substr(colon + 2);
  }
  if (fields.empty())
    ADD_FAILURE() << "lnkinfo read nothing of " << link << ":\n" << output;
  const std::string local = fields["Local path"];
  if (local.size() >= 4 && local.compare(1, 3, ":\\\\") == 0) {
    for (const char* key : {"Local path", "Working directory"})
      fields[key] = undoubledBackslashes(fields[key]);
  }
  return fields;
}

// Whether a UTF-8 text holds a character beyond the Basic Multilingual Plane.
bool beyondBmp(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0xF0)
      return true;
  }
  return false;
}
#endif

// Whether one of a map's names is `name`, matched without regard to case, as Windows matches the
// names of environment variables.
bool hasVariable(const std::map<std::string, std::string>& variables, const std::string& name) {
  const auto lower = [](std::string text) {
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const auto& entry : variables) {
    if (lower(entry.first) == lower(name))
      return true;
  }
  return false;
}

class RealPowerShell : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    if (HasFatalFailure())
      return;
#ifdef _WIN32
    // The system's own Windows PowerShell, where every Windows 10 and 11 has it.
    const std::string powershell =
        host::windowsFolder() + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    ASSERT_EQ(host::kindOf(powershell), host::Kind::file) << "no " << powershell;
#else
    terminal = true;
    wineEnv["DISPLAY"] = display();
#endif
    // Gecko off, as when the prefix was made; mscoree on, as .NET programs need it.
    wineEnv["WINEDLLOVERRIDES"] = "mshtml=";
    // Wine's shell link object starts Wine's menu builder (winemenubuilder.exe -w <link>) as it
    // saves a shortcut, to make a Linux menu entry of it. It runs, and whatever it makes lands in
    // this test's folder, never on the Linux desktop. Turned off instead (winemenubuilder.exe=d),
    // Wine (8 and 10 alike) still starts it and its loader refuses the program: a process of the
    // run that ends with STATUS_DLL_NOT_FOUND (0xC0000135) before its program is known, which is
    // how a death in Wine's start of a process looks (harness.h, wineTrouble), so every such run
    // looked like Wine's trouble and would have been run again on any failure.
    wineEnv["XDG_DATA_HOME"] = (work / "linux-desktop" / "data").string();
    wineEnv["XDG_CONFIG_HOME"] = (work / "linux-desktop" / "config").string();
    wineEnv["XDG_CACHE_HOME"] = (work / "linux-desktop" / "cache").string();
    useProfile("player");
    edge = placeStandin(edgeUnder(programFilesX86));
    // With W^X on, the .NET runtime under Wine ended PowerShell as it started in 22 of 59
    // installs, and in most runs with tiered compilation off, with an internal error of its own
    // (0x80131506, "The process was terminated due to an internal error in the .NET Runtime")
    // and the status STATUS_DLL_INIT_FAILED, before any of the script ran. With W^X off it has not
    // been seen; should it come back under Wine, the run is tried again, and that is said. On
    // Windows, where nothing of this was ever seen, the same status fails the test.
    if (host::underWine()) {
      tryAgainWhen = [](const Outcome& outcome) {
        constexpr unsigned long dllInitFailed = 0xC0000142;  // STATUS_DLL_INIT_FAILED
        for (const std::string& status : statusesOf(outcome, "powershell.exe")) {
          if (status == std::to_string(dllInitFailed)) {
            std::ostringstream text;
            text << "PowerShell's runtime failed as it started (0x" << std::hex << std::uppercase
                 << dllInitFailed << ")";
            return text.str();
          }
        }
        return std::string();
      };
    }
  }

  // Puts the player's profile at Users/<user> in the test's folder, and gives the program the
  // environment Windows gives a program of that user's: the harness's (ProgramFiles,
  // LOCALAPPDATA, APPDATA), the system's folders, and the default PATH of Windows and Wine, which
  // names the folder of powershell.exe; on Windows also the rest of what the system gives (the
  // computer's and processor's names, PowerShell's module path, ...).
  void useProfile(const std::string& user) {
    WineTest::useProfile(user);
    profile = work / "Users" / user;
    downloads = profile / "Downloads";
    for (const fs::path& folder : {localAppData / "Temp", downloads})
      host::makeFolders(folder);
    cwd = downloads;
    env["USERPROFILE"] = winPath(profile);
    env["USERNAME"] = user;
    env["TEMP"] = env["TMP"] = winPath(localAppData / "Temp");
    const std::string windows = host::windowsFolder();
    env["SystemDrive"] = windows.substr(0, 2);
    env["SystemRoot"] = env["windir"] = windows;
    env["ComSpec"] = windows + "\\system32\\cmd.exe";
    env["ProgramData"] = env["ALLUSERSPROFILE"] = windows.substr(0, 2) + "\\ProgramData";
    env["PATHEXT"] = ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";
    env["PATH"] = windows + "\\system32;" + windows + ";" + windows + "\\system32\\wbem;" +
                  windows + "\\system32\\WindowsPowerShell\\v1.0";
    for (const auto& [name, value] : host::systemEnvironment()) {
      if (!hasVariable(env, name))
        env[name] = value;
    }
    // Not a player's: .NET's W^X (code pages never writable and executable at once, kept by
    // mapping each twice) is off under Wine, as Wine 8 lets the runtime crash with it on as
    // PowerShell starts (see tryAgainWhen). Windows PowerShell runs on the .NET Framework, which
    // has no such setting.
    // https://learn.microsoft.com/dotnet/core/compatibility/core-libraries/7.0/wx-default
    if (host::underWine())
      env["DOTNET_EnableWriteXorExecute"] = "0";
    // Not a player's either: under Wine PowerShell is PowerShell 7, whose launcher looks for the
    // .NET runtime in DOTNET_ROOT first, then in the registry record tests/pwsh/prefix.sh writes.
    // That record lives in the prefix's Wine server until the server writes it out, some 20 s
    // later; a server started afresh before then reads the registry without it, and every
    // PowerShell after ended at once with 0x80008083, finding no runtime (docs/reliable-tests.md).
    if (host::underWine())
      env["DOTNET_ROOT"] = "C:\\Program Files\\dotnet";
  }

  // Runs a Windows tool, such as boxreader.exe, and gives what it wrote.
  std::string tool(const Args& args) {
    return host::runProgram(args, wineEnv);
  }

#ifdef _WIN32
  // The shortcut, as Windows' own shell link object loads and resolves it; fails the test when
  // it can't.
  std::optional<linkobject::Link> readLinkObject() {
    std::string error;
    std::optional<linkobject::Link> link = linkobject::read(winPath(shortcut()), error);
    if (!link)
      ADD_FAILURE() << "the shell link object can't read " << winPath(shortcut()) << ": " << error;
    return link;
  }

  // Checks the shortcut as the shell link object reads it: its target is the installed copy,
  // its working folder the copy's folder, and its description exactly the launcher's.
  void expectLinkObjectReachesTheCopy() {
    const std::optional<linkobject::Link> link = readLinkObject();
    if (!link)
      return;
    EXPECT_TRUE(reaches(link->target, installedCopy())) << link->target;
    EXPECT_TRUE(reaches(link->workingDir, installedCopy().parent_path())) << link->workingDir;
    EXPECT_EQ(link->description, description);
  }
#else
  // The shortcut, read by the shell link reader; fails the test when there is none.
  shelllink::ShellLink readShortcut() {
    std::string error;
    const std::optional<shelllink::ShellLink> link = shelllink::read(readBytes(shortcut()), error);
    if (!link) {
      ADD_FAILURE() << "not a shell link: " << shortcut() << ": " << error;
      return {};
    }
    return *link;
  }
#endif

  // How the processes named `file` (a file name such as "powershell.exe") ended, in order.
  static std::vector<std::string> statusesOf(const Outcome& outcome, const std::string& file) {
    std::vector<std::string> statuses;
    for (const Ended& end : outcome.ended) {
      const std::string image = end.image;
      if (image.size() >= file.size() + 1 &&
          image.compare(image.size() - file.size() - 1, std::string::npos, "\\" + file) == 0) {
        statuses.push_back(end.status);
      }
    }
    return statuses;
  }

  fs::path profile, edge;
};

// The browser stand-in's one start, as the installed copy makes it.
void expectGameStarted(const Outcome& outcome, const fs::path& edge) {
  ASSERT_EQ(outcome.starts.size(), 1u) << outcome.runnerOutput;  // PowerShell is no stand-in
  EXPECT_EQ(outcome.starts[0].module, winPath(edge));
  EXPECT_EQ(outcome.starts[0].args, (Args{winPath(edge), "--app=" + gameUrl, "--start-maximized"}));
}

TEST_F(RealPowerShell, InstallSavesTheShortcutAndStartsTheGame) {
  const Outcome outcome = run(setupExe());

  ASSERT_TRUE(fs::is_regular_file(installedCopy()));
  ASSERT_TRUE(fs::is_regular_file(shortcut())) << outcome.runnerOutput;
#ifdef _WIN32
  expectLinkObjectReachesTheCopy();
#else
  std::map<std::string, std::string> info = lnkinfo(shortcut());
  EXPECT_EQ(info["Local path"], winPath(installedCopy()));
  EXPECT_EQ(info["Working directory"], winPath(installedCopy().parent_path()));
  EXPECT_EQ(info["Description"], description);
#endif
  // PowerShell ran once and succeeded, then the installed copy started the browser.
  EXPECT_EQ(statusesOf(outcome, "powershell.exe"), Args{"0"}) << outcome.runnerOutput;
  EXPECT_EQ(statusesOf(outcome, "ZorvanBay.exe"), Args{"0"}) << outcome.runnerOutput;
  expectGameStarted(outcome, edge);
}

// A user folder name.
struct Profile : NamedCase {
  std::string user;
};

class Profiles : public RealPowerShell, public ::testing::WithParamInterface<Profile> {
 protected:
  void SetUp() override {
    RealPowerShell::SetUp();
    useProfile(GetParam().user);
  }
};

// The shortcut's texts, read by each reader that can hold them, reach the installed copy.
TEST_P(Profiles, InstallSavesAShortcutThatReachesTheCopy) {
  const Outcome outcome = run(setupExe());

  ASSERT_TRUE(fs::is_regular_file(installedCopy()));
#ifdef _WIN32
  // Windows' shortcut object takes the paths in the ANSI code page. A profile folder whose name
  // the code page lacks has a form it holds only in its 8.3 short name, which a volume may have
  // turned off (fsutil 8dot3name): then no shortcut can lead there, and the install must still
  // complete.
  codePage = programsCodePage();
  if (noFormTheCodePageHolds(installedCopy())) {
    EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
    expectGameStarted(outcome, edge);
    return;
  }
#endif
  ASSERT_TRUE(fs::is_regular_file(shortcut())) << outcome.runnerOutput;
#ifdef _WIN32
  expectLinkObjectReachesTheCopy();
  expectGameStarted(outcome, edge);
#else
  const shelllink::ShellLink link = readShortcut();
  const fs::path folder = installedCopy().parent_path();
  EXPECT_EQ(link.description, description);
  // The UTF-16 texts: the working folder in the StringData, the target in the item list.
  ASSERT_TRUE(link.workingDir.has_value());
  EXPECT_TRUE(reaches(*link.workingDir, folder)) << *link.workingDir;
  ASSERT_TRUE(link.idListPath.has_value());
  EXPECT_TRUE(reaches(*link.idListPath, installedCopy())) << *link.idListPath;
  if (link.localBasePathUnicode) {
    EXPECT_TRUE(reaches(*link.localBasePathUnicode, installedCopy()));
  }
  // The LinkInfo's path, in the ANSI code page (1252 here), reaches the copy too: where the code
  // page lacks a character of the profile's name, the launcher named the short (8.3) form. A long
  // path would be stored as the code page holds it, "?" for a character it lacks or a look-alike
  // ("L" for "Ł"), and lead nowhere; Wine's shell link object reads its target from there.
  ASSERT_TRUE(link.localBasePathAnsi.has_value());
  const std::string ansiPath =
      shelllink::fromCodePage1252(*link.localBasePathAnsi + link.commonPathSuffixAnsi.value_or(""));
  EXPECT_TRUE(reaches(ansiPath, installedCopy())) << ansiPath;

  // lnkinfo reads the same, where it can: it misreads characters beyond the BMP.
  std::map<std::string, std::string> info = lnkinfo(shortcut());
  EXPECT_EQ(info["Description"], description);
  EXPECT_EQ(info["Local path"], ansiPath);
  if (!beyondBmp(*link.workingDir)) {
    EXPECT_EQ(info["Working directory"], *link.workingDir);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Install, Profiles,
    ::testing::Values(
        // All five quote marks PowerShell reads as single quotes; code page 1252 lacks U+201B.
        Profile{"SingleQuotes", "O'Brien ‘Zorvan’ ‚Bay‛"},
        // What a PowerShell string in double quotes would expand, and its escape character.
        Profile{"Expansion", "Zo $(Get-Date) ${x} $env `$a` @(1)"},
        // Right-to-left letters and a character beyond the BMP, neither in code page 1252.
        Profile{"HebrewAndEmoji", "דנה 🎮"},
        // Polish letters, most of which code page 1252 lacks: a Polish player on an
        // English-language Windows.
        Profile{"PolishOn1252", "Zofia Łukasiewicz-Żółć"}),
    CaseName());

// A save that PowerShell fails, as it fails when the Programs folder is a file, is PowerShell's
// failure (its status 1) and not the installation's: the copy is in place and the game starts.
TEST_F(RealPowerShell, ShortcutThatCannotBeSavedLeavesTheInstallGoing) {
  placeFile(shortcut().parent_path(), "not a folder");

  const Outcome outcome = run(setupExe());

  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  EXPECT_EQ(readBytes(shortcut().parent_path()), "not a folder");
  EXPECT_EQ(statusesOf(outcome, "powershell.exe"), Args{"1"}) << outcome.runnerOutput;
  expectGameStarted(outcome, edge);
}

// Polish, Czech and Hungarian Windows, whose ANSI code page is 1250 (Wine's under the Unix locale
// pl_PL.UTF-8): code page 1250 holds a Polish name, so the launcher names the paths as they are,
// and the LinkInfo's ANSI path, read through code page 1250, is the installed copy's long path,
// every letter in place.
TEST_F(RealPowerShell, PolishNameUnderCodePage1250KeepsTheLongPaths) {
#ifdef _WIN32
  GTEST_SKIP() << "sets the ANSI code page through Wine's Unix locale; on Windows it is the "
                  "system's, and PolishOn1252 installs this profile under it";
#else
  wineEnv["LC_ALL"] = "pl_PL.UTF-8";
  useProfile("Zofia Łukasiewicz-Żółć");

  const Outcome outcome = run(setupExe());

  ASSERT_TRUE(fs::is_regular_file(installedCopy()));
  ASSERT_TRUE(fs::is_regular_file(shortcut())) << outcome.runnerOutput;
  const shelllink::ShellLink link = readShortcut();
  EXPECT_EQ(link.description, description);
  // The working folder is kept as the script named it (UTF-16): long.
  EXPECT_EQ(link.workingDir, winPath(installedCopy().parent_path()));
  ASSERT_TRUE(link.localBasePathAnsi.has_value());
  EXPECT_EQ(shelllink::fromCodePage(
                *link.localBasePathAnsi + link.commonPathSuffixAnsi.value_or(""), "CP1250"),
            winPath(installedCopy()));
  std::map<std::string, std::string> info = lnkinfo(shortcut(), "windows-1250");
  EXPECT_EQ(info["Local path"], winPath(installedCopy()));
  EXPECT_EQ(info["Working directory"], winPath(installedCopy().parent_path()));
  EXPECT_EQ(statusesOf(outcome, "powershell.exe"), Args{"0"}) << outcome.runnerOutput;
  expectGameStarted(outcome, edge);
#endif
}

// What a message box shows, as boxreader.exe read it off the screen.
struct Box {
  std::string caption, windowClass;
  std::vector<std::string> texts, buttons;
};

Box readBoxReport(const std::string& report) {
  Box box;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::string value =
        equals == std::string::npos ? "" : unescapeField(line.substr(equals + 1));
    if (key == "caption")
      box.caption = value;
    if (key == "class")
      box.windowClass = value;
    if (key == "text")
      box.texts.push_back(value);
    if (key == "button")
      box.buttons.push_back(value);
  }
  return box;
}

// An uninstall that fails, and so shows its box: its user folder, the LOCALAPPDATA it gets (a
// folder in the profile; "" for the usual one), whether the installed copy itself runs it, the
// system's error code for the failure and Wine's text for it.
struct Failure : NamedCase {
  std::string user, localFolder;
  bool byTheInstalledCopy;
  unsigned long code;
  std::string wineReason;
};

// The reason the box gives: the system's own text for the failure's code, on one line. From
// Linux that is Wine's, as Wine 8 words it; a Windows program asks the system it runs on, which
// Windows words its own way ("Access is denied." where Wine says "Access denied.").
std::string reasonFor(const Failure& failure) {
#ifdef _WIN32
  wchar_t buffer[512] = {};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     failure.code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::wstring text(buffer, length);
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n')
      c = L' ';
  }
  while (!text.empty() && text.back() == L' ')
    text.pop_back();
  return fs::path(text).string();
#else
  return failure.wineReason;
#endif
}

class Boxes : public RealPowerShell, public ::testing::WithParamInterface<Failure> {
 protected:
  void SetUp() override {
    RealPowerShell::SetUp();
    useProfile(GetParam().user);
    if (!GetParam().localFolder.empty())
      env["LOCALAPPDATA"] = winPath(profile) + "\\" + GetParam().localFolder;
    // The program waits for the box while the test reads it: the runner must outwait both.
    timeoutSeconds = 150;
  }
};

// The box is on the screen, with exactly the message and the caption, until OK is pressed; only
// then does the program end, with status 0. The screen is kept as a picture in the build folder.
TEST_P(Boxes, FailureShowsTheBoxUntilOkIsPressed) {
  const std::string copy = env["LOCALAPPDATA"] + "\\Tarnwick Works\\Zorvan Bay\\ZorvanBay.exe";
  const std::string message = "Uninstall failed: remove " + copy + ": " + reasonFor(GetParam());
  fs::path program = launcherExe();
  std::string commandLine = "ZorvanBay.exe --uninstall";
  if (GetParam().byTheInstalledCopy) {
    placeFile(installedCopy(), readBytes(setupExe()));
    program = installedCopy();
    commandLine = quoted(winPath(program)) + " --uninstall";
  }

  std::future<Outcome> running =
      std::async(std::launch::async, [&] { return run(program, commandLine); });
  const std::string boxreader = winPath(toolFile("boxreader.exe"));
  // Read in turns of a few seconds, so that a program that ends without a box ends the wait.
  std::string report;
  for (int waited = 0; waited < 90; waited += 5) {
    report = tool({boxreader, "read", "Zorvan Bay", "5"});
    if (!contains(report, "error=") ||
        running.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      break;
    }
  }
  const fs::path screenshot =
      host::resultsFolder() / "screenshots" / (std::string(GetParam().name) + ".bmp");
  host::makeFolders(screenshot.parent_path());
  host::removeAll(screenshot);
  const std::string shot = tool({boxreader, "shot", winPath(screenshot)});
  const bool waiting = running.wait_for(std::chrono::seconds(1)) == std::future_status::timeout;
  const std::string pressed = tool({boxreader, "press", "Zorvan Bay"});
  const Outcome outcome = running.get();

  const Box box = readBoxReport(report);
  EXPECT_EQ(box.caption, "Zorvan Bay") << report;
  EXPECT_EQ(box.windowClass, "#32770");  // the dialog MessageBoxW makes
  EXPECT_EQ(box.texts, Args{message});
  EXPECT_EQ(box.buttons, Args{"OK"});
  EXPECT_TRUE(waiting) << "the run ended before OK was pressed";
  EXPECT_EQ(pressed, "pressed=OK\n");
  // PowerShell ended as OK was pressed, and only then the program, with status 0.
  std::vector<std::string> ends;
  for (const Ended& end : outcome.ended) {
    const std::string file = end.image.substr(end.image.find_last_of('\\') + 1);
    if (file == "powershell.exe" || file == "ZorvanBay.exe")
      ends.push_back(end.status + " " + file);
  }
  EXPECT_EQ(ends, (Args{"0 powershell.exe", "0 ZorvanBay.exe"})) << outcome.runnerOutput;
  EXPECT_TRUE(startsWith(shot, "shot=")) << shot;
  EXPECT_EQ(host::kindOf(screenshot), host::Kind::file) << shot;
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, Boxes,
    ::testing::Values(
        // The installed copy can't remove itself while it runs: the system refuses to delete the
        // program file of a running process.
        Failure{"RunningCopyCannotRemoveItself", "O'Brien ‘Zorvan’ ‚Bay‛ $(Get-Date) `x", "", true,
                5, "Access denied."},  // ERROR_ACCESS_DENIED
        // A LOCALAPPDATA naming a folder that can't exist, with double quotes among every kind of
        // single quote: no file can have that name.
        Failure{"QuotesInTheVariable", "player", "\"Zorvan\" O'Brien ‘a’ ‚b‛ $(Get-Date) `x", false,
                123, "Invalid name."}),  // ERROR_INVALID_NAME
    CaseName());

}  // namespace
}  // namespace e2e
