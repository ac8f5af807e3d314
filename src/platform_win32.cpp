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
  return failure(osFailureText(op, path, systemMessage(code)), why);
}

Result<File> openFile(const wchar_t* op, const std::wstring& path, DWORD access, DWORD share,
                      DWORD disposition) {
  HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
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

  // CreateProcessW may write into the command line it is given, so it gets a copy.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                      &startup.StartupInfo, &process);
  if (!created)
    return {osError(op, program, GetLastError())};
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
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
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
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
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
  // is written through.
  return openFile(L"create", path, GENERIC_WRITE, 0, CREATE_NEW);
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

Status replaceFile(const std::wstring& from, const std::wstring& to) {
  // One rename on the same volume: readers see the old file or the new one, never a part.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return osError(L"replace", to, GetLastError());
  }
  return success();
}

Status removePath(const std::wstring& path) {
  // GetFileAttributesW does not follow links, so a link is removed, never what it points at.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return osError(L"remove", path, GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!RemoveDirectoryW(path.c_str()))
      return osError(L"remove", path, GetLastError());
    return success();
  }
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return osError(L"remove", path, GetLastError());
  }
  if (!DeleteFileW(path.c_str())) {
    const DWORD code = GetLastError();
    if (readOnly)
      SetFileAttributesW(path.c_str(), attributes);  // left as it was found
    return osError(L"remove", path, code);
  }
  return success();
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
