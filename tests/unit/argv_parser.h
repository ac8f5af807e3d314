// An independent reading of a Windows command line, by the rules CommandLineToArgvW and the C
// runtime follow, for checking the quoting against.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::wstring> parseWindowsCommandLine(const std::wstring& line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const auto blank = [&](size_t at) { return line[at] == L' ' || line[at] == L'\t'; };
  // The program name: up to the closing quote when it starts with one, else up to a blank.
  std::wstring program;
  if (i < line.size() && line[i] == L'"') {
    for (++i; i < line.size() && line[i] != L'"'; ++i)
      program += line[i];
    if (i < line.size())
      ++i;
  } else {
    for (; i < line.size() && !blank(i); ++i)
      program += line[i];
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && blank(i))
      ++i;
    if (i >= line.size())
      break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(i))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        arg.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          arg += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';  // "" inside quotes stands for one quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, L'\\');
        if (i < line.size() && (quoted || !blank(i)))
          arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}
