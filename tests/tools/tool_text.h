// What the Windows test tools (runner, startpath, the stand-in, scanner, bench/stopwatch.cpp) and
// the end-to-end harness's Windows host share: UTF-8 and UTF-16 both ways, a line on standard
// output, ending with "error=<text>", a file or pipe read to its end, plan files (the one reader
// of the runner's and the stopwatch's) and environment blocks.
#ifndef TESTS_TOOLS_TOOL_TEXT_H
#define TESTS_TOOLS_TOOL_TEXT_H

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "field_escape.h"

namespace tooltext {

inline std::string toUtf8(const std::wstring& text) {
  if (text.empty())
    return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

inline std::wstring fromUtf8(const std::string& text) {
  if (text.empty())
    return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Writes the line and a line feed to standard output.
inline void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

// Ends the tool: writes "error=<text>" to standard output and exits with status 2.
[[noreturn]] inline void fail(const std::string& text) {
  say("error=" + text);
  ExitProcess(2);
}

// Whether this runs under Wine rather than Windows: Wine's ntdll exports wine_get_version, which
// Windows' never has. For the few rules that hold for Wine's behaviour alone.
inline bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// "<what> failed with error <GetLastError()>".
inline std::string lastError(const std::string& what) {
  return what + " failed with error " + std::to_string(GetLastError());
}

// What is left to read from a file or the read end of a pipe: until its end, a pipe's being when
// every holder of its write end has closed it, or until a read fails.
inline std::string readToEnd(HANDLE handle) {
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

// One "key<TAB>value" line of a plan file, its value unescaped.
struct PlanLine {
  std::string key, value;
};

// The lines of a plan file (UTF-8, one "key<TAB>value" a line, values escaped as field_escape.h
// says), empty ones skipped. Fails the tool when the file can't be read, a line has no tab or a
// value a bad escape.
inline std::vector<PlanLine> readPlan(const wchar_t* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    fail(lastError("opening " + toUtf8(path)));
  const std::string text = readToEnd(file);
  CloseHandle(file);

  std::vector<PlanLine> plan;
  for (const std::string& line : field::lines(text)) {
    if (line.empty())
      continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
      fail("a plan line has no tab: " + line);
    const std::optional<std::string> value = field::unescape(line.substr(tab + 1));
    if (!value)
      fail("a '%' in a plan is not followed by two hex digits: " + line);
    plan.push_back({line.substr(0, tab), *value});
  }
  return plan;
}

// What a plan file says about the program to start (runner.exe and bench/stopwatch.exe):
//   app      the program file (required)
//   cmdline  its whole command line (required, may be empty)
//   cwd      its working directory (default: the tool's)
//   env      one NAME=VALUE of its environment, which holds nothing else
// and keys that only some tools take, each named in the tool that takes it:
//   stdin, stdout, stderr, probe, report, timeout, drop (runner), fresh (stopwatch).
struct ProgramPlan {
  std::wstring app, commandLine, cwd;
  std::vector<std::wstring> env;
  std::wstring stdinFile, stdoutFile, stderrFile, probeFile, reportFile;
  std::vector<std::wstring> fresh;
  std::vector<std::string> drop;
  DWORD timeoutSeconds = 60;
};

// Reads a plan file that may hold, beside app, cmdline, cwd and env, the keys in `extraKeys`.
// Fails the tool on any other key, on a missing app or cmdline, on an env line without "=" and on
// a timeout that is not a whole number of seconds.
inline ProgramPlan readProgramPlan(const wchar_t* path, const std::vector<std::string>& extraKeys) {
  ProgramPlan plan;
  bool hasApp = false, hasCommandLine = false;
  for (const auto& [key, text] : readPlan(path)) {
    const std::wstring value = fromUtf8(text);
    const bool common = key == "app" || key == "cmdline" || key == "cwd" || key == "env";
    if (!common && std::find(extraKeys.begin(), extraKeys.end(), key) == extraKeys.end())
      fail("unknown plan key: " + key);
    if (key == "app") {
      plan.app = value;
      hasApp = true;
    } else if (key == "cmdline") {
      plan.commandLine = value;
      hasCommandLine = true;
    } else if (key == "cwd") {
      plan.cwd = value;
    } else if (key == "env") {
      if (value.find(L'=', 1) == std::wstring::npos)
        fail("an env line has no '=': " + text);
      plan.env.push_back(value);
    } else if (key == "stdin") {
      plan.stdinFile = value;
    } else if (key == "stdout") {
      plan.stdoutFile = value;
    } else if (key == "stderr") {
      plan.stderrFile = value;
    } else if (key == "probe") {
      plan.probeFile = value;
    } else if (key == "report") {
      plan.reportFile = value;
    } else if (key == "fresh") {
      plan.fresh.push_back(value);
    } else if (key == "drop") {
      plan.drop.push_back(text);
    } else if (key == "timeout") {
      if (text.empty() || text.size() > 6 ||
          text.find_first_not_of("0123456789") != std::string::npos) {
        fail("a timeout is not a whole number of seconds: " + text);
      }
      plan.timeoutSeconds = static_cast<DWORD>(std::stoul(text));
    }
  }
  if (!hasApp || !hasCommandLine)
    fail("a plan needs an app and a cmdline line");
  return plan;
}

// The environment block Windows expects: entries sorted by name, case-insensitively, each ending
// in NUL, and one more NUL at the end.
inline std::vector<wchar_t> environmentBlock(std::vector<std::wstring> entries) {
  auto name = [](const std::wstring& entry) {
    return entry.substr(0, entry.find(L'=', 1));  // "=C:=C:\x" is named "=C:"
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    const std::wstring x = name(a), y = name(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::vector<wchar_t> block;
  for (const std::wstring& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  if (block.empty())
    block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace tooltext

#endif  // TESTS_TOOLS_TOOL_TEXT_H
