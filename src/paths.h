// Windows paths held as text. Both "\" and "/" separate elements; a drive ("C:") or share
// ("\\server\share") prefix is kept as it is and is never an element.
#pragma once

#include <initializer_list>
#include <string>

// Cleans a path: runs of separators become one "\", "." elements drop out, ".." removes the element
// before it (never the prefix), and no separator is left at the end except at a root. A relative
// path whose first element looks like a drive keeps a leading ".\".
std::wstring cleanPath(const std::wstring& path);

// Joins the non-empty elements with "\" and cleans the result; only the first element can start a
// share, so the root "\" and "x" give "\x".
std::wstring joinPath(std::initializer_list<std::wstring> elements);

// The path without its final element, cleaned.
std::wstring parentFolder(const std::wstring& path);

// The part after the last separator, once trailing separators are ignored.
std::wstring finalElement(const std::wstring& path);

// True for a path that names one place whatever the current drive and folder are: "C:\..." or
// "\\server\share...". "C:foo", "\foo" and "foo" all depend on the current directory.
bool isAbsolutePath(const std::wstring& path);

// True when the path has a folder or drive part, i.e. is more than a bare name.
bool hasFolderPart(const std::wstring& path);

// Lower-cases ASCII letters only; see the mode selection for why that is enough there.
std::wstring lowerAscii(std::wstring text);
