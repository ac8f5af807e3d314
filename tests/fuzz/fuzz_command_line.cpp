// makeCommandLine: a line it gives back splits, under both the C runtime's and
// CommandLineToArgvW's reading, into exactly the program and the arguments. It refuses only what
// a line can't carry (a NUL, a quote in the program, more than maxCommandLineLength characters),
// and a line that would be too long is refused rather than cut short.
//
// The first decoded text is the program, the others the arguments (fuzz_input.h). All of them run
// together also make a raw line, which the launcher's own splitter must read as
// CommandLineToArgvW does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "process.h"
#include "windows_argv.h"

namespace {

using namespace std::literals;

// What the splitting rules turn on (blanks, quotes, backslashes), what they must leave alone, and
// pieces of real program paths.
constexpr std::wstring_view table[] = {
    L" "sv,      L"\t"sv,         L"\""sv,
    L"\\"sv,     L"\\\\"sv,       L"\\\""sv,
    L"\"\""sv,   L" "sv,          L"\""sv,
    L"\\"sv,     L"\n"sv,         L"\v"sv,
    L"\r"sv,     L"\f"sv,         L"\0"sv,
    L"\u00A0"sv, L"\u3000"sv,     L"\u201C"sv,
    L"\u201D"sv, L"^"sv,          L"%"sv,
    L"&"sv,      L"|"sv,          L"<"sv,
    L"$("sv,     L"`"sv,          L"'"sv,
    L"\u2019"sv, L"="sv,          L"--"sv,
    L"C:\\"sv,   L"\\\\srv\\"sv,  L"Program Files"sv,
    L".exe"sv,   L"\U0001F3AE"sv, L"\uFFFF"sv,
};

bool hasNul(const std::wstring& text) {
  return text.find(L'\0') != std::wstring::npos;
}

// Whether `split` is the program followed by the arguments.
bool splitsInto(const std::vector<std::wstring>& split, const std::wstring& program,
                const std::vector<std::wstring>& args) {
  return split.size() == 1 + args.size() && split.front() == program &&
         std::equal(args.begin(), args.end(), split.begin() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A line a little past the length limit is as good as one far past it, and far quicker: an input
  // whose texts would pass the limit by more than 1024 characters is skipped.
  std::vector<std::wstring> texts =
      decodeTexts(data, size, table, std::size(table),
                  /*maxChars=*/maxCommandLineLength + 1024, PastLimit::skip);
  if (texts.empty())
    return 0;

  // The launcher reads its own command line with splitCommandLine: on any line at all it must agree
  // with the reading of CommandLineToArgvW.
  std::wstring anyLine;
  size_t total = 0;
  for (const std::wstring& text : texts)
    total += text.size();
  anyLine.reserve(total);
  for (const std::wstring& text : texts)
    anyLine += text;
  if (!anyLine.empty()) {
    const std::vector<std::wstring> ours = splitCommandLine(anyLine);
    const std::vector<std::wstring> theirs = referenceArgv(anyLine, ArgvRules::shell32);
    FUZZ_CHECK(ours == theirs, "the launcher splits its command line as CommandLineToArgvW does",
               "line:    " + visible(anyLine) + "\nours:    " + visible(ours) +
                   "\ntheirs:  " + visible(theirs));
  }

  const std::wstring rawProgram = std::move(texts.front());
  const std::vector<std::wstring> args(std::make_move_iterator(texts.begin() + 1),
                                       std::make_move_iterator(texts.end()));
  if (rawProgram.find_first_of(L"\""s + L'\0') != std::wstring::npos) {
    FUZZ_CHECK(!makeCommandLine(rawProgram, args).status.ok,
               "a program holding a quote or NUL is refused", "program: " + visible(rawProgram));
  }
  // The program as a path can be: no quote and no NUL, anything else (spaces too) allowed.
  std::wstring program = rawProgram;
  std::erase_if(program, [](wchar_t c) { return c == L'"' || c == L'\0'; });

  bool argHasNul = false;
  // Shortest any line could be (each argument as it is, one blank before it) and longest a correct
  // quoting needs (quotes around each, every character at most doubled).
  size_t shortest = program.size();
  size_t longest = program.size() + 2;
  for (const std::wstring& arg : args) {
    argHasNul = argHasNul || hasNul(arg);
    shortest += 1 + arg.size();
    longest += 1 + 2 + 2 * arg.size();
  }

  const Result<std::wstring> line = makeCommandLine(program, args);
  const auto shown = [&] { return "program: " + visible(program) + "\nargs:    " + visible(args); };
  if (!line.status.ok) {
    FUZZ_CHECK(argHasNul || longest > maxCommandLineLength,
               "makeCommandLine refuses only a NUL or a line over the limit",
               shown() + "\nerror:   " + visible(line.status.error));
    return 0;
  }
  FUZZ_CHECK(!argHasNul, "an argument holding a NUL is refused", shown());
  FUZZ_CHECK(shortest <= maxCommandLineLength, "a line over the limit is refused", shown());
  FUZZ_CHECK(line.value.size() <= maxCommandLineLength, "a line given back is within the limit",
             shown() + "\nlength:  " + std::to_string(line.value.size()));
  FUZZ_CHECK(!hasNul(line.value), "a line given back holds no NUL", shown());

  for (ArgvRules rules : {ArgvRules::cRuntime, ArgvRules::shell32}) {
    const std::vector<std::wstring> split = referenceArgv(line.value, rules);
    FUZZ_CHECK(splitsInto(split, program, args),
               rules == ArgvRules::cRuntime
                   ? "the C runtime splits the line back into the program and arguments"
                   : "CommandLineToArgvW splits the line back into the program and arguments",
               shown() + "\nline:    " + visible(line.value) + "\nsplit:   " + visible(split));
  }
  return 0;
}
