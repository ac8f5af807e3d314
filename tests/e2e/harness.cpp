#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "code_page_1252.h"
#include "field_escape.h"
#include "iconv_text.h"
#include "ps_literal.h"
#include "shortcut_description.h"

extern char** environ;

namespace e2e {

const std::string gameUrl = E2E_GAME_URL;

namespace {

std::vector<Start> readLog(const fs::path& log) {
  std::vector<Start> starts;
  for (const field::Record& record : recordsIn(log, "the stand-ins'")) {
    Start& start = starts.emplace_back();
    for (const auto& [key, value] : record) {
      if (key == "module")
        start.module = value;
      if (key == "cmdline")
        start.commandLine = value;
      if (key == "arg")
        start.args.push_back(value);
      if (key == "cwd")
        start.cwd = value;
      if (key == "stdin")
        start.stdinKind = value;
      if (key == "stdout")
        start.stdoutKind = value;
      if (key == "stderr")
        start.stderrKind = value;
      if (key == "file")
        start.openFiles.push_back(value);
      if (key == "env")
        start.env.push_back(value);
      if (key == "probe")
        start.probe = value;
      if (key == "parentprobe")
        start.parentProbe = value;
    }
  }
  return starts;
}

// Text that came through a terminal as it would read in a file: the terminal's control sequences
// (ESC [ ... and ESC ] ... BEL) and carriage returns left out.
std::string plainText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r')
      continue;
    if (text[i] != '\x1b' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E))
        ++i;
    } else if (text[i + 1] == ']') {
      i += 2;
      while (i < text.size() && text[i] != '\a')
        ++i;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string capture(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& extraEnv, const fs::path& errorFile) {
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // No display: nothing a test starts by mistake can open a window on a developer's screen.
    if (extraEnv.count(name) > 0 || name == "DISPLAY" || name == "WAYLAND_DISPLAY")
      continue;
    envStrings.push_back(text);
  }
  for (const auto& [name, value] : extraEnv)
    envStrings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& text : envStrings)
    envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = argv;
  for (std::string& text : argStrings)
    args.push_back(text.data());
  args.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  if (spawned == 0) {
    // Read until the command has ended and its output is drained. Not until the end of the pipe:
    // a Wine server or service started on the way may keep a copy of it open for a long while.
    bool ended = false;
    int status = 0;
    for (;;) {
      pollfd readable{pipeFds[0], POLLIN, 0};
      const int ready = poll(&readable, 1, 50);
      if (ready > 0) {
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
          break;
        output.append(buffer, got);
      } else if (ended) {
        break;
      } else {
        ended = waitpid(pid, &status, WNOHANG) == pid;
      }
    }
    if (!ended)
      waitpid(pid, &status, 0);
    // A command that ends abnormally may say nothing at all: the way it ended is then the only
    // clue, so it goes into the output that failure messages show.
    if (WIFSIGNALED(status))
      output += "\n[" + argv[0] + " ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      output +=
          "\n[" + argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)) + "]";
  } else {
    output = "spawning " + argv[0] + " failed";
  }
  close(pipeFds[0]);
  return output;
}

namespace {

// Code points back to UTF-8.
std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    const unsigned long point = static_cast<unsigned long>(c);
    if (point < 0x80) {
      out += static_cast<char>(point);
      continue;
    }
    const int tail = point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
    const unsigned long lead = tail == 1 ? 0xC0 : tail == 2 ? 0xE0 : 0xF0;
    out += static_cast<char>(lead | (point >> (6 * tail)));
    for (int k = tail - 1; k >= 0; --k)
      out += static_cast<char>(0x80 | ((point >> (6 * k)) & 0x3F));
  }
  return out;
}

}  // namespace

std::string unescapeField(const std::string& text) {
  const std::optional<std::string> value = field::unescape(text);
  if (!value) {
    ADD_FAILURE() << "a malformed escape in a record: " << text;
    return text;
  }
  return *value;
}

std::wstring codePoints(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned long point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += static_cast<wchar_t>(point);
    i += length;
  }
  return out;
}

std::string winPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/')
      c = '\\';
  }
  return text;
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<field::Record> recordsIn(const fs::path& file, const std::string& whose) {
  const std::string text = readBytes(file);
  std::optional<std::vector<field::Record>> records = field::readRecords(text);
  if (!records) {
    ADD_FAILURE() << "a malformed escape in " << whose << " records: " << text;
    return {};
  }
  return std::move(*records);
}

PowerShellScript readPowerShellScript(const std::string& script) {
  const std::wstring text = codePoints(script);
  PowerShellScript read;
  std::wstring code;
  for (size_t i = 0; i < text.size();) {
    if (!isPowerShellSingleQuote(text[i])) {
      code += text[i++];
      continue;
    }
    const std::optional<PowerShellLiteral> literal = readSingleQuotedLiteral(text, i);
    if (!literal) {
      ADD_FAILURE() << "a literal never closes: " << script;
      break;
    }
    code += L"<literal>";
    read.literals.push_back(utf8(literal->value));
    i = literal->end;
  }
  read.code = utf8(code);
  return read;
}

std::string powershellScript(const Start& start) {
  const Args leading = {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command"};
  if (start.args.size() != 5 || !std::equal(leading.begin(), leading.end(), start.args.begin())) {
    ADD_FAILURE() << "not a PowerShell start with a script: " << start.commandLine;
    return "";
  }
  return start.args[4];
}

std::string boxMessage(const Start& start) {
  const std::string script = powershellScript(start);
  const PowerShellScript read = readPowerShellScript(script);
  if (read.code !=
          "Add-Type -AssemblyName PresentationFramework;"
          "[System.Windows.MessageBox]::Show(<literal>,<literal>)" ||
      read.literals.size() != 2 || read.literals[1] != "Zorvan Bay") {
    ADD_FAILURE() << "not the message-box script: " << script;
    return "";
  }
  return read.literals[0];
}

fs::path launcherExe() {
  return fs::path(E2E_DIST_DIR) / "ZorvanBay.exe";
}
fs::path setupExe() {
  return fs::path(E2E_DIST_DIR) / "ZorvanBaySetup.exe";
}
fs::path toolFile(const std::string& name) {
  return fs::path(E2E_TOOLS_DIR) / name;
}

void WineTest::SetUp() {
  ASSERT_TRUE(fs::is_directory(fs::path(E2E_PREFIX) / "drive_c"))
      << "no Wine prefix at " << E2E_PREFIX << ": run the tests through ctest, which makes it";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_')
      c = '_';
  }
  work = fs::path(E2E_WORK_DIR) / name;
  fs::remove_all(work);

  programFiles = work / "Program Files";
  programFilesX86 = work / "Program Files (x86)";
  localAppData = work / "Users" / "player" / "AppData" / "Local";
  appData = work / "Users" / "player" / "AppData" / "Roaming";
  downloads = work / "Users" / "player" / "Downloads";
  bin = work / "bin";
  for (const fs::path& folder :
       {programFiles, programFilesX86, localAppData, appData, downloads, bin}) {
    fs::create_directories(folder);
  }
  cwd = downloads;
  // Wine's ANSI code page follows the Unix locale: 1252, as on an English-language Windows, with
  // UTF-8 names on the Linux side, whatever the locale the tests were started in.
  wineEnv["LC_ALL"] = "C.UTF-8";
  env = {
      {"ProgramFiles", winPath(programFiles)},
      {"ProgramFiles(x86)", winPath(programFilesX86)},
      {"LOCALAPPDATA", winPath(localAppData)},
      {"APPDATA", winPath(appData)},
      {"PATH", winPath(bin)},
      {"STANDIN_LOG", winPath(work / "standin.log")},
  };
}

void WineTest::useProfile(const std::string& user) {
  const fs::path profile = work / "Users" / user;
  localAppData = profile / "AppData" / "Local";
  appData = profile / "AppData" / "Roaming";
  fs::create_directories(localAppData);
  fs::create_directories(appData);
  env["LOCALAPPDATA"] = winPath(localAppData);
  env["APPDATA"] = winPath(appData);
}

fs::path WineTest::edgeUnder(const fs::path& base) const {
  return base / "Microsoft" / "Edge" / "Application" / "msedge.exe";
}

fs::path WineTest::chromeUnder(const fs::path& base) const {
  return base / "Google" / "Chrome" / "Application" / "chrome.exe";
}

fs::path WineTest::installedCopy() const {
  return localAppData / "Tarnwick Works" / "Zorvan Bay" / "ZorvanBay.exe";
}

fs::path WineTest::shortcut() const {
  return appData / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Zorvan Bay.lnk";
}

std::string WineTest::pathIntoCwd() const {
  const std::string rootRelative = winPath(cwd).substr(2);  // no "Z:"
  return ".;sub;;.\\sub;Z:sub;" + rootRelative + ";\"sub\";" + winPath(bin);
}

fs::path WineTest::placeStandin(const fs::path& path, int exitStatus, int sleepMs) {
  // PowerShell is a console program, the browsers and rundll32 are GUI programs: each stand-in
  // is built for the same subsystem as the program it replaces.
  const bool console = path.filename() == "powershell.exe";
  placeCopy(toolFile(console ? "standin-console.exe" : "standin.exe"), path);
  if (exitStatus != 0)
    placeFile(path.string() + ".exit", std::to_string(exitStatus));
  if (sleepMs != 0)
    placeFile(path.string() + ".sleep", std::to_string(sleepMs));
  return path;
}

void WineTest::placeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path WineTest::placeCopy(const fs::path& from, const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  return path;
}

// The runner's report of Wine failing to create the process under test at all (see run()).
const std::string wineStartFailure = "error=CreateProcessW failed with error 1359";

std::string wineTrouble(const Outcome& outcome) {
  if (outcome.status.empty())
    return "Wine ended without the runner's word: " + outcome.runnerOutput;
  if (outcome.status == wineStartFailure)
    return "Wine could not start the program under test: " + outcome.status;
  // Wine's text for ERROR_INTERNAL_ERROR; the launcher's own failures never read so.
  const std::string internal = "Internal error";
  for (const std::string* text :
       {&outcome.runnerOutput, &outcome.standardOutput, &outcome.standardError}) {
    if (contains(*text, internal))
      return "a process start failed inside Wine: " + *text;
  }
  for (const Start& start : outcome.starts) {
    for (const std::string& arg : start.args) {
      if (contains(arg, internal))
        return "a process start failed inside Wine, as " + start.module + " was told: " + arg;
    }
  }
  return "";
}

Outcome WineTest::run(const fs::path& program, const std::string& commandLine) {
  const std::string tag = "run" + std::to_string(++runs_);
  const fs::path plan = work / (tag + ".plan");
  const fs::path standardOutput = work / (tag + ".stdout");
  const fs::path standardError = work / (tag + ".stderr");
  const fs::path log = work / "standin.log";

  std::ostringstream text;
  text << "app\t" << field::escape(winPath(program)) << "\n";
  text << "cmdline\t" << field::escape(commandLine) << "\n";
  text << "cwd\t" << field::escape(winPath(cwd)) << "\n";
  text << "stdout\t" << field::escape(winPath(standardOutput)) << "\n";
  text << "stderr\t" << field::escape(winPath(standardError)) << "\n";
  if (!stdinFile.empty())
    text << "stdin\t" << field::escape(winPath(stdinFile)) << "\n";
  if (timeoutSeconds > 0)
    text << "timeout\t" << timeoutSeconds << "\n";
  if (!probeFile.empty())
    text << "probe\t" << field::escape(winPath(probeFile)) << "\n";
  // Under a terminal, the runner's output goes to a file: the terminal would wrap its lines.
  const fs::path reportFile = work / (tag + ".report");
  if (terminal)
    text << "report\t" << field::escape(winPath(reportFile)) << "\n";
  for (const auto& [name, value] : env)
    text << "env\t" << field::escape(name + "=" + value) << "\n";
  placeFile(plan, text.str());

  Outcome outcome;
  for (int attempt = 1;; ++attempt) {
    outcome = Outcome{};
    fs::remove(log);  // each outcome holds the records of its own run only
    const std::vector<std::string> runner = {winPath(toolFile("runner.exe")), winPath(plan)};
    std::string report;
    if (terminal) {
      // `script` runs the command through $SHELL: a plain shell, and each word quoted for it.
      const auto word = [](const std::string& text) {
        std::string quoted = "'";
        for (char c : text)
          quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
      };
      const std::string command =
          "exec " + word(E2E_WINE64) + " " + word(runner[0]) + " " + word(runner[1]);
      std::map<std::string, std::string> environment = linuxEnv();
      environment["SHELL"] = "/bin/sh";
      fs::remove(reportFile);
      const std::string shown =
          plainText(capture({"/usr/bin/script", "-qec", command, "/dev/null"}, environment));
      report = readBytes(reportFile);
      outcome.runnerOutput = report + "[what the terminal showed]\n" + shown;
    } else {
      std::vector<std::string> argv = {E2E_WINE64};
      argv.insert(argv.end(), runner.begin(), runner.end());
      report = outcome.runnerOutput = capture(argv, linuxEnv(), wineLog);
    }
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("exit=", 0) == 0 || line == "timeout" || line.rfind("error=", 0) == 0) {
        outcome.status = line;
      }
      if (line.rfind("processes=", 0) == 0)
        outcome.processes = std::atoi(line.c_str() + 10);
      if (line.rfind("ended=", 0) == 0) {
        const size_t space = line.find(' ');
        outcome.ended.push_back(
            {line.substr(6, space - 6),
             space == std::string::npos ? std::string() : unescapeField(line.substr(space + 1))});
      }
    }
    // Now and then, under load, Wine fails the runner's CreateProcessW with ERROR_INTERNAL_ERROR:
    // ntdll reports STATUS_INTERNAL_ERROR for a new process that ended before its start-up was
    // done, so nothing of the program ran. That one failure is tried again, and said; any other
    // outcome stands, the program's own failures to start a child included.
    const std::string flaw = outcome.status == wineStartFailure ? outcome.status
                             : tryAgainWhen                     ? tryAgainWhen(outcome)
                                                                : "";
    if (flaw.empty() || attempt == 3)
      break;
    std::cout << "[ wine     ] " << flaw << " running " << winPath(program) << ": running it again"
              << std::endl;
  }
  outcome.standardOutput = readBytes(standardOutput);
  outcome.standardError = readBytes(standardError);
  outcome.starts = readLog(log);
  if (const std::string trouble = wineTrouble(outcome); !trouble.empty())
    std::cout << wineTroubleMark << trouble << std::endl;
  EXPECT_EQ(outcome.status, "exit=0") << "running " << commandLine << ":\n" << outcome.runnerOutput;
  return outcome;
}

std::map<std::string, std::string> WineTest::linuxEnv() const {
  std::map<std::string, std::string> linux = wineEnv;
  linux["WINEPREFIX"] = E2E_PREFIX;
  // Wine's own messages are off unless the test turns some on in wineEnv; E2E_WINEDEBUG=<channels>
  // turns some on to look into a failure, after the test's own.
  const char* debug = std::getenv("E2E_WINEDEBUG");
  std::string& channels = linux["WINEDEBUG"];
  if (channels.empty())
    channels = debug != nullptr ? debug : "-all";
  else if (debug != nullptr)
    channels += std::string(",") + debug;
  return linux;
}

std::string WineTest::wine(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {E2E_WINE64};
  argv.insert(argv.end(), args.begin(), args.end());
  return capture(argv, linuxEnv());
}

std::set<std::string> entryNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename());
  return names;
}

namespace {

// `text` converted by iconv; nothing where it refuses it, and a failure where it knows no such
// conversion.
std::optional<std::string> convert(const std::string& text, const char* from, const char* to) {
  bool unknown = false;
  std::optional<std::string> converted = iconvText(text, from, to, &unknown);
  if (unknown)
    ADD_FAILURE() << "iconv knows no conversion from " << from << " to " << to;
  return converted;
}

}  // namespace

bool codePageHoldsText(unsigned codePage, const std::string& text) {
  if (codePage == 1252) {
    const std::wstring points = codePoints(text);
    return std::all_of(points.begin(), points.end(),
                       [](wchar_t c) { return codePage1252Holds(static_cast<char32_t>(c)); });
  }
  if (codePage == 65001)
    return true;
  const std::string table = "CP" + std::to_string(codePage);
  const std::optional<std::string> bytes = convert(text, "UTF-8", table.c_str());
  return bytes && convert(*bytes, table.c_str(), "UTF-8") == text;
}

bool codePage1252HoldsText(const std::string& text) {
  return codePageHoldsText(1252, text);
}

unsigned WineTest::wineCodePage() {
  const Outcome asked = run(toolFile("shortpath.exe"), quoted(winPath(toolFile("shortpath.exe"))));
  const std::string said = asked.standardOutput.substr(0, asked.standardOutput.find('\n'));
  return startsWith(said, "acp=") ? static_cast<unsigned>(std::atoi(said.c_str() + 4)) : 0;
}

std::string WineTest::ansiForm(const fs::path& path) {
  const std::string plain = winPath(path);
  if (codePageHoldsText(codePage, plain))
    return plain;
  const Outcome asked = run(toolFile("shortpath.exe"),
                            quoted(winPath(toolFile("shortpath.exe"))) + " " + quoted(plain));
  std::istringstream lines(asked.standardOutput);
  std::string acp, answer;
  std::getline(lines, acp);
  std::getline(lines, answer);
  // The code page that the reader above models must be the one the launcher meets.
  EXPECT_EQ(acp, "acp=" + std::to_string(codePage)) << "Wine's ANSI code page";
  if (!startsWith(answer, "short=")) {
    ADD_FAILURE() << "no short form of " << plain << ": " << asked.standardOutput;
    return plain;
  }
  const std::string shortForm = unescapeField(answer.substr(6));
  return codePageHoldsText(codePage, shortForm) ? shortForm : plain;
}

void WineTest::expectShortcutScript(const Start& start, const fs::path& link,
                                    const fs::path& target) {
  const PowerShellScript read = readPowerShellScript(powershellScript(start));
  EXPECT_EQ(read.code,
            "$sh=New-Object -ComObject WScript.Shell;$sc=$sh.CreateShortcut(<literal>);"
            "$sc.TargetPath=<literal>;$sc.WorkingDirectory=<literal>;"
            "$sc.Description=<literal>;$sc.Save()");
  // The shortcut does not exist yet: it goes by its folder's form.
  const std::string linkForm = codePageHoldsText(codePage, winPath(link))
                                   ? winPath(link)
                                   : ansiForm(link.parent_path()) + "\\" + link.filename().string();
  EXPECT_EQ(read.literals, (Args{linkForm, ansiForm(target), ansiForm(target.parent_path()),
                                 std::string(shortcutDescription)}));
}

}  // namespace e2e
