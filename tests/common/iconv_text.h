// Text converted between encodings by glibc's iconv: the tests' own reader of Windows code pages
// (CP1250, CP1255, CP932, ...), independent of Windows' conversion functions.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

// `bytes` in encoding `from` converted to `to`, or nothing where iconv refuses them: a character
// the target lacks (no //TRANSLIT, so no look-alike), or bytes that are no text in `from`. An
// encoding iconv doesn't know fails the test too.
inline std::optional<std::string> iconvText(const std::string& bytes, const char* from,
                                            const char* to) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv knows no conversion from " << from << " to " << to;
    return std::nullopt;
  }
  // Room for the widest output: four bytes a character (UTF-8 or UTF-32) for each input byte.
  std::string in = bytes, out(bytes.size() * 4 + 16, '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  const size_t converted = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<size_t>(-1) || inLeft != 0)
    return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Whether `text`, in `encoding` ("UTF-8", "UTF-32LE"), comes back unchanged through glibc's table
// of Windows code page `codePage` ("CP1250", "CP932"), made from the code page's published
// mapping: a character the code page lacks, or has only a look-alike for, does not.
inline bool codePageTableRoundTrips(unsigned codePage, const std::string& text,
                                    const char* encoding) {
  const std::string table = "CP" + std::to_string(codePage);
  const std::optional<std::string> bytes = iconvText(text, encoding, table.c_str());
  return bytes && iconvText(*bytes, table.c_str(), encoding) == text;
}
