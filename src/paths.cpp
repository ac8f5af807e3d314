#include "paths.h"

#include <algorithm>
#include <vector>

namespace {

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool looksLikeDrive(const std::wstring& text) {
  return text.size() >= 2 && isDriveLetter(text[0]) && text[1] == L':';
}

// Length of the prefix that is not an element: "C:" or "\\server\share" (both separators of a
// share written as "\"); 0 for none.
size_t prefixLength(const std::wstring& path) {
  if (looksLikeDrive(path))
    return 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // \\server\share: the prefix runs to the end of the share name. As in Windows, a run of
    // separators after the first two counts as one, so "\\\\x" has an empty server name.
    size_t i = 2;
    while (i < path.size() && !isSeparator(path[i]))
      ++i;
    while (i < path.size() && isSeparator(path[i]))
      ++i;
    while (i < path.size() && !isSeparator(path[i]))
      ++i;
    return i;
  }
  return 0;
}

// The prefix with "\" separators, a run of them after the first two folded into one, and none at
// the end of a share prefix that has no share name ("\\server\" is "\\server").
std::wstring normalisedPrefix(const std::wstring& path, size_t length) {
  std::wstring prefix;
  for (size_t i = 0; i < length; ++i) {
    if (!isSeparator(path[i])) {
      prefix += path[i];
    } else if (prefix.size() <= 2 || prefix.back() != L'\\') {
      prefix += L'\\';
    }
  }
  if (prefix.size() > 2 && prefix.back() == L'\\')
    prefix.pop_back();
  return prefix;
}

}  // namespace

std::wstring cleanPath(const std::wstring& path) {
  const size_t prefixLen = prefixLength(path);
  std::wstring result = normalisedPrefix(path, prefixLen);
  const bool share = prefixLen > 2 || (prefixLen == 2 && result[0] == L'\\');
  // A share prefix is always rooted; a drive prefix only when a separator follows it.
  const bool rooted = share || (prefixLen < path.size() && isSeparator(path[prefixLen]));
  const bool shareNamed = share && result.find(L'\\', 2) != std::wstring::npos;
  if (rooted && !share)
    result += L'\\';

  // The elements are written straight into the result, each after a "\" but a relative path's
  // first; a ".." takes back the name before it. Leading ".." elements of a relative path are
  // kept and never taken back, so only the names after them count.
  const size_t elementsStart = result.size();
  size_t names = 0;
  size_t i = prefixLen;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i]))
      ++i;
    size_t end = i;
    while (end < path.size() && !isSeparator(path[end]))
      ++end;
    const std::wstring_view element = std::wstring_view(path).substr(i, end - i);
    i = end;
    if (element.empty() || element == L".")
      continue;
    if (element == L"..") {
      if (names > 0) {
        const size_t separator = result.find_last_of(L'\\');
        result.resize(separator == std::wstring::npos || separator < elementsStart ? elementsStart
                                                                                   : separator);
        --names;
        continue;
      }
      if (rooted)
        continue;  // nothing lies above a root
    } else {
      ++names;
    }
    if (result.size() > elementsStart || share)
      result += L'\\';
    result += element;
  }

  // A relative path whose first element reads as a drive ("x\..\C:\y") keeps a "." before it,
  // or it would become a path on that drive.
  if (prefixLen == 0 && !rooted && looksLikeDrive(result))
    result.insert(0, L".\\");
  // The root of a share ends in a separator; a share prefix without a share name ("\\server")
  // gets none, since one would start the share name.
  if (shareNamed && result.size() == elementsStart)
    result += L'\\';
  if (result.empty() && !path.empty())
    result = L".";
  return result;
}

std::wstring joinPath(std::initializer_list<std::wstring> elements) {
  std::wstring joined;
  bool share = false;
  for (const std::wstring& element : elements) {
    if (element.empty())
      continue;
    if (joined.empty())
      share = element.size() >= 2 && isSeparator(element[0]) && isSeparator(element[1]);
    else
      joined += L'\\';
    joined += element;
  }
  // Only the first element can name a share: the root "\" joined with "x" is "\x", not "\\x".
  if (!share) {
    const size_t run = std::min(joined.find_first_not_of(L"\\/"), joined.size());
    if (run > 1)
      joined.erase(0, run - 1);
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

std::wstring systemPath(const std::wstring& path) {
  constexpr size_t longestPlain = 247;  // CreateDirectoryW: MAX_PATH less room for an 8.3 name
  const bool devicePath = path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
                          (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3]);
  if (path.size() <= longestPlain || !isAbsolutePath(path) || devicePath)
    return path;
  std::wstring full = cleanPath(path);
  const bool separatorEnds = isSeparator(path.back());
  if (!separatorEnds)
    full.erase(full.find_last_not_of(L". ") + 1);
  // Before a separator the plain reading drops the one period that ends an element ("x.\y" names
  // "x\y", "x..\y" "x.\y"); an element of periods alone is a name as it is, and so are a share's
  // server and share names.
  const size_t first = prefixLength(full);
  bool beforeSeparator = separatorEnds;
  for (size_t end = full.size(); end > first; beforeSeparator = true) {
    const size_t start = full.find_last_of(L'\\', end - 1) + 1;
    if (beforeSeparator && full[end - 1] == L'.' && full.find_first_not_of(L'.', start) < end)
      full.erase(end - 1, 1);
    end = start - 1;
  }
  if (isSeparator(full[1]))
    return L"\\\\?\\UNC" + full.substr(1);
  return L"\\\\?\\" + full;
}

bool hasFolderPart(const std::wstring& path) {
  return prefixLength(path) > 0 || path.find_first_of(L"\\/") != std::wstring::npos;
}

std::wstring decimal(unsigned long long number) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + number % 10));
    number /= 10;
  } while (number != 0);
  return digits;
}
