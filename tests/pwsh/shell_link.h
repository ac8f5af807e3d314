// A reader of shell link (.lnk) files, written from the format's documentation, [MS-SHLLINK]:
// https://learn.microsoft.com/openspecs/windows_protocols/ms-shllink/16cb4ca1-9339-4d0c-a68d-bf1d6cc0f943
// It reads the parts a shortcut to a file keeps its paths and description in, so that the tests
// can check a shortcut the real WScript.Shell object saved without any Windows code, and read
// the UTF-16 texts that lnkinfo misreads.
#pragma once

#include <optional>
#include <string>

namespace shelllink {

struct ShellLink {
  // The StringData texts (section 2.4), as UTF-8; each absent when its LinkFlags bit is clear.
  std::optional<std::string> description, relativePath, workingDir, arguments, iconLocation;
  // From the LinkInfo (2.3): the local base path's bytes as stored, in the saving system's ANSI
  // code page, and its UTF-16 form (as UTF-8) when the LinkInfo carries one; the common path
  // suffix's bytes, which follow the base path to make the target's path.
  std::optional<std::string> localBasePathAnsi, localBasePathUnicode, commonPathSuffixAnsi;
  // The target's path as the LinkTargetIDList (2.2) names it, from the UTF-16 long name that each
  // file item carries (see itemListPath in shell_link.cpp); absent without an IDList.
  std::optional<std::string> idListPath;
};

// Reads a shell link from the file's bytes. A malformed file gives nothing, and the reason in
// `error`.
std::optional<ShellLink> read(const std::string& bytes, std::string& error);

// Bytes in code page 1252, Windows' ANSI code page for English and Western European languages, as
// UTF-8 text. The five bytes it leaves undefined read as U+FFFD.
std::string fromCodePage1252(const std::string& bytes);

// Bytes in another code page, as glibc's iconv table of it (named as iconv names it, such as
// "CP1250") reads them, as UTF-8 text; nothing when the table has no character for some of them.
std::optional<std::string> fromCodePage(const std::string& bytes, const char* codePage);

}  // namespace shelllink
