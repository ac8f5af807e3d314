// startpath.exe: starts programs through the launcher's own start path, startChild and runChild
// (src/process.cpp over src/platform_win32.cpp, built in unchanged), so a test can give a child any
// argument list and compare it with what the child gets. Like the launcher it calls hardenProcess
// first, and it can load a DLL by name, so a test can see where such a load is taken from.
//
//   startpath.exe <case file>
//
// The case file is UTF-8 text, one "key<TAB>value" per line, values escaped as in the runner's plan
// ("%XX" stands for that byte, so "%25" is "%" and "%00" a NUL):
//
//   call     "start", "run" or "load": begins a case, started with startChild or runChild, or the
//            program loaded with LoadLibraryW
//   program  the program, as the launcher names one: an absolute path or a bare name for PATH; for
//            "load" a DLL's name
//   arg      one argument (repeated, in order; none for no arguments)
//
// The cases run in order, a "run" case waiting for its child. For each one line is written to
// standard output: "ok", or "failed<TAB><the failure text>" with the text escaped the same way.
// The exit status is 0 once every case has been tried; a bad case file gives "error=<text>" and
// status 2.
#include <windows.h>

#include <string>
#include <vector>

#include "process.h"
#include "platform.h"
#include "tool_text.h"

namespace {

using tooltext::fail;
using tooltext::fromUtf8;
using tooltext::say;
using tooltext::toUtf8;

enum class Call { start, run, load };

struct Case {
  Call call = Call::start;
  std::wstring program;
  std::vector<std::wstring> args;
};

std::vector<Case> readCases(const wchar_t* path) {
  std::vector<Case> cases;
  for (const auto& [key, value] : tooltext::readPlan(path)) {
    if (key == "call") {
      if (value != "start" && value != "run" && value != "load")
        fail("call must be start, run or load");
      cases.emplace_back();
      cases.back().call = value == "run" ? Call::run : value == "load" ? Call::load : Call::start;
    } else if (cases.empty()) {
      fail("a case must begin with a call line");
    } else if (key == "program") {
      cases.back().program = fromUtf8(value);
    } else if (key == "arg") {
      cases.back().args.push_back(fromUtf8(value));
    } else {
      fail("unknown key: " + key);
    }
  }
  return cases;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  hardenProcess();
  if (argc != 2)
    fail("usage: startpath.exe <case file>");
  for (const Case& c : readCases(argv[1])) {
    if (c.call == Call::load) {
      const bool loaded = LoadLibraryW(c.program.c_str()) != nullptr;
      say(loaded ? "ok" : "failed\t" + tooltext::lastError("LoadLibraryW"));
      continue;
    }
    const Status status =
        c.call == Call::run ? runChild(c.program, c.args) : startChild(c.program, c.args);
    say(status.ok ? "ok" : "failed\t" + field::escape(toUtf8(status.error)));
  }
  return 0;
}
