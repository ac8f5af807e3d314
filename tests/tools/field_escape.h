// The escapes of the runner's and stopwatch's plans, startpath's cases and the stand-ins' records,
// and the one reader of those records, shared by the Windows tools and the native end-to-end
// harness (so no <windows.h> here): in a "key<TAB>value" line a value's byte may be written "%XX",
// two hex digits. "%", tab, line feed and carriage return are always written so; every other byte
// stands for itself. tests/tools/records.sample is a record that every reader of the format (this
// one, scripts/lib/records.sh and the PowerShell engine tests' C#) is tested against.
#ifndef TESTS_TOOLS_FIELD_ESCAPE_H
#define TESTS_TOOLS_FIELD_ESCAPE_H

#include <optional>
#include <string>
#include <vector>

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

// The lines of a text, each without its "\n"; a last line without one counts too.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// One "key<TAB>value" line of a record, its value unescaped.
struct Field {
  std::string key, value;
};
using Record = std::vector<Field>;

// The records in a text, as the stand-ins write them: a "begin" line, "key<TAB>value" lines, an
// "end" line. Lines outside a record are passed over, and a record whose "end" is missing (its
// writer was cut short) still counts. Nothing when a value has a bad escape.
inline std::optional<std::vector<Record>> readRecords(const std::string& text) {
  std::vector<Record> records;
  bool inRecord = false;
  for (const std::string& line : lines(text)) {
    if (line == "begin") {
      records.emplace_back();
      inRecord = true;
    } else if (line == "end") {
      inRecord = false;
    } else if (inRecord) {
      const size_t tab = line.find('\t');
      const std::optional<std::string> value =
          unescape(tab == std::string::npos ? "" : line.substr(tab + 1));
      if (!value)
        return std::nullopt;
      records.back().push_back({line.substr(0, tab), *value});
    }
  }
  return records;
}

}  // namespace field

#endif  // TESTS_TOOLS_FIELD_ESCAPE_H
