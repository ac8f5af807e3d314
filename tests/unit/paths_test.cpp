#include <gtest/gtest.h>

#include <algorithm>

#include "paths.h"

namespace {

struct Case {
  std::wstring in;
  std::wstring want;
};

TEST(Paths, CleanFoldsSeparatorsDotsAndParents) {
  const Case cases[] = {
      {L"C:\\X\\", L"C:\\X"},
      {L"C:\\X\\\\Tarnwick Works//Zorvan Bay", L"C:\\X\\Tarnwick Works\\Zorvan Bay"},
      {L"C:/Users/alice/./AppData", L"C:\\Users\\alice\\AppData"},
      {L"C:\\a\\b\\..\\c", L"C:\\a\\c"},
      {L"C:\\..\\..\\a", L"C:\\a"},  // nothing above a root
      {L"C:\\", L"C:\\"},
      {L"C:\\\\", L"C:\\"},
      {L"C:", L"C:"},
      {L"C:a\\..\\..\\b", L"C:..\\b"},
      {L"\\\\server\\share\\\\dir\\", L"\\\\server\\share\\dir"},
      {L"//server/share/../x", L"\\\\server\\share\\x"},  // the share is not an element
      {L"\\\\server\\share", L"\\\\server\\share\\"},
      {L"a\\..", L"."},
      {L"..\\a\\..\\..", L"..\\.."},
      {L"", L""},
      // Incomplete share prefixes stay as they are, so cleaning twice changes nothing.
      {L"\\\\server", L"\\\\server"},
      {L"\\\\server\\", L"\\\\server"},
      {L"\\\\", L"\\\\"},
      {L"\\\\a\\\\b\\c", L"\\\\a\\b\\c"},
      // A relative path never turns into one on a drive.
      {L"x\\..\\C:\\Windows", L".\\C:\\Windows"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(Paths, JoinSkipsEmptyElementsAndCleans) {
  EXPECT_EQ(joinPath({L"C:\\X\\", L"Tarnwick Works", L"Zorvan Bay"}),
            L"C:\\X\\Tarnwick Works\\Zorvan Bay");
  EXPECT_EQ(joinPath({L"", L"C:\\a", L"", L"b"}), L"C:\\a\\b");
  EXPECT_EQ(joinPath({L"C:\\a/", L"/b/", L"c.exe"}), L"C:\\a\\b\\c.exe");
  EXPECT_EQ(joinPath({L"", L""}), L"");
  // Only the first element can start a share: the root and "x" is "\\x", not the server x.
  EXPECT_EQ(joinPath({L"\\", L"x"}), L"\\x");
  EXPECT_EQ(joinPath({L"/", L"/x"}), L"\\x");
}

TEST(Paths, ParentFolder) {
  const Case cases[] = {
      {L"C:\\a\\b\\ZorvanBay.exe", L"C:\\a\\b"},
      {L"C:\\a\\b\\", L"C:\\a"},
      {L"C:\\a", L"C:\\"},
      {L"C:\\", L"C:\\"},
      {L"\\\\server\\share\\x", L"\\\\server\\share\\"},
      {L"ZorvanBay.exe", L"."},
      {L"dir/file", L"dir"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parentFolder(c.in), c.want) << c.in;
}

TEST(Paths, FinalElementIgnoresTrailingSeparatorsAndPrefixes) {
  const Case cases[] = {
      {L"C:\\setup\\ZorvanBay.exe", L"ZorvanBay.exe"},
      {L"C:/Downloads/ZorvanBaySetup.exe", L"ZorvanBaySetup.exe"},
      {L"C:\\a\\b\\\\", L"b"},
      {L"C:setup.exe", L"setup.exe"},
      {L"C:", L""},
      {L"\\\\setup\\share", L""},  // a share name is no element
      {L"\\\\srv\\share\\x.exe", L"x.exe"},
      {L"plain.exe", L"plain.exe"},
      {L"", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(finalElement(c.in), c.want) << c.in;
}

TEST(Paths, OnlyFullyQualifiedPathsAreAbsolute) {
  for (const wchar_t* p : {L"C:\\", L"c:/x", L"\\\\server\\share", L"\\\\?\\C:\\x"}) {
    EXPECT_TRUE(isAbsolutePath(p)) << p;
  }
  // Each of these is read against the current drive or folder.
  for (const wchar_t* p : {L"", L".", L"..\\x", L"sub", L"C:", L"C:x", L"\\x", L"/x", L"\\\\"}) {
    EXPECT_FALSE(isAbsolutePath(p)) << p;
  }
}

TEST(Paths, FolderPart) {
  for (const wchar_t* p : {L"C:x.exe", L".\\x.exe", L"a/x.exe", L"C:\\x.exe"}) {
    EXPECT_TRUE(hasFolderPart(p)) << p;
  }
  EXPECT_FALSE(hasFolderPart(L"powershell.exe"));
}

// A folder name that takes a path to exactly `length` characters: "C:\\" and `length` - 3 letters,
// in folders of 100 or fewer.
std::wstring driveLong(size_t length, wchar_t letter = L'a') {
  std::wstring path = L"C:";
  while (path.size() < length) {
    path += L'\\';
    path.append(std::min<size_t>(100, length - path.size()), letter);
  }
  return path;
}

TEST(Paths, SystemPathPrefixesLongAbsolutePathsOnly) {
  const std::wstring at247 = driveLong(247);
  const std::wstring at248 = driveLong(248);
  ASSERT_EQ(at247.size(), 247u);
  ASSERT_EQ(at248.size(), 248u);
  const std::wstring tail(240, L'n');  // one element: a longer path is an element longer
  const std::wstring share = L"\\\\server\\share\\" + tail;
  const Case cases[] = {
      // Up to 247 characters the path is the system's to read, as it always was.
      {at247, at247},
      {L"C:/Users/../x/./y", L"C:/Users/../x/./y"},
      {L"\\\\server\\share\\x", L"\\\\server\\share\\x"},
      // From 248 on, the drive path goes with \\?\, a share's with \\?\UNC\.
      {at248, L"\\\\?\\" + at248},
      {share, L"\\\\?\\UNC\\server\\share\\" + tail},
      {L"//server/share/" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
      // Cleaned first, as the prefix turns the system's own cleaning off.
      {L"C:/x//" + tail + L"/./y", L"\\\\?\\C:\\x\\" + tail + L"\\y"},
      {L"C:\\x\\" + tail + L"\\..\\y\\", L"\\\\?\\C:\\x\\y"},
      {L"\\\\server\\share\\..\\" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
      // The dots and spaces that end a path go, as in the plain reading, unless a separator
      // follows them; elsewhere they stay.
      {L"C:\\x\\" + tail + L". .", L"\\\\?\\C:\\x\\" + tail},
      {L"C:\\x. \\" + tail + L" ", L"\\\\?\\C:\\x. \\" + tail},
      {L"C:\\xyz\\" + tail + L" \\", L"\\\\?\\C:\\xyz\\" + tail + L" "},
      // Before a separator, an element loses the one period that ends it, as in the plain
      // reading, which creates "C:\x.\y" as "C:\x\y"; an element of periods alone, a space
      // before the separator and a share's own names are kept.
      {L"C:\\dotted.\\" + tail + L"\\y", L"\\\\?\\C:\\dotted\\" + tail + L"\\y"},
      {L"C:\\x..\\" + tail + L"\\y", L"\\\\?\\C:\\x.\\" + tail + L"\\y"},
      {L"C:\\x\\" + tail + L"\\dir.\\", L"\\\\?\\C:\\x\\" + tail + L"\\dir"},
      {L"C:\\...\\a. \\" + tail, L"\\\\?\\C:\\...\\a. \\" + tail},
      {L"\\\\server.\\share.\\x.\\" + tail, L"\\\\?\\UNC\\server.\\share.\\x\\" + tail},
      // A final element of dots alone names the folder it is in, the separator left at the end.
      {L"C:\\" + tail + L"\\x\\...", L"\\\\?\\C:\\" + tail + L"\\x\\"},
      // Relative paths are the system's to resolve, however long.
      {L"x\\" + tail + L"\\y", L"x\\" + tail + L"\\y"},
      {L"\\" + tail + L"\\y", L"\\" + tail + L"\\y"},
      {L"C:" + tail + L"\\y", L"C:" + tail + L"\\y"},
      // Paths already in the system's own forms stay as they are.
      {L"\\\\?\\C:\\" + tail + L"\\..\\x", L"\\\\?\\C:\\" + tail + L"\\..\\x"},
      {L"\\\\?\\UNC\\server\\share\\" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
      {L"\\\\.\\C:\\" + tail, L"\\\\.\\C:\\" + tail},
  };
  for (const Case& c : cases)
    EXPECT_EQ(systemPath(c.in), c.want) << c.in;
}

TEST(Decimal, WritesEveryDigit) {
  EXPECT_EQ(decimal(0), L"0");
  EXPECT_EQ(decimal(7), L"7");
  EXPECT_EQ(decimal(32766), L"32766");
  EXPECT_EQ(decimal(4294967295ULL), L"4294967295");  // the largest exit status
}

}  // namespace
