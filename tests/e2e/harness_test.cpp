// The harness's own judgement of a run: which failures are Wine's rather than the program's. No
// Wine runs here.
#include <gtest/gtest.h>

#include "case_name.h"
#include "harness.h"

namespace e2e {
namespace {

Start boxStart(const std::string& message) {
  Start start;
  start.module = "Z:\\bin\\powershell.exe";
  start.args = {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                "Add-Type -AssemblyName PresentationFramework;"
                "[System.Windows.MessageBox]::Show('" +
                    message + "','Zorvan Bay')"};
  return start;
}

struct TroubleCase {
  const char* name;
  Outcome outcome;
  bool wine;  // whether the failure is Wine's
};

class WineTroubleOf : public ::testing::TestWithParam<TroubleCase> {};

TEST_P(WineTroubleOf, RunIsToldApartFromTheProgramsOwnFailure) {
  const TroubleCase& c = GetParam();
  EXPECT_EQ(!wineTrouble(c.outcome).empty(), c.wine) << wineTrouble(c.outcome);
}

Outcome ended(const std::string& status, const std::string& standardOutput = "",
              std::vector<Start> starts = {}) {
  Outcome outcome;
  outcome.status = status;
  outcome.runnerOutput = status + "\nprocesses=1\n";
  outcome.standardOutput = standardOutput;
  outcome.starts = std::move(starts);
  return outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Harness, WineTroubleOf,
    ::testing::Values(
        TroubleCase{"WineEndedWithoutTheRunnersWord", Outcome{}, true},
        TroubleCase{"RunnerStartFailedInsideWine",
                    ended("error=CreateProcessW failed with error 1359"), true},
        TroubleCase{"ChildStartFailedInsideWine",
                    ended("exit=0", "start C:\\x\\a.exe: CreateProcess: Internal error.\n"), true},
        TroubleCase{"BoxSaysAStartFailedInsideWine",
                    ended("exit=0", "",
                          {boxStart("Installation failed: start Z:\\ZorvanBay.exe: "
                                    "Internal error.")}),
                    true},
        TroubleCase{"CleanRun", ended("exit=0"), false},
        TroubleCase{"ProgramsOwnStatus", ended("exit=1"), false},
        TroubleCase{"RunnerTimedOut", ended("timeout"), false},
        TroubleCase{"OtherStartFailure",
                    ended("error=CreateProcessW failed with error 2", "File not found.\n"), false},
        TroubleCase{"BoxWithTheProgramsOwnFailure",
                    ended("exit=0", "",
                          {boxStart("Uninstall failed: remove Z:\\ZorvanBay.exe: Access denied.")}),
                    false}),
    CaseName());

}  // namespace
}  // namespace e2e
