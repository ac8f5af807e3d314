#include "paths.h"

#include <vector>

namespace {

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Length of the prefix that is not an element: "C:" or "\\server\share" (both separators of a
// share written as "\"); 0 for none.
size_t prefixLength(const std::wstring& path) {
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == L':')
    return 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // \\server\share: the prefix runs to the end of the second element.
    size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < path.size() && !isSeparator(path[i]))
        ++i;
      if (part == 0 && i < path.size())
        ++i;
    }
    return i;
  }
  return 0;
}

std::wstring normalisedPrefix(const std::wstring& path, size_t length) {
  std::wstring prefix = path.substr(0, length);
  for (wchar_t& c : prefix) {
    if (c == L'/')
      c = L'\\';
  }
  return prefix;
}

}  // namespace

std::wstring cleanPath(const std::wstring& path) {
  const size_t prefixLen = prefixLength(path);
  const std::wstring prefix = normalisedPrefix(path, prefixLen);
  const bool share = prefixLen > 2 || (prefixLen == 2 && prefix[0] == L'\\');
  // A share prefix is always rooted; a drive prefix only when a separator follows it.
  const bool rooted = share || (prefixLen < path.size() && isSeparator(path[prefixLen]));

  std::vector<std::wstring> elements;
  size_t i = prefixLen;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i]))
      ++i;
    size_t end = i;
    while (end < path.size() && !isSeparator(path[end]))
      ++end;
    std::wstring element = path.substr(i, end - i);
    i = end;
    if (element.empty() || element == L".")
      continue;
    if (element == L"..") {
      if (!elements.empty() && elements.back() != L"..") {
        elements.pop_back();
        continue;
      }
      if (rooted)
        continue;  // nothing lies above a root
    }
    elements.push_back(std::move(element));
  }

  std::wstring result = prefix;
  if (rooted && !share)
    result += L'\\';
  for (size_t n = 0; n < elements.size(); ++n) {
    if (n > 0 || share)
      result += L'\\';
    result += elements[n];
  }
  if (share && elements.empty())
    result += L'\\';
  if (result.empty() && !path.empty())
    result = L".";
  return result;
}

std::wstring joinPath(std::initializer_list<std::wstring> elements) {
  std::wstring joined;
  for (const std::wstring& element : elements) {
    if (element.empty())
      continue;
    if (!joined.empty())
      joined += L'\\';
    joined += element;
  }
  return cleanPath(joined);
}

std::wstring parentFolder(const std::wstring& path) {
  const std::wstring clean = cleanPath(path);
  const size_t prefixLen = prefixLength(clean);
  const size_t last = clean.find_last_of(L"\\");
  if (last == std::wstring::npos || last < prefixLen) {
    // A bare name's folder is the current one; a lone prefix is its own parent.
    return prefixLen > 0 ? clean.substr(0, prefixLen) : std::wstring(L".");
  }
  if (last == prefixLen)
    return clean.substr(0, last + 1);  // "C:\x" -> "C:\"
  return cleanPath(clean.substr(0, last));
}

std::wstring finalElement(const std::wstring& path) {
  size_t end = path.size();
  const size_t prefixLen = prefixLength(path);
  while (end > prefixLen && isSeparator(path[end - 1]))
    --end;
  size_t begin = end;
  while (begin > prefixLen && !isSeparator(path[begin - 1]))
    --begin;
  return path.substr(begin, end - begin);
}

bool isAbsolutePath(const std::wstring& path) {
  if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && isSeparator(path[2])) {
    return true;
  }
  // "\\server\share\..." and the "\\?\" and "\\.\" forms; both need a name after the two
  // separators.
  return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
}

bool hasFolderPart(const std::wstring& path) {
  return prefixLength(path) > 0 || path.find_first_of(L"\\/") != std::wstring::npos;
}

std::wstring lowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}
