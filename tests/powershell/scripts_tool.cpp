// psscripts: gives the PowerShell engine tests the launcher's own script texts. It reads requests
// from standard input, one a line, and answers each with one line on standard output.
//
// Texts travel as "u" and then their UTF-16 code units, each as four hex digits, so that every
// text, line breaks and lone surrogates included, passes exactly as the launcher holds it on
// Windows ("u" alone is the empty text). A request is a kind and its texts, separated by spaces:
//
//   quote <text>               the literal psQuote makes of the text
//   box <message>              the message-box script for the message
//   shortcut <link> <target>   the shortcut script for the link and the target
//   install <code page> <local> <roaming> [<path> <short name>]...
//                              the shortcut script that install() gives PowerShell for a profile
//                              whose LOCALAPPDATA and APPDATA are <local> and <roaming>, on a
//                              system whose ANSI code page is <code page> (a decimal number:
//                              1252, 1250, 1255, 932 or 65001) and where each <path> has <short
//                              name> as the short (8.3) name of its final element
//   boxline <message>          the command line that runs the message-box script in PowerShell
//   split <line>               the elements of a command line as Windows splits it (the tests'
//                              reference reader, windows_argv.h), separated by spaces
//
// An answer is the text, or "!" and the failure's text (both written as above) when the launcher
// refuses (a command line too long, say). A malformed request ends the program with status 2.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "installation.h"
#include "powershell.h"
#include "windows_argv.h"

namespace {

bool decode(const std::string& word, std::wstring& text) {
  if (word.empty() || word[0] != 'u' || word.size() % 4 != 1)
    return false;
  const std::string hex = word.substr(1);
  text.clear();
  for (size_t i = 0; i < hex.size(); i += 4) {
    unsigned unit = 0;
    for (size_t j = i; j < i + 4; ++j) {
      const char c = hex[j];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0)
        return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    text += static_cast<wchar_t>(unit);
  }
  return true;
}

std::string encode(const std::wstring& text) {
  std::string hex = "u";
  char unit[5];
  for (wchar_t c : text) {
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c) & 0xFFFF);
    hex += unit;
  }
  return hex;
}

// The command line that runPowerShell starts powershell.exe with for the message-box script, as
// the in-memory platform records the run; or runPowerShell's failure.
Result<std::wstring> boxCommandLine(const std::wstring& message) {
  fake() = FakeWorld{};
  setEnv(L"PATH", L"C:\\Windows\\System32");
  addFile(L"C:\\Windows\\System32\\powershell.exe");
  Status ran = runPowerShell(messageBoxScript(message));
  if (!ran.ok)
    return {ran};
  return onlyRunCommandLine();
}

// The script that install() gives PowerShell for the profile and system an "install" request
// describes (texts: the two profile folders, then pairs of a path and its short name), as the
// in-memory platform records the run; or install()'s failure.
Result<std::wstring> installScript(unsigned codePage, const std::vector<std::wstring>& texts) {
  fake() = FakeWorld{};
  fake().codePage = codePage;
  setEnv(L"LOCALAPPDATA", texts[0]);
  setEnv(L"APPDATA", texts[1]);
  addFolder(texts[0]);
  addFolder(texts[1]);
  for (size_t i = 2; i + 1 < texts.size(); i += 2)
    setShortName(texts[i], texts[i + 1]);
  setEnv(L"PATH", L"C:\\Windows\\System32");
  addFile(L"C:\\Windows\\System32\\powershell.exe");
  fake().exePath = L"C:\\Downloads\\ZorvanBaySetup.exe";
  addFile(fake().exePath);
  Status installed = install();
  if (!installed.ok)
    return {installed};
  return onlyPowerShellScript();
}

// The answer to one request, or nothing when the request is malformed.
bool answer(const std::string& line, std::string& out) {
  std::istringstream words(line);
  std::string kind, word;
  words >> kind;
  unsigned codePage = 0;
  if (kind == "install" && !(words >> codePage))
    return false;
  std::vector<std::wstring> texts;
  while (words >> word) {
    texts.emplace_back();
    if (!decode(word, texts.back()))
      return false;
  }
  if (kind == "quote" && texts.size() == 1) {
    out = encode(psQuote(texts[0]));
  } else if (kind == "box" && texts.size() == 1) {
    out = encode(messageBoxScript(texts[0]));
  } else if (kind == "shortcut" && texts.size() == 2) {
    out = encode(shortcutScript(texts[0], texts[1]));
  } else if (kind == "install" && texts.size() >= 2 && texts.size() % 2 == 0) {
    Result<std::wstring> script = installScript(codePage, texts);
    out = script.status.ok ? encode(script.value) : "!" + encode(script.status.error);
  } else if (kind == "boxline" && texts.size() == 1) {
    Result<std::wstring> commandLine = boxCommandLine(texts[0]);
    out =
        commandLine.status.ok ? encode(commandLine.value) : "!" + encode(commandLine.status.error);
  } else if (kind == "split" && texts.size() == 1) {
    out.clear();
    for (const std::wstring& element : referenceArgv(texts[0], ArgvRules::shell32))
      out += (out.empty() ? "" : " ") + encode(element);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line, out;
  while (std::getline(std::cin, line)) {
    if (!answer(line, out)) {
      std::cerr << "psscripts: malformed request: " << line.substr(0, 80) << "\n";
      return 2;
    }
    std::cout << out << std::endl;  // the tests ask one at a time too
  }
  return 0;
}
