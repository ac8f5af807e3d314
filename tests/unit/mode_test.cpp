#include <gtest/gtest.h>

#include "case_name.h"
#include "fake_platform.h"
#include "mode.h"

namespace {

struct ModeCase {
  std::vector<std::wstring> args;
  Mode want;
};

TEST(ModeSelection, NameAndSwitches) {
  const ModeCase cases[] = {
      {{L"ZorvanBaySetup.exe"}, Mode::install},
      {{L"C:\\Users\\bob\\Downloads\\SETUP.EXE"}, Mode::install},
      {{L"my-setup-2.exe"}, Mode::install},
      {{L"ZorvanBaySetup.exe", L"--uninstall"}, Mode::install},
      {{L"C:\\dl\\ZorvanBay.setup"}, Mode::install},  // the extension counts too
      {{L"C:/x/SeTuP.exe"}, Mode::install},
      {{L"C:\\setup\\ZorvanBay.exe"}, Mode::launch},  // only the final element counts
      {{L"C:setup"}, Mode::install},
      {{L"\\\\setup\\share\\ZorvanBay.exe"}, Mode::launch},
      {{L"ZorvanBay.exe"}, Mode::launch},
      {{L"ZorvanBay.exe", L"--install"}, Mode::install},
      {{L"ZorvanBay.exe", L"--uninstall"}, Mode::uninstall},
      {{L"ZorvanBay.exe", L"--uninstall", L"--install"}, Mode::install},
      {{L"ZorvanBay.exe", L"--install", L"--uninstall"}, Mode::install},
      {{L"ZorvanBay.exe", L"x", L"--uninstall", L"y"}, Mode::uninstall},
      {{L"ZorvanBay.exe", L"--INSTALL"}, Mode::launch},
      {{L"ZorvanBay.exe", L"-install"}, Mode::launch},
      {{L"ZorvanBay.exe", L"/uninstall"}, Mode::launch},
      {{L"ZorvanBay.exe", L"--install=1"}, Mode::launch},
      {{L"ZorvanBay.exe", L" --uninstall"}, Mode::launch},
      {{L"--install"}, Mode::launch},  // the program name is never a switch
      {{L"--uninstall"}, Mode::launch},
      {{}, Mode::launch},
      // Letters that only look like "setup": the long s, full-width and dotted forms.
      {{L"\u017Fetup.exe"}, Mode::launch},
      {{L"\uFF33\uFF45\uFF54\uFF55\uFF50.exe"}, Mode::launch},
      {{L"S\u0130SETUP.EXE"}, Mode::install},
  };
  for (const ModeCase& c : cases) {
    std::wstring shown;
    for (const std::wstring& a : c.args)
      shown += L"[" + a + L"]";
    EXPECT_EQ(selectMode(c.args), c.want) << shown;
  }
}

class RunLauncher : public FakePlatformTest {};

struct FailureCase : NamedCase {
  std::vector<std::wstring> args;
  std::wstring message;
};

class ModeFailure : public RunLauncher, public ::testing::WithParamInterface<FailureCase> {};

// Each mode's failure reaches the error box once, behind that mode's prefix.
TEST_P(ModeFailure, IsShownWithTheModesPrefix) {
  setEnv(L"PATH", L"C:\\Windows\\System32");
  addFile(L"C:\\Windows\\System32\\powershell.exe");
  runLauncher(GetParam().args);
  const auto runs = eventsStartingWith(L"run ");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find(L"[System.Windows.MessageBox]::Show('" + GetParam().message +
                         L"','Zorvan Bay')"),
            std::wstring::npos)
      << runs[0];
  EXPECT_TRUE(eventsStartingWith(L"stderr ").empty());
}

INSTANTIATE_TEST_SUITE_P(
    RunLauncher, ModeFailure,
    ::testing::Values(
        FailureCase{
            "Install", {L"ZorvanBaySetup.exe"}, L"Installation failed: %AppData% is not defined"},
        FailureCase{"Uninstall",
                    {L"ZorvanBay.exe", L"--uninstall"},
                    L"Uninstall failed: %AppData% is not defined"},
        FailureCase{
            "Launch",
            {L"ZorvanBay.exe"},
            L"Unable to launch Zorvan Bay: install Microsoft Edge or Chrome and try again"}),
    CaseName());

TEST_F(RunLauncher, SuccessShowsNothing) {
  setEnv(L"ProgramFiles", L"C:\\Program Files");
  setEnv(L"PATH", L"C:\\Windows\\System32");
  addFile(L"C:\\Windows\\System32\\powershell.exe");
  addFile(L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe");
  runLauncher({L"ZorvanBay.exe"});
  EXPECT_TRUE(eventsStartingWith(L"run ").empty());
  EXPECT_EQ(eventsStartingWith(L"start ").size(), 1u);
}

}  // namespace
