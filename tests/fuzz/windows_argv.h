// An independent reading of Windows command lines, for checking the launcher's quoting and
// splitting against (unit tests and the command-line fuzzer). Two readings:
//
// Both: arguments are separated by runs of spaces and tabs; 2n backslashes before a double quote
// give n backslashes and the quote opens or closes a quoted part; 2n+1 backslashes before one give
// n backslashes and a literal quote; backslashes before anything else are literal.
//
// They differ where the documentation is silent:
//   - The C runtime (msvcrt since Visual C++ 2008, and the UCRT) reads "" inside a quoted part as
//     a literal quote and stays quoted. Its first element toggles quoting at every quote and ends
//     at a blank outside quotes.
//   - CommandLineToArgvW reads "" inside a quoted part as a literal quote and leaves the quoted
//     part. Its first element, when it starts with a quote, runs to the next quote; otherwise to
//     the first blank.
// A line that means the same under both is safe whichever one the child uses.
#pragma once

#include <string>
#include <vector>

enum class ArgvRules { cRuntime, shell32 };

inline std::vector<std::wstring> referenceArgv(const std::wstring& line, ArgvRules rules) {
  std::vector<std::wstring> args;
  const auto blankAt = [&](size_t i) {
    return i < line.size() && (line[i] == L' ' || line[i] == L'\t');
  };

  size_t i = 0;
  std::wstring program;
  if (rules == ArgvRules::shell32 && i < line.size() && line[i] == L'"') {
    ++i;
    while (i < line.size() && line[i] != L'"')
      program += line[i++];
    if (i < line.size())
      ++i;
  } else if (rules == ArgvRules::shell32) {
    while (i < line.size() && !blankAt(i))
      program += line[i++];
  } else {
    bool quoted = false;
    while (i < line.size() && (quoted || !blankAt(i))) {
      if (line[i] == L'"')
        quoted = !quoted;
      else
        program += line[i];
      ++i;
    }
  }
  args.push_back(program);

  for (;;) {
    while (blankAt(i))
      ++i;
    if (i >= line.size())
      return args;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blankAt(i))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        arg.append(backslashes / 2, L'\\');
        ++i;
        if (backslashes % 2 == 1) {
          arg += L'"';
        } else if (quoted && i < line.size() && line[i] == L'"') {
          arg += L'"';
          ++i;
          if (rules == ArgvRules::shell32)
            quoted = false;
        } else {
          quoted = !quoted;
        }
      } else {
        arg.append(backslashes, L'\\');
        if (i < line.size() && (quoted || !blankAt(i)))
          arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}
