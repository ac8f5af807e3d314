#include <gtest/gtest.h>

#include <random>

#include "fake_platform.h"
#include "process.h"
#include "windows_argv.h"

namespace {

std::vector<std::wstring> withProgram(const std::wstring& program,
                                      const std::vector<std::wstring>& args) {
  std::vector<std::wstring> all{program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

TEST(CommandLine, EveryArgumentComesBackUnchanged) {
  const std::vector<std::wstring> args = {
      L"plain",
      L"",
      L"two words",
      L"tab\there",
      L"say \"hi\"",
      L"\"",
      L"\"\"",
      L"trailing\\",
      L"trailing two\\\\",
      L"C:\\Program Files\\",
      L"back\\\"quote",
      L"back\\\\\"quote",
      L"\\\\server\\share",
      L"a\\b c",
      L"new\nline",
      L"$(Get-Date) `tick` 'single' \u2018\u2019\u201A\u201B",
      L"--app=https://zorvanbay.pages.dev/",
      L"\u00DCn\u00EFcode \U0001F3AE",
  };
  for (const std::wstring& program : {L"powershell.exe", L"C:\\Program Files\\x\\msedge.exe"}) {
    Result<std::wstring> line = makeCommandLine(program, args);
    ASSERT_TRUE(line.status.ok) << line.status.error;
    for (ArgvRules rules : {ArgvRules::cRuntime, ArgvRules::shell32}) {
      EXPECT_EQ(referenceArgv(line.value, rules), withProgram(program, args)) << line.value;
    }
  }
}

TEST(CommandLine, RandomArgumentsComeBackUnchanged) {
  std::mt19937 random(20261214);
  const std::wstring alphabet = L"ab \t\\\"'$`\u2019\n";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::wstring> args(random() % 4);
    for (std::wstring& arg : args) {
      const size_t length = random() % 8;
      for (size_t n = 0; n < length; ++n)
        arg += alphabet[random() % alphabet.size()];
    }
    Result<std::wstring> line = makeCommandLine(L"C:\\p q\\x.exe", args);
    ASSERT_TRUE(line.status.ok);
    for (ArgvRules rules : {ArgvRules::cRuntime, ArgvRules::shell32})
      ASSERT_EQ(referenceArgv(line.value, rules), withProgram(L"C:\\p q\\x.exe", args))
          << line.value;
  }
}

TEST(CommandLine, ProgramIsQuotedOnlyWhenItMustBe) {
  EXPECT_EQ(makeCommandLine(L"rundll32.exe", {L"url.dll,FileProtocolHandler", L"https://x/"}).value,
            L"rundll32.exe url.dll,FileProtocolHandler https://x/");
  EXPECT_EQ(makeCommandLine(L"C:\\Program Files\\a.exe", {}).value,
            L"\"C:\\Program Files\\a.exe\"");
  EXPECT_EQ(makeCommandLine(L"C:\\a\\", {L"x"}).value, L"C:\\a\\ x");
}

TEST(CommandLine, RefusesWhatCannotBeCarried) {
  EXPECT_FALSE(makeCommandLine(L"C:\\a\"b.exe", {}).status.ok);
  EXPECT_FALSE(makeCommandLine(L"x.exe", {std::wstring(L"a\0b", 3)}).status.ok);

  // The limit counts the whole line: program, separators and quoting.
  const std::wstring program = L"x.exe";
  const size_t room = maxCommandLineLength - program.size() - 1;
  EXPECT_TRUE(makeCommandLine(program, {std::wstring(room, L'a')}).status.ok);
  Result<std::wstring> tooLong = makeCommandLine(program, {std::wstring(room + 1, L'a')});
  EXPECT_FALSE(tooLong.status.ok);
  EXPECT_EQ(tooLong.status.error, L"the command line is longer than 32766 characters");
  // Quoting can push a line that looked short enough over the limit.
  EXPECT_FALSE(makeCommandLine(program, {std::wstring(room - 1, L' ')}).status.ok);
}

TEST(CommandLine, SplitsLikeCommandLineToArgvW) {
  const std::pair<std::wstring, std::vector<std::wstring>> cases[] = {
      {L"", {}},
      {L"ZorvanBay.exe", {L"ZorvanBay.exe"}},
      {L"\"C:\\Program Files\\x.exe\" --install", {L"C:\\Program Files\\x.exe", L"--install"}},
      // The program name: no escapes, a quote is kept unless it opens the name.
      {L"C:\\a\\\"b\" c", {L"C:\\a\\\"b\"", L"c"}},
      {L"\"C:\\a\\\"b c", {L"C:\\a\\", L"b", L"c"}},
      {L" --install", {L"", L"--install"}},
      {L"x \t --uninstall\t ", {L"x", L"--uninstall"}},
      {L"x \"--uninstall\"", {L"x", L"--uninstall"}},
      {L"x --un\"install\"", {L"x", L"--uninstall"}},
      {L"x a\\\\b \"c\\\\\" d\\\\\\\"e", {L"x", L"a\\\\b", L"c\\", L"d\\\"e"}},
      {L"x \"\"", {L"x", L""}},
      // A run of quotes: every third is a literal quote, and a doubled one inside quotes ends them.
      {L"x \"\"\"", {L"x", L"\""}},
      {L"x \"a\"\"b c\"", {L"x", L"a\"b", L"c"}},
      {L"x \"\"\"\" y", {L"x", L"\" y"}},
  };
  for (const auto& [line, want] : cases)
    EXPECT_EQ(splitCommandLine(line), want) << line;
}

TEST(CommandLine, SplitReadsBackWhatMakeWrites) {
  const std::vector<std::wstring> args = {L"", L"a b", L"\\\"", L"c:\\dir\\", L"\"\"\""};
  const std::wstring program = L"C:\\Program Files\\ZorvanBay.exe";
  EXPECT_EQ(splitCommandLine(makeCommandLine(program, args).value), withProgram(program, args));
}

class Children : public FakePlatformTest {};

TEST_F(Children, PathSearchTakesOnlyAbsoluteFoldersInOrder) {
  // Every entry but the last absolute one stands for the current directory or isn't there.
  addFile(L"C:\\cwd\\tool.exe");
  addFolder(L"C:\\folder\\tool.exe");  // a folder by that name is no match
  addFile(L"C:\\first\\tool.exe");
  addFile(L"C:\\second\\tool.exe");
  setEnv(L"PATH", L";.;cwd;.\\;C:cwd;\\cwd;C:\\missing;C:\\folder;\"C:\\fir\"st;C:\\second");
  Result<std::wstring> found = findInPath(L"tool.exe");
  ASSERT_TRUE(found.status.ok);
  EXPECT_EQ(found.value, L"C:\\first\\tool.exe");
  for (const std::wstring& probe : eventsStartingWith(L"probe ")) {
    EXPECT_TRUE(probe.rfind(L"probe C:\\", 0) == 0) << probe;  // nothing relative was probed
  }
}

TEST_F(Children, PathListSplitting) {
  const std::vector<std::wstring> want = {L"C:\\a;b", L"", L"C:\\c", L"d"};
  EXPECT_EQ(splitPathList(L"\"C:\\a;b\";;C:\\c;d"), want);
}

TEST_F(Children, ProgramsOnlyInTheCurrentDirectoryAreNotFound) {
  addFile(L"C:\\Downloads\\powershell.exe");
  // The fake has no current directory: a relative path is found under its own text. So each
  // entry's program is there for a search that took the entry.
  for (const wchar_t* relative :
       {L"powershell.exe", L"Downloads\\powershell.exe", L"C:Downloads\\powershell.exe"}) {
    addFile(relative);
  }
  for (const wchar_t* path : {L"", L".", L"Downloads", L"C:Downloads"}) {
    setEnv(L"PATH", path);
    Status started = startChild(L"powershell.exe", {});
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, L"start powershell.exe: not found in PATH");
  }
  EXPECT_TRUE(eventsStartingWith(L"start ").empty());
}

TEST_F(Children, AProgramPathMustBeAbsolute) {
  addFile(L"C:\\Downloads\\sub\\msedge.exe");
  for (const wchar_t* program :
       {L"sub\\msedge.exe", L".\\msedge.exe", L"C:msedge.exe", L"\\Downloads\\sub\\msedge.exe"}) {
    Status started = startChild(program, {});
    EXPECT_FALSE(started.ok) << program;
    EXPECT_EQ(started.error, std::wstring(L"start ") + program + L": not an absolute path");
  }
  EXPECT_TRUE(eventsStartingWith(L"start ").empty());
}

TEST_F(Children, StartPassesTheAbsoluteProgramAndTheNameAsGiven) {
  addFile(L"C:\\Windows\\System32\\rundll32.exe");
  setEnv(L"PATH", L"C:\\Windows\\System32");
  ASSERT_TRUE(startChild(L"rundll32.exe", {L"a b"}).ok);
  EXPECT_EQ(fake().events.back(),
            L"start C:\\Windows\\System32\\rundll32.exe|rundll32.exe \"a b\"");
}

TEST_F(Children, RunFailsOnANonZeroExitStatus) {
  addFile(L"C:\\Tools\\powershell.exe");
  setEnv(L"PATH", L"C:\\Tools");
  EXPECT_TRUE(runChild(L"powershell.exe", {}).ok);
  fake().exitCode[L"C:\\Tools\\powershell.exe"] = 1;
  Status run = runChild(L"powershell.exe", {});
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, L"run powershell.exe: exited with status 1");
}

}  // namespace
