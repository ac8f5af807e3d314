// How the install puts its copy in place, read from Wine's own trace of the file calls of one
// install rather than from timing: the temporary file is renamed over the installed copy through
// the handle that created it, so no other program (a virus scanner, an indexer) can open it
// between a close and a move by name, and nothing ever opens or moves it by name.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

using Names = std::set<std::string>;

// One line of Wine's debug output with WINEDEBUG's "+pid" (Wine 8's __wine_dbg_header):
// "<pid>:<tid>:<class>:<channel>:<function> <text>", the numbers in hexadecimal.
struct TraceLine {
  std::string pid, tid, kind, channel, function, text;
};

// The trace lines of a log; any other output (Wine's own notes, a line another process cut
// short) is left out.
std::vector<TraceLine> readTrace(const std::string& log) {
  std::vector<TraceLine> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    TraceLine read;
    std::string* fields[] = {&read.pid, &read.tid, &read.kind, &read.channel};
    size_t at = 0;
    bool whole = true;
    for (std::string* field : fields) {
      const size_t colon = line.find(':', at);
      if (colon == std::string::npos) {
        whole = false;
        break;
      }
      *field = line.substr(at, colon - at);
      at = colon + 1;
    }
    if (!whole)
      continue;
    const size_t space = line.find(' ', at);
    read.function = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
    read.text = space == std::string::npos ? "" : line.substr(space + 1);
    lines.push_back(read);
  }
  return lines;
}

// A printable ASCII text as Wine's debugstr_w shows it, without the L"..." around it: a
// backslash or quote escaped with a backslash. (Other characters show as a backslash and four
// hex digits; the test's paths have none.)
std::string wineEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  return out;
}

// A handle as Wine's traces print it: "%p", with or without "0x" and leading zeros.
unsigned long long handleValue(const std::string& text) {
  return std::stoull(text, nullptr, 16);
}

// debugstr_w gives up after about 290 bytes of its output and adds "..." (Wine's
// include/wine/debug.h, a 300-byte buffer): a longer path would not be found in the trace.
constexpr size_t wineStringLimit = 280;

class RenameTrace : public WineTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "reads Wine's own trace of the file calls (WINEDEBUG), which Windows has not";
#endif
    WineTest::SetUp();
    placeStandin(edgeUnder(programFilesX86));
    placeStandin(bin / "powershell.exe");
    // Only the file calls of kernelbase and ntdll ("file"), each line with its process and
    // thread; the trace of one install is about 7,000 lines.
    wineEnv["WINEDEBUG"] = "-all,+pid,+file";
    wineLog = work / "wine.log";
  }
};

// The expectation on Windows 10 1709 and later, on NTFS: SetFileInformationByHandle with
// FileRenameInfoEx (class 22) succeeds, as NtSetInformationFile with FileRenameInformationEx (65)
// on the same handle, and the plain class is never tried. Either way it is one rename through
// the handle that created the file, never a move by name. Wine 8's kernelbase refuses class 22
// itself (ERROR_INVALID_PARAMETER; its trace shows no ntdll call for it), so here the plain class,
// 3, does it, as NtSetInformationFile with FileRenameInformation (10).
TEST_F(RenameTrace, TheCopyIsRenamedThroughTheHandleThatCreatedIt) {
  const std::string target = winPath(installedCopy());
  const std::string temporary = target + ".1.tmp";  // the first name, in an empty folder
  ASSERT_LT(wineEscaped("\\??\\" + temporary).size(), wineStringLimit)
      << "the test folder's path is too long for Wine's trace of it: " << temporary;
  ASSERT_TRUE(
      std::all_of(temporary.begin(), temporary.end(), [](char c) { return c >= ' ' && c < 127; }))
      << "the test folder's path is not printable ASCII: " << temporary;

  run(setupExe());

  ASSERT_TRUE(fs::exists(installedCopy()));
  EXPECT_TRUE(readBytes(installedCopy()) == readBytes(setupExe())) << "the copy differs";
  EXPECT_EQ(entryNames(installedCopy().parent_path()), Names{"ZorvanBay.exe"});

  const std::vector<TraceLine> trace = readTrace(readBytes(wineLog));
  // The creation: write and delete access (CreateFileW shows only the generic rights), no
  // sharing, CREATE_NEW, FILE_ATTRIBUTE_NORMAL.
  const std::string createLine =
      "L\"" + wineEscaped(temporary) + "\" GENERIC_WRITE  creation 1 attributes 0x80";
  size_t creation = trace.size();
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].function == "CreateFileW" && trace[i].text == createLine) {
      EXPECT_EQ(creation, trace.size()) << "created twice";
      creation = i;
    }
  }
  ASSERT_LT(creation, trace.size()) << "no creation of " << temporary << " in " << wineLog;
  const std::string pid = trace[creation].pid, tid = trace[creation].tid;

  // The handle CreateFileW gave: its next line in that thread, which ends the creation.
  std::string handle;
  size_t created = creation + 1;
  for (; created < trace.size() && handle.empty(); ++created) {
    if (trace[created].tid == tid && trace[created].function == "CreateFileW")
      handle = trace[created].text;
  }
  ASSERT_TRUE(startsWith(handle, "returning ")) << "no handle for " << temporary;
  const unsigned long long createdHandle = handleValue(handle.substr(10));
  ASSERT_NE(createdHandle, ~0ull) << "the creation failed";

  // From then on, in the installing process: what was asked of the created handle, and every
  // rename, with the name it gave (Wine's look-up of the new name, the next line of the thread).
  // A value is the created handle only up to the process's next open of a file (NtCreateFile,
  // which NtOpenFile calls too, traced with its name): once the handle is closed, an open may
  // be given the same value, as MoveFileExW's open of the source by name is.
  std::vector<std::string> asked, renames, moves;
  bool opened = false;
  for (size_t i = created; i < trace.size(); ++i) {
    const TraceLine& line = trace[i];
    if (line.pid != pid)
      continue;
    if (line.function == "NtCreateFile")
      opened = true;
    if (startsWith(line.function, "MoveFile") || startsWith(line.function, "ReplaceFile"))
      moves.push_back(line.function + " " + line.text);
    if (line.function == "SetFileInformationByHandle") {
      std::istringstream fields(line.text);
      std::string on, infoClass;
      fields >> on >> infoClass;
      if (!opened && handleValue(on) == createdHandle)
        asked.push_back("SetFileInformationByHandle " + infoClass);
    }
    if (line.function == "NtSetInformationFile") {
      // "(handle,io,info,length,class)"
      unsigned long long on = 0, infoClass = 0;
      if (std::sscanf(line.text.c_str(), "(%llx,%*[^,],%*[^,],%*[^,],%llx)", &on, &infoClass) !=
          2) {
        ADD_FAILURE() << "unread: " << line.text;
        continue;
      }
      const bool throughCreated = !opened && on == createdHandle;
      if (throughCreated)
        asked.push_back("NtSetInformationFile " + std::to_string(infoClass));
      if (infoClass != 10 && infoClass != 65)  // FileRenameInformation, FileRenameInformationEx
        continue;
      std::string to = "nothing";
      for (size_t k = i + 1; k < trace.size(); ++k) {
        if (trace[k].tid == line.tid) {
          to = trace[k].function + " " + trace[k].text;
          break;
        }
      }
      renames.push_back((throughCreated ? "through the created handle, to " : "by another, to ") +
                        to);
    }
  }
  EXPECT_EQ(asked, (Args{"SetFileInformationByHandle 22", "SetFileInformationByHandle 3",
                         "NtSetInformationFile 10"}));
  EXPECT_EQ(renames.size(), 1u);
  for (const std::string& rename : renames) {
    EXPECT_TRUE(
        startsWith(rename, "through the created handle, to nt_to_unix_file_name_no_root L\"" +
                               wineEscaped("\\??\\" + target) + "\" -> "))
        << rename;
  }
  EXPECT_EQ(moves, Args{});

  // After its creation the temporary file is named nowhere: no process opens, moves, deletes or
  // looks it up by name.
  const std::string name = installedCopy().filename().string() + ".1.tmp";
  std::vector<std::string> namedAgain;
  for (size_t i = created; i < trace.size(); ++i) {
    if (contains(trace[i].text, name))
      namedAgain.push_back(trace[i].pid + ":" + trace[i].tid + " " + trace[i].function + " " +
                           trace[i].text);
  }
  EXPECT_EQ(namedAgain, Args{});
}

}  // namespace
}  // namespace e2e
