// Windows paths held as text, and the one number-to-text the names and failure texts built over
// them need. Both "\" and "/" separate elements; a drive ("C:") or share ("\\server\share")
// prefix is kept as it is and is never an element.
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

// The form of an absolute path that the system's file calls take at any length. A program without
// a manifest that declares it long-path aware (this one) can't use a path of MAX_PATH or more (248
// for a folder to be created) unless it carries the \\?\ prefix, or \\?\UNC\ for a share:
// https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation
// The prefix also turns off the system's own reading of the path: separators, "." and ".." are
// left as they are, and so are the dots and spaces that end a path (which the plain reading drops
// unless a separator follows them) and the one period that ends an element before a separator
// (which it drops too), so all are done here first. Paths of up to 247 characters,
// relative ones and those already in a \\?\ or \\.\ form are given back as they are, so the
// system reads them as it always has. Wine takes long paths without the prefix; Windows does not.
std::wstring systemPath(const std::wstring& path);

// A number in decimal digits, written by hand: the program's only number-to-text need (a temporary
// file's name, an exit status or an error code in a failure text), kept free of the C library's
// formatted output, whose engine is most of what std::to_wstring links in.
std::wstring decimal(unsigned long long number);
