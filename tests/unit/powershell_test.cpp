#include <gtest/gtest.h>

#include "fake_platform.h"
#include "powershell.h"
#include "windows_argv.h"

namespace {

TEST(PsQuote, DoublesEverySingleQuoteAndNothingElse) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"", L"''"},
      {L"O'Brien", L"'O''Brien'"},
      {L"C:\\Users\\Ren\u2019s", L"'C:\\Users\\Ren\u2019\u2019s'"},
      {L"\u2018\u201A\u201B", L"'\u2018\u2018\u201A\u201A\u201B\u201B'"},
      {L"\"$(calc)\" `n $env:X", L"'\"$(calc)\" `n $env:X'"},
      {L"two\nlines", L"'two\nlines'"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(psQuote(text), want);
}

class PowerShell : public FakePlatformTest {};

TEST_F(PowerShell, GetsExactlyFourArguments) {
  addFile(L"C:\\Tools\\powershell.exe");
  setEnv(L"PATH", L"C:\\Tools");
  const std::wstring script = L"Write-Host \"a b\" 'c'";
  ASSERT_TRUE(runPowerShell(script).ok);
  const std::wstring event = fake().events.back();
  const std::wstring line = event.substr(event.find(L'|') + 1);
  const std::vector<std::wstring> want = {L"powershell.exe", L"-NoProfile", L"-NonInteractive",
                                          L"-Command", script};
  EXPECT_EQ(referenceArgv(line, ArgvRules::cRuntime), want);
}

TEST_F(PowerShell, ErrorBoxShowsTheMessageLiterally) {
  addFile(L"C:\\Tools\\powershell.exe");
  setEnv(L"PATH", L"C:\\Tools");
  showError(L"Installation failed: open C:\\Users\\O'Brien\\\"$(x)\": Access is denied.");
  const auto runs = eventsStartingWith(L"run ");
  ASSERT_EQ(runs.size(), 1u);
  const std::wstring line = runs[0].substr(runs[0].find(L'|') + 1);
  EXPECT_EQ(referenceArgv(line, ArgvRules::cRuntime).back(),
            L"Add-Type -AssemblyName PresentationFramework;[System.Windows.MessageBox]::Show("
            L"'Installation failed: open C:\\Users\\O''Brien\\\"$(x)\": Access is denied.',"
            L"'Zorvan Bay')");
  EXPECT_TRUE(eventsStartingWith(L"stderr ").empty());
}

TEST_F(PowerShell, ErrorBoxFallsBackToStandardError) {
  // PowerShell missing, then present but failing.
  setEnv(L"PATH", L"C:\\Tools");
  showError(L"Uninstall failed: x");
  addFile(L"C:\\Tools\\powershell.exe");
  fake().exitCode[L"C:\\Tools\\powershell.exe"] = 1;
  showError(L"Unable to launch Zorvan Bay: y");
  const std::vector<std::wstring> want = {L"stderr Uninstall failed: x\n",
                                          L"stderr Unable to launch Zorvan Bay: y\n"};
  EXPECT_EQ(eventsStartingWith(L"stderr "), want);
}

}  // namespace
