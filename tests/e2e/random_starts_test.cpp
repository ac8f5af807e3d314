// Random command lines for the real executable under Wine: whatever it is called and given, it
// ends with status 0, leaves nothing running and shows no error, and where the line splits in a
// known way it picks the mode the line asks for. The seed is fixed, so a run repeats exactly;
// E2E_RANDOM_SEED=<n> tries another.
#include <cstdlib>
#include <map>
#include <random>

#include "harness.h"

namespace e2e {
namespace {

constexpr int batches = 4;
constexpr int runsPerBatch = 40;
constexpr unsigned defaultSeed = 20261214;

unsigned baseSeed() {
  const char* text = std::getenv("E2E_RANDOM_SEED");
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                          : defaultSeed;
}

// An element after the first, quoted so that the Windows rules give it back: 2n backslashes and a
// quote for n backslashes before a quote that ends the part, 2n+1 and a quote for a literal quote.
std::string quoteArgument(const std::string& arg, bool always) {
  if (!always && !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
    return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// The mode the launcher must pick for an argument list: "setup" anywhere in the program's final
// path element, in any ASCII case, or --install, installs; else --uninstall uninstalls.
std::string expectedMode(const Args& argv) {
  std::string program = argv.empty() ? "" : argv[0];
  while (!program.empty() && (program.back() == '\\' || program.back() == '/'))
    program.pop_back();
  const size_t separator = program.find_last_of("\\/");
  std::string name = separator == std::string::npos ? program : program.substr(separator + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  bool install = contains(name, "setup"), uninstall = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    install = install || argv[i] == "--install";
    uninstall = uninstall || argv[i] == "--uninstall";
  }
  return install ? "install" : uninstall ? "uninstall" : "launch";
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  struct Line {
    bool setupFile;    // run dist/ZorvanBaySetup.exe rather than dist/ZorvanBay.exe
    std::string text;  // the raw command line
    bool known;        // `argv` is how it splits; false for a line with raw junk in it
    Args argv;
  };

  Line next(const fs::path& launcher, const fs::path& setup) {
    Line line{chance(2), "", true, {}};
    const std::string module = winPath(line.setupFile ? setup : launcher);
    switch (pick(12)) {
      case 0:  // An empty line: the program's own path stands for the first element.
        line.argv = {module};
        return line;
      case 1: {  // A quote that never closes: the first element runs to the end of the line.
        const std::string program = programName();
        line.text = "\"" + program;
        line.argv = {program};
        return line;
      }
      default:
        break;
    }
    // The first element is split by its own rules: when it starts with a quote, up to the next
    // quote, else up to the first blank; it can hold no quote.
    const std::string program = pick(8) == 0 ? "" : programName();
    const bool quote =
        program.empty() || program.find_first_of(" \t") != std::string::npos || chance(2);
    line.text = quote ? "\"" + program + "\"" : program;
    line.argv = {program};
    const int count = pick(5) == 0 ? 6 + pick(10) : pick(6);
    for (int i = 0; i < count; ++i) {
      const std::string arg = argument();
      const std::string raw = quoteArgument(arg, chance(4));
      if (utf16Length(line.text) + utf16Length(raw) + 3 > 32000)
        break;
      line.text += blanks() + raw;
      line.argv.push_back(arg);
    }
    if (pick(6) == 0) {
      line.text += blanks() + junk();
      line.known = false;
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

  std::string programName() {
    static const std::vector<std::string> folders = {
        "",
        "C:\\Users\\player\\Downloads\\",
        "C:\\setup\\",
        "..\\",
        ".\\",
        "\\\\server\\share\\setup files\\",
        "C:/mixed\\slashes/",
        "Z:\\Zörvän Bäy\\",
        "C:\\Downloads\\setup\\\\",
    };
    static const std::vector<std::string> names = {
        "ZorvanBay.exe",
        "ZorvanBaySetup.exe",
        "zorvanbay",
        "setup",
        "Setup.exe",
        "Set Up.exe",  // not "setup"
        "my-setup-2 (1).exe",
        "Zörvän Bäy Setup.exe",
        "\u6E38\u620F setup.exe",
        "\U0001F600.exe",
        "\u017Fetup.exe",                      // a long s: not an ASCII "s"
        "\uFF53\uFF45\uFF54\uFF55\uFF50.exe",  // fullwidth letters
        "SETUP\u0130.EXE",
        "ZorvanBay.exe.setup",
        "ZorvanBay.exe\\",
        "installer --install.exe",
    };
    std::string name = folders[static_cast<size_t>(pick(static_cast<int>(folders.size())))];
    if (chance(12)) {  // very long
      for (int i = pick(300); i >= 0; --i)
        name += "folder\\";
    }
    name += mixCase(any(names));
    return name;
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

  std::string argument() {
    static const std::vector<std::string> switches = {
        "--install",  "--uninstall", "--INSTALL",    "--Uninstall", "-install", "/install",
        "/uninstall", "--install=",  "--uninstall=", "--install:",  "install",  "--",
    };
    switch (pick(7)) {
      case 0:
      case 1:
        return any(switches);
      case 2:  // a switch with a value glued on
        return any(switches) + unicodeText(1 + pick(6));
      case 3:
        return "";
      case 4:  // long
        return std::string(static_cast<size_t>(500 + pick(8000)), chance(2) ? 'a' : '\\');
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
  int unsplit = 0;

  for (int i = 0; i < runsPerBatch; ++i) {
    const Generator::Line line = generator.next(launcherExe(), setupExe());
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(i) + ", " +
                 std::to_string(utf16Length(line.text)) + " units: " + line.text.substr(0, 300));
    // A profile of its own, so each install starts afresh and an uninstall finds nothing.
    localAppData = work / ("run" + std::to_string(i)) / "Local";
    appData = work / ("run" + std::to_string(i)) / "Roaming";
    fs::create_directories(localAppData);
    fs::create_directories(appData);
    env["LOCALAPPDATA"] = winPath(localAppData);
    env["APPDATA"] = winPath(appData);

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
    EXPECT_NE(mode, "unknown") << "started " << ::testing::PrintToString(started);
    ++modes[mode];
    unsplit += line.known ? 0 : 1;
    if (line.known) {
      EXPECT_EQ(mode, expectedMode(line.argv));
    }
    EXPECT_EQ(outcome.standardError, "");
    if (HasFailure())
      break;  // the first failing line is the one to look at
  }
  std::cout << "modes:";
  for (const auto& [mode, count] : modes)
    std::cout << " " << mode << " " << count;
  std::cout << "; lines with raw junk " << unsplit << "\n";
}

INSTANTIATE_TEST_SUITE_P(Lines, RandomStarts, ::testing::Range(0, batches));

}  // namespace
}  // namespace e2e
