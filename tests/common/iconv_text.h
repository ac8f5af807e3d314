// Text converted between encodings by glibc's iconv: the tests' own reader of Windows code pages
// (CP1250, CP1255, CP932, ...), independent of Windows' conversion functions.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

// `bytes` in encoding `from` converted to `to`, or nothing where iconv refuses them: a character
// the target lacks (no //TRANSLIT, so no look-alike), bytes that are no text in `from`, or an
// encoding iconv doesn't know, which sets `*unknown` where one is given.
inline std::optional<std::string> iconvText(const std::string& bytes, const char* from,
                                            const char* to, bool* unknown = nullptr) {
  iconv_t converter = iconv_open(to, from);
  if (unknown != nullptr)
    *unknown = converter == reinterpret_cast<iconv_t>(-1);
  if (converter == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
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
