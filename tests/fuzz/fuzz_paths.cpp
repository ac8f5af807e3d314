// cleanPath, joinPath and systemPath. A cleaned path names the same place as the path did (worked
// out here from scratch, by resolve), keeps its kind (relative, rooted, drive, share), is a fixed
// point of cleaning, and has the one canonical form: "\" separators only, single ones, no empty or
// "." elements, ".." only leading a relative path, a separator at the end only at a root. A join is
// a cleaned path naming the place of its non-empty elements joined with "\", except that only the
// first element can make a share; a plain name joined onto a folder is that folder's child.
// parentFolder names the folder above. systemPath gives a long absolute path the \\?\ form naming
// the place Windows would read in it.
//
// The first four decoded texts are the paths: each is checked on its own, and they are the elements
// given to joinPath. Further texts are left unread: checking them would add nothing a shorter input
// can't, and the fuzzer, rewarded for each new count of a loop's rounds, grew its inputs to twenty
// texts on average (some over a hundred) within 100 seconds, each run that many times slower.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "paths.h"

namespace {

using namespace std::literals;

constexpr std::wstring_view table[] = {
    L"\\"sv,      L"/"sv,       L"."sv,       L".."sv,    L"\\"sv,
    L"/"sv,       L"."sv,       L".."sv,      L"C:"sv,    L"z:"sv,
    L"a"sv,       L"b"sv,       L"\\\\"sv,    L"//"sv,    L"\\\\srv\\share"sv,
    L"\\\\?\\"sv, L"\\\\.\\"sv, L"\\..\\"sv,  L"\\.\\"sv, L"..."sv,
    L":"sv,       L"1:"sv,      L"\u00C4:"sv, L" "sv,     L"Zorvan Bay"sv,
    L"x.exe"sv,   L"?"sv,       L"\0"sv,
};

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool looksLikeDrive(std::wstring_view text) {
  return text.size() >= 2 && isDriveLetter(text[0]) && text[1] == L':';
}

// What a path is read against, from its first characters.
enum class Kind { relative, rooted, driveRelative, driveRooted, share };

Kind kindOf(std::wstring_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
    return Kind::share;
  if (looksLikeDrive(path))
    return path.size() >= 3 && isSeparator(path[2]) ? Kind::driveRooted : Kind::driveRelative;
  if (!path.empty() && isSeparator(path[0]))
    return Kind::rooted;
  return Kind::relative;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::relative:
      return "relative";
    case Kind::rooted:
      return "rooted";
    case Kind::driveRelative:
      return "drive-relative";
    case Kind::driveRooted:
      return "drive-rooted";
    case Kind::share:
      return "share";
  }
  return "?";
}

// The place a path names, worked out from scratch: its root and the elements below it. Relative
// paths start from the current folder, the same on every drive; nothing lies above a root. The
// parts are views into the path (or into static text), so the path must outlive its place.
struct Place {
  std::wstring_view root;    // "current drive", a drive "C:", or "share" with the two names
  std::wstring_view server;  // for a share
  std::wstring_view share;   // for a share
  std::vector<std::wstring_view> elements;
  bool operator==(const Place& other) const = default;
};

Place resolve(std::wstring_view path) {
  static constexpr std::wstring_view currentFolder[] = {L"w1", L"w2", L"w3", L"w4", L"w5"};
  Place place;
  place.elements.reserve(16);
  size_t i = 0;
  const auto skip = [&](bool separators) {
    const size_t from = i;
    while (i < path.size() && isSeparator(path[i]) == separators)
      ++i;
    return path.substr(from, i - from);
  };
  const auto startInCurrentFolder = [&] {
    place.elements.assign(std::begin(currentFolder), std::end(currentFolder));
  };
  switch (kindOf(path)) {
    case Kind::share:
      // "\\server\share"; Windows folds a run of separators after the first two into one.
      i = 2;
      place.root = L"share";
      place.server = skip(false);
      skip(true);
      place.share = skip(false);
      break;
    case Kind::driveRooted:
      place.root = path.substr(0, 2);
      i = 3;
      break;
    case Kind::driveRelative:
      place.root = path.substr(0, 2);
      startInCurrentFolder();
      i = 2;
      break;
    case Kind::rooted:
      place.root = L"current drive";
      break;
    case Kind::relative:
      place.root = L"current drive";
      startInCurrentFolder();
      break;
  }
  while (i < path.size()) {
    skip(true);
    const std::wstring_view element = skip(false);
    if (element.empty() || element == L".")
      continue;
    if (element != L"..")
      place.elements.push_back(element);
    else if (!place.elements.empty())
      place.elements.pop_back();
  }
  return place;
}

std::string describe(const Place& place) {
  std::vector<std::wstring> elements(place.elements.begin(), place.elements.end());
  std::wstring root(place.root);
  if (place.root == L"share")
    root += L" " + std::wstring(place.server) + L"|" + std::wstring(place.share);
  return visible(root) + " " + visible(elements);
}

// What is wrong with the form of a cleaned path; empty when nothing is.
std::string formProblem(const std::wstring& clean) {
  if (clean.find(L'/') != std::wstring::npos)
    return "a \"/\" is left";
  if (clean == L"." || clean == L"\\\\")
    return {};
  std::wstring_view rest = clean;
  bool rooted = true;
  switch (kindOf(clean)) {
    case Kind::share: {
      // "\\server" alone, or "\\server\share\" and elements. Windows itself reads "\\\share" as a
      // share with an empty server name, so that one may start with three separators.
      const size_t serverEnd = clean.find(L'\\', 2);
      if (serverEnd == std::wstring::npos)
        return {};
      const size_t shareEnd = clean.find(L'\\', serverEnd + 1);
      if (serverEnd + 1 == clean.size())
        return "a separator ends a share prefix that has no share name";
      if (shareEnd == serverEnd + 1)
        return "the share name is empty";
      if (shareEnd == std::wstring::npos)
        return "the share's root has no separator after it";
      rest.remove_prefix(shareEnd + 1);
      break;
    }
    case Kind::driveRooted:
      rest.remove_prefix(3);
      break;
    case Kind::driveRelative:
      rest.remove_prefix(2);
      rooted = false;
      break;
    case Kind::rooted:
      rest.remove_prefix(1);
      break;
    case Kind::relative:
      rooted = false;
      break;
  }
  if (rest.empty())
    return {};
  bool nameSeen = false;
  for (size_t start = 0, n = 0;; ++n) {
    const size_t end = std::min(rest.find(L'\\', start), rest.size());
    const std::wstring_view element = rest.substr(start, end - start);
    if (element.empty())
      return "an empty element (a doubled or trailing separator)";
    if (element == L".") {
      // Kept only to stop a relative path's first element from reading as a drive: ".\C:x".
      const std::wstring_view next = rest.substr(std::min(end + 1, rest.size()));
      if (!(n == 0 && kindOf(clean) == Kind::relative && looksLikeDrive(next)))
        return "a \".\" element";
    } else if (element == L"..") {
      if (rooted)
        return "a \"..\" element under a root";
      if (nameSeen)
        return "a \"..\" element after a name";
    } else {
      nameSeen = true;
    }
    if (end == rest.size())
      return {};
    start = end + 1;
  }
}

// Checks cleanPath, parentFolder and finalElement on one path; gives back its cleaned form.
std::wstring checkClean(const std::wstring& path) {
  const std::wstring clean = cleanPath(path);
  const auto shown = [&] { return "path:  " + visible(path) + "\nclean: " + visible(clean); };
  FUZZ_CHECK(cleanPath(clean) == clean, "cleaning a cleaned path changes nothing",
             shown() + "\nagain: " + visible(cleanPath(clean)));
  FUZZ_CHECK(clean.empty() == path.empty(), "only the empty path cleans to empty", shown());
  FUZZ_CHECK(kindOf(clean) == kindOf(path), "cleaning keeps the kind of path",
             shown() + "\nkind:  " + kindName(kindOf(path)) + " became " + kindName(kindOf(clean)));
  const Place place = resolve(path);
  FUZZ_CHECK(resolve(clean) == place, "a cleaned path names the same place",
             shown() + "\nplace: " + describe(place) + "\nnow:   " + describe(resolve(clean)));
  const std::string problem = formProblem(clean);
  FUZZ_CHECK(problem.empty(), "a cleaned path has the canonical form", shown() + "\n" + problem);

  const std::wstring parent = parentFolder(path);
  FUZZ_CHECK(cleanPath(parent) == parent, "a parent folder is a cleaned path",
             shown() + "\nparent: " + visible(parent));
  // Only for a path that ends in a name of its own: "..", "." and roots are their own business.
  const std::wstring name = finalElement(clean);
  if (!name.empty() && name != L"." && name != L"..") {
    Place above = place;
    above.elements.pop_back();
    FUZZ_CHECK(resolve(parent) == above, "a parent folder names the folder above",
               shown() + "\nparent: " + visible(parent) + "\nplace:  " + describe(resolve(parent)));
  }
  const std::wstring last = finalElement(path);
  FUZZ_CHECK(last.find_first_of(L"\\/") == std::wstring::npos, "a final element holds no separator",
             shown() + "\nfinal: " + visible(last));
  return clean;
}

// A path that a file call can't be given as it is: absolute, more than 247 characters, not already
// in one of the system's own \\?\ and \\.\ forms.
bool needsSystemForm(const std::wstring& path) {
  if (path.size() <= 247)
    return false;
  if (kindOf(path) == Kind::driveRooted)
    return true;
  if (kindOf(path) != Kind::share || isSeparator(path[2]))
    return false;
  return !(path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3]));
}

// Checks systemPath on one path. A long absolute path comes back as \\?\ and the path read as
// Windows reads it: "/", "." and ".." resolved, the dots and spaces that end the last element
// dropped (unless a separator ends the path; a share's names are taken as they are), and the one
// period that ends an element before a separator, as the \\?\ form turns the system's own
// reading off; a share as \\?\UNC\server\share. Anything else comes back as it is.
void checkSystem(const std::wstring& path) {
  const std::wstring got = systemPath(path);
  const auto shown = [&] { return "path:   " + visible(path) + "\nsystem: " + visible(got); };
  if (!needsSystemForm(path)) {
    FUZZ_CHECK(got == path, "a short, relative or \\\\?\\ path is given to the system as it is",
               shown());
    return;
  }
  const bool share = kindOf(path) == Kind::share;
  const std::wstring_view prefix = share ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  FUZZ_CHECK(got.starts_with(prefix),
             share ? "a long share path takes \\\\?\\UNC\\" : "a long drive path takes \\\\?\\",
             shown());
  FUZZ_CHECK(systemPath(got) == got, "a path in the system form stays as it is", shown());
  const std::wstring rest = (share ? L"\\\\" : L"") + got.substr(prefix.size());
  FUZZ_CHECK(rest.find(L'/') == std::wstring::npos, "a system form holds no \"/\"", shown());
  // The server and share names are taken as they are, as Windows reads them ("\\\\a\\." has the
  // share "."); the elements after them are resolved.
  for (size_t start = share ? 2 : 3, n = 0; start <= rest.size(); ++n) {
    const size_t end = std::min(rest.find(L'\\', start), rest.size());
    const std::wstring_view element = std::wstring_view(rest).substr(start, end - start);
    if (!share || n >= 2) {
      FUZZ_CHECK(element != L"." && element != L"..", "a system form holds no \".\" or \"..\"",
                 shown());
      FUZZ_CHECK(!element.empty() || end == rest.size(),
                 "a system form holds no empty element but at its end", shown());
    }
    start = end + 1;
  }

  Place want = resolve(path);
  // Each element that a separator follows in the place named loses one period that ends it,
  // unless it is periods alone; the last is followed by one only where the path ends with one.
  for (size_t n = 0; n < want.elements.size(); ++n) {
    std::wstring_view& element = want.elements[n];
    const bool followed = n + 1 < want.elements.size() || isSeparator(path.back());
    if (followed && element.ends_with(L'.') && element.find_first_not_of(L'.') != element.npos)
      element.remove_suffix(1);
  }
  // A server named alone ("\\\\server") is no file's path; its name ends the path and is trimmed
  // too.
  const bool serverAlone = share && want.share.empty() && want.elements.empty();
  if (!isSeparator(path.back()) && (!want.elements.empty() || serverAlone)) {
    std::wstring_view& last = serverAlone ? want.server : want.elements.back();
    while (!last.empty() && (last.back() == L'.' || last.back() == L' '))
      last.remove_suffix(1);
    if (last.empty() && !serverAlone)
      want.elements.pop_back();
  }
  FUZZ_CHECK(resolve(rest) == want, "a system form names the place Windows reads in the path",
             shown() + "\nplace:  " + describe(resolve(rest)) + "\nwant:   " + describe(want));
}

std::wstring joinAll(std::span<const std::wstring> elements) {
  switch (elements.size()) {
    case 1:
      return joinPath({elements[0]});
    case 2:
      return joinPath({elements[0], elements[1]});
    case 3:
      return joinPath({elements[0], elements[1], elements[2]});
    default:
      return joinPath({elements[0], elements[1], elements[2], elements[3]});
  }
}

// A name that joinPath must add as one element: no separator, no drive, not "." or "..".
bool isPlainName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"\\/:") == std::wstring::npos;
}

// A cleaned share path that has both its server and its share name, so that a name joined onto it
// becomes an element and not the share name.
bool hasWholeShare(const std::wstring& clean) {
  const size_t serverEnd = clean.find(L'\\', 2);
  return serverEnd != std::wstring::npos && serverEnd + 1 < clean.size();
}

// `firstClean` is the first text cleaned, as checkClean gave it back.
void checkJoin(const std::vector<std::wstring>& texts, const std::wstring& firstClean) {
  const std::span<const std::wstring> elements(texts);
  std::wstring joined;
  std::wstring_view first;
  size_t joinedCount = 0;
  for (const std::wstring& element : elements) {
    if (element.empty())
      continue;
    if (joined.empty())
      first = element;
    else
      joined += L'\\';
    joined += element;
    ++joinedCount;
  }
  const std::wstring result = joinAll(elements);
  const auto shown = [&] {
    return "elements: " + visible(elements) + "\njoined:   " + visible(result);
  };
  // The first element says where the path is; the "\" after a bare drive makes "C:\...".
  Kind wantKind = kindOf(first);
  if (wantKind == Kind::driveRelative && first.size() == 2 && joined.size() > 2)
    wantKind = Kind::driveRooted;
  FUZZ_CHECK(kindOf(result) == wantKind, "the first element says what kind of path a join is",
             shown() + "\nkind:     " + kindName(kindOf(result)) + ", not " + kindName(wantKind));
  // The joined text is a path to check too, unless it is a single text, checked already.
  if (joinedCount > 1) {
    checkClean(joined);
    checkSystem(joined);
  }
  FUZZ_CHECK(cleanPath(result) == result, "a join is a cleaned path",
             shown() + "\nclean:    " + visible(cleanPath(result)));
  const std::string problem = formProblem(result);
  FUZZ_CHECK(problem.empty(), "a join has the canonical form", shown() + "\n" + problem);
  // Where joining the text doesn't change that ("\" and "x" must not make the share "\\x"), the
  // join names the place the joined text names.
  if (kindOf(joined) == wantKind) {
    FUZZ_CHECK(resolve(result) == resolve(joined),
               "a join names the place of its non-empty elements joined with \"\\\"",
               shown() + "\nplace:    " + describe(resolve(joined)) +
                   "\nnow:      " + describe(resolve(result)));
  }

  if (elements.size() < 2 || !isPlainName(elements[1]))
    return;
  const std::wstring& folder = firstClean;
  if (kindOf(folder) == Kind::share && !hasWholeShare(folder))
    return;
  // A bare drive's child depends on its spelling: "C:" and x is "C:\x", "C:." and x is "C:x".
  if (folder.size() == 2 && looksLikeDrive(folder))
    return;
  const std::wstring child = joinPath({elements[0], elements[1]});
  Place want = resolve(elements[0]);
  want.elements.push_back(elements[1]);
  const auto shownChild = [&] {
    return "folder: " + visible(elements[0]) + "\nname:   " + visible(elements[1]) +
           "\nchild:  " + visible(child);
  };
  FUZZ_CHECK(
      resolve(child) == want, "a plain name joined onto a folder is added as one element",
      shownChild() + "\nplace:  " + describe(resolve(child)) + "\nwant:   " + describe(want));
  FUZZ_CHECK(finalElement(child) == elements[1], "a joined name is the child's final element",
             shownChild());
  want.elements.pop_back();
  const std::wstring parent = parentFolder(child);
  FUZZ_CHECK(resolve(parent) == want, "the folder a name was joined onto is the child's parent",
             shownChild() + "\nparent: " + visible(parent));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Length matters at one place, systemPath's 247/248-character boundary; 600 characters take a
  // path well past it, or two elements past it between them. Each character is read by some
  // thirty cleanings a run, so a longer limit only makes runs slower.
  std::vector<std::wstring> texts =
      decodeTexts(data, size, table, std::size(table), /*maxChars=*/600);
  texts.resize(std::min<size_t>(texts.size(), 4));
  // Each text on its own; the first, cleaned, is also the folder of the joins checked below.
  const std::wstring firstClean = checkClean(texts.front());
  for (size_t n = 1; n < texts.size(); ++n)
    checkClean(texts[n]);
  for (const std::wstring& text : texts)
    checkSystem(text);
  checkJoin(texts, firstClean);
  return 0;
}
