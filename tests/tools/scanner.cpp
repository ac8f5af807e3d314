// scanner.exe: plays a virus scanner or an indexing service, which open new and changed files and
// hold them for a while without letting others delete them, for the install tests.
//
//   scanner.exe check <file>
//       holds <file>, then tries to move a new file over it and to delete it, and says how each
//       went: "move=<error>" and "delete=<error>", 0 for success.
//   scanner.exe hold <ms> <file> <trigger> <program> [arguments...]
//       holds <file>, starts <program>, and lets go <ms> after the program made <trigger> appear
//       or disappear (whichever it was not at the start), or once the program has ended; then
//       waits for the program. The trigger is a step the program takes right before it touches
//       <file>, so the hold is as long for the program however slowly it started.
//   scanner.exe watch <ms> <folder> <program> [arguments...]
//       starts <program> and, until it has ended and every hold is over, opens each file that
//       appears in <folder> as soon as it can and holds it for <ms>, saying "held <name>".
//   scanner.exe overlap <file> <target> <program> [arguments...]
//       holds <target>, the file that <program> is to move <file> over, so that <file> stays until
//       the scanner lets go, and starts <program>; as soon as <file> appears, holds that start
//       still, lets go of <target>, and runs <program> a second time, to its end, then lets the
//       first go on. Says "overlap" when the second ran while the first had <file>, or
//       "overlap=missed" when <file> was gone by then; then waits for both.
//   scanner.exe peek <file> <target> <program> [arguments...]
//       holds <target>, the file that <program> is to move <file> over, so that <file> stays
//       until the scanner lets go (the program's move is refused meanwhile, and retried), and
//       starts <program>; as soon as <file> appears, holds that start still and opens <file> for
//       reading while sharing everything (read, write, delete), so that only the share mode of the
//       program's own open can refuse it. Says "open=<error>", 0 for success, or "open=missed"
//       when <file> was gone by then; then lets go of <target>, lets the program go on and waits
//       for it. The program's open and the peek can't miss each other however slowly either
//       runs: only a program that gave up its move before the scanner saw <file> ends the wait.
//   scanner.exe index <file> <program> [arguments...]
//       holds <file> as an indexer does, reading it and letting others read and delete it (but not
//       write), while <program> runs to its end; then reads the held file again from its start and
//       says "held=same" when it reads as it did before the program ran, "held=changed" otherwise.
//
// A hold is an open for reading that shares reading and writing but not deleting, as scanners
// open files. The started programs inherit the environment, working directory and nothing else.
// With a program, the scanner says "exit=<status>" for each start and ends with status 0 when
// every start ended with 0, 1 otherwise; a failure of its own prints "error=<text>", status 2.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "tool_text.h"

namespace {

using tooltext::fail;
using tooltext::lastError;
using tooltext::say;
using tooltext::toUtf8;

HANDLE holdFile(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string errorOf(BOOL done) {
  return std::to_string(done ? 0 : GetLastError());
}

// The command line for `program` and its arguments; those with a space or none at all are quoted.
std::wstring commandLineOf(const std::vector<std::wstring>& words) {
  std::wstring line;
  for (const std::wstring& word : words) {
    if (!line.empty())
      line += L' ';
    line += word.empty() || word.find(L' ') != std::wstring::npos ? L"\"" + word + L"\"" : word;
  }
  return line;
}

// Starts the program; the caller owns the process and thread handles.
PROCESS_INFORMATION launch(const std::vector<std::wstring>& words) {
  std::wstring line = commandLineOf(words);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(words[0].c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    fail(lastError("CreateProcessW " + toUtf8(words[0])));
  }
  return process;
}

HANDLE start(const std::vector<std::wstring>& words) {
  const PROCESS_INFORMATION process = launch(words);
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits for the started programs and says how each ended; true when all ended with 0.
bool finish(const std::vector<HANDLE>& processes) {
  bool allZero = true;
  for (HANDLE process : processes) {
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    say("exit=" + std::to_string(status));
    allZero = allZero && status == 0;
    CloseHandle(process);
  }
  return allZero;
}

std::set<std::wstring> filesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      names.insert(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

int check(const std::wstring& file) {
  HANDLE held = holdFile(file);
  if (held == INVALID_HANDLE_VALUE)
    fail(lastError("holding " + toUtf8(file)));
  const std::wstring other = file + L".check";
  HANDLE created = CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE)
    fail(lastError("creating " + toUtf8(other)));
  CloseHandle(created);
  say("move=" + errorOf(MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)));
  say("delete=" + errorOf(DeleteFileW(file.c_str())));
  CloseHandle(held);
  DeleteFileW(other.c_str());
  return 0;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int holdWhile(DWORD ms, const std::wstring& file, const std::wstring& trigger,
              const std::vector<std::wstring>& program) {
  HANDLE held = holdFile(file);
  if (held == INVALID_HANDLE_VALUE)
    fail(lastError("holding " + toUtf8(file)));
  const bool there = exists(trigger);
  HANDLE process = start(program);
  while (exists(trigger) == there && WaitForSingleObject(process, 1) == WAIT_TIMEOUT) {
  }
  Sleep(ms);
  CloseHandle(held);
  return finish({process}) ? 0 : 1;
}

int watch(DWORD ms, const std::wstring& folder, const std::vector<std::wstring>& program) {
  struct Hold {
    HANDLE handle;
    ULONGLONG until;
  };
  std::set<std::wstring> seen = filesIn(folder);  // what was there before is not new
  std::vector<Hold> holds;
  HANDLE process = start(program);
  for (;;) {
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    const ULONGLONG now = GetTickCount64();
    for (auto it = holds.begin(); it != holds.end();) {
      if (now >= it->until) {
        CloseHandle(it->handle);
        it = holds.erase(it);
      } else {
        ++it;
      }
    }
    if (!running && holds.empty())
      break;
    if (running) {
      for (const std::wstring& name : filesIn(folder)) {
        if (seen.count(name) != 0)
          continue;
        HANDLE handle = holdFile(folder + L"\\" + name);
        if (handle == INVALID_HANDLE_VALUE)
          continue;  // still being written: try again on the next round
        seen.insert(name);
        holds.push_back({handle, GetTickCount64() + ms});
        say("held " + toUtf8(name));
      }
    }
    Sleep(1);
  }
  return finish({process}) ? 0 : 1;
}

// A start of <program> caught the moment <file> appears. <target>, which the program is to move
// <file> over, is held from before the start, so <file> can't be gone before it is seen (the
// program's move is refused meanwhile, and retried); the caller lets go of `held`.
struct Caught {
  PROCESS_INFORMATION process;
  HANDLE held;
  bool paused;  // the start is held still
};

Caught catchAtFile(const std::wstring& file, const std::wstring& target,
                   const std::vector<std::wstring>& program) {
  HANDLE held = holdFile(target);
  if (held == INVALID_HANDLE_VALUE)
    fail(lastError("holding " + toUtf8(target)));
  const PROCESS_INFORMATION process = launch(program);
  while (!exists(file) && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
  }
  return {process, held, SuspendThread(process.hThread) != static_cast<DWORD>(-1)};
}

int overlap(const std::wstring& file, const std::wstring& target,
            const std::vector<std::wstring>& program) {
  // The first start is held still while it has the file, and the second runs to its end
  // meanwhile: the two overlap however quickly either would otherwise get through. The second
  // must be free to move its own file over the target.
  const auto [first, held, paused] = catchAtFile(file, target, program);
  CloseHandle(held);
  std::vector<HANDLE> processes = {first.hProcess};
  if (paused && exists(file)) {
    say("overlap");
    HANDLE second = start(program);
    WaitForSingleObject(second, INFINITE);
    processes.push_back(second);
  } else {
    say("overlap=missed");
  }
  if (paused)
    ResumeThread(first.hThread);
  CloseHandle(first.hThread);
  return finish(processes) ? 0 : 1;
}

int peek(const std::wstring& file, const std::wstring& target,
         const std::vector<std::wstring>& program) {
  const auto [process, held, paused] = catchAtFile(file, target, program);
  if (paused && exists(file)) {
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    say("open=" + errorOf(opened != INVALID_HANDLE_VALUE));
    if (opened != INVALID_HANDLE_VALUE)
      CloseHandle(opened);
  } else {
    say("open=missed");
  }
  CloseHandle(held);
  if (paused)
    ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  return finish({process.hProcess}) ? 0 : 1;
}

// The whole of an open file, read from its start; "" when it can't be read.
std::string contentsOf(HANDLE file) {
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return "";
  return tooltext::readToEnd(file);
}

int index(const std::wstring& file, const std::vector<std::wstring>& program) {
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE)
    fail(lastError("holding " + toUtf8(file)));
  const std::string before = contentsOf(held);
  const bool allZero = finish({start(program)});
  say(std::string("held=") + (contentsOf(held) == before ? "same" : "changed"));
  CloseHandle(held);
  return allZero ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  const std::wstring mode = args.empty() ? L"" : args[0];
  if (mode == L"check" && args.size() == 2)
    return check(args[1]);
  if (mode == L"hold" && args.size() >= 5) {
    return holdWhile(static_cast<DWORD>(std::stoul(args[1])), args[2], args[3],
                     std::vector<std::wstring>(args.begin() + 4, args.end()));
  }
  if (mode == L"watch" && args.size() >= 4) {
    return watch(static_cast<DWORD>(std::stoul(args[1])), args[2],
                 std::vector<std::wstring>(args.begin() + 3, args.end()));
  }
  if (mode == L"overlap" && args.size() >= 4)
    return overlap(args[1], args[2], std::vector<std::wstring>(args.begin() + 3, args.end()));
  if (mode == L"peek" && args.size() >= 4)
    return peek(args[1], args[2], std::vector<std::wstring>(args.begin() + 3, args.end()));
  if (mode == L"index" && args.size() >= 3)
    return index(args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
  fail("usage: scanner.exe check|hold|watch|overlap|peek|index ...");
}
