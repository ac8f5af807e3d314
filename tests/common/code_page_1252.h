// Windows code page 1252 (Western European, the ANSI code page of an English-language Windows), as
// the tests model it: which Unicode characters it has a byte for, with no best-fit look-alikes.
// Taken from Microsoft's published table for the code page: ASCII, U+00A0 to U+00FF at their own
// values, 27 characters at 0x80 to 0x9F, and the five bytes there that the table leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D), which Windows maps to the C1 controls of the same value.
#pragma once

inline bool codePage1252Holds(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return true;
  switch (c) {
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D:
    case 0x20AC:  // 0x80 euro sign
    case 0x201A:  // 0x82
    case 0x0192:
    case 0x201E:
    case 0x2026:
    case 0x2020:
    case 0x2021:
    case 0x02C6:
    case 0x2030:
    case 0x0160:
    case 0x2039:
    case 0x0152:
    case 0x017D:  // 0x8E
    case 0x2018:  // 0x91
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2022:
    case 0x2013:
    case 0x2014:
    case 0x02DC:
    case 0x2122:
    case 0x0161:
    case 0x203A:
    case 0x0153:
    case 0x017E:
    case 0x0178:  // 0x9F
      return true;
    default:
      return false;
  }
}
