// Text helpers the Windows test tools (tests/tools, bench/stopwatch.cpp) share: UTF-8 and UTF-16
// both ways, and a line on standard output.
#ifndef TESTS_TOOLS_TOOL_TEXT_H
#define TESTS_TOOLS_TOOL_TEXT_H

#include <windows.h>

#include <string>

#include "field_escape.h"

namespace tooltext {

inline std::string toUtf8(const std::wstring& text) {
  if (text.empty())
    return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

inline std::wstring fromUtf8(const std::string& text) {
  if (text.empty())
    return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Writes the line and a line feed to standard output.
inline void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

}  // namespace tooltext

#endif  // TESTS_TOOLS_TOOL_TEXT_H
