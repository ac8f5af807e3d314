// Saves the scripts that the real executable gives PowerShell under Wine, for the engine tests to
// read and run (powershell.real): the shortcut script of an install and the script of a failure
// box, for a user whose profile folder holds every single quote PowerShell knows and more that it
// gives meaning to. Each is saved as the stand-in received it, with the texts it must carry.
#include <fstream>

#include "field_escape.h"
#include "harness.h"

namespace e2e {
namespace {

// No "<", ">", "|", '"', "?", "*" or ":": Windows allows none of them in a file name.
const char* const profileFolder =
    "Users/O'Brien’s ‘Zorvan’ ‚Bay‛ $(Get-Date) ${x} $env:PATH @(1) `' ; # [é] שלום 𝄞 ‘";

class RecordScripts : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    localAppData = work / profileFolder / "AppData" / "Local";
    appData = work / profileFolder / "AppData" / "Roaming";
    fs::create_directories(localAppData);
    fs::create_directories(appData);
    env["LOCALAPPDATA"] = winPath(localAppData);
    env["APPDATA"] = winPath(appData);
    placeStandin(edgeUnder(programFilesX86));
    powershell = placeStandin(bin / "powershell.exe");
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
  forget("install.txt");

  const Outcome outcome = run(setupExe());

  ASSERT_EQ(outcome.starts.size(), 2u);  // PowerShell, then the browser from the installed copy
  ASSERT_EQ(outcome.starts[0].module, winPath(powershell));
  save("install.txt", outcome.starts[0],
       {{"link", winPath(shortcut())},
        {"target", winPath(installedCopy())},
        {"folder", winPath(installedCopy().parent_path())}});
}

TEST_F(RecordScripts, FailureBox) {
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
