// The runner's own account of a run (tests/tools/runner.cpp) where the job's messages alone would
// mislead it: a process id that comes back for another process within one run, messages that
// never arrive (Windows does not promise them), and a system process that joins the run's job.
#include <sstream>

#include "case_name.h"
#include "field_escape.h"
#include "harness.h"

namespace e2e {
namespace {

// "<status> pid=<id> parent=<id>" of a process that ended, as the runner reported it.
std::string endOf(const Ended& end) {
  return end.status + " pid=" + end.pid + " parent=" + end.parent;
}

// The file name of a program's path.
std::string fileOf(const std::string& image) {
  return image.substr(image.find_last_of('\\') + 1);
}

// startpath.exe's case file for these calls ("run" or "start", then the program).
std::string startCases(const std::vector<std::pair<std::string, std::string>>& calls) {
  std::string text;
  for (const auto& [call, program] : calls)
    text += "call\t" + call + "\nprogram\t" + field::escape(program, true) + "\n";
  return text;
}

class Runner : public WineTest {
 protected:
  // Runs startpath.exe on these calls, within a minute.
  Outcome drive(const std::vector<std::pair<std::string, std::string>>& calls) {
    const fs::path file = work / "cases.txt";
    placeFile(file, startCases(calls));
    const fs::path driver = toolFile("startpath.exe");
    timeoutSeconds = 60;
    return run(driver, quoted(winPath(driver)) + " " + quoted(winPath(file)));
  }
};

// pidreuse.exe starts short children one after another until one gets an id an earlier one had.
// Each child keeps a record of its own, with its own status (its number) and id, the tool as its
// parent: a record per id would give the later child's end twice and lose the earlier one's.
TEST_F(Runner, EachProcessOfAReusedIdKeepsARecordOfItsOwn) {
  const fs::path tool = toolFile("pidreuse.exe");
  constexpr int bound = 1000;
  // A start takes about a tenth of a second, three beside a busy build; the id came back within
  // 40 to 80 starts under Wine 8.
  timeoutSeconds = 900;
  const Outcome outcome = run(tool, quoted(winPath(tool)) + " " + std::to_string(bound));

  std::vector<std::string> children;  // "<n> <id>"
  std::string repeated;
  std::istringstream lines(outcome.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (startsWith(line, "child="))
      children.push_back(line.substr(6));
    if (startsWith(line, "repeated="))
      repeated = line.substr(9);
  }
  ASSERT_FALSE(repeated.empty()) << outcome.standardOutput << outcome.runnerOutput;
  ASSERT_NE(repeated, "none") << "no process id came back in " << bound << " starts";
  ASSERT_EQ(outcome.ended.size(), children.size() + 1) << outcome.runnerOutput;
  const Ended& self = outcome.ended.back();
  EXPECT_EQ(self.image, winPath(tool));
  std::vector<std::string> expected, got;
  for (const std::string& child : children) {
    const std::string number = child.substr(0, child.find(' '));
    const std::string id = child.substr(child.find(' ') + 1);
    expected.push_back(number + " pid=" + id + " parent=" + self.pid);
  }
  for (size_t i = 0; i + 1 < outcome.ended.size(); ++i)
    got.push_back(endOf(outcome.ended[i]));
  EXPECT_EQ(got, expected) << outcome.runnerOutput;
  EXPECT_EQ(outcome.processes, static_cast<int>(children.size()) + 1);
}

struct LostCase : NamedCase {
  std::vector<std::string> drops;  // the kinds of message the runner throws away
};

class LostMessages : public Runner, public ::testing::WithParamInterface<LostCase> {};

// startpath.exe runs one stand-in (status 7, a second long) and starts another (a second and a
// half) without waiting. With any kind of the job's messages lost, the run still ends as soon as
// its last process has, and says how each process ended, in order, and who started it: from the
// job's own list of processes, the handles the runner holds, and the job's count.
TEST_P(LostMessages, RunEndsWithEveryProcessItsStatusAndItsParent) {
  const fs::path first = placeStandin(bin / "first.exe", 7, 1000);
  const fs::path second = placeStandin(bin / "second.exe", 0, 1500);
  runnerDrops = GetParam().drops;
  const Outcome outcome = drive({{"run", winPath(first)}, {"start", winPath(second)}});

  EXPECT_EQ(outcome.status, "exit=0");
  EXPECT_EQ(outcome.processes, 3) << outcome.runnerOutput;
  ASSERT_EQ(outcome.ended.size(), 3u) << outcome.runnerOutput;
  std::vector<std::string> ends;
  for (const Ended& end : outcome.ended)
    ends.push_back(end.status + " " + fileOf(end.image));
  EXPECT_EQ(ends, (Args{"7 first.exe", "0 startpath.exe", "0 second.exe"})) << outcome.runnerOutput;
  const std::string driver = outcome.ended[1].pid;
  EXPECT_EQ(outcome.ended[0].parent, driver);
  EXPECT_EQ(outcome.ended[2].parent, driver);
  EXPECT_EQ(outcome.starts.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, LostMessages,
    ::testing::Values(LostCase{"EveryMessageArrives", {}}, LostCase{"NoEnds", {"exit"}},
                      LostCase{"NoEndOfTheJob", {"zero"}}, LostCase{"NoStarts", {"new"}},
                      LostCase{"NoMessageAtAll", {"new", "exit", "zero"}}),
    CaseName());

// Under Wine, the system folder's explorer.exe started by a process of the run is Wine's desktop
// process (as a program that needs a desktop starts it when none is open): the system's, not the
// run's. Started here by hand, it stays (a window of its own); the runner ends it a short grace
// after the run's own processes have ended, says so, and counts it out, where it used to wait
// for it until its deadline and report a timeout.
TEST_F(Runner, WinesDesktopProcessInTheJobIsTheSystemsAndEndedAfterAGrace) {
  if (!host::underWine())
    GTEST_SKIP() << "only Wine starts its desktop process inside a job";
  const std::string explorer = host::windowsFolder() + "\\system32\\explorer.exe";
  const Outcome outcome = drive({{"start", explorer}});

  EXPECT_EQ(outcome.status, "exit=0");
  EXPECT_EQ(outcome.processes, 1) << outcome.runnerOutput;
  ASSERT_EQ(outcome.ended.size(), 2u) << outcome.runnerOutput;
  EXPECT_EQ(fileOf(outcome.ended[0].image), "startpath.exe");
  EXPECT_FALSE(outcome.ended[0].system);
  EXPECT_TRUE(outcome.ended[1].system) << outcome.runnerOutput;
  EXPECT_EQ(outcome.ended[1].parent, outcome.ended[0].pid);
  ASSERT_EQ(outcome.stopped.size(), 1u) << outcome.runnerOutput;
  EXPECT_TRUE(contains(outcome.stopped[0], "\\explorer.exe")) << outcome.stopped[0];
}

}  // namespace
}  // namespace e2e
