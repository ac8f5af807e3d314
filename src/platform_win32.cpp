// The platform over Win32. Each failing call's GetLastError is read right after it, before any
// other call can overwrite it.
#include <windows.h>

#include <vector>

#include "paths.h"
#include "platform.h"

namespace {

// Closes a Win32 handle on every way out of a scope.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
};

// A process-and-thread attribute list in storage of its own, deleted on every way out of a scope.
class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (initialized_)
      DeleteProcThreadAttributeList(get());
  }

  // Makes room for `count` attributes. The first call fails by design: it only gives the size.
  bool init(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_.resize(size);
    initialized_ = InitializeProcThreadAttributeList(get(), count, 0, &size) != FALSE;
    return initialized_;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<char> storage_;
  bool initialized_ = false;
};

// The system's text for an error code, on one line.
std::wstring systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n')
      c = L' ';
  }
  while (!text.empty() && text.back() == L' ')
    text.pop_back();
  if (text.empty())
    text = L"error " + decimal(code);
  return text;
}

Status osError(const wchar_t* op, const std::wstring& path, DWORD code) {
  Why why = Why::other;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
    why = Why::notFound;
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
    why = Why::alreadyExists;
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
    why = Why::sharing;
  if (code == ERROR_ACCESS_DENIED)
    why = Why::accessDenied;
  return failure(osFailureText(op, path, systemMessage(code)), why);
}

// The form of a path that the file calls take at any length. The executable has no manifest that
// declares it long-path aware, so a path of MAX_PATH or more (248 for a folder to be created) fails
// unless it carries the \\?\ prefix, or \\?\UNC\ for a share:
// https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation
// The prefix also turns off the system's own cleaning of the path (separators, "." and ".."), so
// the path is cleaned here first. Shorter paths are passed as they are, so the system reads them as
// it always has. Wine takes long paths without the prefix; Windows does not.
std::wstring systemPath(const std::wstring& path) {
  constexpr size_t longestPlain = 247;  // CreateDirectoryW: MAX_PATH less room for an 8.3 name
  if (path.size() <= longestPlain || !isAbsolutePath(path))
    return path;
  const bool devicePath = path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') &&
                          (path[1] == L'\\' || path[1] == L'/') &&
                          (path[2] == L'?' || path[2] == L'.') &&
                          (path[3] == L'\\' || path[3] == L'/');
  if (devicePath)
    return path;  // already in the system's own form
  const std::wstring clean = cleanPath(path);
  if (clean.compare(0, 2, L"\\\\") == 0)
    return L"\\\\?\\UNC\\" + clean.substr(2);
  return L"\\\\?\\" + clean;
}

// osError for a change to the file at `path` that was refused. Windows answers "access denied"
// alike for a read-only file, a folder standing there, a running program's file and a file that
// is being deleted (and, for MoveFileExW, for a file held open without FILE_SHARE_DELETE), so the
// attributes tell the lasting cases apart from those that pass.
Status refusal(const wchar_t* op, const std::wstring& path, DWORD code) {
  Status status = osError(op, path, code);
  if (code != ERROR_ACCESS_DENIED)
    return status;
  const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return status;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    status.why = Why::isFolder;
  else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    status.why = Why::readOnly;
  return status;
}

Result<File> openFile(const wchar_t* op, const std::wstring& path, DWORD access, DWORD share,
                      DWORD disposition) {
  HANDLE handle = CreateFileW(systemPath(path).c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {osError(op, path, GetLastError())};
  return valueOf(File{handle, path});
}

// CreateProcessW with the child conventions: an absolute program as the application name, so the
// system never searches for it (its own search tries the program's folder and the current
// directory first), and the null device as the child's standard handles. Handle inheritance must
// be on for those handles to reach the child; the attribute list limits it to exactly that one
// handle, so nothing else this process holds leaks, even a handle marked inheritable.
Result<PROCESS_INFORMATION> createChild(const wchar_t* op, const std::wstring& program,
                                        const std::wstring& commandLine) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE)
    return {osError(op, L"NUL", GetLastError())};
  HandleCloser nulCloser{nul};

  AttributeList attributes;
  if (!attributes.init(1))
    return {osError(op, program, GetLastError())};
  if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul,
                                 sizeof(nul), nullptr, nullptr)) {
    return {osError(op, program, GetLastError())};
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul;
  startup.StartupInfo.hStdOutput = nul;
  startup.StartupInfo.hStdError = nul;
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION process{};
  auto create = [&](const std::wstring& application) {
    // CreateProcessW may write into the command line it is given, so each try gets a copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    return CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                          &process) != FALSE;
  };
  // A long program path goes in its \\?\ form, which Windows takes for the application name (the
  // command line's first element keeps the plain path the child sees). Wine 8 refuses a program
  // path of MAX_PATH or more in either form, so then the path's 8.3 short form is tried, which
  // both take wherever the volume keeps short names.
  const std::wstring application = systemPath(program);
  bool created = create(application);
  DWORD code = created ? ERROR_SUCCESS : GetLastError();
  if (!created && application != program) {
    const Result<std::wstring> shortName = shortPath(application);
    created = shortName.status.ok && shortName.value != application && create(shortName.value);
    // The failure of a path that is simply too long comes as "file not found", "invalid name" or
    // even "invalid handle" (Wine); for a program file that is there, say what is wrong.
    const bool misleading = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                            code == ERROR_INVALID_NAME || code == ERROR_INVALID_HANDLE;
    if (!created && misleading && pathKind(program) == PathKind::file)
      code = ERROR_FILENAME_EXCED_RANGE;
  }
  if (!created)
    return {osError(op, program, code)};
  CloseHandle(process.hThread);
  return valueOf(process);
}

}  // namespace

void hardenProcess() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::wstring commandLine() {
  return GetCommandLineW();
}

std::wstring getEnv(const std::wstring& name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0)
      return L"";  // unset, or set to the empty text
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: `length` counts the terminating NUL
  }
}

PathKind pathKind(const std::wstring& path) {
  // Opening the path, rather than GetFileAttributesW, follows links to what they point at.
  // FILE_FLAG_BACKUP_SEMANTICS lets the open take a folder too.
  HANDLE handle = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return PathKind::none;
  HandleCloser closer{handle};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info))
    return PathKind::none;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder
                                                                 : PathKind::file;
}

Status makeFolders(const std::wstring& path) {
  const std::wstring folder = cleanPath(path);
  if (pathKind(folder) == PathKind::folder)
    return success();
  const std::wstring parent = parentFolder(folder);
  if (parent != folder && parent != L".") {
    Status made = makeFolders(parent);
    if (!made.ok)
      return made;
  }
  if (!CreateDirectoryW(systemPath(folder).c_str(), nullptr)) {
    const DWORD code = GetLastError();
    // Another process may have made it meanwhile; a file standing there is still a failure.
    if (code == ERROR_ALREADY_EXISTS && pathKind(folder) == PathKind::folder)
      return success();
    return osError(L"mkdir", folder, code);
  }
  return success();
}

Result<std::wstring> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {osError(L"locate", L"the running program", GetLastError())};
    if (length < path.size()) {
      path.resize(length);
      return valueOf(path);
    }
    path.resize(path.size() * 2);  // truncated: try again with more room
  }
}

Result<File> openForReading(const std::wstring& path) {
  return openFile(L"open", path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

Result<File> createNewFile(const std::wstring& path) {
  // CREATE_NEW fails if anything is there, so the file is ours alone: no one else's file or link
  // is written through. No sharing: nothing else opens it while it is written. DELETE access lets
  // renameOpenFile move it through this handle.
  return openFile(L"create", path, GENERIC_WRITE | DELETE, 0, CREATE_NEW);
}

Status readFile(const File& file, char* buffer, size_t capacity, size_t& got) {
  DWORD read = 0;
  const DWORD chunk = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
  if (!ReadFile(file.handle, buffer, chunk, &read, nullptr)) {
    return osError(L"read", file.path, GetLastError());
  }
  got = read;
  return success();
}

Status writeFile(const File& file, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!WriteFile(file.handle, data, chunk, &written, nullptr)) {
      return osError(L"write", file.path, GetLastError());
    }
    data += written;
    size -= written;
  }
  return success();
}

Status flushFile(const File& file) {
  if (!FlushFileBuffers(file.handle))
    return osError(L"flush", file.path, GetLastError());
  return success();
}

Status closeFile(const File& file) {
  if (!CloseHandle(file.handle))
    return osError(L"close", file.path, GetLastError());
  return success();
}

namespace {

// One rename through an open handle, with a FILE_RENAME_INFO of `infoClass` (its Flags, or for
// FileRenameInfo its ReplaceIfExists, set from `flags`) followed by the new name; 0 or the error.
DWORD renameThrough(const File& file, FILE_INFO_BY_HANDLE_CLASS infoClass, DWORD flags,
                    const std::wstring& to) {
  const std::wstring name = systemPath(to);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = flags;  // FileRenameInfo reads the first byte as ReplaceIfExists
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  if (SetFileInformationByHandle(file.handle, infoClass, info, static_cast<DWORD>(buffer.size())))
    return ERROR_SUCCESS;
  return GetLastError();
}

// FileRenameInfoEx, which mingw-w64 declares only for a _WIN32_WINNT above 0x0A00 that no
// release uses; its value in FILE_INFO_BY_HANDLE_CLASS.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool notOffered(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_FUNCTION;
}

}  // namespace

Status renameOpenFile(const File& file, const std::wstring& to) {
  // FileRenameInfoEx (Windows 10 1709 on, NTFS) with POSIX semantics also replaces a file that
  // others hold open with FILE_SHARE_DELETE. Where it is not offered, FileRenameInfo replaces as
  // MoveFileExW does. Wine 8 refuses FileRenameInfoEx (ERROR_INVALID_PARAMETER) and does
  // FileRenameInfo.
  // https://learn.microsoft.com/windows/win32/api/winbase/ns-winbase-file_rename_info
  DWORD code =
      renameThrough(file, fileRenameInfoEx,
                    FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS, to);
  if (notOffered(code))
    code = renameThrough(file, FileRenameInfo, TRUE, to);
  if (code == ERROR_SUCCESS)
    return success();
  Status status = refusal(L"replace", to, code);
  if (notOffered(code))
    status.why = Why::unsupported;
  return status;
}

Status replaceFile(const std::wstring& from, const std::wstring& to) {
  // MOVEFILE_WRITE_THROUGH only matters for a move that copies across volumes; a rename within
  // one volume returns when the folder entry has changed, whatever the flag. Wine replaces a
  // read-only file here when run as root; Windows refuses it.
  if (!MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return refusal(L"replace", to, GetLastError());
  }
  return success();
}

Status removePath(const std::wstring& path) {
  const std::wstring name = systemPath(path);
  // GetFileAttributesW does not follow links, so a link is removed, never what it points at.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return osError(L"remove", path, GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!RemoveDirectoryW(name.c_str()))
      return osError(L"remove", path, GetLastError());
    return success();
  }
  // A held file fails with a sharing violation, a running program's file or one being deleted
  // with "access denied", as does a read-only file; Wine gives a sharing violation for a held one.
  if (!DeleteFileW(name.c_str()))
    return refusal(L"remove", path, GetLastError());
  return success();
}

Status setReadOnly(const std::wstring& path, bool readOnly) {
  const std::wstring name = systemPath(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return osError(L"remove", path, GetLastError());
  const DWORD changed =
      readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
  if (changed != attributes && !SetFileAttributesW(name.c_str(), changed))
    return osError(L"remove", path, GetLastError());
  return success();
}

unsigned long long monotonicMilliseconds() {
  return GetTickCount64();
}

void sleepMilliseconds(unsigned long milliseconds) {
  Sleep(milliseconds);
}

Status startProcess(const std::wstring& program, const std::wstring& commandLine) {
  Result<PROCESS_INFORMATION> child = createChild(L"start", program, commandLine);
  if (!child.status.ok)
    return child.status;
  CloseHandle(child.value.hProcess);  // never waited for: it outlives us
  return success();
}

Result<unsigned long> runProcess(const std::wstring& program, const std::wstring& commandLine) {
  Result<PROCESS_INFORMATION> child = createChild(L"run", program, commandLine);
  if (!child.status.ok)
    return {child.status};
  HandleCloser processCloser{child.value.hProcess};
  if (WaitForSingleObject(child.value.hProcess, INFINITE) == WAIT_FAILED) {
    return {osError(L"run", program, GetLastError())};
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(child.value.hProcess, &exitCode)) {
    return {osError(L"run", program, GetLastError())};
  }
  return valueOf(static_cast<unsigned long>(exitCode));
}

bool ansiCodePageHolds(const std::wstring& text) {
  // WC_NO_BEST_FIT_CHARS turns a character that would not come back unchanged into the default
  // character, which lpUsedDefaultChar then reports, instead of a look-alike (an "l" for "ł").
  // UTF-8, UTF-7, GB18030 and a few others refuse both (ERROR_INVALID_FLAGS or
  // ERROR_INVALID_PARAMETER), so there the text is converted plainly. For every code page the
  // bytes must then read back as the text itself, which also catches what those convert lossily
  // (a lone surrogate half becomes U+FFFD in UTF-8).
  // https://learn.microsoft.com/windows/win32/api/stringapiset/nf-stringapiset-widechartomultibyte
  if (text.empty())
    return true;
  const UINT codePage = GetACP();
  const int length = static_cast<int>(text.size());
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* askUsedDefault = &usedDefault;
  int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr,
                                 askUsedDefault);
  const DWORD code = size == 0 ? GetLastError() : ERROR_SUCCESS;
  if (code == ERROR_INVALID_FLAGS || code == ERROR_INVALID_PARAMETER) {
    flags = 0;
    askUsedDefault = nullptr;
    size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  }
  if (size <= 0)
    return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(codePage, flags, text.data(), length, bytes.data(), size, nullptr,
                          askUsedDefault) != size ||
      usedDefault) {
    return false;
  }
  // Room for the text exactly: a longer reading fails, and so does not match.
  std::wstring back(text.size(), L'\0');
  return MultiByteToWideChar(codePage, 0, bytes.data(), size, back.data(), length) == length &&
         back == text;
}

Result<std::wstring> shortPath(const std::wstring& path) {
  // An element without a short name (on a volume whose short names are turned off) comes back as
  // it is: https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getshortpathnamew
  std::wstring shortForm(path.size() + 1, L'\0');
  for (;;) {
    const DWORD length =
        GetShortPathNameW(path.c_str(), shortForm.data(), static_cast<DWORD>(shortForm.size()));
    if (length == 0)
      return {osError(L"short", path, GetLastError())};
    if (length < shortForm.size()) {
      shortForm.resize(length);
      return valueOf(shortForm);
    }
    shortForm.resize(length);  // too small: `length` counts the terminating NUL
  }
}

void writeStandardError(const std::wstring& text) {
  // A GUI program usually has no standard error at all; then the text is simply lost.
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty())
    return;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    return;
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}
