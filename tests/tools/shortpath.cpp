// shortpath.exe: says what the system's own calls give for the paths the launcher names in the
// shortcut script, so the end-to-end tests know them without deciding them the launcher's way.
//
//   shortpath.exe <path>...
//
// Writes UTF-8 lines to standard output: "acp=<n>", the ANSI code page (GetACP), then for each path
// "short=<its short form>" as GetShortPathNameW gives it, escaped as in the runner's plan, or
// "short-error=<GetLastError()>" when the call fails. The exit status is 0.
#include <windows.h>

#include <string>

#include "tool_text.h"

using tooltext::say;
using tooltext::toUtf8;

int wmain(int argc, wchar_t** argv) {
  say("acp=" + std::to_string(GetACP()));
  for (int i = 1; i < argc; ++i) {
    const DWORD room = GetShortPathNameW(argv[i], nullptr, 0);
    std::wstring shortForm(room, L'\0');
    const DWORD length = room == 0 ? 0 : GetShortPathNameW(argv[i], shortForm.data(), room);
    if (length == 0 || length >= room) {
      say("short-error=" + std::to_string(GetLastError()));
      continue;
    }
    shortForm.resize(length);
    say("short=" + field::escape(toUtf8(shortForm)));
  }
  return 0;
}
