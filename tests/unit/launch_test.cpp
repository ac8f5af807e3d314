#include <gtest/gtest.h>

#include "fake_platform.h"
#include "launch.h"
#include "windows_argv.h"

namespace {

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
    return {exe, exe, std::wstring(L"--app=") + gameURL, L"--start-maximized"};
  }
};

TEST_F(OpenGame, PicksTheFirstInstalledBrowserInOrder) {
  struct Case {
    std::vector<std::wstring> installed;
    std::wstring started;
  };
  const Case cases[] = {
      {{edgePf, edgeX86}, edgeX86},       {{chromeX86, chromePf}, chromePf},
      {{chromePf, edgeLocal}, edgeLocal}, {{chromeLocal, chromeX86}, chromeX86},
      {{chromeLocal}, chromeLocal},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const std::wstring& exe : c.installed)
      addFile(exe);
    ASSERT_TRUE(openGame().ok);
    const std::vector<std::vector<std::wstring>> want = {browserStart(c.started)};
    EXPECT_EQ(starts(), want) << c.started;
  }
}

TEST_F(OpenGame, FormsEveryCandidateBeforeProbing) {
  EXPECT_EQ(browserCandidates(), (std::vector<std::wstring>{edgeX86, edgePf, edgeLocal, chromePf,
                                                            chromeX86, chromeLocal}));
  // The variables are read before the first probe: nothing is probed in between.
  ignoreResult(openGame());  // only the probes matter here
  const auto probes = eventsStartingWith(L"probe ");
  ASSERT_GE(probes.size(), 6u);
  EXPECT_EQ(probes[0], L"probe " + edgeX86);
  EXPECT_EQ(probes[5], L"probe " + chromeLocal);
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

TEST_F(OpenGame, FallsBackToPathThenTheDefaultHandler) {
  addFile(system32 + L"\\rundll32.exe");
  addFile(L"C:\\Tools\\chrome.exe");
  setEnv(L"PATH", system32 + L";C:\\Tools");
  ASSERT_TRUE(openGame().ok);
  EXPECT_EQ(starts(),
            (std::vector<std::vector<std::wstring>>{browserStart(L"C:\\Tools\\chrome.exe")}));

  SetUp();
  addFile(system32 + L"\\rundll32.exe");
  addFile(L"C:\\Tools\\msedge.exe");
  fake().failStart.insert(L"C:\\Tools\\msedge.exe");
  setEnv(L"PATH", L"C:\\Tools;" + system32);
  ASSERT_TRUE(openGame().ok);
  const auto attempts = starts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1], (std::vector<std::wstring>{system32 + L"\\rundll32.exe", L"rundll32.exe",
                                                    L"url.dll,FileProtocolHandler", gameURL}));
}

TEST_F(OpenGame, NothingStartsGivesTheFixedText) {
  addFile(system32 + L"\\rundll32.exe");
  fake().failStart.insert(system32 + L"\\rundll32.exe");
  Status opened = openGame();
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, L"install Microsoft Edge or Chrome and try again");
}

}  // namespace
