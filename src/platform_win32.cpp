// The platform over Win32. Each failing call's GetLastError is read by errorIf, in the same
// expression as the call, before any other call or destructor can overwrite it.
#include <windows.h>

#include <string>
#include <utility>

#include "paths.h"
#include "platform.h"

namespace {

// The portable numbering is Win32's own.
static_assert(errorCode::fileNotFound == ERROR_FILE_NOT_FOUND &&
              errorCode::pathNotFound == ERROR_PATH_NOT_FOUND &&
              errorCode::accessDenied == ERROR_ACCESS_DENIED &&
              errorCode::invalidHandle == ERROR_INVALID_HANDLE &&
              errorCode::notReady == ERROR_NOT_READY &&
              errorCode::sharingViolation == ERROR_SHARING_VIOLATION &&
              errorCode::lockViolation == ERROR_LOCK_VIOLATION &&
              errorCode::netnameDeleted == ERROR_NETNAME_DELETED &&
              errorCode::fileExists == ERROR_FILE_EXISTS &&
              errorCode::invalidParameter == ERROR_INVALID_PARAMETER &&
              errorCode::diskFull == ERROR_DISK_FULL &&
              errorCode::dirNotEmpty == ERROR_DIR_NOT_EMPTY &&
              errorCode::alreadyExists == ERROR_ALREADY_EXISTS &&
              errorCode::badExeFormat == ERROR_BAD_EXE_FORMAT &&
              errorCode::ioDevice == ERROR_IO_DEVICE);

// 0 when the call just made succeeded, else its GetLastError. Called in the same expression as
// the call, it reads the code before any temporary of that expression is destroyed: a destructor
// (free, a closed handle) may call into the system and change the code.
DWORD errorIf(bool failed) {
  return failed ? GetLastError() : ERROR_SUCCESS;
}

// A Win32 handle, owned: closed by close(), or else when the owner goes. Move-only; holds
// nullptr, never INVALID_HANDLE_VALUE, when it holds nothing.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  // Takes `other`'s handle; `other` gets this one's, to close when it goes.
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != nullptr)
      CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }

  // Gives the handle up to another owner.
  HANDLE release() { return std::exchange(handle_, nullptr); }

  // Closes the handle, a failure read "close <name>: ..."; closing nothing does nothing.
  Status close(const std::wstring& name) {
    const HANDLE handle = std::exchange(handle_, nullptr);
    const DWORD code = errorIf(handle != nullptr && !CloseHandle(handle));
    return code == ERROR_SUCCESS ? success() : osFailure(L"close", name, code);
  }

 private:
  HANDLE handle_ = nullptr;
};

// The text that a Win32 call writes into a buffer of ours: `call(name, buffer, size)` gives the
// text's length when it fits, else a size to try again with (GetEnvironmentVariableW and
// GetShortPathNameW the size they need, with the terminating NUL; GetModuleFileNameW the size it
// was given, the text cut short), and 0 when it fails. Gives 0 or the failure's code, `text`
// then empty. An unset environment variable fails, as does one set to the empty text.
DWORD callForText(DWORD (*call)(const wchar_t* name, wchar_t* buffer, DWORD size),
                  const wchar_t* name, std::wstring& text) {
  text.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = call(name, text.data(), static_cast<DWORD>(text.size()));
    const DWORD code = errorIf(length == 0);
    if (length < text.size()) {
      text.resize(length);
      return code;
    }
    text.resize(length > text.size() ? length : text.size() * 2);
  }
}

// A process-and-thread attribute list for one attribute, in storage of its own, deleted on every
// way out of a scope. One attribute takes 48 bytes on 64-bit Windows and Wine; the storage has
// room to spare, and a list that needed more would fail to initialise (lpSize gives the room):
// https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-initializeprocthreadattributelist
class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (initialized_)
      DeleteProcThreadAttributeList(get());
  }

  bool init() {
    SIZE_T size = sizeof(storage_);
    initialized_ = InitializeProcThreadAttributeList(get(), 1, 0, &size) != FALSE;
    return initialized_;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_);
  }

 private:
  alignas(void*) char storage_[128];
  bool initialized_ = false;
};

// Calls a file function with `path` in the form that takes any length (systemPath): the one place
// where the file calls get their paths, but for shortPath, whose answer keeps the form it was
// asked in. Gives 0 when `call` succeeded, else its GetLastError, read before the converted path
// is destroyed.
template <typename Call>
DWORD onPath(const std::wstring& path, const Call& call) {
  const std::wstring name = systemPath(path);
  return errorIf(!call(name.c_str()));
}

// The attributes of what stands at `path`, without following a link; INVALID_FILE_ATTRIBUTES and
// the error code when there is nothing or the query fails.
DWORD attributesOf(const std::wstring& path, DWORD& code) {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  code = onPath(path, [&](const wchar_t* name) {
    attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES;
  });
  return attributes;
}

// osFailure for a change to the file at `path` that was refused. Windows answers "access denied"
// alike for a read-only file, a folder standing there, a running program's file and a file that
// is being deleted (and, for MoveFileExW, for a file held open without FILE_SHARE_DELETE), so the
// attributes tell the lasting cases apart from those that pass.
Status refusal(const wchar_t* op, const std::wstring& path, DWORD code) {
  Status status = osFailure(op, path, code);
  if (code != ERROR_ACCESS_DENIED)
    return status;
  DWORD ignored;
  const DWORD attributes = attributesOf(path, ignored);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return status;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    status.why = Why::isFolder;
  else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    status.why = Why::readOnly;
  return status;
}

// CreateFileW on `path`; the handle, or an empty one and the error code.
Handle openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags, DWORD& code) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  code = onPath(path, [&](const wchar_t* name) {
    handle = CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  return Handle(handle);
}

Result<File> openFile(const wchar_t* op, const std::wstring& path, DWORD access, DWORD share,
                      DWORD disposition) {
  DWORD code;
  Handle handle = openHandle(path, access, share, disposition, FILE_ATTRIBUTE_NORMAL, code);
  if (code != ERROR_SUCCESS)
    return {osFailure(op, path, code)};
  return valueOf(File(handle.release(), path));
}

// CreateProcessW with the child conventions: an absolute program as the application name, so the
// system never searches for it (its own search tries the program's folder and the current
// directory first), and the null device as the child's standard handles. Handle inheritance must
// be on for those handles to reach the child; the attribute list limits it to exactly that one
// handle, so nothing else this process holds leaks, even a handle marked inheritable. Gives the
// child's process handle.
Result<Handle> createChild(const wchar_t* op, const std::wstring& program,
                           const std::wstring& commandLine) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nulHandle =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, OPEN_EXISTING, 0, nullptr);
  DWORD code = errorIf(nulHandle == INVALID_HANDLE_VALUE);
  if (code != ERROR_SUCCESS)
    return {osFailure(op, L"NUL", code)};
  const Handle nul(nulHandle);

  AttributeList attributes;
  code = errorIf(!attributes.init() ||
                 !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                            &nulHandle, sizeof(nulHandle), nullptr, nullptr));
  if (code != ERROR_SUCCESS)
    return {osFailure(op, program, code)};

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nulHandle;
  startup.StartupInfo.hStdOutput = nulHandle;
  startup.StartupInfo.hStdError = nulHandle;
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION process{};
  auto create = [&](const std::wstring& application) {
    // CreateProcessW may write into the command line it is given, so each try gets a copy.
    std::wstring line = commandLine;
    return errorIf(!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                   &startup.StartupInfo, &process));
  };
  // A long program path goes in its \\?\ form, which Windows takes for the application name (the
  // command line's first element keeps the plain path the child sees). Wine 8 refuses a program
  // path of MAX_PATH or more in either form, so then the path's 8.3 short form is tried, which
  // both take wherever the volume keeps short names.
  const std::wstring application = systemPath(program);
  code = create(application);
  if (code != ERROR_SUCCESS && application != program) {
    const Result<std::wstring> shortName = shortPath(application);
    const bool created =
        shortName.status.ok && shortName.value != application && create(shortName.value) == 0;
    // The failure of a path that is simply too long comes as "file not found", "invalid name" or
    // even "invalid handle" (Wine); for a program file that is there, say what is wrong.
    const bool misleading = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                            code == ERROR_INVALID_NAME || code == ERROR_INVALID_HANDLE;
    if (created)
      code = ERROR_SUCCESS;
    else if (misleading && pathKind(program) == PathKind::file)
      code = ERROR_FILENAME_EXCED_RANGE;
  }
  if (code != ERROR_SUCCESS)
    return {osFailure(op, program, code)};
  Handle thread(process.hThread);  // not needed: closed at once
  return valueOf(Handle(process.hProcess));
}

}  // namespace

std::wstring systemMessage(unsigned long code) {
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

void hardenProcess() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::wstring commandLine() {
  return GetCommandLineW();
}

std::wstring getEnv(const std::wstring& name) {
  std::wstring value;
  callForText(GetEnvironmentVariableW, name.c_str(), value);  // unset reads as empty
  return value;
}

PathKind pathKind(const std::wstring& path) {
  // Browser places and PATH folders are probed here, and a PATH folder may be on a drive with no
  // medium in it (an empty card reader or DVD drive): the system would then put up its "There is
  // no disk in the drive" box and wait for the player. SEM_FAILCRITICALERRORS makes the open fail
  // instead. It is set for this thread alone, which the processes it starts do not inherit (they
  // inherit the process's mode, SetErrorMode), and the old mode is put back at once:
  // https://learn.microsoft.com/windows/win32/api/errhandlingapi/nf-errhandlingapi-setthreaderrormode
  DWORD oldMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode);
  // Opening the path, rather than GetFileAttributesW, follows links to what they point at.
  // FILE_FLAG_BACKUP_SEMANTICS lets the open take a folder too.
  DWORD code;
  const Handle handle =
      openHandle(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, code);
  SetThreadErrorMode(oldMode, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (code != ERROR_SUCCESS || !GetFileInformationByHandle(handle.get(), &info))
    return PathKind::none;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder
                                                                 : PathKind::file;
}

Status makeFolder(const std::wstring& path) {
  const DWORD code =
      onPath(path, [](const wchar_t* name) { return CreateDirectoryW(name, nullptr); });
  return code == ERROR_SUCCESS ? success() : osFailure(L"mkdir", path, code);
}

Result<std::wstring> executablePath() {
  std::wstring path;
  const DWORD code =
      callForText([](const wchar_t*, wchar_t* buffer,
                     DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); },
                  nullptr, path);
  if (code != ERROR_SUCCESS)
    return {osFailure(L"locate", L"the running program", code)};
  return valueOf(path);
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
  const DWORD code = errorIf(!ReadFile(file.handle(), buffer, chunk, &read, nullptr));
  if (code != ERROR_SUCCESS)
    return osFailure(L"read", file.path(), code);
  got = read;
  return success();
}

Status writeFile(const File& file, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    const DWORD code = errorIf(!WriteFile(file.handle(), data, chunk, &written, nullptr));
    if (code != ERROR_SUCCESS)
      return osFailure(L"write", file.path(), code);
    data += written;
    size -= written;
  }
  return success();
}

Status flushFile(const File& file) {
  const DWORD code = errorIf(!FlushFileBuffers(file.handle()));
  return code == ERROR_SUCCESS ? success() : osFailure(L"flush", file.path(), code);
}

Status File::close() {
  return Handle(std::exchange(handle_, nullptr)).close(path_);
}

namespace {

// One rename through an open handle, with a FILE_RENAME_INFO of `infoClass` (its Flags, or for
// FileRenameInfo its ReplaceIfExists, set from `flags`) followed by the new name; 0 or the error.
DWORD renameThrough(const File& file, FILE_INFO_BY_HANDLE_CLASS infoClass, DWORD flags,
                    const std::wstring& to) {
  return onPath(to, [&](const wchar_t* name) {
    const size_t length = wcslen(name);
    std::string buffer(sizeof(FILE_RENAME_INFO) + (length + 1) * sizeof(wchar_t), '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = flags;  // FileRenameInfo reads the first byte as ReplaceIfExists
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
    std::copy(name, name + length, info->FileName);
    // The buffer outlives the call's GetLastError, which onPath reads before it is freed.
    return SetFileInformationByHandle(file.handle(), infoClass, info,
                                      static_cast<DWORD>(buffer.size()));
  });
}

// FileRenameInfoEx, which mingw-w64 declares only for a _WIN32_WINNT above 0x0A00 that no
// release uses; its value in FILE_INFO_BY_HANDLE_CLASS.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Whether a rename through the handle failed because the call or its class is not offered.
bool notOffered(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_FUNCTION;
}

// Whether another process or the file's own state refused the rename: trying it another way
// would only be refused again.
bool refused(DWORD code) {
  const Why why = whyOf(code);
  return why == Why::sharing || why == Why::accessDenied;
}

}  // namespace

Status renameOpenFile(const File& file, const std::wstring& to) {
  // FileRenameInfoEx (Windows 10 1709 on, NTFS) with POSIX semantics also replaces a file that
  // others hold open with FILE_SHARE_DELETE. Any failure of it but a refusal is taken for the
  // call not being offered, or offered only in part (some ReFS and server volumes answer with
  // codes of their own), and FileRenameInfo, which replaces as MoveFileExW does, is tried once;
  // where that is not offered either, the caller moves the closed file by name. Wine 8 refuses
  // FileRenameInfoEx (ERROR_INVALID_PARAMETER) and does FileRenameInfo, so only Windows runs the
  // POSIX rename.
  // https://learn.microsoft.com/windows/win32/api/winbase/ns-winbase-file_rename_info
  DWORD code =
      renameThrough(file, fileRenameInfoEx,
                    FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS, to);
  if (code != ERROR_SUCCESS && !refused(code))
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
  const DWORD code = onPath(from, [&](const wchar_t* source) {
    return onPath(to, [&](const wchar_t* target) {
             return MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
           }) == ERROR_SUCCESS;
  });
  return code == ERROR_SUCCESS ? success() : refusal(L"replace", to, code);
}

Status removeOnce(const std::wstring& path) {
  // GetFileAttributesW does not follow links, so a link is removed, never what it points at.
  DWORD code;
  const DWORD attributes = attributesOf(path, code);
  if (code != ERROR_SUCCESS)
    return osFailure(L"remove", path, code);
  // A held file fails with a sharing violation, a running program's file or one being deleted
  // with "access denied", as does a read-only file; Wine gives a sharing violation for a held one.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  code = onPath(path, [folder](const wchar_t* name) {
    return folder ? RemoveDirectoryW(name) : DeleteFileW(name);
  });
  if (code == ERROR_SUCCESS)
    return success();
  return folder ? osFailure(L"remove", path, code) : refusal(L"remove", path, code);
}

Status setReadOnly(const std::wstring& path, bool readOnly) {
  DWORD code;
  const DWORD attributes = attributesOf(path, code);
  const DWORD changed =
      readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
  if (code == ERROR_SUCCESS && changed != attributes)
    code = onPath(path, [&](const wchar_t* name) { return SetFileAttributesW(name, changed); });
  return code == ERROR_SUCCESS ? success() : osFailure(L"attrib", path, code);
}

unsigned long long monotonicMilliseconds() {
  return GetTickCount64();
}

void sleepMilliseconds(unsigned long milliseconds) {
  Sleep(milliseconds);
}

Status startProcess(const std::wstring& program, const std::wstring& commandLine) {
  return createChild(L"start", program, commandLine).status;  // never waited for: it outlives us
}

Result<unsigned long> runProcess(const std::wstring& program, const std::wstring& commandLine) {
  Result<Handle> child = createChild(L"run", program, commandLine);
  if (!child.status.ok)
    return {child.status};
  DWORD exitCode = 0;
  const DWORD code = errorIf(WaitForSingleObject(child.value.get(), INFINITE) == WAIT_FAILED ||
                             !GetExitCodeProcess(child.value.get(), &exitCode));
  if (code != ERROR_SUCCESS)
    return {osFailure(L"run", program, code)};
  return valueOf(static_cast<unsigned long>(exitCode));
}

bool ansiCodePageHolds(const std::wstring& text) {
  // The text holds when it comes back unchanged through the code page. A character the code page
  // lacks becomes its default character ("?"), one it has only a look-alike for becomes the
  // look-alike (best fit: "L" for "Ł" in 1252, "e" for "é" in 932), and half a surrogate pair
  // becomes U+FFFD in UTF-8; each reads back as another character. WC_NO_BEST_FIT_CHARS with
  // lpUsedDefaultChar would say the same where a code page takes them, as the flag is defined
  // by this very round trip; UTF-8 (65001, which Windows' "Use Unicode UTF-8 for worldwide
  // language support" makes the ANSI code page) refuses both, so the round trip alone decides
  // for every code page.
  // https://learn.microsoft.com/windows/win32/api/stringapiset/nf-stringapiset-widechartomultibyte
  if (text.empty())
    return true;
  const UINT codePage = GetACP();
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(codePage, 0, text.data(), length, bytes.data(), size, nullptr, nullptr) !=
      size) {
    return false;
  }
  // Room for the text exactly: a longer reading fails, and so does not match.
  std::wstring back(text.size(), L'\0');
  return MultiByteToWideChar(codePage, 0, bytes.data(), size, back.data(), length) == length &&
         back == text;
}

Result<std::wstring> shortPath(const std::wstring& path) {
  // Not through onPath: the answer is in the form of the path asked about, \\?\ included, and
  // the caller picks that form (createChild the \\?\ one, the shortcut a plain path). An element
  // without a short name (on a volume whose short names are turned off) comes back as it is:
  // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getshortpathnamew
  std::wstring shortForm;
  const DWORD code = callForText(GetShortPathNameW, path.c_str(), shortForm);
  if (code != ERROR_SUCCESS)
    return {osFailure(L"short", path, code)};
  return valueOf(shortForm);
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
