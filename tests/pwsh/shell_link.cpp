#include "shell_link.h"

#include <cstdint>
#include <vector>

#include "iconv_text.h"

namespace shelllink {

namespace {

// LinkFlags bits (2.1.1).
constexpr uint32_t hasLinkTargetIdList = 1u << 0;
constexpr uint32_t hasLinkInfo = 1u << 1;
constexpr uint32_t hasName = 1u << 2;
constexpr uint32_t hasRelativePath = 1u << 3;
constexpr uint32_t hasWorkingDir = 1u << 4;
constexpr uint32_t hasArguments = 1u << 5;
constexpr uint32_t hasIconLocation = 1u << 6;
constexpr uint32_t isUnicode = 1u << 7;

// LinkInfoFlags (2.3): a VolumeID and LocalBasePath are present.
constexpr uint32_t volumeIdAndLocalBasePath = 1u << 0;

void appendUtf8(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
    return;
  }
  const int tail = point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
  const uint32_t lead = tail == 1 ? 0xC0 : tail == 2 ? 0xE0 : 0xF0;
  out += static_cast<char>(lead | (point >> (6 * tail)));
  for (int k = tail - 1; k >= 0; --k)
    out += static_cast<char>(0x80 | ((point >> (6 * k)) & 0x3F));
}

// UTF-16 code units as UTF-8; an unpaired surrogate reads as U+FFFD.
std::string utf8(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
  }
  return out;
}

// Little-endian reads, each refusing to go past the end of the bytes.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  bool has(size_t at, size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8); }
  uint32_t u32(size_t at) const { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; }
  // The bytes from `at` to the next NUL, or nothing when no NUL comes before `end`.
  std::optional<std::string> ansiz(size_t at, size_t end) const {
    for (size_t i = at; i < end && i < bytes_.size(); ++i) {
      if (bytes_[i] == '\0')
        return bytes_.substr(at, i - at);
    }
    return std::nullopt;
  }
  // The UTF-16 text from `at` to the next NUL unit, or nothing when none comes before `end`.
  std::optional<std::string> unicodez(size_t at, size_t end) const {
    std::vector<uint16_t> units;
    for (size_t i = at; i + 1 < end && has(i, 2); i += 2) {
      if (u16(i) == 0)
        return utf8(units);
      units.push_back(u16(i));
    }
    return std::nullopt;
  }
  std::vector<uint16_t> units(size_t at, size_t count) const {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < count; ++i)
      out.push_back(u16(at + 2 * i));
    return out;
  }

 private:
  uint32_t byte(size_t at) const { return static_cast<unsigned char>(bytes_.at(at)); }
  const std::string& bytes_;
};

// The LinkTargetIDList's items (2.2.1, 2.2.2) as a path. [MS-SHLLINK] leaves an item's data to the
// shell folder that made it; what is read here is the layout of the three kinds a shortcut to a
// file on a drive has: the root item of "My Computer" (first byte 0x1F), a volume item (0x2_)
// holding the drive's ANSI name, such as "Z:\", from its third byte, and file items (0x31 for a
// folder, 0x32 for a file) whose last two bytes give the offset of an extension block holding the
// long name in UTF-16 from its 20th byte. That block is the one Windows marks with the signature
// 0xBEEF0004; Wine's shell writes it with the signature zero and the layout of its version 3,
// which is all this reader takes. The layout was read off shortcuts Wine saved.
std::optional<std::string> itemListPath(const Reader& in, size_t at, size_t end,
                                        std::string& error) {
  std::string path;
  for (;;) {
    if (!in.has(at, 2) || at + 2 > end) {
      error = "the IDList runs past its size";
      return std::nullopt;
    }
    const size_t size = in.u16(at);
    if (size == 0)
      return path;  // the TerminalID
    if (size < 3 || at + size > end) {
      error = "an ItemID runs past the IDList";
      return std::nullopt;
    }
    const unsigned type = in.u16(at + 2) & 0xFF;
    if (type == 0x1F) {
      // the root: nothing of the path
    } else if ((type & 0x70) == 0x20) {
      const std::optional<std::string> drive = in.ansiz(at + 3, at + size);
      if (!drive) {
        error = "a volume item's name has no end";
        return std::nullopt;
      }
      path = *drive;
    } else if (type == 0x31 || type == 0x32) {
      const size_t block = at + in.u16(at + size - 2);
      if (block + 20 > at + size - 2 || in.u32(block + 4) != 0) {
        error = "a file item without the extension block Wine writes";
        return std::nullopt;
      }
      const std::optional<std::string> name = in.unicodez(block + 20, at + size - 2);
      if (!name) {
        error = "a file item's long name has no end";
        return std::nullopt;
      }
      if (!path.empty() && path.back() != '\\')
        path += '\\';
      path += *name;
    } else {
      error = "an item of a kind this reader does not know: " + std::to_string(type);
      return std::nullopt;
    }
    at += size;
  }
}

}  // namespace

std::optional<ShellLink> read(const std::string& bytes, std::string& error) {
  const Reader in(bytes);
  // ShellLinkHeader (2.1): HeaderSize 0x4C and the LinkCLSID 00021401-0000-0000-C000-000000000046.
  static const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  if (!in.has(0, 0x4C) || in.u32(0) != 0x4C ||
      bytes.compare(4, 16, reinterpret_cast<const char*>(clsid), 16) != 0) {
    error = "no shell link header";
    return std::nullopt;
  }
  const uint32_t flags = in.u32(20);
  ShellLink link;
  size_t at = 0x4C;

  if (flags & hasLinkTargetIdList) {
    if (!in.has(at, 2)) {
      error = "the IDList's size is missing";
      return std::nullopt;
    }
    const size_t size = in.u16(at);
    link.idListPath = itemListPath(in, at + 2, at + 2 + size, error);
    if (!link.idListPath)
      return std::nullopt;
    at += 2 + size;
  }

  if (flags & hasLinkInfo) {
    if (!in.has(at, 28) || in.u32(at) < 28 || !in.has(at, in.u32(at))) {
      error = "the LinkInfo is cut short";
      return std::nullopt;
    }
    const size_t size = in.u32(at), headerSize = in.u32(at + 4), infoFlags = in.u32(at + 8);
    const size_t end = at + size;
    if (infoFlags & volumeIdAndLocalBasePath) {
      link.localBasePathAnsi = in.ansiz(at + in.u32(at + 16), end);
      // LocalBasePathOffsetUnicode is there only when the header is 0x24 bytes or more.
      if (headerSize >= 0x24 && in.u32(at + 28) != 0)
        link.localBasePathUnicode = in.unicodez(at + in.u32(at + 28), end);
    }
    link.commonPathSuffixAnsi = in.ansiz(at + in.u32(at + 24), end);
    if (!link.localBasePathAnsi || !link.commonPathSuffixAnsi) {
      error = "a LinkInfo path has no end";
      return std::nullopt;
    }
    at = end;
  }

  // StringData (2.4): CountCharacters, then that many characters, in this order.
  const std::pair<uint32_t, std::optional<std::string>*> strings[] = {
      {hasName, &link.description},
      {hasRelativePath, &link.relativePath},
      {hasWorkingDir, &link.workingDir},
      {hasArguments, &link.arguments},
      {hasIconLocation, &link.iconLocation}};
  const size_t width = flags & isUnicode ? 2 : 1;
  for (const auto& [bit, text] : strings) {
    if (!(flags & bit))
      continue;
    if (!in.has(at, 2) || !in.has(at + 2, in.u16(at) * width)) {
      error = "a StringData text is cut short";
      return std::nullopt;
    }
    const size_t count = in.u16(at);
    *text = width == 2 ? utf8(in.units(at + 2, count)) : bytes.substr(at + 2, count);
    // The texts have no NUL at their end, the format says, but Wine writes one and counts it.
    if (!text->value().empty() && text->value().back() == '\0')
      text->value().pop_back();
    at += 2 + count * width;
  }
  return link;
}

std::string fromCodePage1252(const std::string& bytes) {
  // 0x80 to 0x9F; the rest of the code page is ISO 8859-1, one code point per byte.
  static const uint16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    appendUtf8(out, b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b);
  }
  return out;
}

std::optional<std::string> fromCodePage(const std::string& bytes, const char* codePage) {
  return iconvText(bytes, codePage, "UTF-8");
}

}  // namespace shelllink
