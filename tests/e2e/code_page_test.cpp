// The shortcut's paths under the ANSI code pages players have: English (1252), Polish, Czech and
// Hungarian (1250), Hebrew (1255) and Japanese (932, double-byte) Windows, and Windows with UTF-8
// as its ANSI code page (65001). Wine takes the ANSI code page from the Unix locale, given here to
// the Wine process through LC_ALL; Wine hands it on to every process it starts, and one Wine
// server serves processes of different locales side by side, so every case shares the prefix.
//
// A path that the code page holds goes into the shortcut script as it is; only one with a
// character that the code page lacks, or has only a look-alike for, takes its short (8.3) form.
#include "case_name.h"
#include "harness.h"

namespace e2e {
namespace {

struct CodePageCase : NamedCase {
  const char* locale;  // LC_ALL for Wine; each must be generated (scripts/dev/install-deps.sh)
  unsigned codePage;   // GetACP under it
  const char* user;    // the profile's folder name
  bool shortForms;     // whether the script names the paths' short forms, or the paths as they are
};

class UnderTheCodePage : public WineTest, public ::testing::WithParamInterface<CodePageCase> {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "sets the ANSI code page through Wine's Unix locale and maps paths with "
                    "winepath; on Windows the code page is the system's";
#endif
    WineTest::SetUp();
    wineEnv["LC_ALL"] = GetParam().locale;
    codePage = GetParam().codePage;
    useProfile(GetParam().user);
    edge = placeStandin(edgeUnder(programFilesX86));
  }

  fs::path edge;
};

TEST_P(UnderTheCodePage, TheShortcutScriptNamesLongPathsWhereTheCodePageHoldsThem) {
  const CodePageCase& c = GetParam();
  ASSERT_EQ(programsCodePage(), c.codePage) << "Wine's ANSI code page under " << c.locale;
  const fs::path powershell = placeStandin(bin / "powershell.exe");

  const Outcome outcome = run(setupExe());

  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  ASSERT_EQ(outcome.starts.size(), 2u);
  EXPECT_EQ(outcome.starts[0].module, winPath(powershell));
  EXPECT_EQ(outcome.starts[1].module, winPath(edge));
  // The harness's own reading: the code page's table (iconv) and shortpath.exe's short forms.
  expectShortcutScript(outcome.starts[0], shortcut(), installedCopy());
  const Args literals = readPowerShellScript(powershellScript(outcome.starts[0])).literals;
  ASSERT_EQ(literals.size(), 4u);
  const fs::path folder = installedCopy().parent_path();
  const Args longPaths = {winPath(shortcut()), winPath(installedCopy()), winPath(folder)};
  for (size_t i = 0; i < longPaths.size(); ++i) {
    if (c.shortForms) {
      EXPECT_NE(literals[i], longPaths[i]) << "a long path the code page lacks characters of";
      EXPECT_TRUE(codePageHoldsText(c.codePage, literals[i])) << literals[i];
    } else {
      EXPECT_EQ(literals[i], longPaths[i]) << "a long path the code page holds";
    }
  }
  // Short or long, the target and the working folder lead to the copy and its folder.
  EXPECT_TRUE(reaches(literals[1], installedCopy())) << literals[1];
  EXPECT_TRUE(reaches(literals[2], folder)) << literals[2];
  const std::string linkFolder = literals[0].substr(0, literals[0].rfind('\\'));
  EXPECT_TRUE(reaches(linkFolder, shortcut().parent_path())) << linkFolder;
}

INSTANTIATE_TEST_SUITE_P(
    Install, UnderTheCodePage,
    ::testing::Values(
        // C.UTF-8 is always there, and gives Wine's default, 1252. Its look-alikes ("L", "z",
        // "c") must not count.
        CodePageCase{"PolishUnder1252", "C.UTF-8", 1252, "Zofia Łukasiewicz-Żółć", true},
        CodePageCase{"PolishUnder1250", "pl_PL.UTF-8", 1250, "Zofia Łukasiewicz-Żółć", false},
        CodePageCase{"HebrewUnder1250", "pl_PL.UTF-8", 1250, "שלום Łukasz", true},
        CodePageCase{"HebrewUnder1255", "he_IL.UTF-8", 1255, "שלום דנה", false},
        // Kana and kanji; "ソ" (U+30BD) is 0x83 0x5C, its second byte the backslash's.
        CodePageCase{"JapaneseUnder932", "ja_JP.UTF-8", 932, "ソフト 漢字 ソ", false},
        CodePageCase{"EmojiUnder932", "ja_JP.UTF-8", 932, "ソフト 😀", true},
        // "é" has only a look-alike ("e") in code page 932.
        CodePageCase{"LatinUnder932", "ja_JP.UTF-8", 932, "ソフト Renée", true},
        // Georgian Windows has no ANSI code page of its own: Wine makes it UTF-8, as Windows'
        // "Use Unicode UTF-8 for worldwide language support" does. Every character is held.
        CodePageCase{"EverythingUnder65001", "ka_GE.UTF-8", 65001,
                     "Zofia Łukasiewicz שלום ソフト 漢字 😀", false}),
    CaseName());

}  // namespace
}  // namespace e2e
