// Turns libFuzzer's bytes into text, and reports a broken property. Shared by the fuzz targets.
//
// Each input byte is one token, so the mutator's byte edits stay small edits of the text:
//   0x20..0x7E     that ASCII character
//   0x80..0xFF     a token from the target's own table: the characters (or short strings) that
//                  matter to the code under test, so they come up often
//   0x01 b1 b2 b3  any code point: (b1 % 0x11) << 16 | b2 << 8 | b3
//   0x02 n         the previous token again, n more times; a repeat is itself a token, so repeats
//                  in a row multiply: "a" 0x02 129 0x02 251 is 130 * 252 = 32760 "a"s
//   0x1E           ends one text and starts the next (a list of arguments, of path elements)
//   other bytes    that control character, NUL included
// The target sets a size limit for the texts together: decoding stops there, or (PastLimit::skip)
// an input that would pass it gives no texts at all.
//
// Long texts cost most of a run's time (a line at the command-line limit takes milliseconds, a
// short one tens of microseconds), so they are meant to be reachable but rare: it takes two
// repeats in a row to go past a few thousand characters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr uint8_t anyCodePointToken = 0x01;
constexpr uint8_t repeatToken = 0x02;
constexpr uint8_t nextTextToken = 0x1E;

enum class PastLimit {
  cut,   // the texts end where they reach the limit (the token that reaches it is kept whole)
  skip,  // no texts: for a target whose limit is past anything that matters, where any longer
         // input would only cost time
};

inline std::vector<std::wstring> decodeTexts(const uint8_t* data, size_t size,
                                             const std::wstring_view* table, size_t tableSize,
                                             size_t maxChars,
                                             PastLimit pastLimit = PastLimit::cut) {
  std::vector<std::wstring> texts(1);
  // The previous token: where it starts in the current text, and its length (0: none).
  size_t lastFrom = 0;
  size_t lastLength = 0;
  size_t total = 0;
  const auto passes = [&](size_t length) {
    return pastLimit == PastLimit::skip && total + length > maxChars;
  };
  const auto append = [&](std::wstring_view token) {
    lastFrom = texts.back().size();
    lastLength = token.size();
    texts.back().append(token);
    total += token.size();
  };
  for (size_t i = 0; i < size && (total < maxChars || pastLimit == PastLimit::skip); ++i) {
    const uint8_t byte = data[i];
    if (byte == nextTextToken) {
      texts.emplace_back();
      lastLength = 0;
    } else if (byte == repeatToken) {
      if (i + 1 >= size)
        break;
      const size_t more = data[++i];
      if (lastLength == 0)
        continue;
      if (passes(more * lastLength))
        return {};
      // As many copies as there are before the texts reach the limit, the last one whole; made by
      // doubling what is already there.
      const size_t copies = std::min(more, (maxChars - total + lastLength - 1) / lastLength);
      std::wstring& text = texts.back();
      const size_t length = copies * lastLength;
      const size_t end = text.size() + length;
      text.reserve(end);
      while (text.size() < end)
        text.append(text, lastFrom, std::min(text.size() - lastFrom, end - text.size()));
      lastLength += length;
      total += length;
    } else if (byte == anyCodePointToken) {
      if (i + 3 >= size)
        break;
      const wchar_t code =
          static_cast<wchar_t>(static_cast<uint32_t>(data[i + 1] % 0x11) << 16 |
                               static_cast<uint32_t>(data[i + 2]) << 8 | data[i + 3]);
      i += 3;
      if (passes(1))
        return {};
      append(std::wstring_view(&code, 1));
    } else if (byte >= 0x80) {
      const std::wstring_view token = table[(byte - 0x80) % tableSize];
      if (passes(token.size()))
        return {};
      append(token);
    } else {
      const wchar_t code = static_cast<wchar_t>(byte);
      if (passes(1))
        return {};
      append(std::wstring_view(&code, 1));
    }
  }
  return texts;
}

// Shows a text between backticks for failure reports: printable ASCII as it is, anything else
// (and the backtick) as {U+XXXX}; the middle of a long text is left out.
inline std::string visible(const std::wstring& text) {
  const auto show = [](std::string& out, wchar_t c) {
    const auto code = static_cast<uint32_t>(c);
    if (code >= 0x20 && code < 0x7F && c != L'`') {
      out += static_cast<char>(code);
    } else {
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, "{U+%04X}", static_cast<unsigned>(code));
      out += buffer;
    }
  };
  std::string out = "`";
  constexpr size_t shown = 160;
  for (size_t n = 0; n < text.size(); ++n) {
    if (text.size() > 2 * shown && n == shown) {
      out += "...(" + std::to_string(text.size() - 2 * shown) + " more)...";
      n = text.size() - shown;
    }
    show(out, text[n]);
  }
  return out + "`";
}

inline std::string visible(std::span<const std::wstring> texts) {
  std::string out = "[";
  for (size_t n = 0; n < texts.size(); ++n)
    out += (n > 0 ? ", " : "") + visible(texts[n]);
  return out + "]";
}

// Reports a broken property with what shows it, then stops so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* property, const std::string& details) {
  std::fprintf(stderr, "\nBROKEN: %s\n%s\n", property, details.c_str());
  std::abort();
}

#define FUZZ_CHECK(condition, property, details) \
  do {                                           \
    if (!(condition))                            \
      fail(property, details);                   \
  } while (0)
