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
#include <string_view>

// The five quote characters.
inline constexpr std::wstring_view powerShellSingleQuotes = L"'\u2018\u2019\u201A\u201B";

inline bool isPowerShellSingleQuote(wchar_t c) {
  return powerShellSingleQuotes.find(c) != std::wstring_view::npos;
}

struct PowerShellLiteral {
  std::wstring value;
  size_t end = 0;  // just past the closing quote
};

// The literal starting at `script[at]`; none when no quote opens it there or it never closes. The
// text between quote characters is copied a run at a time.
inline std::optional<PowerShellLiteral> readSingleQuotedLiteral(const std::wstring& script,
                                                                size_t at) {
  if (at >= script.size() || !isPowerShellSingleQuote(script[at]))
    return std::nullopt;
  PowerShellLiteral literal;
  size_t i = at + 1;
  for (;;) {
    const size_t quote = script.find_first_of(powerShellSingleQuotes, i);
    if (quote == std::wstring::npos)
      return std::nullopt;  // PowerShell reports a missing terminator
    literal.value.append(script, i, quote - i);
    if (quote + 1 < script.size() && isPowerShellSingleQuote(script[quote + 1])) {
      literal.value += script[quote + 1];
      i = quote + 2;
      continue;
    }
    literal.end = quote + 1;
    return literal;
  }
}
