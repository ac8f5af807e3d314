// The fuzz targets' input decoding, and the command-line seeds that must sit at the length limit:
// a change of the decoding that moved them off it would leave the fuzzer far from the boundary
// without any target failing.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "process.h"

namespace {

using namespace std::literals;
using Bytes = std::vector<uint8_t>;

constexpr std::wstring_view table[] = {L"<>"sv, L"\""sv};

std::vector<std::wstring> decode(const Bytes& bytes, size_t maxChars,
                                 PastLimit pastLimit = PastLimit::cut) {
  return decodeTexts(bytes.data(), bytes.size(), table, std::size(table), maxChars, pastLimit);
}

TEST(FuzzInput, DecodesTokensTextsAndRepeats) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::wstring> want;
  };
  const Case cases[] = {
      {"plain bytes and the table", {'a', 0x80, 0x81, 0x82}, {L"a<>\"<>"}},
      {"a code point past the BMP, NUL",
       {0x01, 0x11 + 0x01, 0xF3, 0xAE, 0x00},
       {L"\U0001F3AE"s + L'\0'}},
      {"texts", {'a', 0x1E, 0x1E, 'b'}, {L"a", L"", L"b"}},
      {"a repeat copies the token before it", {'x', 'a', 0x02, 3}, {L"xaaaa"}},
      {"a table token repeated whole", {0x80, 0x02, 1}, {L"<><>"}},
      {"repeats in a row multiply", {'a', 0x02, 1, 0x02, 2}, {L"aaaaaa"}},
      {"a repeat starts over in a new text", {'a', 0x1E, 0x02, 5, 'b'}, {L"a", L"b"}},
      {"a repeat without its count ends the input", {'a', 0x02}, {L"a"}},
      {"a code point cut short ends the input", {'a', 0x01, 0, 'b'}, {L"a"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode(c.bytes, 100), c.want) << c.what;
}

TEST(FuzzInput, LongRunsAndTheLimit) {
  // The header's own example: "a" and two repeats make 130 * 252 characters.
  const std::vector<std::wstring> run = decode({'a', 0x02, 129, 0x02, 251}, 40000);
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].size(), 32760u);
  EXPECT_EQ(run[0].find_first_not_of(L'a'), std::wstring::npos);

  // Cut: the texts end at the limit, the token that reaches it kept whole.
  EXPECT_EQ(decode({'a', 0x02, 200}, 10), std::vector<std::wstring>{std::wstring(10, L'a')});
  EXPECT_EQ(decode({0x80, 0x02, 200}, 9), std::vector<std::wstring>{L"<><><><><>"});
  EXPECT_EQ(decode({'a', 'b', 0x1E, 'c', 'd'}, 3), (std::vector<std::wstring>{L"ab", L"c"}));
  // Skip: an input whose texts would pass the limit gives none; one that reaches it is whole.
  EXPECT_EQ(decode({'a', 0x02, 9}, 10, PastLimit::skip),
            std::vector<std::wstring>{std::wstring(10, L'a')});
  EXPECT_TRUE(decode({'a', 0x02, 10}, 10, PastLimit::skip).empty());
  EXPECT_TRUE(decode({'a', 0x1E, 0x80, 0x80}, 4, PastLimit::skip).empty());
}

std::vector<std::wstring> seed(const std::string& name) {
  std::ifstream file(std::string(FUZZ_CORPUS) + "/command_line/" + name, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_FALSE(bytes.empty()) << name;
  // No table token is used, so any table will do; the limit is the command-line target's.
  for (uint8_t byte : bytes)
    EXPECT_LT(byte, 0x80) << name;
  return decode(bytes, 32766 + 1024, PastLimit::skip);
}

TEST(FuzzInput, CommandLineSeedsSitAtTheLengthLimit) {
  const auto line = [](const std::vector<std::wstring>& texts) {
    return makeCommandLine(texts.front(), {texts.begin() + 1, texts.end()});
  };
  std::vector<std::wstring> texts = seed("at-the-limit");
  ASSERT_FALSE(texts.empty());
  const Result<std::wstring> atLimit = line(texts);
  ASSERT_TRUE(atLimit.status.ok) << atLimit.status.error;
  EXPECT_EQ(atLimit.value.size(), 32766u);

  texts = seed("one-over-the-limit");
  ASSERT_FALSE(texts.empty());
  EXPECT_FALSE(line(texts).status.ok);
  texts.back().pop_back();
  EXPECT_TRUE(line(texts).status.ok) << "one character less fits";

  // Quoting is what takes this one over: the texts with one blank between them would fit.
  texts = seed("quoting-over-the-limit");
  ASSERT_FALSE(texts.empty());
  EXPECT_FALSE(line(texts).status.ok);
  size_t plain = texts.size() - 1;
  for (const std::wstring& text : texts)
    plain += text.size();
  EXPECT_LE(plain, 32766u);
}

}  // namespace
