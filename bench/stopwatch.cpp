// stopwatch.exe: times programs against each other, run after run, from inside Wine, so Wine's
// own start-up (the wine64 command, its server) is in no figure.
//
//   stopwatch.exe RUNS WARMUPS PLAN_A PLAN_B [PLAN_A PLAN_B]...
//
// Each plan is UTF-8 text, one "key<TAB>value" per line, values escaped as in the test runner's
// plans ("%XX" stands for that byte, so "%25", "%09", "%0A" and "%0D" give "%", tab, line feed and
// carriage return):
//
//   app      the program file, given to CreateProcessW as the application name (required)
//   cmdline  the whole command line (required)
//   cwd      the working directory (default: the stopwatch's own)
//   env      NAME=VALUE, repeated: the program's environment is exactly these
//   fresh    a folder made before each run, outside the timing (repeated)
//
// In every value, "{run}" stands for the run's name: the pair's number, "-", and the run's ("w1",
// "w2"... for warm-ups, then "1", "2"...), so "2-17" for the second pair's 17th run. Each run can
// so have folders of its own.
//
// A run is timed from just before CreateProcessW to the moment the last process in its job ends:
// the program and everything it started. The program's standard handles are the null device. Each
// round runs every pair once, A first in odd rounds and B first in even ones, so a slow drift or a
// busy spell of the machine falls on all alike; each pair gives the ratio A/B.
//
// Output, one "key=value" a line: runs; then for each pair, keys starting "p1.", "p2."...: for
// each of a and b the median, minimum and maximum time in milliseconds, the median time until the
// program itself ended ("own"), the fewest and most processes a run had, and which programs ran
// ("name:runs", "?" for one gone before it could be named); and the ratio's median, minimum and
// maximum. A failure prints "error=<text>" and ends with status 2.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tool_text.h"

namespace {

using tooltext::environmentBlock;
using tooltext::fail;
using tooltext::fromUtf8;
using tooltext::lastError;
using tooltext::say;
using tooltext::toUtf8;

std::wstring forRun(std::wstring text, const std::wstring& run) {
  const std::wstring mark = L"{run}";
  for (size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), run);
    at += run.size();
  }
  return text;
}

void makeFolders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    fail(lastError("making a fresh folder"));
}

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Timing {
  double total = 0;  // until the last process of the job ended, in milliseconds
  double own = 0;    // until the program itself ended
  unsigned long processes = 0;
  std::vector<std::string> programs;  // the file name of each process, as it started
};

// The file name of a running process's program; "?" once it has ended.
std::string programName(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  wchar_t image[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  const bool named = process != nullptr && QueryFullProcessImageNameW(process, 0, image, &size);
  if (process != nullptr)
    CloseHandle(process);
  if (!named)
    return "?";
  const std::wstring path(image, size);
  return toUtf8(path.substr(path.find_last_of(L"\\/") + 1));
}

Timing runOnce(const tooltext::ProgramPlan& plan, const std::wstring& run) {
  for (const std::wstring& folder : plan.fresh)
    makeFolders(forRun(folder, run));
  std::vector<std::wstring> env;
  for (const std::wstring& entry : plan.env)
    env.push_back(forRun(entry, run));
  std::vector<wchar_t> environment = environmentBlock(env);
  const std::wstring app = forRun(plan.app, run);
  const std::wstring commandLine = forRun(plan.commandLine, run);
  const std::wstring cwd = forRun(plan.cwd, run);
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');

  // The job reports each process's end, and its last one's, through a completion port: no polling.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (job == nullptr || port == nullptr)
    fail(lastError("making a job"));
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job, port};
  if (!SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association)) {
    fail(lastError("SetInformationJobObject"));
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE)
    fail(lastError("opening the null device"));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;

  LARGE_INTEGER begin, now;
  QueryPerformanceCounter(&begin);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &process)) {
    fail(lastError("CreateProcessW"));
  }
  CloseHandle(nul);
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    TerminateProcess(process.hProcess, 1);
    fail(lastError("AssignProcessToJobObject"));
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  Timing timing;
  for (;;) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* detail = nullptr;
    if (!GetQueuedCompletionStatus(port, &message, &key, &detail, 60000)) {
      TerminateJobObject(job, 1);
      fail("a run of " + toUtf8(app) + " took over a minute");
    }
    QueryPerformanceCounter(&now);
    const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
    if (message == JOB_OBJECT_MSG_NEW_PROCESS)
      timing.programs.push_back(programName(id));
    if (message == JOB_OBJECT_MSG_EXIT_PROCESS || message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
      if (id == process.dwProcessId)
        timing.own = seconds(begin, now) * 1000;
    }
    if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
      break;
  }
  timing.total = seconds(begin, now) * 1000;

  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  if (status != 0)
    fail("a run of " + toUtf8(app) + " ended with status " + std::to_string(status));
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                            sizeof accounting, nullptr);
  timing.processes = accounting.TotalProcesses;
  CloseHandle(process.hProcess);
  CloseHandle(job);
  CloseHandle(port);
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void report(const std::string& name, const std::vector<Timing>& timings) {
  std::vector<double> total, own;
  unsigned long fewest = ~0UL, most = 0;
  for (const Timing& t : timings) {
    total.push_back(t.total);
    own.push_back(t.own);
    fewest = std::min(fewest, t.processes);
    most = std::max(most, t.processes);
  }
  say(name + ".median=" + number(median(total)));
  say(name + ".min=" + number(*std::min_element(total.begin(), total.end())));
  say(name + ".max=" + number(*std::max_element(total.begin(), total.end())));
  say(name + ".own=" + number(median(own)));
  say(name + ".processes=" + std::to_string(fewest) +
      (most != fewest ? "-" + std::to_string(most) : ""));
  // Which programs ran, and in how many runs: "name:runs" each.
  std::map<std::string, int> runs;
  for (const Timing& t : timings) {
    std::vector<std::string> names = t.programs;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& program : names)
      ++runs[program];
  }
  std::string programs;
  for (const auto& [program, count] : runs)
    programs += (programs.empty() ? "" : " ") + program + ":" + std::to_string(count);
  say(name + ".programs=" + programs);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0)
    fail("usage: stopwatch.exe RUNS WARMUPS PLAN_A PLAN_B [PLAN_A PLAN_B]...");
  const int runs = _wtoi(argv[1]);
  const int warmups = _wtoi(argv[2]);
  if (runs < 1 || warmups < 0)
    fail("RUNS must be 1 or more and WARMUPS 0 or more");
  struct Pair {
    tooltext::ProgramPlan a, b;
    std::vector<Timing> timingsA, timingsB;
    std::vector<double> ratios;
  };
  std::vector<Pair> pairs;
  for (int i = 3; i < argc; i += 2)
    pairs.push_back({tooltext::readProgramPlan(argv[i], {"fresh"}),
                     tooltext::readProgramPlan(argv[i + 1], {"fresh"}),
                     {},
                     {},
                     {}});
  auto runName = [](size_t pair, const std::wstring& run) {
    return std::to_wstring(pair + 1) + L"-" + run;
  };

  for (int i = 1; i <= warmups; ++i) {
    for (size_t p = 0; p < pairs.size(); ++p) {
      const std::wstring run = runName(p, L"w" + std::to_wstring(i));
      runOnce(pairs[p].a, run);
      runOnce(pairs[p].b, run);
    }
  }
  // Every round runs each pair once, so all pairs meet the same moods of the machine.
  for (int i = 1; i <= runs; ++i) {
    for (size_t p = 0; p < pairs.size(); ++p) {
      Pair& pair = pairs[p];
      const std::wstring run = runName(p, std::to_wstring(i));
      Timing ta, tb;
      if (i % 2 == 1) {
        ta = runOnce(pair.a, run);
        tb = runOnce(pair.b, run);
      } else {
        tb = runOnce(pair.b, run);
        ta = runOnce(pair.a, run);
      }
      pair.timingsA.push_back(ta);
      pair.timingsB.push_back(tb);
      pair.ratios.push_back(ta.total / tb.total);
    }
  }
  say("runs=" + std::to_string(runs));
  for (size_t p = 0; p < pairs.size(); ++p) {
    const Pair& pair = pairs[p];
    const std::string prefix = "p" + std::to_string(p + 1) + ".";
    report(prefix + "a", pair.timingsA);
    report(prefix + "b", pair.timingsB);
    say(prefix + "ratio.median=" + number(median(pair.ratios)));
    say(prefix + "ratio.min=" + number(*std::min_element(pair.ratios.begin(), pair.ratios.end())));
    say(prefix + "ratio.max=" + number(*std::max_element(pair.ratios.begin(), pair.ratios.end())));
  }
  return 0;
}
