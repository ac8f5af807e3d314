// The Windows test programs' reading of narrow texts as UTF-8.
//
// The tests write every text, paths included, in UTF-8 (such as a profile folder named
// "שלום 😀"), and std::filesystem::path takes them so on Linux. mingw-w64's libstdc++ converts a
// narrow path to its wide (UTF-16) form through codecvt<wchar_t, char>, that is through the C
// runtime's mbrtowc in the "C" locale, where msvcrt takes each byte for one character (as
// Latin-1): "Ü" (C3 9C) would name "Ã" and U+009C. Converting back it writes UTF-8, so the
// mistake would not even show in the texts the tests compare. msvcrt has no UTF-8 locale to
// select instead, so this program has an mbrtowc of its own, which reads UTF-8, and the two
// functions that mingw-w64's C runtime library defines beside it (mbrlen, mbsrtowcs) on top of it:
// with all three here, the linker never takes that library's copies.
#include <cerrno>
#include <cwchar>

// One character of a UTF-8 text, as mbrtowc gives it. A character beyond the BMP needs two
// UTF-16 units, and mbrtowc gives one per call: the first call takes three of its four bytes and
// gives the high surrogate, keeping the low one in `state`; the next call takes the fourth byte
// and gives the low surrogate.
extern "C" size_t mbrtowc(wchar_t* out, const char* in, size_t size, mbstate_t* state) {
  // The C library's own state for callers that give none, as the function is specified.
  static mbstate_t ownState = 0;
  if (state == nullptr)
    state = &ownState;
  if (in == nullptr) {
    *state = 0;
    return 0;
  }
  if (size == 0)
    return static_cast<size_t>(-2);
  if (*state != 0) {
    if (out != nullptr)
      *out = static_cast<wchar_t>(*state & 0xFFFF);
    *state = 0;
    return 1;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  size_t length = 0;
  unsigned long point = 0;
  if (bytes[0] < 0x80) {
    length = 1;
    point = bytes[0];
  } else if (bytes[0] >= 0xC2 && bytes[0] < 0xE0) {
    length = 2;
    point = bytes[0] & 0x1F;
  } else if (bytes[0] >= 0xE0 && bytes[0] < 0xF0) {
    length = 3;
    point = bytes[0] & 0x0F;
  } else if (bytes[0] >= 0xF0 && bytes[0] < 0xF5) {
    length = 4;
    point = bytes[0] & 0x07;
  } else {
    errno = EILSEQ;
    return static_cast<size_t>(-1);
  }
  if (size < length)
    return static_cast<size_t>(-2);
  for (size_t k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    point = point << 6 | (bytes[k] & 0x3F);
  }
  if (length == 4) {
    point -= 0x10000;
    if (out != nullptr)
      *out = static_cast<wchar_t>(0xD800 | (point >> 10));
    *state = static_cast<mbstate_t>(0x10000 | 0xDC00 | (point & 0x3FF));
    return 3;
  }
  if (out != nullptr)
    *out = static_cast<wchar_t>(point);
  return point == 0 ? 0 : length;
}

extern "C" size_t mbrlen(const char* in, size_t size, mbstate_t* state) {
  static mbstate_t ownState = 0;
  return mbrtowc(nullptr, in, size, state != nullptr ? state : &ownState);
}

// A NUL-terminated UTF-8 text to wide characters, at most `size` of them into `out` (none, only
// counted, when `out` is null). `*in` ends at the text's end (null) or where the conversion
// stopped.
extern "C" size_t mbsrtowcs(wchar_t* out, const char** in, size_t size, mbstate_t* state) {
  static mbstate_t ownState = 0;
  if (state == nullptr)
    state = &ownState;
  const char* from = *in;
  size_t written = 0;
  while (out == nullptr || written < size) {
    wchar_t c = 0;
    const size_t used = mbrtowc(&c, from, 4, state);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
      if (out != nullptr)
        *in = from;
      return static_cast<size_t>(-1);
    }
    if (used == 0) {
      if (out != nullptr) {
        out[written] = L'\0';
        *in = nullptr;
      }
      return written;
    }
    if (out != nullptr)
      out[written] = c;
    ++written;
    from += used;
  }
  *in = from;
  return written;
}
