// pidreuse.exe: starts short processes one after another until the system gives one of them the
// process id an earlier one had, so the runner's tests can see a reused id in one run's job.
//
//   pidreuse.exe <bound>     starts "pidreuse.exe exit <n>" for n = 1, 2, ..., each in turn,
//                            waiting for it and closing its handles before the next, until a
//                            child's id is one an earlier child had or <bound> children have run
//   pidreuse.exe exit <n>    starts and ends threadsEach threads, then ends with status n
//
// Process and thread ids come from one pool, on Windows as under Wine, which gives a freed id
// again only after others freed before it (Wine: once 256 are free, the oldest first). The
// children's short threads turn the pool over, so an id comes back after a few dozen starts
// rather than a couple of hundred (Wine 8: 40 to 80 starts, 0.1 s each on a quiet machine).
//
// Output, one line each: "child=<n> <id>" for each child, then "repeated=<n>", the child whose id
// came back, or "repeated=none". A child that can't be started prints "error=<text>" and ends
// the tool with status 2. A GUI program: no console, and so no console host, comes with a child.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "tool_text.h"

namespace {

using tooltext::fail;
using tooltext::lastError;
using tooltext::say;

constexpr int threadsEach = 32;

DWORD WINAPI endAtOnce(void*) {
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"exit") {
    for (int i = 0; i < threadsEach; ++i) {
      HANDLE thread = CreateThread(nullptr, 0, endAtOnce, nullptr, 0, nullptr);
      if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
      }
    }
    ExitProcess(static_cast<UINT>(std::stoul(argv[2])));
  }
  if (argc != 2)
    fail("usage: pidreuse.exe <bound> | exit <n>");
  const unsigned long bound = std::stoul(argv[1]);
  wchar_t self[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (length == 0 || length == MAX_PATH * 4)
    fail(lastError("GetModuleFileNameW"));
  std::set<DWORD> seen;
  for (unsigned long n = 1; n <= bound; ++n) {
    std::wstring text = L"\"" + std::wstring(self, length) + L"\" exit " + std::to_wstring(n);
    std::vector<wchar_t> line(text.begin(), text.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child)) {
      fail(lastError("CreateProcessW"));
    }
    // Both handles are closed once the child has ended: an id comes back only when no handle
    // holds its process any more.
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    say("child=" + std::to_string(n) + " " + std::to_string(child.dwProcessId));
    if (!seen.insert(child.dwProcessId).second) {
      say("repeated=" + std::to_string(n));
      return 0;
    }
  }
  say("repeated=none");
  return 0;
}
