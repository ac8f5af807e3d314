#include <gtest/gtest.h>

#include <algorithm>

#include "case_name.h"
#include "fake_platform.h"
#include "launch.h"
#include "windows_argv.h"

namespace {

// The address the unit tests' build of the launcher's code opens (CMakeLists.txt), written out.
const std::wstring address = L"https://zorvanbay-tests.pages.dev/";
const std::wstring x86 = L"C:\\Program Files (x86)";
const std::wstring pf = L"C:\\Program Files";
const std::wstring local = L"C:\\Users\\alice\\AppData\\Local";
const std::wstring edgeX86 = x86 + L"\\Microsoft\\Edge\\Application\\msedge.exe";
const std::wstring edgePf = pf + L"\\Microsoft\\Edge\\Application\\msedge.exe";
const std::wstring edgeLocal = local + L"\\Microsoft\\Edge\\Application\\msedge.exe";
const std::wstring chromePf = pf + L"\\Google\\Chrome\\Application\\chrome.exe";
const std::wstring chromeX86 = x86 + L"\\Google\\Chrome\\Application\\chrome.exe";
const std::wstring chromeLocal = local + L"\\Google\\Chrome\\Application\\chrome.exe";
const std::wstring system32 = L"C:\\Windows\\System32";

class OpenGame : public FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    setEnv(L"ProgramFiles(x86)", x86);
    setEnv(L"ProgramFiles", pf);
    setEnv(L"LOCALAPPDATA", local);
    setEnv(L"PATH", system32);
  }

  // The programs whose start was attempted, in order, with the arguments each got.
  static std::vector<std::vector<std::wstring>> starts() {
    std::vector<std::vector<std::wstring>> found;
    for (const std::wstring& e : eventsStartingWith(L"start ")) {
      const size_t bar = e.find(L'|');
      std::vector<std::wstring> args = referenceArgv(e.substr(bar + 1), ArgvRules::shell32);
      args.insert(args.begin(), e.substr(6, bar - 6));
      found.push_back(args);
    }
    return found;
  }

  static std::vector<std::wstring> browserStart(const std::wstring& exe) {
    return {exe, exe, L"--app=" + address, L"--start-maximized"};
  }
};

struct InstalledCase : NamedCase {
  std::vector<std::wstring> installed;
  std::wstring started;
};

class FirstInstalled : public OpenGame, public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(FirstInstalled, IsTheOneStarted) {
  for (const std::wstring& exe : GetParam().installed)
    addFile(exe);
  ASSERT_TRUE(openGame().ok);
  const std::vector<std::vector<std::wstring>> want = {browserStart(GetParam().started)};
  EXPECT_EQ(starts(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, FirstInstalled,
    ::testing::Values(
        InstalledCase{"EdgeUnderX86BeforeProgramFiles", {edgePf, edgeX86}, edgeX86},
        InstalledCase{"ChromeUnderProgramFilesBeforeX86", {chromeX86, chromePf}, chromePf},
        InstalledCase{"PerUserEdgeBeforeChrome", {chromePf, edgeLocal}, edgeLocal},
        InstalledCase{"ChromeUnderX86BeforePerUser", {chromeLocal, chromeX86}, chromeX86},
        InstalledCase{"PerUserChromeAlone", {chromeLocal}, chromeLocal}),
    CaseName());

TEST_F(OpenGame, FormsEveryCandidateBeforeProbing) {
  EXPECT_EQ(browserCandidates(), (std::vector<std::wstring>{edgeX86, edgePf, edgeLocal, chromePf,
                                                            chromeX86, chromeLocal}));
  // The three base folders are read, and every candidate formed, before the first probe: nothing
  // read after it can change where an earlier candidate pointed.
  fake().events.clear();
  ignoreResult(openGame());  // only the order of the calls matters here
  const std::vector<std::wstring>& calls = fake().events;
  const auto firstProbe = std::find_if(calls.begin(), calls.end(), [](const std::wstring& call) {
    return call.rfind(L"probe ", 0) == 0;
  });
  ASSERT_NE(firstProbe, calls.end());
  std::vector<std::wstring> before(calls.begin(), firstProbe);
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::wstring>{L"getenv LOCALAPPDATA", L"getenv ProgramFiles",
                                               L"getenv ProgramFiles(x86)"}));
  for (auto call = firstProbe; call != calls.end(); ++call) {
    EXPECT_TRUE(*call == L"getenv PATH" || call->rfind(L"getenv ", 0) != 0)
        << "read after the first probe: " << *call;
  }
  ASSERT_GE(calls.end() - firstProbe, 6);
  EXPECT_EQ(std::vector<std::wstring>(firstProbe, firstProbe + 6),
            (std::vector<std::wstring>{L"probe " + edgeX86, L"probe " + edgePf,
                                       L"probe " + edgeLocal, L"probe " + chromePf,
                                       L"probe " + chromeX86, L"probe " + chromeLocal}));
}

TEST_F(OpenGame, SkipsFoldersAndFailedStarts) {
  addFolder(edgeX86);
  addFile(edgePf);
  fake().failStart.insert(edgePf);
  addFile(chromePf);
  ASSERT_TRUE(openGame().ok);
  const auto attempts = starts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0][0], edgePf);
  EXPECT_EQ(attempts[1], browserStart(chromePf));
}

TEST_F(OpenGame, UnsetOrRelativeBasesAreNeverProbed) {
  setEnv(L"ProgramFiles(x86)", L"");
  setEnv(L"ProgramFiles", L"Program Files");
  setEnv(L"LOCALAPPDATA", L"C:Local");
  addFile(L"Program Files\\Microsoft\\Edge\\Application\\msedge.exe");
  ignoreResult(openGame());  // only the probes matter here
  for (const std::wstring& probe : eventsStartingWith(L"probe ")) {
    EXPECT_EQ(probe.rfind(L"probe " + system32, 0), 0u) << probe;
  }
}

TEST_F(OpenGame, FallsBackToABrowserInPath) {
  addFile(system32 + L"\\rundll32.exe");
  addFile(L"C:\\Tools\\chrome.exe");
  setEnv(L"PATH", system32 + L";C:\\Tools");
  ASSERT_TRUE(openGame().ok);
  EXPECT_EQ(starts(),
            (std::vector<std::vector<std::wstring>>{browserStart(L"C:\\Tools\\chrome.exe")}));
}

TEST_F(OpenGame, FallsBackToTheDefaultHandlerWhenTheBrowserInPathFailsToStart) {
  addFile(system32 + L"\\rundll32.exe");
  addFile(L"C:\\Tools\\msedge.exe");
  fake().failStart.insert(L"C:\\Tools\\msedge.exe");
  setEnv(L"PATH", L"C:\\Tools;" + system32);
  ASSERT_TRUE(openGame().ok);
  const auto attempts = starts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0][0], L"C:\\Tools\\msedge.exe");
  EXPECT_EQ(attempts[1], (std::vector<std::wstring>{system32 + L"\\rundll32.exe", L"rundll32.exe",
                                                    L"url.dll,FileProtocolHandler", address}));
}

TEST_F(OpenGame, NothingStartsGivesTheFixedText) {
  addFile(system32 + L"\\rundll32.exe");
  fake().failStart.insert(system32 + L"\\rundll32.exe");
  Status opened = openGame();
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, L"install Microsoft Edge or Chrome and try again");
}

}  // namespace
