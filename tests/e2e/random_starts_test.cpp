// Random command lines for the real executable under Wine: whatever it is called and given, it
// ends with status 0, leaves nothing running and shows no error, and it picks the mode the line
// asks for. A line is raw text; the reference reader (tests/fuzz/windows_argv.h, with
// CommandLineToArgvW's rules) says what its arguments are, and the program names carry a label
// written by hand saying whether they ask to install. The seed is fixed, so a run repeats exactly;
// E2E_RANDOM_SEED=<n> tries another.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "harness.h"
#include "windows_argv.h"

namespace e2e {
namespace {

constexpr int batches = 8;
constexpr int runsPerBatch = 20;
constexpr unsigned defaultSeed = 20261214;

unsigned baseSeed() {
  const char* text = std::getenv("E2E_RANDOM_SEED");
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                          : defaultSeed;
}

// The mode a line asks for, from the label of its program and the arguments as the reader splits
// them: --install installs, --uninstall uninstalls, and install wins.
std::string askedMode(bool setupName, const std::vector<std::wstring>& argv) {
  const auto given = [&](const wchar_t* option) {
    return std::find(argv.begin() + 1, argv.end(), option) != argv.end();
  };
  return setupName || given(L"--install") ? "install"
         : given(L"--uninstall")          ? "uninstall"
                                          : "launch";
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  struct Line {
    bool setupFile;    // run dist/ZorvanBaySetup.exe rather than dist/ZorvanBay.exe
    std::string text;  // the raw command line
    bool setupName;    // the first element's final part holds "setup", by the names' labels
  };

  Line next() {
    Line line{chance(2), "", false};
    switch (pick(12)) {
      case 0:  // An empty line: the program's own path stands for the first element.
        line.setupName = line.setupFile;
        return line;
      case 1: {  // A quote that never closes: the first element runs to the end of the line.
        line.text = "\"" + programName(line.setupName);
        return line;
      }
      default:
        break;
    }
    // The first element, which can hold no quote: when it starts with one, up to the next quote,
    // else up to the first blank.
    const std::string program = pick(8) == 0 ? "" : programName(line.setupName);
    const bool quote =
        program.empty() || program.find_first_of(" \t") != std::string::npos || chance(2);
    line.text = quote ? "\"" + program + "\"" : program;
    const int count = pick(5) == 0 ? 6 + pick(10) : pick(6);
    for (int i = 0; i < count; ++i) {
      const std::string raw = argument();
      if (utf16Length(line.text) + utf16Length(raw) + 3 > 32000)
        break;
      line.text += blanks() + raw;
    }
    return line;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int n) { return pick(n) == 0; }

  template <typename T>
  const T& any(const std::vector<T>& items) {
    return items[static_cast<size_t>(pick(static_cast<int>(items.size())))];
  }

  std::string mixCase(std::string text) {
    for (char& c : text) {
      if (chance(2) && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      else if (chance(2) && c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  // A program path; `setupName` says whether its final part holds "setup" in any ASCII case.
  std::string programName(bool& setupName) {
    static const std::vector<std::string> folders = {
        "",
        "C:\\Users\\player\\Downloads\\",
        "C:\\setup\\",
        "..\\",
        ".\\",
        "\\\\server\\share\\setup files\\",
        "C:/mixed\\slashes/",
        "Z:\\Z\u00F6rv\u00E4n B\u00E4y\\",
        "C:\\Downloads\\setup\\\\",
    };
    struct Name {
      const char* text;
      bool setup;
    };
    static const std::vector<Name> names = {
        {"ZorvanBay.exe", false},
        {"ZorvanBaySetup.exe", true},
        {"zorvanbay", false},
        {"setup", true},
        {"Setup.exe", true},
        {"Set Up.exe", false},
        {"my-setup-2 (1).exe", true},
        {"Z\u00F6rv\u00E4n B\u00E4y Setup.exe", true},
        {"\u6E38\u620F setup.exe", true},
        {"\U0001F600.exe", false},
        {"\u017Fetup.exe", false},                      // a long s: not an ASCII "s"
        {"\uFF53\uFF45\uFF54\uFF55\uFF50.exe", false},  // fullwidth letters
        {"SETUP\u0130.EXE", true},
        {"ZorvanBay.exe.setup", true},
        {"ZorvanBay.exe\\", false},  // a trailing separator: no "setup" in any part after a folder
        {"installer --install.exe", false},
    };
    std::string path = any(folders);
    if (chance(12)) {  // very long
      for (int i = pick(300); i >= 0; --i)
        path += "folder\\";
    }
    const Name& name = any(names);
    setupName = name.setup;
    return path + mixCase(name.text);
  }

  std::string unicodeText(int length) {
    static const std::vector<std::string> pieces = {
        "a",          "Z",      "0",      " ",      "\t",     "\"",     "\\",     "\\\\",
        "'",          "`",      "$(",     ")",      "-",      "=",      "/",      ":",
        "%",          "&",      "|",      "^",      "<",      ">",      "\u00E9", "\u00DF",
        "\u0130",     "\u017F", "\u2018", "\u2019", "\u201A", "\u201B", "\u6E38", "\U0001F600",
        "\U0001D11E", "\u0301", "\uFEFF", "\n"};
    std::string text;
    for (int i = 0; i < length; ++i)
      text += any(pieces);
    return text;
  }

  // One argument's raw text, which the reader may split in two or join with the next: switches
  // written plainly, quoted or part-quoted, with values glued on, and text full of quotes and
  // backslashes.
  std::string argument() {
    static const std::vector<std::string> switches = {
        "--install",      "--uninstall",     "\"--install\"", "\"--uninstall\"", "--\"install\"",
        "--INSTALL",      "--Uninstall",     "-install",      "/install",        "/uninstall",
        "--install=",     "--uninstall=",    "--install:",    "install",         "--",
        "\"--install \"", "--uninstall\\\"", "\"\"--install", "--install\"\""};
    switch (pick(7)) {
      case 0:
      case 1:
        return any(switches);
      case 2:  // a switch with a value glued on
        return any(switches) + unicodeText(1 + pick(6));
      case 3:
        return "\"\"";
      case 4:  // long
        return std::string(static_cast<size_t>(500 + pick(8000)), chance(2) ? 'a' : '\\');
      case 5:
        return junk();
      default:
        return unicodeText(pick(16));
    }
  }

  std::string blanks() { return any(std::vector<std::string>{" ", " ", "\t", "  \t "}); }

  // Raw text that need not split in any tidy way: stray and doubled quotes, backslash runs.
  std::string junk() {
    static const std::vector<std::string> pieces = {
        "\"", "\"\"",      "\"\"\"",      "\\",    "\\\"", "\\\\\"", " ",
        "\t", "--install", "--uninstall", "setup", "a",    "\u2019", "\U0001F600"};
    std::string text;
    for (int i = 1 + pick(12); i > 0; --i)
      text += any(pieces);
    return text;
  }

  std::mt19937 rng_;
};

class RandomStarts : public WineTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomStarts, EndWithStatusZeroAndTheModeAsked) {
  const unsigned seed = baseSeed() + static_cast<unsigned>(GetParam());
  std::cout << "seed " << seed << " (E2E_RANDOM_SEED=" << baseSeed() << ", batch " << GetParam()
            << ")\n";
  RecordProperty("seed", std::to_string(seed));
  // Each run ends in well under a second; anything still running after this has hung.
  timeoutSeconds = 20;
  const fs::path edge = placeStandin(edgeUnder(programFilesX86));
  const fs::path powershell = placeStandin(bin / "powershell.exe");
  Generator generator(seed);
  std::map<std::string, int> modes;

  for (int i = 0; i < runsPerBatch; ++i) {
    const Generator::Line line = generator.next();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(i) + ", " +
                 std::to_string(utf16Length(line.text)) + " units: " + line.text.substr(0, 300));
    // A profile of its own, so each install starts afresh and an uninstall finds nothing.
    useAppData(work / ("run" + std::to_string(i)) / "Local",
               work / ("run" + std::to_string(i)) / "Roaming");

    const Outcome outcome = run(line.setupFile ? setupExe() : launcherExe(), line.text);

    std::vector<std::string> started;
    for (const Start& start : outcome.starts)
      started.push_back(start.module);
    std::string mode = "unknown";
    if (fs::exists(installedCopy()) && started == Args{winPath(powershell), winPath(edge)}) {
      mode = "install";
    } else if (!fs::exists(installedCopy()) && started == Args{winPath(edge)}) {
      mode = "launch";
    } else if (!fs::exists(installedCopy()) && started.empty()) {
      mode = "uninstall";
    }
    EXPECT_NE(mode, "unknown") << "started " << ::testing::PrintToString(started) << "\n"
                               << outcome.runnerOutput;
    ++modes[mode];
    // An empty line splits into the program's own path alone, which askedMode leaves aside.
    EXPECT_EQ(mode,
              askedMode(line.setupName, referenceArgv(codePoints(line.text), ArgvRules::shell32)));
    EXPECT_EQ(outcome.standardError, "");
    if (HasFailure())
      break;  // the first failing line is the one to look at
  }
  std::cout << "modes:";
  for (const auto& [mode, count] : modes)
    std::cout << " " << mode << " " << count;
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Lines, RandomStarts, ::testing::Range(0, batches));

}  // namespace
}  // namespace e2e
