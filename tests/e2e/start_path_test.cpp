// Arguments through the launcher's real start path under Wine: startpath.exe (tests/tools) hands
// argument lists to startChild and runChild, built from the launcher's own sources, and the
// stand-in they start splits its command line with the real CommandLineToArgvW. Every list must
// come back exactly, or fail clearly before anything starts.
#include <algorithm>
#include <sstream>
#include <tuple>

#include "field_escape.h"
#include "harness.h"

namespace e2e {
namespace {

// The longest command line a child can be given, in UTF-16 code units without the final NUL.
constexpr size_t longestLine = 32766;
const std::string tooLong = "the command line is longer than 32766 characters";

// Arguments that are hard to carry on a Windows command line, or that would mean something to a
// shell or to PowerShell if anything on the way handed them to one.
const std::vector<std::string> nasty = {
    "plain",
    "",
    " ",
    "two words",
    "\t",
    "tab\there",
    " leading and trailing ",
    "\"",
    "\"\"",
    "\"quoted\"",
    "say \"hi\" twice\"\"",
    "\\",
    "\\\\",
    "trailing\\",
    "trailing\\\\\\",
    "spaced trailing\\",
    "spaced trailing\\\\\\",
    "\\\"",
    "\\\\\"",
    "\\\\\\\"x",
    "a\\\\\\\\\"b c\\",
    "C:\\Program Files\\",
    "\\\\server\\share\\",
    "line\nbreak",
    "\r\n",
    "\v",
    "$(Get-Process)",
    "`whoami`",
    "$env:PATH",
    "%PATH%",
    "a & b | c ^ d < e > f",
    "'single' \u2018left\u2019 \u201Alow\u201B",
    "\u2018\u2019\u201A\u201B",
    "it\u2019s",
    "\U0001F600",
    "\U0001D11E music \U0001D11E",
    "\u00DCn\u00EFc\u00F6d\u00E9 \u6E38\u620F",
    "--app=https://example.com/?a=1&b=\"2\"",
};

struct Call {
  bool run;  // runChild rather than startChild
  std::string program;
  Args args;
};

class StartPath : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    standin = placeStandin(work / "tools" / "standin.exe");
    spaced = placeStandin(work / "My Programs" / "stand in.exe");
    env["PATH"] = winPath(spaced.parent_path()) + ";" + winPath(bin);
  }

  // Runs the calls through startpath.exe; gives one "ok" or "failed<TAB>text" per call.
  std::vector<std::string> drive(const std::vector<Call>& calls, Outcome& outcome) {
    std::string text;
    for (const Call& call : calls) {
      text += std::string("call\t") + (call.run ? "run" : "start") + "\n";
      text += "program\t" + field::escape(call.program, true) + "\n";
      for (const std::string& arg : call.args)
        text += "arg\t" + field::escape(arg, true) + "\n";
    }
    const fs::path file = work / ("cases" + std::to_string(++drives_) + ".txt");
    placeFile(file, text);
    const fs::path driver = toolFile("startpath.exe");
    // One run starts every call's program in turn. A start takes about a tenth of a second, and
    // was seen taking three beside a busy build (Wine's process start is one long exchange with
    // its server); ten seconds a start is reached only by a hang.
    timeoutSeconds = 60 + 10 * static_cast<int>(calls.size());
    outcome = run(driver, quoted(winPath(driver)) + " " + quoted(winPath(file)));
    std::vector<std::string> results;
    std::istringstream lines(outcome.standardOutput);
    for (std::string line; std::getline(lines, line);)
      results.push_back(unescapeField(line));
    return results;
  }

  // An argument without blanks or quotes that makes the line for `program` exactly `length` units:
  // `unit` as often as it fits, then "x" for what is left.
  static std::string filler(const std::string& program, size_t length, const std::string& unit) {
    const size_t programLength =
        utf16Length(program) + (program.find(' ') != std::string::npos ? 2 : 0);
    const size_t room = length - programLength - 1;
    std::string arg;
    for (size_t n = room / utf16Length(unit); n > 0; --n)
      arg += unit;
    return arg + std::string(room % utf16Length(unit), 'x');
  }

  fs::path standin, spaced;

 private:
  int drives_ = 0;
};

// What CommandLineToArgvW gave the stand-in, with the program element set apart.
struct Received {
  std::string module, program;
  Args args;
  bool operator==(const Received& other) const {
    return module == other.module && program == other.program && args == other.args;
  }
  friend std::ostream& operator<<(std::ostream& os, const Received& r) {
    os << r.module << " as " << r.program << " with";
    for (const std::string& arg : r.args)
      os << " [" << arg << "]";
    return os;
  }
};

Received received(const Start& start) {
  Received r{start.module, start.args.empty() ? "" : start.args[0], {}};
  if (!start.args.empty())
    r.args.assign(start.args.begin() + 1, start.args.end());
  return r;
}

// Each nasty argument alone, where it is also the end of the line, then all of them together and
// in reverse, where each one meets its neighbours; to a program by full path, to one whose path
// holds spaces, and to one found in PATH by a name with a space. runChild waits for each child,
// so the records come in order; startChild children run side by side, so their records are
// matched up in any order.
TEST_F(StartPath, EveryArgumentArrivesExactly) {
  Args reversed(nasty.rbegin(), nasty.rend());
  std::vector<std::pair<std::string, Args>> lists;
  for (const std::string& arg : nasty)
    lists.push_back({winPath(standin), {arg}});
  lists.push_back({winPath(standin), nasty});
  lists.push_back({winPath(standin), {}});
  lists.push_back({winPath(standin), {"", "", ""}});
  lists.push_back({winPath(spaced), reversed});
  lists.push_back({"stand in.exe", nasty});

  for (const bool run : {true, false}) {
    SCOPED_TRACE(run ? "runChild" : "startChild");
    std::vector<Call> calls;
    std::vector<Received> expected;
    for (const auto& [program, args] : lists) {
      calls.push_back({run, program, args});
      const fs::path module = program.find('\\') == std::string::npos ? spaced : fs::path();
      expected.push_back({module.empty() ? program : winPath(module), program, args});
    }
    Outcome outcome;
    const std::vector<std::string> results = drive(calls, outcome);

    EXPECT_EQ(results, Args(calls.size(), "ok")) << outcome.runnerOutput;
    std::vector<Received> got;
    for (const Start& start : outcome.starts)
      got.push_back(received(start));
    if (!run) {
      auto order = [](const Received& a, const Received& b) {
        return std::tie(a.module, a.program, a.args) < std::tie(b.module, b.program, b.args);
      };
      std::sort(got.begin(), got.end(), order);
      std::sort(expected.begin(), expected.end(), order);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], expected[i]) << "record " << i;
  }
}

// A line of exactly the longest length starts, with every argument intact, however its length is
// made up: plain characters, characters beyond the BMP (two units each), or backslashes that
// quoting doubles. One unit more fails with a clear text, and nothing starts: a child must never
// get a cut line.
TEST_F(StartPath, LongestLineStartsAndOneMoreFailsClearly) {
  const std::string program = winPath(standin);
  const std::string spacedProgram = winPath(spaced);
  // Quoted, "a b<z...><k backslashes>" takes 2 + 3 + z + 2k units: the backslashes before the
  // closing quote are doubled.
  auto backslashed = [&](size_t length) {
    const size_t k = 1000;
    const size_t z = length - program.size() - 1 - 5 - 2 * k;
    return "a b" + std::string(z, 'z') + std::string(k, '\\');
  };
  struct Line {
    std::string name, program;
    Args args;
    bool fits;
  };
  const std::vector<Line> lines = {
      {"plain", program, {filler(program, longestLine, "x")}, true},
      {"plain, one over", program, {filler(program, longestLine + 1, "x")}, false},
      {"non-BMP", program, {filler(program, longestLine, "\U0001F600")}, true},
      {"non-BMP, one over", program, {filler(program, longestLine + 1, "\U0001F600")}, false},
      {"quoted program", spacedProgram, {filler(spacedProgram, longestLine, "y")}, true},
      {"quoted program, one over",
       spacedProgram,
       {filler(spacedProgram, longestLine + 1, "y")},
       false},
      {"doubled backslashes", program, {backslashed(longestLine)}, true},
      {"doubled backslashes, one over", program, {backslashed(longestLine + 1)}, false},
      // Short in characters, far over once each quote is escaped.
      {"escaped quotes", program, {std::string(longestLine / 2, '"')}, false},
      {"many empty arguments", program, Args(longestLine / 3, ""), false},
  };

  for (const bool run : {true, false}) {
    SCOPED_TRACE(run ? "runChild" : "startChild");
    std::vector<Call> calls;
    for (const Line& line : lines)
      calls.push_back({run, line.program, line.args});
    Outcome outcome;
    const std::vector<std::string> results = drive(calls, outcome);

    ASSERT_EQ(results.size(), lines.size()) << outcome.runnerOutput;
    std::vector<Received> expected;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      const std::string failure =
          std::string("failed\t") + (run ? "run " : "start ") + line.program + ": " + tooLong;
      EXPECT_EQ(results[i], line.fits ? "ok" : failure) << line.name;
      if (line.fits)
        expected.push_back({line.program, line.program, line.args});
    }
    // Only the lines that fit started, each in full.
    ASSERT_EQ(outcome.starts.size(), expected.size());
    for (size_t i = 0; i < outcome.starts.size(); ++i) {
      const Start& start = outcome.starts[i];
      EXPECT_EQ(utf16Length(start.commandLine), longestLine);
      const Received got = received(start);
      EXPECT_TRUE(std::find(expected.begin(), expected.end(), got) != expected.end())
          << "unexpected start: " << start.commandLine.substr(0, 200);
    }
  }
}

// A NUL can't be carried on a command line at all: the start fails rather than cut the argument.
TEST_F(StartPath, ArgumentWithNulFailsBeforeStarting) {
  Outcome outcome;
  const std::vector<std::string> results =
      drive({{false, winPath(standin), {"before", std::string("cut\0here", 8), "after"}},
             {true, winPath(standin), {std::string(1, '\0')}}},
            outcome);

  EXPECT_EQ(results,
            (Args{"failed\tstart " + winPath(standin) + ": an argument holds a NUL character",
                  "failed\trun " + winPath(standin) + ": an argument holds a NUL character"}));
  EXPECT_EQ(outcome.starts.size(), 0u);
}

// The runner leaves out of a run's count the console host the system gives a console program, by
// what it is: the system's own conhost.exe, started by a console program of the run. A program
// that is only named so, started by a console program (startpath.exe), is one the run started.
TEST_F(StartPath, ProgramNamedLikeTheConsoleHostCountsAsTheRunsOwn) {
  const fs::path impostor = placeStandin(work / "impostor" / "conhost.exe");
  Outcome outcome;
  const std::vector<std::string> results = drive({{true, winPath(impostor), {}}}, outcome);

  EXPECT_EQ(results, Args{"ok"});
  EXPECT_EQ(outcome.processes, 2) << "startpath.exe and the stand-in\n" << outcome.runnerOutput;
  std::vector<std::string> ends;
  for (const Ended& end : outcome.ended) {
    if (!end.system)
      ends.push_back(end.image);
  }
  EXPECT_EQ(ends, (Args{winPath(impostor), winPath(toolFile("startpath.exe"))}))
      << outcome.runnerOutput;
}

}  // namespace
}  // namespace e2e
