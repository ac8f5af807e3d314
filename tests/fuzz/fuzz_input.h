// Turns libFuzzer's bytes into text, and reports a broken property. Shared by the fuzz targets.
//
// Each input byte is one token, so the mutator's byte edits stay small edits of the text:
//   0x20..0x7E     that ASCII character
//   0x80..0xFF     a token from the target's own table: the characters (or short strings) that
//                  matter to the code under test, so they come up often
//   0x01 b1 b2 b3  any code point: (b1 % 0x11) << 16 | b2 << 8 | b3
//   0x02 n1 n2     the previous token again, n1 << 8 | n2 more times (long lines, long runs)
//   0x1E           ends one text and starts the next (a list of arguments, of path elements)
//   other bytes    that control character, NUL included
// Decoding stops once the texts reach the target's size limit.
#pragma once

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

inline std::vector<std::wstring> decodeTexts(const uint8_t* data, size_t size,
                                             const std::wstring_view* table, size_t tableSize,
                                             size_t maxChars) {
  std::vector<std::wstring> texts(1);
  std::wstring_view last;
  std::wstring scratch;  // holds `last` when it is not from the table
  size_t total = 0;
  const auto append = [&](std::wstring_view token) {
    texts.back().append(token);
    total += token.size();
  };
  for (size_t i = 0; i < size && total < maxChars; ++i) {
    const uint8_t byte = data[i];
    if (byte == nextTextToken) {
      texts.emplace_back();
      last = {};
    } else if (byte == repeatToken) {
      if (i + 2 >= size)
        break;
      size_t times = static_cast<size_t>(data[i + 1]) << 8 | data[i + 2];
      i += 2;
      if (last.empty())
        continue;
      while (times-- > 0 && total < maxChars)
        append(last);
    } else if (byte == anyCodePointToken) {
      if (i + 3 >= size)
        break;
      const uint32_t code = static_cast<uint32_t>(data[i + 1] % 0x11) << 16 |
                            static_cast<uint32_t>(data[i + 2]) << 8 | data[i + 3];
      i += 3;
      scratch.assign(1, static_cast<wchar_t>(code));
      last = scratch;
      append(last);
    } else if (byte >= 0x80) {
      last = table[(byte - 0x80) % tableSize];
      append(last);
    } else {
      scratch.assign(1, static_cast<wchar_t>(byte));
      last = scratch;
      append(last);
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
