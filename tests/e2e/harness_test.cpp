// The harness's own reading of what the tools wrote, and its judgement of a run: which failures
// are Wine's rather than the program's. No Wine runs here.
#include <gtest/gtest.h>

#include "case_name.h"
#include "field_escape.h"
#include "harness.h"

namespace e2e {
namespace {

// The sample record that every reader of the stand-ins' format is tested against, read by the one
// C++ reader: each value as the stand-in had it, escapes undone byte by byte.
TEST(Records, TheSampleReadsBackAsWritten) {
  const std::optional<std::vector<field::Record>> records =
      field::readRecords(readBytes(E2E_RECORDS_SAMPLE));
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1u);
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& [key, value] : records->front())
    fields.emplace_back(key, value);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"module", "Z:\\work\\bin\\msedge.exe"},
                        {"cmdline", "\"Z:\\work\\bin\\msedge.exe\" --app=https://x/ \"a b\""},
                        {"arg", "Z:\\work\\bin\\msedge.exe"},
                        {"arg", "100% sure"},
                        {"arg", "tab\tand\nline\r"},
                        {"arg", ""},
                        {"arg", "Z\u00f6rvan \U0001F3AE 'q' \"dq\" $(x) `b`"},
                        {"arg", "A\u00e9"},
                        {"arg", "C:\\new\\table\\x41 \\n"},
                        {"env", "PATH=C:\\x;C:\\y"},
                    }));
}

// Records around and after the stand-ins' own: lines outside a record are passed over, a record cut
// short still counts, and a bad escape spoils the whole reading.
TEST(Records, ReaderKeepsWhatIsInsideRecordsOnly) {
  const auto read = field::readRecords("stray\tline\nbegin\narg\ta\nend\nnoise\nbegin\narg\tb%20c");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2u);
  ASSERT_EQ((*read)[0].size(), 1u);
  EXPECT_EQ((*read)[0][0].value, "a");
  ASSERT_EQ((*read)[1].size(), 1u);
  EXPECT_EQ((*read)[1][0].value, "b c");
  EXPECT_FALSE(field::readRecords("begin\narg\t100%\nend\n").has_value());
  EXPECT_FALSE(field::readRecords("begin\narg\t%4\nend\n").has_value());
}

Start boxStart(const std::string& message) {
  Start start;
  start.module = "Z:\\bin\\powershell.exe";
  start.args = {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                "Add-Type -AssemblyName PresentationFramework;"
                "[System.Windows.MessageBox]::Show('" +
                    message + "','Zorvan Bay')"};
  return start;
}

struct TroubleCase : NamedCase {
  Outcome outcome;
  // The cause Wine's failure is named by, which tests/e2e/rerun-on-wine-trouble.sh knows it by,
  // or "" for a failure that is not Wine's.
  std::string cause;
};

class WineTroubleOf : public ::testing::TestWithParam<TroubleCase> {};

TEST_P(WineTroubleOf, RunIsToldApartFromTheProgramsOwnFailure) {
  const TroubleCase& c = GetParam();
  const std::string trouble = wineTrouble(c.outcome, true);
  if (c.cause.empty())
    EXPECT_EQ(trouble, "");
  else
    EXPECT_TRUE(startsWith(trouble, c.cause + ": ")) << trouble;
}

// On Windows the same signs are the program's or the system's, never Wine's: a process whose
// program can't be read, or a stand-in without its record, fails the test there, unexcused.
TEST_P(WineTroubleOf, IsNoneOnWindows) {
  EXPECT_EQ(wineTrouble(GetParam().outcome, false), "");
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

// A clean run of the launcher with one stand-in placed, Z:\bin\ps.exe: the processes that
// ended ("<status> <image>") and the records made.
Outcome standinRun(const std::vector<std::string>& ends, std::vector<Start> starts) {
  Outcome outcome = ended("exit=0", "", std::move(starts));
  for (Start& start : outcome.starts)
    start.module = "Z:\\bin\\ps.exe";
  for (const std::string& text : ends) {
    Ended end;
    end.status = text.substr(0, text.find(' '));
    end.image = text.substr(text.find(' ') + 1);
    outcome.ended.push_back(end);
  }
  outcome.standins = {"Z:\\bin\\ps.exe"};
  return outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Harness, WineTroubleOf,
    ::testing::Values(
        TroubleCase{"WineEndedWithoutTheRunnersWord", Outcome{}, "no-runner-word"},
        TroubleCase{"RunnerStartFailedInsideWine",
                    ended("error=CreateProcessW failed with error 1359"), "runner-start-failed"},
        TroubleCase{"ChildStartFailedInsideWine",
                    ended("exit=0", "start C:\\x\\a.exe: CreateProcess: Internal error.\n"),
                    "internal-error"},
        TroubleCase{"BoxSaysAStartFailedInsideWine",
                    ended("exit=0", "",
                          {boxStart("Installation failed: start Z:\\ZorvanBay.exe: "
                                    "Internal error.")}),
                    "internal-error"},
        TroubleCase{"StandinDiedBeforeItsRecord", standinRun({"3221225794 Z:\\bin\\ps.exe"}, {}),
                    "standin-without-record"},
        TroubleCase{"StandinRecorded",
                    standinRun({"0 Z:\\bin\\ps.exe"}, {boxStart("Installation failed: x")}), ""},
        TroubleCase{"ProcessWhoseProgramWasNeverRead",
                    standinRun({"0 Z:\\ZorvanBay.exe", "3221225794 ?"}, {}), "unknown-program"},
        TroubleCase{"OtherProgramWithoutARecord", standinRun({"0 Z:\\ZorvanBay.exe"}, {}), ""},
        TroubleCase{"CleanRun", ended("exit=0"), ""},
        TroubleCase{"ProgramsOwnStatus", ended("exit=1"), ""},
        TroubleCase{"RunnerTimedOut", ended("timeout"), ""},
        TroubleCase{"OtherStartFailure",
                    ended("error=CreateProcessW failed with error 2", "File not found.\n"), ""},
        TroubleCase{"BoxWithTheProgramsOwnFailure",
                    ended("exit=0", "",
                          {boxStart("Uninstall failed: remove Z:\\ZorvanBay.exe: Access denied.")}),
                    ""}),
    CaseName());

}  // namespace
}  // namespace e2e
