// The Win32 platform layer (src/platform_win32.cpp) on its own, on the system it runs on: what the
// launcher's outcome can't show. A probe leaves the thread's error mode as it found it; a failure
// keeps the system's code and operation; a moved-from file owner closes nothing; and the file
// calls get a long path in its \\?\ form.
//
// Runs under Wine (`make test`) and on Windows alike. Each test works in a fresh folder of its own
// in the temporary folder, which it removes at the end. Everything the tests check the platform
// against is read here with the system's own calls on \\?\ paths written out by hand, never
// through the platform or src/paths.cpp; what the platform hands to the system is recorded on the
// way (Recorder).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_retry.h"
#include "platform.h"
#include "wine_trouble.h"

namespace {

// A handle of the test's own, closed when the owner goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  ~OwnedHandle() {
    if (valid())
      CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The \\?\ form of an absolute drive path, which the system takes literally at any length.
std::wstring literal(const std::wstring& path) {
  return L"\\\\?\\" + path;
}

// Whether a handle is still open in this process.
bool isOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

// The system's own message for an error code, with the line break it ends with taken off.
std::wstring systemText(DWORD code) {
  wchar_t buffer[512] = {};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::wstring text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  return text;
}

// The names in a folder, sorted, "." and ".." left out.
std::vector<std::wstring> namesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(literal(folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether anything stands at the path, read literally.
bool exists(const std::wstring& path) {
  return GetFileAttributesW(literal(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes a file with the given content and attributes; false when it could not.
bool makeFile(const std::wstring& path, const std::string& content,
              DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const OwnedHandle file(CreateFileW(literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     attributes, nullptr));
  DWORD written = 0;
  return file.valid() &&
         WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) &&
         written == content.size();
}

// A file's whole content; "<unreadable>" when it can't be opened.
std::string contentOf(const std::wstring& path) {
  const OwnedHandle file(CreateFileW(literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return "<unreadable>";
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
    content.append(buffer, read);
  return content;
}

// Holds a file open for reading, sharing nothing with anyone, as long as the owner lives.
OwnedHandle holdWithoutSharing(const std::wstring& path) {
  return OwnedHandle(CreateFileW(literal(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Removes a folder and everything in it, read-only files included.
void removeTree(const std::wstring& folder) {
  for (const std::wstring& name : namesIn(folder)) {
    const std::wstring path = folder + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(literal(path).c_str());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      removeTree(path);
      continue;
    }
    SetFileAttributesW(literal(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(literal(path).c_str());
  }
  RemoveDirectoryW(literal(folder).c_str());
}

// ---- What the platform hands to the system

// One file call as the platform made it: the path it named, and the thread's error mode then.
// For a rename through a handle, the kind of rename information and its flags (for
// FileRenameInfo, its ReplaceIfExists).
struct Call {
  std::wstring name;
  DWORD errorMode;
  FILE_INFO_BY_HANDLE_CLASS renameKind = FileBasicInfo;
  DWORD renameFlags = 0;
};

// The access the system granted a handle, as its object manager keeps it: Wine, which lets some
// calls through whatever the handle's access, keeps it as Windows does. NtQueryObject is ntdll's,
// found at run time (the test's own use; the platform never calls ntdll).
ACCESS_MASK grantedAccess(HANDLE handle) {
  struct BasicInformation {  // PUBLIC_OBJECT_BASIC_INFORMATION
    ULONG Attributes;
    ACCESS_MASK GrantedAccess;
    ULONG HandleCount;
    ULONG PointerCount;
    ULONG Reserved[10];
  };
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  BasicInformation information{};
  ULONG size = 0;
  constexpr int objectBasicInformation = 0;
  if (query == nullptr ||
      query(handle, objectBasicInformation, &information, sizeof(information), &size) < 0)
    return 0;
  return information.GrantedAccess;
}

// How the platform started a child: what CreateProcessW got, and for each handle the attribute
// list named for the child to inherit, whether that handle was inheritable when it was named.
struct ChildStart {
  BOOL inheritHandles;
  DWORD creationFlags;
  DWORD startupSize;
  DWORD startupFlags;
  bool attributeList;
  std::vector<bool> listedInheritable;
};

// The calls being recorded, while a Recorder lives. It can't be the Recorder's own: the calls
// come in through the program's import table, which is global.
std::vector<Call>* recording = nullptr;
std::vector<ChildStart>* recordingStarts = nullptr;
// The handles an attribute list named, inheritable or not, until the next CreateProcessW.
std::vector<bool>* recordingListed = nullptr;

void record(const std::wstring& name) {
  if (recording != nullptr)
    recording->push_back({name, GetThreadErrorMode()});
}

}  // namespace

// The import table's entries for the file calls that take a path. The platform is linked into this
// program, so its calls go through these entries, as in the launcher; replacing an entry puts a
// recording step before the system's own function.
extern "C" {
extern decltype(&CreateFileW) __imp_CreateFileW;
extern decltype(&CreateDirectoryW) __imp_CreateDirectoryW;
extern decltype(&GetFileAttributesW) __imp_GetFileAttributesW;
extern decltype(&DeleteFileW) __imp_DeleteFileW;
extern decltype(&RemoveDirectoryW) __imp_RemoveDirectoryW;
extern decltype(&SetFileInformationByHandle) __imp_SetFileInformationByHandle;
extern decltype(&UpdateProcThreadAttribute) __imp_UpdateProcThreadAttribute;
extern decltype(&CreateProcessW) __imp_CreateProcessW;
}

namespace {

// The system's functions, as the import table held them.
decltype(&CreateFileW) systemCreateFileW = nullptr;
decltype(&CreateDirectoryW) systemCreateDirectoryW = nullptr;
decltype(&GetFileAttributesW) systemGetFileAttributesW = nullptr;
decltype(&DeleteFileW) systemDeleteFileW = nullptr;
decltype(&RemoveDirectoryW) systemRemoveDirectoryW = nullptr;
decltype(&SetFileInformationByHandle) systemSetFileInformationByHandle = nullptr;
decltype(&UpdateProcThreadAttribute) systemUpdateProcThreadAttribute = nullptr;
decltype(&CreateProcessW) systemCreateProcessW = nullptr;

HANDLE WINAPI recordCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model) {
  record(name);
  return systemCreateFileW(name, access, share, security, disposition, flags, model);
}
BOOL WINAPI recordCreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
  record(name);
  return systemCreateDirectoryW(name, security);
}
DWORD WINAPI recordGetFileAttributesW(LPCWSTR name) {
  record(name);
  return systemGetFileAttributesW(name);
}
BOOL WINAPI recordDeleteFileW(LPCWSTR name) {
  record(name);
  return systemDeleteFileW(name);
}
BOOL WINAPI recordRemoveDirectoryW(LPCWSTR name) {
  record(name);
  return systemRemoveDirectoryW(name);
}
// A rename's new name; other kinds of information name no path.
BOOL WINAPI recordSetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                             LPVOID information, DWORD size) {
  constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  if (kind == FileRenameInfo || kind == fileRenameInfoEx) {
    const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
    record(std::wstring(rename->FileName, rename->FileNameLength / sizeof(wchar_t)));
    if (recording != nullptr) {
      recording->back().renameKind = kind;
      // FileRenameInfo's ReplaceIfExists is the first byte of what FileRenameInfoEx reads as Flags.
      recording->back().renameFlags =
          kind == FileRenameInfo ? rename->ReplaceIfExists : static_cast<DWORD>(rename->Flags);
    }
  }
  return systemSetFileInformationByHandle(file, kind, information, size);
}
// The handles a handle list names, each inheritable or not at this moment.
BOOL WINAPI recordUpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags,
                                            DWORD_PTR attribute, PVOID value, SIZE_T size,
                                            PVOID previous, PSIZE_T returnSize) {
  if (recordingListed != nullptr && attribute == PROC_THREAD_ATTRIBUTE_HANDLE_LIST) {
    const auto* handles = static_cast<const HANDLE*>(value);
    for (size_t i = 0; i < size / sizeof(HANDLE); ++i) {
      DWORD handleFlags = 0;
      recordingListed->push_back(GetHandleInformation(handles[i], &handleFlags) &&
                                 (handleFlags & HANDLE_FLAG_INHERIT) != 0);
    }
  }
  return systemUpdateProcThreadAttribute(list, flags, attribute, value, size, previous, returnSize);
}
BOOL WINAPI recordCreateProcessW(LPCWSTR application, LPWSTR commandLine,
                                 LPSECURITY_ATTRIBUTES processSecurity,
                                 LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles,
                                 DWORD creationFlags, LPVOID environment, LPCWSTR folder,
                                 LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process) {
  if (recordingStarts != nullptr) {
    const bool extended = (creationFlags & EXTENDED_STARTUPINFO_PRESENT) != 0 &&
                          startup->cb >= sizeof(STARTUPINFOEXW);
    recordingStarts->push_back(
        {inheritHandles, creationFlags, startup->cb, startup->dwFlags,
         extended && reinterpret_cast<STARTUPINFOEXW*>(startup)->lpAttributeList != nullptr,
         std::exchange(*recordingListed, {})});
  }
  return systemCreateProcessW(application, commandLine, processSecurity, threadSecurity,
                              inheritHandles, creationFlags, environment, folder, startup, process);
}

// Writes an import table entry, which the loader may have left read-only.
template <typename Function>
Function replaceEntry(Function& entry, Function replacement) {
  DWORD protection = 0;
  EXPECT_TRUE(VirtualProtect(&entry, sizeof(entry), PAGE_READWRITE, &protection)) << GetLastError();
  const Function old = std::exchange(entry, replacement);
  VirtualProtect(&entry, sizeof(entry), protection, &protection);
  return old;
}

// Records the paths the file calls get, from the program's own calls too, as long as it lives.
class Recorder {
 public:
  Recorder() {
    recording = &calls_;
    systemCreateFileW = replaceEntry(__imp_CreateFileW, recordCreateFileW);
    systemCreateDirectoryW = replaceEntry(__imp_CreateDirectoryW, recordCreateDirectoryW);
    systemGetFileAttributesW = replaceEntry(__imp_GetFileAttributesW, recordGetFileAttributesW);
    systemDeleteFileW = replaceEntry(__imp_DeleteFileW, recordDeleteFileW);
    systemRemoveDirectoryW = replaceEntry(__imp_RemoveDirectoryW, recordRemoveDirectoryW);
    systemSetFileInformationByHandle =
        replaceEntry(__imp_SetFileInformationByHandle, recordSetFileInformationByHandle);
    recordingStarts = &starts_;
    recordingListed = &listed_;
    systemUpdateProcThreadAttribute =
        replaceEntry(__imp_UpdateProcThreadAttribute, recordUpdateProcThreadAttribute);
    systemCreateProcessW = replaceEntry(__imp_CreateProcessW, recordCreateProcessW);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder() {
    replaceEntry(__imp_CreateFileW, systemCreateFileW);
    replaceEntry(__imp_CreateDirectoryW, systemCreateDirectoryW);
    replaceEntry(__imp_GetFileAttributesW, systemGetFileAttributesW);
    replaceEntry(__imp_DeleteFileW, systemDeleteFileW);
    replaceEntry(__imp_RemoveDirectoryW, systemRemoveDirectoryW);
    replaceEntry(__imp_SetFileInformationByHandle, systemSetFileInformationByHandle);
    replaceEntry(__imp_UpdateProcThreadAttribute, systemUpdateProcThreadAttribute);
    replaceEntry(__imp_CreateProcessW, systemCreateProcessW);
    recording = nullptr;
    recordingStarts = nullptr;
    recordingListed = nullptr;
  }

  // The calls so far, which are then forgotten.
  std::vector<Call> take() { return std::exchange(calls_, {}); }

  // The children started so far, which are then forgotten.
  std::vector<ChildStart> takeStarts() { return std::exchange(starts_, {}); }

  // The names of the calls so far, which are then forgotten.
  std::vector<std::wstring> takeNames() {
    std::vector<std::wstring> names;
    for (const Call& call : take())
      names.push_back(call.name);
    return names;
  }

 private:
  std::vector<Call> calls_;
  std::vector<ChildStart> starts_;
  std::vector<bool> listed_;
};

// Each test gets a folder of its own in the temporary folder, removed afterwards, and the
// thread's error mode is put back as it was.
class Win32Test : public testing::Test {
 protected:
  void SetUp() override {
    errorMode_ = GetThreadErrorMode();
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u) << "GetTempPathW failed: " << GetLastError();
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = L"zb-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (const char* c = test->name(); *c != '\0'; ++c)
      name += static_cast<wchar_t>(*c);
    // GetTempPathW ends with a separator.
    dir_ = std::wstring(temp, length) + name;
    removeTree(dir_);
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr))
        << "can't make the test's folder: " << GetLastError();
  }
  void TearDown() override {
    SetThreadErrorMode(errorMode_, nullptr);
    if (!dir_.empty())
      removeTree(dir_);
  }

  // A path in the test's folder.
  std::wstring at(const std::wstring& relative) const { return dir_ + L"\\" + relative; }

  // A folder path of more than 300 characters below the test's folder. None of it is made yet.
  std::wstring deepPath() const {
    return at(std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\" +
              std::wstring(100, L'c'));
  }

  std::wstring dir_;

 private:
  DWORD errorMode_ = 0;
};

// ---- A probe and the thread's error mode

using ProbeErrorMode = Win32Test;

// pathKind opens the path with SEM_FAILCRITICALERRORS set, so that Windows shows no "There is no
// disk in the drive" box, and must then put back whatever mode the thread had: the launcher's
// other calls, and the caller's own, rely on their mode. Each mode is tried on paths that exist,
// are missing, and whose query fails for another reason.
TEST_F(ProbeErrorMode, PathKindPutsBackTheThreadsMode) {
  ASSERT_TRUE(makeFile(at(L"file.txt"), "x"));
  ASSERT_TRUE(CreateDirectoryW(at(L"folder").c_str(), nullptr));
  ASSERT_TRUE(makeFile(at(L"held.txt"), "x"));
  const OwnedHandle held = holdWithoutSharing(at(L"held.txt"));
  ASSERT_TRUE(held.valid()) << GetLastError();
  const std::wstring deep = deepPath();
  struct Probe {
    const char* what;
    std::wstring path;
    PathKind kind;
  };
  const std::vector<Probe> probes = {
      {"an existing file", at(L"file.txt"), PathKind::file},
      {"an existing folder", at(L"folder"), PathKind::folder},
      {"a missing file", at(L"missing.txt"), PathKind::none},
      // Asking for the attributes alone is no use of the file that a share mode refuses.
      {"a file held without sharing", at(L"held.txt"), PathKind::file},
      {"a missing folder on the way", at(L"missing\\file.txt"), PathKind::none},
      {"a file where a folder should be", at(L"file.txt\\below"), PathKind::none},
      // ERROR_INVALID_NAME (123): the open fails before anything is looked up.
      {"an invalid name", at(L"wild*card"), PathKind::none},
      {"a missing path past MAX_PATH", deep, PathKind::none},
  };
  const DWORD modes[] = {
      0,
      SEM_FAILCRITICALERRORS,
      SEM_NOOPENFILEERRORBOX,
      SEM_NOGPFAULTERRORBOX,
      SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
      SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX,
  };
  const UINT processMode = GetErrorMode();
  Recorder recorder;
  for (const DWORD mode : modes) {
    for (const Probe& probe : probes) {
      SCOPED_TRACE(testing::Message()
                   << probe.what << ", thread error mode 0x" << std::hex << mode);
      ASSERT_TRUE(SetThreadErrorMode(mode, nullptr)) << GetLastError();
      EXPECT_EQ(pathKind(probe.path), probe.kind);
      const std::vector<Call> calls = recorder.take();
      EXPECT_FALSE(calls.empty());
      for (const Call& call : calls)
        EXPECT_NE(call.errorMode & SEM_FAILCRITICALERRORS, 0u) << "on opening " << call.name;
      EXPECT_EQ(GetThreadErrorMode(), mode);
      EXPECT_EQ(GetErrorMode(), processMode) << "the process's mode is not the probe's to change";
    }
  }
}

// ---- Failures keep the system's code and operation

using Failure = Win32Test;

// What a failure must carry: the code as winerror.h numbers it, the operation, the reason, and the
// text "op path: <the system's message for the code>", the path as the caller gave it.
struct Expected {
  DWORD code;
  const wchar_t* op;
  Why why;
  std::wstring path;
};

void expectFailure(const Status& status, const Expected& expected) {
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.code, expected.code);
  ASSERT_NE(status.op, nullptr);
  EXPECT_EQ(std::wstring(status.op), expected.op);
  EXPECT_EQ(static_cast<int>(status.why), static_cast<int>(expected.why));
  const std::wstring text =
      std::wstring(expected.op) + L" " + expected.path + L": " + systemText(expected.code);
  EXPECT_EQ(status.error, text);
}

// The file calls, each refused for a reason of its own. The read-only file and the folder that is
// not empty must also stay as they were.
TEST_F(Failure, FileCallsKeepTheSystemsCode) {
  ASSERT_TRUE(makeFile(at(L"file.txt"), "content"));
  ASSERT_TRUE(makeFile(at(L"read-only.txt"), "kept", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(at(L"full").c_str(), nullptr));
  ASSERT_TRUE(makeFile(at(L"full\\inside.txt"), "x"));
  const std::wstring deepMissing = deepPath() + L"\\missing.txt";
  struct Case {
    const char* what;
    std::function<Status()> call;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"open a missing file",
       [&] { return openForReading(at(L"missing.txt")).status; },
       {2, L"open", Why::notFound, at(L"missing.txt")}},  // ERROR_FILE_NOT_FOUND
      {"open in a missing folder",
       [&] { return openForReading(at(L"none\\x.txt")).status; },
       {3, L"open", Why::notFound, at(L"none\\x.txt")}},  // ERROR_PATH_NOT_FOUND
      // The text names the path as given, never the \\?\ form that went to the system.
      {"open in a missing folder past MAX_PATH",
       [&] { return openForReading(deepMissing).status; },
       {3, L"open", Why::notFound, deepMissing}},
      {"open a file held without sharing",
       [&] {
         const OwnedHandle held = holdWithoutSharing(at(L"file.txt"));
         EXPECT_TRUE(held.valid()) << GetLastError();
         return openForReading(at(L"file.txt")).status;
       },
       {32, L"open", Why::sharing, at(L"file.txt")}},  // ERROR_SHARING_VIOLATION
      {"create in a missing folder",
       [&] { return createNewFile(at(L"none\\x.txt")).status; },
       {3, L"create", Why::notFound, at(L"none\\x.txt")}},
      {"create over a file",
       [&] { return createNewFile(at(L"file.txt")).status; },
       {80, L"create", Why::alreadyExists, at(L"file.txt")}},  // ERROR_FILE_EXISTS
      {"make a folder where one is",
       [&] { return makeFolder(at(L"full")); },
       {183, L"mkdir", Why::alreadyExists, at(L"full")}},  // ERROR_ALREADY_EXISTS
      {"make a folder where a file is",
       [&] { return makeFolder(at(L"file.txt")); },
       {183, L"mkdir", Why::alreadyExists, at(L"file.txt")}},
      {"remove a missing file",
       [&] { return removeOnce(at(L"missing.txt")); },
       {2, L"remove", Why::notFound, at(L"missing.txt")}},
      {"remove a read-only file",
       [&] { return removeOnce(at(L"read-only.txt")); },
       {5, L"remove", Why::readOnly, at(L"read-only.txt")}},  // ERROR_ACCESS_DENIED
      {"remove a file held without sharing",
       [&] {
         const OwnedHandle held = holdWithoutSharing(at(L"file.txt"));
         EXPECT_TRUE(held.valid()) << GetLastError();
         return removeOnce(at(L"file.txt"));
       },
       {32, L"remove", Why::sharing, at(L"file.txt")}},
      {"remove a folder that is not empty",
       [&] { return removeOnce(at(L"full")); },
       {145, L"remove", Why::other, at(L"full")}},  // ERROR_DIR_NOT_EMPTY
      {"mark a missing file",
       [&] { return setReadOnly(at(L"missing.txt"), true); },
       {2, L"attrib", Why::notFound, at(L"missing.txt")}},
      // A failure names the place the file was to go.
      {"move a missing file",
       [&] { return replaceFile(at(L"missing.txt"), at(L"to.txt")); },
       {2, L"replace", Why::notFound, at(L"to.txt")}},
      {"move an open file into a missing folder",
       [&] {
         const Result<File> file = createNewFile(at(L"new.tmp"));
         EXPECT_TRUE(file.status.ok) << file.status.error;
         return renameOpenFile(file.value, at(L"none\\to.txt"));
       },
       {3, L"replace", Why::notFound, at(L"none\\to.txt")}},
      {"short form of a missing path",
       [&] { return shortPath(at(L"missing.txt")).status; },
       {2, L"short", Why::notFound, at(L"missing.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectFailure(c.call(), c.expected);
  }
  EXPECT_EQ(contentOf(at(L"read-only.txt")), "kept");
  EXPECT_NE(GetFileAttributesW(at(L"read-only.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(namesIn(at(L"full")), std::vector<std::wstring>{L"inside.txt"});
  EXPECT_EQ(contentOf(at(L"file.txt")), "content");
}

// Reading, writing, flushing and closing through a handle: a failure names the file's path.
TEST_F(Failure, HandleCallsKeepTheSystemsCode) {
  ASSERT_TRUE(makeFile(at(L"file.txt"), "content"));
  const Result<File> reading = openForReading(at(L"file.txt"));
  ASSERT_TRUE(reading.status.ok) << reading.status.error;
  const Result<File> writing = createNewFile(at(L"new.txt"));
  ASSERT_TRUE(writing.status.ok) << writing.status.error;

  // ERROR_ACCESS_DENIED (5): each handle lacks the access the call needs.
  expectFailure(writeFile(reading.value, "x", 1),
                {5, L"write", Why::accessDenied, at(L"file.txt")});
  expectFailure(flushFile(reading.value), {5, L"flush", Why::accessDenied, at(L"file.txt")});
  char buffer[16];
  size_t got = 99;
  expectFailure(readFile(writing.value, buffer, sizeof(buffer), got),
                {5, L"read", Why::accessDenied, at(L"new.txt")});
  EXPECT_EQ(got, 99u) << "a failed read reports no bytes";

  // ERROR_INVALID_HANDLE (6): a handle that was closed behind the owner's back.
  const HANDLE stale = CreateFileW(at(L"file.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(stale, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(CloseHandle(stale));
  File closed(stale, at(L"file.txt"));
  expectFailure(closed.close(), {6, L"close", Why::other, at(L"file.txt")});
  EXPECT_EQ(closed.handle(), nullptr);
  EXPECT_TRUE(closed.close().ok) << "closing a closed file does nothing";
}

// Starting a program: the program that could not start is named.
TEST_F(Failure, ProcessCallsKeepTheSystemsCode) {
  ASSERT_TRUE(makeFile(at(L"text.exe"), "not a program"));
  expectFailure(runProcess(at(L"missing.exe"), L"missing.exe").status,
                {2, L"run", Why::notFound, at(L"missing.exe")});
  // ERROR_BAD_EXE_FORMAT (193): a file that is no program.
  expectFailure(startProcess(at(L"text.exe"), L"text.exe"),
                {193, L"start", Why::other, at(L"text.exe")});
}

// ---- The file owner

using FileOwner = Win32Test;

// A moved-from owner holds nothing, so its going closes nothing; the new owner's file stays open
// and usable until it goes.
TEST_F(FileOwner, MoveConstructionLeavesTheSourceEmpty) {
  std::optional<File> source;
  {
    Result<File> made = createNewFile(at(L"new.txt"));
    ASSERT_TRUE(made.status.ok) << made.status.error;
    source.emplace(std::move(made.value));
  }
  const HANDLE handle = source->handle();
  ASSERT_TRUE(isOpen(handle));
  std::optional<File> owner(std::in_place, std::move(*source));
  EXPECT_EQ(source->handle(), nullptr);
  EXPECT_EQ(owner->handle(), handle);
  EXPECT_EQ(owner->path(), at(L"new.txt"));
  source.reset();
  ASSERT_TRUE(isOpen(handle)) << "the moved-from owner closed the file";
  const Status written = writeFile(*owner, "moved", 5);
  EXPECT_TRUE(written.ok) << written.error;
  owner.reset();
  EXPECT_FALSE(isOpen(handle)) << "the new owner left the file open";
  EXPECT_EQ(contentOf(at(L"new.txt")), "moved");
}

// Assignment swaps: the target takes the source's file, the source the target's, each closed
// once, when its new owner goes, and not before.
TEST_F(FileOwner, MoveAssignmentSwapsTheFiles) {
  Result<File> first = createNewFile(at(L"first.txt"));
  ASSERT_TRUE(first.status.ok) << first.status.error;
  Result<File> second = createNewFile(at(L"second.txt"));
  ASSERT_TRUE(second.status.ok) << second.status.error;
  const HANDLE firstHandle = first.value.handle();
  const HANDLE secondHandle = second.value.handle();
  std::optional<File> source(std::in_place, std::move(first.value));
  std::optional<File> target(std::in_place, std::move(second.value));

  *target = std::move(*source);
  EXPECT_EQ(target->handle(), firstHandle);
  EXPECT_EQ(target->path(), at(L"first.txt"));
  EXPECT_EQ(source->handle(), secondHandle);
  EXPECT_EQ(source->path(), at(L"second.txt"));
  EXPECT_TRUE(isOpen(firstHandle));
  EXPECT_TRUE(isOpen(secondHandle)) << "the assignment closed the target's old file at once";

  source.reset();
  EXPECT_FALSE(isOpen(secondHandle)) << "the source's going left its new file open";
  ASSERT_TRUE(isOpen(firstHandle)) << "the source's going closed the file it gave away";
  const Status written = writeFile(*target, "first", 5);
  EXPECT_TRUE(written.ok) << written.error;
  const Status closed = target->close();
  EXPECT_TRUE(closed.ok) << closed.error;
  EXPECT_FALSE(isOpen(firstHandle));
  target.reset();
  EXPECT_EQ(contentOf(at(L"first.txt")), "first");
  EXPECT_EQ(contentOf(at(L"second.txt")), "");
}

// ---- What Windows checks and Wine lets through
//
// Some arguments matter only on Windows: Wine goes ahead without them, so the launcher's outcome
// under Wine can't show one missing. Each is pinned here, as the system got it: the access a
// handle was granted (the object manager keeps it, under Wine too), the flags a rename carried,
// what a child's start named. The others the platform passes, Wine checks as Windows does
// (sharing, CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS for a folder, ReplaceIfExists, what the
// children inherit): the tests above and the end-to-end tests see those.
using WindowsChecks = Win32Test;

// The new file is renamed into place through its handle (renameOpenFile), which Windows refuses
// to a handle opened without DELETE access, so that every install would fail there; Wine renames
// anyway.
TEST_F(WindowsChecks, TheNewFilesHandleMayRenameIt) {
  Result<File> file = createNewFile(at(L"new.tmp"));
  ASSERT_TRUE(file.status.ok) << file.status.error;
  const ACCESS_MASK granted = grantedAccess(file.value.handle());
  EXPECT_NE(granted & DELETE, 0u) << "granted 0x" << std::hex << granted;
  EXPECT_NE(granted & FILE_WRITE_DATA, 0u) << "granted 0x" << std::hex << granted;
}

// The first rename asked for is FileRenameInfoEx with POSIX semantics and replacing, without
// which Windows can't replace a copy that an indexer or a scanner holds open with delete sharing.
// Wine refuses FileRenameInfoEx whatever its flags and takes the FileRenameInfo that follows,
// which must replace too.
TEST_F(WindowsChecks, TheRenameAsksForAPosixReplace) {
  ASSERT_TRUE(makeFile(at(L"final.txt"), "old"));
  Result<File> file = createNewFile(at(L"new.tmp"));
  ASSERT_TRUE(file.status.ok) << file.status.error;
  const Status written = writeFile(file.value, "new", 3);
  ASSERT_TRUE(written.ok) << written.error;
  std::vector<Call> renames;
  {
    Recorder recorder;
    const Status moved = renameOpenFile(file.value, at(L"final.txt"));
    EXPECT_TRUE(moved.ok) << moved.error;
    for (const Call& call : recorder.take()) {
      if (call.renameKind != FileBasicInfo)
        renames.push_back(call);
    }
  }
  const Status closed = file.value.close();
  EXPECT_TRUE(closed.ok) << closed.error;
  ASSERT_FALSE(renames.empty());
  constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  EXPECT_EQ(renames[0].renameKind, fileRenameInfoEx);
  for (const DWORD flag : {FILE_RENAME_FLAG_POSIX_SEMANTICS, FILE_RENAME_FLAG_REPLACE_IF_EXISTS})
    EXPECT_NE(renames[0].renameFlags & flag, 0u) << "flag 0x" << std::hex << flag;
  for (size_t i = 1; i < renames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "rename " << i + 1);
    EXPECT_EQ(renames[i].renameKind, FileRenameInfo);
    EXPECT_NE(renames[i].renameFlags, 0u) << "FileRenameInfo without ReplaceIfExists";
  }
  EXPECT_EQ(contentOf(at(L"final.txt")), "new");
  EXPECT_FALSE(exists(at(L"new.tmp")));
}

// Under load, Wine now and then fails a start that should succeed with ERROR_INTERNAL_ERROR (1359):
// its ntdll reports STATUS_INTERNAL_ERROR for a new process that ended before its start-up was
// done, before any of the program ran. That is Wine's own trouble, not the platform's, and the
// test says so with the end-to-end harness's mark (tests/common/wine_trouble.h) on a line
// of its own, so that CTest's wrapper (tests/e2e/rerun-on-wine-trouble.sh) runs the test once more
// and counts the rerun; any other failure stands. Windows never fails a start so.
std::string wineTroubleOf(const Status& status) {
  if (status.ok || status.code != ERROR_INTERNAL_ERROR)
    return "";
  return "\n" + std::string(wineTroubleMark) +
         "internal-error: a process start failed inside Wine: ERROR_INTERNAL_ERROR, the new "
         "process ended in its start-up";
}

// A child gets the null device as its standard handles through a handle list: Windows fails the
// start (ERROR_INVALID_PARAMETER) when a handle in the list is not inheritable, where Wine takes
// it; and it reads the list only from an extended start-up record said to be one, by its flag and
// its size. Both ways of starting a child are started with cmd.exe, which ends with a code of its
// choosing.
TEST_F(WindowsChecks, AChildsHandleListHoldsOnlyInheritableHandles) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u) << GetLastError();
  const std::wstring cmd = std::wstring(system, length) + L"\\cmd.exe";
  Recorder recorder;
  const Result<unsigned long> ran = runProcess(cmd, L"cmd.exe /c exit 7");
  ASSERT_TRUE(ran.status.ok) << ran.status.error << wineTroubleOf(ran.status);
  EXPECT_EQ(ran.value, 7u);
  const Status started = startProcess(cmd, L"cmd.exe /c exit 0");
  ASSERT_TRUE(started.ok) << started.error << wineTroubleOf(started);
  const std::vector<ChildStart> starts = recorder.takeStarts();
  ASSERT_EQ(starts.size(), 2u);
  for (const ChildStart& start : starts) {
    EXPECT_TRUE(start.inheritHandles);
    EXPECT_NE(start.creationFlags & EXTENDED_STARTUPINFO_PRESENT, 0u);
    EXPECT_EQ(start.startupSize, sizeof(STARTUPINFOEXW));
    EXPECT_NE(start.startupFlags & STARTF_USESTDHANDLES, 0u);
    EXPECT_TRUE(start.attributeList);
    ASSERT_FALSE(start.listedInheritable.empty());
    for (size_t i = 0; i < start.listedInheritable.size(); ++i)
      EXPECT_TRUE(start.listedInheritable[i]) << "handle " << i + 1 << " in the list";
  }
}

// ---- Long paths

// The \\?\ form of a path, as the system is to get it for a path past MAX_PATH.
std::vector<std::wstring> literalOnly(const std::wstring& path, size_t calls) {
  return std::vector<std::wstring>(calls, literal(path));
}

// A path of more than MAX_PATH characters works for each file call, and the system gets it in its
// \\?\ form, which is what makes it work on Windows: there a program that does not declare itself
// long-path aware can't use a longer plain path (ERROR_PATH_NOT_FOUND or
// ERROR_FILENAME_EXCED_RANGE), unless long paths are turned on for the whole machine
// (LongPathsEnabled): https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation
// Wine takes long plain paths too, so there only the recorded names show the form.
using LongPath = Win32Test;

TEST_F(LongPath, FileCallsGetTheLiteralForm) {
  const std::wstring deep = deepPath();
  ASSERT_GT(deep.size(), 300u);
  const std::wstring temporary = deep + L"\\new.tmp";
  const std::wstring final = deep + L"\\final.txt";
  Recorder recorder;

  // Probes and makes each missing folder; those past MAX_PATH go in the literal form.
  const Status made = makeFolders(deep);
  ASSERT_TRUE(made.ok) << made.error;
  const std::vector<std::wstring> makeNames = recorder.takeNames();
  EXPECT_NE(std::count(makeNames.begin(), makeNames.end(), literal(deep)), 0);
  EXPECT_EQ(std::count(makeNames.begin(), makeNames.end(), deep), 0);
  EXPECT_EQ(pathKind(deep), PathKind::folder);
  EXPECT_EQ(recorder.takeNames(), literalOnly(deep, 1));

  Result<File> file = createNewFile(temporary);
  ASSERT_TRUE(file.status.ok) << file.status.error;
  EXPECT_EQ(recorder.takeNames(), literalOnly(temporary, 1));
  const Status written = writeFile(file.value, "long path", 9);
  EXPECT_TRUE(written.ok) << written.error;
  // Renamed through the handle: on Windows in one call; Wine refuses the first kind of rename
  // and takes the second, so there two calls name the new place.
  const Status moved = renameOpenFile(file.value, final);
  EXPECT_TRUE(moved.ok) << moved.error;
  const std::vector<std::wstring> renameNames = recorder.takeNames();
  EXPECT_FALSE(renameNames.empty());
  EXPECT_EQ(renameNames, literalOnly(final, renameNames.size()));
  const Status closed = file.value.close();
  EXPECT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(pathKind(final), PathKind::file);
  EXPECT_EQ(pathKind(temporary), PathKind::none);
  recorder.take();
  EXPECT_EQ(namesIn(deep), std::vector<std::wstring>{L"final.txt"});
  EXPECT_EQ(contentOf(final), "long path");

  // Removing reads the attributes first, then deletes.
  recorder.take();
  const Status removedFile = removeOnce(final);
  EXPECT_TRUE(removedFile.ok) << removedFile.error;
  EXPECT_EQ(recorder.takeNames(), literalOnly(final, 2));
  const Status removedFolder = removeOnce(deep);
  EXPECT_TRUE(removedFolder.ok) << removedFolder.error;
  EXPECT_EQ(recorder.takeNames(), literalOnly(deep, 2));
  EXPECT_FALSE(exists(final));
  EXPECT_FALSE(exists(deep));
}

// shortPath answers in the form it is asked in: createChild asks with the \\?\ form of a long
// program path and starts what comes back, the shortcut asks with the plain path it stores.
TEST_F(LongPath, AShortFormKeepsTheFormItWasAskedIn) {
  const std::wstring deep = deepPath();
  const Status made = makeFolders(deep);
  ASSERT_TRUE(made.ok) << made.error;
  const Result<std::wstring> prefixed = shortPath(literal(deep));
  ASSERT_TRUE(prefixed.status.ok) << prefixed.status.error;
  ASSERT_EQ(prefixed.value.rfind(L"\\\\?\\", 0), 0u) << prefixed.value;
  EXPECT_LE(prefixed.value.size(), literal(deep).size());
  EXPECT_TRUE(exists(prefixed.value.substr(4))) << prefixed.value;
  const Result<std::wstring> plain = shortPath(dir_);
  ASSERT_TRUE(plain.status.ok) << plain.status.error;
  EXPECT_NE(plain.value.rfind(L"\\\\?\\", 0), 0u) << plain.value;
  EXPECT_TRUE(exists(plain.value)) << plain.value;
}

// The plain reading of a path drops the period that ends an element before a separator, so
// "dotted.\sub" made through a short path is "dotted\sub". A path through it that is long enough
// for the \\?\ form, which turns that reading off, must name the same folders, or a folder the
// plain reading made would not be found again.
TEST_F(LongPath, AnElementEndingInAPeriodNamesWhatThePlainReadingMade) {
  const std::wstring deep = at(L"dotted.\\" + std::wstring(250, L'd') + L"\\sub");
  ASSERT_GT(deep.size(), 260u);
  const Status made = makeFolders(deep);
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(namesIn(dir_), std::vector<std::wstring>{L"dotted"});
  EXPECT_EQ(pathKind(at(L"dotted\\" + std::wstring(250, L'd') + L"\\sub")), PathKind::folder);
  EXPECT_EQ(pathKind(deep), PathKind::folder);
}

}  // namespace
