// psQuote: PowerShell reads its literal back to exactly the text that went in, and the literal ends
// where psQuote's output ends, so nothing of the text lands outside it. The same holds inside the
// message box script, where the literal is followed by more script.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "powershell.h"
#include "ps_literal.h"

namespace {

using namespace std::literals;

// Mostly the five quote characters, then what would mean something outside a single-quoted
// literal: expansion, escapes, the double quotes, line and statement breaks.
constexpr std::wstring_view table[] = {
    L"'"sv,      L"\u2018"sv, L"\u2019"sv, L"\u201A"sv, L"\u201B"sv,     L"'"sv,
    L"\u2018"sv, L"\u2019"sv, L"\u201A"sv, L"\u201B"sv, L"''"sv,         L"\u2019'"sv,
    L"$"sv,      L"`"sv,      L"\""sv,     L"\u201C"sv, L"\u201D"sv,     L"\u201E"sv,
    L"\n"sv,     L"\r"sv,     L"\u0085"sv, L"\u2028"sv, L"\u2029"sv,     L"\0"sv,
    L"$("sv,     L")"sv,      L"@"sv,      L"#"sv,      L";"sv,          L"|"sv,
    L"&"sv,      L" "sv,      L"\t"sv,     L"\uFF07"sv, L"\u02BC"sv,     L"\u2032"sv,
    L"\xD800"sv, L"\uFEFF"sv, L"\uFFFF"sv, L"\\"sv,     L"\U0001F3AE"sv, L"\U0010FFFF"sv,
};

// The message box script with its message literal cut out: what comes before and after it.
struct Frame {
  std::wstring head;
  std::wstring tail;
};

Frame frameOf(const std::wstring& script, const std::wstring& message) {
  size_t open = 0;
  while (open < script.size() && !isPowerShellSingleQuote(script[open]))
    ++open;
  const auto literal = readSingleQuotedLiteral(script, open);
  FUZZ_CHECK(literal && literal->value == message,
             "the message box script carries the message as its first single-quoted literal",
             "message: " + visible(message) + "\nscript:  " + visible(script));
  return {script.substr(0, open), script.substr(literal->end)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (const std::wstring& piece :
       decodeTexts(data, size, table, std::size(table), /*maxChars=*/4096)) {
    text += piece;
  }

  const std::wstring quoted = psQuote(text);
  const auto literal = readSingleQuotedLiteral(quoted, 0);
  const auto shown = [&] { return "text:   " + visible(text) + "\nquoted: " + visible(quoted); };
  FUZZ_CHECK(literal.has_value(), "psQuote's output opens and closes a single-quoted literal",
             shown());
  FUZZ_CHECK(literal->value == text, "psQuote's literal reads back as the text",
             shown() + "\nread:   " + visible(literal->value));
  FUZZ_CHECK(literal->end == quoted.size(), "psQuote's literal ends where its output ends",
             shown());

  // Whatever the message, the script around its literal stays the same.
  static const Frame plain = frameOf(messageBoxScript(L"x"), L"x");
  const Frame framed = frameOf(messageBoxScript(text), text);
  FUZZ_CHECK(framed.head == plain.head && framed.tail == plain.tail,
             "the message changes nothing of the script outside its literal",
             "message: " + visible(text) + "\nhead: " + visible(framed.head) +
                 "\ntail: " + visible(framed.tail));
  return 0;
}
