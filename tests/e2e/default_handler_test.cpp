// The last way of opening the game, through Windows' own rundll32.exe and url.dll, with nothing
// standing in for them: the real executable runs under Wine, which has a real rundll32.exe and
// url.dll, whose FileProtocolHandler hands the address to the handler registered for https,
// winebrowser, which runs the desktop's opener on Linux (xdg-open). That opener is the one
// stand-in: record-opener.sh, alone on the Linux PATH of the Wine processes, records what it was
// given. The Launch tests check the exact command rundll32 is given, with a stand-in in its place;
// these check what the real handler makes of it.
#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "case_name.h"
#include "field_escape.h"
#include "harness.h"

namespace e2e {
namespace {

// Each call the recording opener had, its arguments in order.
std::vector<Args> readCalls(const fs::path& file) {
  std::vector<Args> calls;
  for (const field::Record& record : recordsIn(file, "the opener's")) {
    Args& args = calls.emplace_back();
    for (const auto& [key, value] : record) {
      if (key == "arg")
        args.push_back(value);
      else
        ADD_FAILURE() << "not an argument in the opener's record: " << key;
    }
  }
  return calls;
}

#ifndef _WIN32
// The names of this process's children, from /proc.
std::vector<std::string> childNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = readBytes(entry.path() / "stat");  // "pid (name) state ppid ..."
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == getpid())
      names.push_back(stat.substr(open + 1, close - open - 1) + " (" + state + ")");
  }
  return names;
}
#endif

// Which stand-in starts: none, the Edge under ProgramFiles(x86), or PowerShell with the box.
enum class Started { none, edge, box };

struct HandlerCase : NamedCase {
  bool edge;         // a stand-in Edge under ProgramFiles(x86)
  std::string path;  // the Windows PATH; "{bin}" stands for `bin`, which holds only PowerShell
  bool opensGame;    // the opener gets the game's address, once; it is never called otherwise
  Started started;
};

class DefaultHandler : public WineTest, public ::testing::WithParamInterface<HandlerCase> {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "Wine's own url.dll and winebrowser, with a Linux opener, are under test: on "
                    "Windows the address would reach the machine's real browser";
#else
    WineTest::SetUp();
    // winebrowser starts the opener detached from every Windows process, so the runner does not
    // wait for it, and it may write its record after the run has ended. As the subreaper of all
    // this process starts, this process gets back every process that Wine detaches on the way
    // (Wine starts each Windows process detached from its parent too) and can wait until all have
    // ended: then every call the opener had is in its record, however slow the machine.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0) << "prctl: " << errno;
    opener = placeCopy(E2E_OPENER, work / "linux-bin" / "xdg-open");
    fs::permissions(opener, fs::perms::owner_exec, fs::perm_options::add);
    // The Wine processes' own Linux environment, which Windows programs starting each other pass
    // on unchanged, and where winebrowser's execvp looks for the opener. Nothing else is on it,
    // so no browser of the machine's can get the address; and the test prefix names xdg-open as
    // the one opener winebrowser tries (wineprefix.sh).
    wineEnv["PATH"] = opener.parent_path().string();
#endif
  }

#ifndef _WIN32
  void TearDown() override {
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  }
#endif

  // Waits until every process the run left behind has ended, for at most `seconds`, and gives the
  // names of those still running then.
  static std::vector<std::string> awaitLeftBehind(int seconds) {
#ifdef _WIN32
    (void)seconds;
    return {};  // never reached: skipped in SetUp
#else
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int status = 0;
      const pid_t ended = waitpid(-1, &status, WNOHANG);
      if (ended < 0 && errno == ECHILD)
        return {};
      if (ended > 0)
        continue;
      if (std::chrono::steady_clock::now() >= deadline)
        return childNames();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#endif
  }

  fs::path opener;
};

TEST_P(DefaultHandler, OpensTheGameOnlyAsTheLastWay) {
  const HandlerCase& param = GetParam();
  const fs::path edge = edgeUnder(programFilesX86);
  if (param.edge)
    placeStandin(edge);
  // Wine keeps PowerShell in System32\WindowsPowerShell\v1.0, as Windows does, which is on no
  // PATH here: the stand-in in `bin` is the one the launcher finds, and a box shows as its record.
  const fs::path powershell = placeStandin(bin / "powershell.exe");
  env["PATH"] = param.path;
  env["PATH"].replace(env["PATH"].find("{bin}"), 5, winPath(bin));

  const Outcome outcome = run(launcherExe());
  const std::vector<std::string> left = awaitLeftBehind(60);

  EXPECT_EQ(left, std::vector<std::string>{}) << "processes still running after the run";
  EXPECT_EQ(readCalls(opener.string() + ".calls"),
            param.opensGame ? std::vector<Args>{{gameUrl}} : std::vector<Args>{});
  switch (param.started) {
    case Started::none:
      EXPECT_EQ(outcome.starts.size(), 0u);
      break;
    case Started::edge:
      ASSERT_EQ(outcome.starts.size(), 1u);
      EXPECT_EQ(outcome.starts[0].module, winPath(edge));
      break;
    case Started::box:
      ASSERT_EQ(outcome.starts.size(), 1u);
      EXPECT_EQ(outcome.starts[0].module, winPath(powershell));
      EXPECT_EQ(boxMessage(outcome.starts[0]), launchFailure);
      break;
  }
  EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(
    ThroughUrlDll, DefaultHandler,
    ::testing::Values(
        // A new user's machine: no Edge or Chrome anywhere, and only the system folders on PATH.
        HandlerCase{"NoBrowser", false, "C:\\windows\\system32;C:\\windows;{bin}", true,
                    Started::none},
        HandlerCase{"EdgeFirst", true, "C:\\windows\\system32;C:\\windows;{bin}", false,
                    Started::edge},
        // rundll32.exe lies in System32 alone.
        HandlerCase{"Rundll32NotOnPath", false, "C:\\windows;{bin}", false, Started::box}),
    CaseName());

}  // namespace
}  // namespace e2e
