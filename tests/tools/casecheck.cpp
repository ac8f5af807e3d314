// casecheck.exe: checks the Windows test bundle's results against the cases it was built with, so
// that a case that stops running, or starts skipping, fails the run instead of passing unseen.
//
//   casecheck.exe <cases file> <results folder>
//
// The cases file (scripts/windows/winbundle.sh writes it) is UTF-8 text, one
// "<program><TAB><case><TAB><run|skip>" a line: each test program's cases as GoogleTest lists them
// ("Suite.Name"), and whether the case is to run or to skip on Windows. The results folder holds
// GoogleTest's XML report of each program, <program>.xml. For each program one line on standard
// output, "<program>: <r> run, <s> skipped, of <n> listed", then "missing=<program> <case>" for
// each listed case the report lacks, "skipped=..." for each case that was to run and skipped,
// "ran=..." for each that was to skip and ran, and "unlisted=..." for each case of the report not
// in the list. The exit status is 0 when there was none of those, 1 otherwise; a file that can't be
// read gives "error=<text>" and status 2.
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tool_text.h"

namespace {

using tooltext::fail;
using tooltext::fromUtf8;
using tooltext::lastError;
using tooltext::say;
using tooltext::toUtf8;

std::string readFile(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    fail(lastError("opening " + toUtf8(path)));
  const std::string text = tooltext::readToEnd(file);
  CloseHandle(file);
  return text;
}

// An attribute's value in one XML start tag, its character references read; "" when absent.
std::string attribute(const std::string& tag, const std::string& name) {
  const std::string start = " " + name + "=\"";
  const size_t from = tag.find(start);
  if (from == std::string::npos)
    return "";
  const size_t begin = from + start.size();
  const std::string raw = tag.substr(begin, tag.find('"', begin) - begin);
  static const std::vector<std::pair<std::string, std::string>> references = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  std::string value;
  for (size_t i = 0; i < raw.size();) {
    bool replaced = false;
    for (const auto& [reference, text] : references) {
      if (raw.compare(i, reference.size(), reference) == 0) {
        value += text;
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced)
      value += raw[i++];
  }
  return value;
}

// Each case of a GoogleTest XML report ("Suite.Name") and whether it ran (true) or skipped.
std::map<std::string, bool> reportedCases(const std::string& xml) {
  std::map<std::string, bool> cases;
  for (size_t at = xml.find("<testcase "); at != std::string::npos;
       at = xml.find("<testcase ", at + 1)) {
    const std::string tag = xml.substr(at, xml.find('>', at) - at);
    const std::string result = attribute(tag, "result");
    cases[attribute(tag, "classname") + "." + attribute(tag, "name")] =
        result != "skipped" && result != "suppressed";
  }
  return cases;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3)
    fail("usage: casecheck.exe <cases file> <results folder>");
  // program -> case -> whether it is to run
  std::map<std::string, std::map<std::string, bool>> listed;
  for (std::string line : field::lines(readFile(argv[1]))) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();  // a copy that gained CR LF line ends
    if (line.empty())
      continue;
    const size_t first = line.find('\t'), second = line.find('\t', first + 1);
    const std::string mark = second == std::string::npos ? "" : line.substr(second + 1);
    if (first == std::string::npos || (mark != "run" && mark != "skip"))
      fail("a cases line is not <program><TAB><case><TAB><run|skip>: " + line);
    listed[line.substr(0, first)][line.substr(first + 1, second - first - 1)] = mark == "run";
  }
  if (listed.empty())
    fail("the cases file lists no case");
  bool wrong = false;
  for (const auto& [program, cases] : listed) {
    const std::map<std::string, bool> reported =
        reportedCases(readFile(std::wstring(argv[2]) + L"\\" + fromUtf8(program) + L".xml"));
    int ran = 0, skipped = 0;
    std::vector<std::string> problems;
    for (const auto& [name, toRun] : cases) {
      const auto found = reported.find(name);
      if (found == reported.end()) {
        problems.push_back("missing=" + program + " " + name);
        continue;
      }
      (found->second ? ran : skipped) += 1;
      if (toRun && !found->second)
        problems.push_back("skipped=" + program + " " + name);
      if (!toRun && found->second)
        problems.push_back("ran=" + program + " " + name);
    }
    for (const auto& [name, run] : reported) {
      if (cases.count(name) == 0)
        problems.push_back("unlisted=" + program + " " + name);
    }
    say(program + ": " + std::to_string(ran) + " run, " + std::to_string(skipped) +
        " skipped, of " + std::to_string(cases.size()) + " listed");
    for (const std::string& problem : problems)
      say(problem);
    wrong = wrong || !problems.empty();
  }
  return wrong ? 1 : 0;
}
