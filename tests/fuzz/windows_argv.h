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

#include <algorithm>
#include <string>
#include <vector>

enum class ArgvRules { cRuntime, shell32 };

// Runs of characters that mean nothing to the rules are copied whole: the fuzzer reads lines of
// 32,767 characters with it, under AddressSanitizer.
inline std::vector<std::wstring> referenceArgv(const std::wstring& line, ArgvRules rules) {
  std::vector<std::wstring> args;
  const size_t end = line.size();
  // Where the run of characters from `i` that are none of `stops` ends.
  const auto runEnd = [&](size_t i, const wchar_t* stops) {
    return std::min(line.find_first_of(stops, i), end);
  };

  size_t i = 0;
  std::wstring program;
  if (rules == ArgvRules::shell32 && i < end && line[i] == L'"') {
    const size_t close = runEnd(1, L"\"");
    program.assign(line, 1, close - 1);
    i = close < end ? close + 1 : end;
  } else if (rules == ArgvRules::shell32) {
    i = runEnd(0, L" \t");
    program.assign(line, 0, i);
  } else {
    bool quoted = false;
    for (;;) {
      const size_t stop = runEnd(i, quoted ? L"\"" : L"\" \t");
      program.append(line, i, stop - i);
      i = stop;
      if (i == end || line[i] != L'"')
        break;
      quoted = !quoted;
      ++i;
    }
  }
  args.push_back(std::move(program));

  for (;;) {
    i = std::min(line.find_first_not_of(L" \t", i), end);
    if (i == end)
      return args;
    std::wstring arg;
    bool quoted = false;
    for (;;) {
      const size_t stop = runEnd(i, quoted ? L"\\\"" : L"\\\" \t");
      arg.append(line, i, stop - i);
      i = stop;
      if (i == end || line[i] == L' ' || line[i] == L'\t')
        break;  // a blank outside quotes, or the end
      const size_t backslashes = std::min(line.find_first_not_of(L'\\', i), end) - i;
      i += backslashes;
      if (i == end || line[i] != L'"') {
        arg.append(backslashes, L'\\');
        continue;
      }
      arg.append(backslashes / 2, L'\\');
      ++i;
      if (backslashes % 2 == 1) {
        arg += L'"';
      } else if (quoted && i < end && line[i] == L'"') {
        arg += L'"';
        ++i;
        if (rules == ArgvRules::shell32)
          quoted = false;
      } else {
        quoted = !quoted;
      }
    }
    args.push_back(std::move(arg));
  }
}
