// The escapes of the runner's and stopwatch's plans, startpath's cases and the stand-ins' records,
// shared by the Windows tools and the native end-to-end harness (so no <windows.h> here): in a
// "key<TAB>value" line a value's byte may be written "%XX", two hex digits. "%", tab, line feed and
// carriage return are always written so; every other byte stands for itself.
#ifndef TESTS_TOOLS_FIELD_ESCAPE_H
#define TESTS_TOOLS_FIELD_ESCAPE_H

#include <optional>
#include <string>

namespace field {

// "%", tab, line feed and carriage return as "%25", "%09", "%0A" and "%0D"; NUL as "%00" too when
// escapeNul is set.
inline std::string escape(const std::string& text, bool escapeNul = false) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r' || (escapeNul && c == '\0')) {
      out += '%';
      out += digits[static_cast<unsigned char>(c) >> 4];
      out += digits[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Every "%XX" as its byte; nothing when a '%' is not followed by two hex digits.
inline std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low < 0)
      return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace field

#endif  // TESTS_TOOLS_FIELD_ESCAPE_H
