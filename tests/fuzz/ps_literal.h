// Reads a PowerShell single-quoted (verbatim) string literal the way PowerShell's tokenizer does,
// to check psQuote against without sharing its code.
//
// PowerShell counts five characters as a single quote: the apostrophe U+0027 and the typographic
// U+2018, U+2019, U+201A and U+201B. Any of them opens the literal. Inside it, two quote
// characters in a row, whichever two they are (so a mixed pair like U+2019 U+0027 counts too),
// stand for one: the first is dropped and the second kept. A quote character not followed by
// another closes the literal. Every other character, NUL and line breaks included, is taken as it
// is; nothing is expanded.
#pragma once

#include <optional>
#include <string>

inline bool isPowerShellSingleQuote(wchar_t c) {
  switch (static_cast<unsigned>(c)) {
    case 0x0027:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
      return true;
    default:
      return false;
  }
}

struct PowerShellLiteral {
  std::wstring value;
  size_t end = 0;  // just past the closing quote
};

// The literal starting at `script[at]`; none when no quote opens it there or it never closes.
inline std::optional<PowerShellLiteral> readSingleQuotedLiteral(const std::wstring& script,
                                                                size_t at) {
  if (at >= script.size() || !isPowerShellSingleQuote(script[at]))
    return std::nullopt;
  PowerShellLiteral literal;
  size_t i = at + 1;
  while (i < script.size()) {
    const wchar_t c = script[i];
    if (isPowerShellSingleQuote(c)) {
      if (i + 1 < script.size() && isPowerShellSingleQuote(script[i + 1])) {
        literal.value += script[i + 1];
        i += 2;
        continue;
      }
      literal.end = i + 1;
      return literal;
    }
    literal.value += c;
    ++i;
  }
  return std::nullopt;  // PowerShell reports a missing terminator
}
