// Saves the scripts that the real executable gives PowerShell under Wine, for the engine tests to
// read and run (powershell.real): the shortcut scripts of two installs and the script of a failure
// box, for users whose profile folders hold every single quote PowerShell knows and more that it
// gives meaning to. Each is saved as the stand-in received it, with the texts it must carry.
#include <fstream>

#include "field_escape.h"
#include "harness.h"

namespace e2e {
namespace {

// No "<", ">", "|", '"', "?", "*" or ":": Windows allows none of them in a file name.
const char* const everyQuote =
    "Users/O'Brien’s ‘Zorvan’ ‚Bay‛ $(Get-Date) ${x} $env:PATH @(1) `' ; # [é] שלום 𝄞 ‘";
// The same with only what code page 1252, Wine's ANSI code page here, has: the shortcut script
// names these paths as they are.
const char* const codePage1252Quotes =
    "Users/O'Brien’s ‘Zorvan’ ‚Bay‚ $(Get-Date) ${x} $env:PATH @(1) `' ; # [é] ‘";
// Hebrew, a character beyond the BMP and U+201B, which code page 1252 lacks: the shortcut script
// names the paths' short (8.3) forms, which the shortcut object can take.
const char* const beyondCodePage1252 = "Users/O'Brien ‛שלום‛ 𝄞";

class RecordScripts : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    placeStandin(edgeUnder(programFilesX86));
    powershell = placeStandin(bin / "powershell.exe");
  }

  // Makes the user's profile folder, under the test's own, and points the profile variables
  // into it.
  void useProfile(const char* folder) {
    localAppData = work / folder / "AppData" / "Local";
    appData = work / folder / "AppData" / "Roaming";
    fs::create_directories(localAppData);
    fs::create_directories(appData);
    env["LOCALAPPDATA"] = winPath(localAppData);
    env["APPDATA"] = winPath(appData);
  }

  // Installs, checks the shortcut script (expectShortcutScript) and saves it as `name`, with the
  // paths it must name.
  void recordInstall(const std::string& name) {
    forget(name);

    const Outcome outcome = run(setupExe());

    ASSERT_EQ(outcome.starts.size(), 2u);  // PowerShell, then the browser from the installed copy
    ASSERT_EQ(outcome.starts[0].module, winPath(powershell));
    expectShortcutScript(outcome.starts[0], shortcut(), installedCopy());
    save(name, outcome.starts[0],
         {{"link", ansiForm(shortcut().parent_path()) + "\\Zorvan Bay.lnk"},
          {"target", ansiForm(installedCopy())},
          {"folder", ansiForm(installedCopy().parent_path())}});
  }

  // Writes what PowerShell was started with, and the texts its script must carry, as
  // "key<TAB>value" lines: "cmdline" the raw command line, "arg" each element (repeated).
  static void save(const std::string& name, const Start& start,
                   const std::vector<std::pair<std::string, std::string>>& meant) {
    std::ofstream out(fs::path(PS_RECORD_DIR) / name, std::ios::binary);
    out << "cmdline\t" << field::escape(start.commandLine) << "\n";
    for (const std::string& arg : start.args)
      out << "arg\t" << field::escape(arg) << "\n";
    for (const auto& [key, text] : meant)
      out << key << "\t" << field::escape(text) << "\n";
  }

  // What an earlier run saved must not stand in for this one.
  static void forget(const std::string& name) {
    fs::create_directories(PS_RECORD_DIR);
    fs::remove(fs::path(PS_RECORD_DIR) / name);
  }

  fs::path powershell;
};

TEST_F(RecordScripts, Install) {
  useProfile(codePage1252Quotes);
  ASSERT_TRUE(codePageHoldsText(1252, winPath(shortcut())));
  ASSERT_TRUE(codePageHoldsText(1252, winPath(installedCopy())));
  recordInstall("install.txt");
}

TEST_F(RecordScripts, InstallBeyondCodePage1252) {
  useProfile(beyondCodePage1252);
  ASSERT_FALSE(codePageHoldsText(1252, winPath(shortcut())));
  ASSERT_FALSE(codePageHoldsText(1252, winPath(installedCopy())));
  recordInstall("install-beyond-1252.txt");
}

TEST_F(RecordScripts, FailureBox) {
  useProfile(everyQuote);
  forget("box.txt");
  const fs::path folder = installedCopy().parent_path();
  placeFile(folder, "not a folder");

  const Outcome outcome = run(setupExe());

  ASSERT_EQ(outcome.starts.size(), 1u);
  ASSERT_EQ(outcome.starts[0].module, winPath(powershell));
  // The operating system's reason follows; the engine tests read it off the command line.
  save("box.txt", outcome.starts[0],
       {{"head", "Installation failed: mkdir " + winPath(folder) + ": "}});
}

}  // namespace
}  // namespace e2e
