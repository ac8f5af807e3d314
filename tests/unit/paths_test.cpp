#include <gtest/gtest.h>

#include "paths.h"
#include "result.h"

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

TEST(Decimal, WritesEveryDigit) {
  EXPECT_EQ(decimal(0), L"0");
  EXPECT_EQ(decimal(7), L"7");
  EXPECT_EQ(decimal(32766), L"32766");
  EXPECT_EQ(decimal(4294967295ULL), L"4294967295");  // the largest exit status
}

}  // namespace
