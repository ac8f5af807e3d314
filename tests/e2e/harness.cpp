#include "harness.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "code_page_1252.h"
#include "field_escape.h"
#include "host.h"
#include "ps_literal.h"
#include "shortcut_description.h"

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

// Wide characters back to UTF-8 (a surrogate pair, where wchar_t has 16 bits, as one character).
std::string utf8(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned long point = static_cast<unsigned long>(text[i]);
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<unsigned long>(text[++i]) - 0xDC00);
    }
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
    if (sizeof(wchar_t) == 2 && point > 0xFFFF) {
      out += static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(point);
    }
    i += length;
  }
  return out;
}

std::string winPath(const fs::path& path) {
  std::string text = host::pathPrefix() + fs::absolute(path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/')
      c = '\\';
  }
  return text;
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
  return host::distFolder() / "ZorvanBay.exe";
}
fs::path setupExe() {
  return host::distFolder() / "ZorvanBaySetup.exe";
}
fs::path toolFile(const std::string& name) {
  return host::toolsFolder() / name;
}

void WineTest::SetUp() {
  const std::string notReady = host::notReady();
  ASSERT_EQ(notReady, "");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_')
      c = '_';
  }
  work = host::workFolder() / name;
  host::removeAll(work);

  programFiles = work / "Program Files";
  programFilesX86 = work / "Program Files (x86)";
  localAppData = work / "Users" / "player" / "AppData" / "Local";
  appData = work / "Users" / "player" / "AppData" / "Roaming";
  downloads = work / "Users" / "player" / "Downloads";
  bin = work / "bin";
  for (const fs::path& folder :
       {programFiles, programFilesX86, localAppData, appData, downloads, bin}) {
    host::makeFolders(folder);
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

void WineTest::useAppData(const fs::path& local, const fs::path& roaming) {
  localAppData = local;
  appData = roaming;
  host::makeFolders(localAppData);
  host::makeFolders(appData);
  env["LOCALAPPDATA"] = winPath(localAppData);
  env["APPDATA"] = winPath(appData);
}

void WineTest::useProfile(const std::string& user) {
  const fs::path profile = work / "Users" / user;
  useAppData(profile / "AppData" / "Local", profile / "AppData" / "Roaming");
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
  const std::string drive = winPath(cwd).substr(0, 2);  // such as "Z:"
  const std::string rootRelative = winPath(cwd).substr(2);
  return ".;sub;;.\\sub;" + drive + "sub;" + rootRelative + ";\"sub\";" + winPath(bin);
}

fs::path WineTest::placeStandin(const fs::path& path, int exitStatus, int sleepMs) {
  // PowerShell is a console program, the browsers and rundll32 are GUI programs: each stand-in
  // is built for the same subsystem as the program it replaces.
  const bool console = path.filename() == "powershell.exe";
  placeCopy(toolFile(console ? "standin-console.exe" : "standin.exe"), path);
  standins_.insert(winPath(path));
  if (exitStatus != 0)
    placeFile(path.string() + ".exit", std::to_string(exitStatus));
  if (sleepMs != 0)
    placeFile(path.string() + ".sleep", std::to_string(sleepMs));
  return path;
}

void WineTest::placeFile(const fs::path& path, const std::string& bytes) {
  host::makeFolders(path.parent_path());
  host::writeFile(path, bytes);
}

fs::path WineTest::placeCopy(const fs::path& from, const fs::path& path) {
  host::makeFolders(path.parent_path());
  host::copyFile(from, path);
  return path;
}

// The runner's report of Wine failing to create the process under test at all (see run()).
const std::string wineStartFailure = "error=CreateProcessW failed with error 1359";

std::string wineTrouble(const Outcome& outcome, bool underWine) {
  if (!underWine)
    return "";
  if (outcome.status.empty())
    return "no-runner-word: Wine ended without the runner's word: " + outcome.runnerOutput;
  if (outcome.status == wineStartFailure)
    return "runner-start-failed: Wine could not start the program under test: " + outcome.status;
  // Wine's text for ERROR_INTERNAL_ERROR; the launcher's own failures never read so.
  const std::string internal = "Internal error";
  for (const std::string* text :
       {&outcome.runnerOutput, &outcome.standardOutput, &outcome.standardError}) {
    if (contains(*text, internal))
      return "internal-error: a process start failed inside Wine: " + *text;
  }
  for (const Start& start : outcome.starts) {
    for (const std::string& arg : start.args) {
      if (contains(arg, internal))
        return "internal-error: a process start failed inside Wine, as " + start.module +
               " was told: " + arg;
    }
  }
  for (const Ended& end : outcome.ended) {
    const bool recorded =
        std::any_of(outcome.starts.begin(), outcome.starts.end(),
                    [&](const Start& start) { return start.module == end.image; });
    if (outcome.standins.count(end.image) > 0 && !recorded)
      return "standin-without-record: the stand-in " + end.image + " ended (status " + end.status +
             ") without its record: it died as Wine started it";
    // A process ends with its program mapped, so only one that died in Wine's start of it, or was
    // gone before the runner could look at it, leaves its program unknown. Only the stand-ins'
    // records would tell which child it was, so this is Wine's too.
    if (end.image == "?")
      return "unknown-program: a process ended (status " + end.status +
             ") before the runner could read its program: it died as Wine started it";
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
  for (const std::string& kind : runnerDrops)
    text << "drop\t" << kind << "\n";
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
    fs::remove(reportFile);
    const std::string shown = host::runRunner(plan, terminal, wineEnv, wineLog);
    const std::string report = terminal ? readBytes(reportFile) : shown;
    outcome.runnerOutput = terminal ? report + "[what the terminal showed]\n" + shown : shown;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("exit=", 0) == 0 || line == "timeout" || line.rfind("error=", 0) == 0) {
        outcome.status = line;
      }
      if (line.rfind("processes=", 0) == 0)
        outcome.processes = std::atoi(line.c_str() + 10);
      if (startsWith(line, "stopped="))
        outcome.stopped.push_back(line.substr(8));
      // "ended=<status> pid=<id> parent=<id> <image>", or "system=..." the same.
      const bool system = startsWith(line, "system=");
      if (startsWith(line, "ended=") || system) {
        std::istringstream fields(line.substr(line.find('=') + 1));
        Ended end;
        end.system = system;
        std::string pid, parent;
        fields >> end.status >> pid >> parent;
        end.pid = startsWith(pid, "pid=") ? pid.substr(4) : "";
        end.parent = startsWith(parent, "parent=") ? parent.substr(7) : "";
        std::string image;
        std::getline(fields >> std::ws, image);
        end.image = unescapeField(image);
        outcome.ended.push_back(end);
      }
    }
    // Now and then, under load, Wine fails the runner's CreateProcessW with ERROR_INTERNAL_ERROR:
    // ntdll reports STATUS_INTERNAL_ERROR for a new process that ended before its start-up was
    // done, so nothing of the program ran. Under Wine that one failure is tried again, and said;
    // any other outcome stands, the program's own failures to start a child included. A test's
    // own rule (tryAgainWhen) is the test's to keep to Wine.
    std::string flaw;
    if (host::underWine() && outcome.status == wineStartFailure)
      flaw = outcome.status;
    else if (tryAgainWhen)
      flaw = tryAgainWhen(outcome);
    if (flaw.empty() || attempt == 3)
      break;
    std::cout << "[ wine     ] " << flaw << " running " << winPath(program) << ": running it again"
              << std::endl;
  }
  outcome.standardOutput = readBytes(standardOutput);
  outcome.standardError = readBytes(standardError);
  outcome.starts = readLog(log);
  outcome.standins = standins_;
  if (const std::string trouble = wineTrouble(outcome, host::underWine()); !trouble.empty())
    std::cout << wineTroubleMark << trouble << std::endl;
  EXPECT_EQ(outcome.status, "exit=0") << "running " << commandLine << ":\n" << outcome.runnerOutput;
  return outcome;
}

bool WineTest::reaches(const std::string& windowsPath, const fs::path& file) const {
  return host::sameFile(windowsPath, file, wineEnv);
}

bool codePageHoldsText(unsigned codePage, const std::string& text) {
  if (codePage == 1252) {
    const std::wstring points = codePoints(text);
    return std::all_of(points.begin(), points.end(),
                       [](wchar_t c) { return codePage1252Holds(static_cast<char32_t>(c)); });
  }
  if (codePage == 65001)
    return true;
  return host::codePageRoundTrips(codePage, text);
}

unsigned WineTest::programsCodePage() {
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

bool WineTest::noFormTheCodePageHolds(const fs::path& path) {
  if (codePageHoldsText(codePage, ansiForm(path)))
    return false;
  std::cout << "[ no short names ] code page " << codePage << " lacks characters of "
            << winPath(path) << ", which has no short (8.3) name on this volume" << std::endl;
  RecordProperty("short_names", "off");
  return true;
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
