// The operating system as the launcher sees it: environment, files and processes. Implemented once
// over Win32 (platform_win32.cpp) and once in memory for the native tests. Every failure text has
// the form "op path: message", with the system's own message, and the failure keeps the system's
// error code and the operation (osFailure).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

// The process's whole command line, as its parent gave it.
std::wstring commandLine();

// An environment variable by name, the name's case not mattering; unset reads as empty.
std::wstring getEnv(const std::wstring& name);

enum class PathKind { none, file, folder };

// What stands at a path, following links; none when the query fails for any reason.
PathKind pathKind(const std::wstring& path);

// Creates one folder, in a folder that exists. Fails with Why::alreadyExists when anything,
// a folder included, stands at the path.
Status makeFolder(const std::wstring& path);

// The full path of the running executable file.
Result<std::wstring> executablePath();

// An open file, owned: closed by close(), or else when the owner goes (a failure to close then
// goes unseen, so a file whose close matters is closed by hand). Move-only: exactly one owner
// closes it. `path` is what failure texts name.
class File {
 public:
  File() = default;
  File(void* handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = nullptr;
  }
  // Takes `other`'s file; `other` gets this one's, to close when it goes.
  File& operator=(File&& other) noexcept {
    std::swap(handle_, other.handle_);
    path_.swap(other.path_);
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { ignoreResult(close()); }  // the failure of a close nobody asked for can't be reported

  // Closes the file; closing a closed file does nothing. Implemented by the platform.
  Status close();

  // The system's handle, for the platform's own use.
  void* handle() const { return handle_; }
  const std::wstring& path() const { return path_; }
  // After the file is moved while open: failures name its new place.
  void movedTo(const std::wstring& path) { path_ = path; }

 private:
  void* handle_ = nullptr;
  std::wstring path_;
};

// The system's text for one of its error codes, on one line.
std::wstring systemMessage(unsigned long code);

// The failure of a file or process operation on `path` that the system refused with `code`:
// "op path: <the system's message>", why and code set from `code`. `op` is kept as it is given
// (Status::op), so it must outlive the failure: a string literal.
Status osFailure(const wchar_t* op, const std::wstring& path, unsigned long code);

// Opens an existing file for reading; others may read it meanwhile.
Result<File> openForReading(const std::wstring& path);

// Creates a new file for writing, which no other process can open until it is closed and which
// renameOpenFile can move. Fails with Why::alreadyExists when anything stands at the path, and with
// Why::accessDenied when a file there is still being deleted.
Result<File> createNewFile(const std::wstring& path);

// Reads up to `capacity` bytes; `got` is 0 at the end of the file.
Status readFile(const File& file, char* buffer, size_t capacity, size_t& got);

// Writes all `size` bytes or fails.
Status writeFile(const File& file, const char* data, size_t size);

// Makes what was written durable before the file is put in place.
Status flushFile(const File& file);

// Moves the file open as `file` (made by createNewFile) over `to` in one step, replacing what is
// there; the file stays open, so no other process can open it before it is in place. Fails with
// Why::unsupported where the system can't rename through a handle; then use replaceFile.
// Failures name `to`, with Why::sharing, accessDenied, readOnly or isFolder where those apply.
Status renameOpenFile(const File& file, const std::wstring& to);

// Moves a closed file over `to` in one step, replacing what is there; readers see the old file or
// the new one, never a part. Durability of the content comes from flushing the file before: the
// rename itself is a change to the folder, which the file system journals on its own schedule.
// Fails like renameOpenFile.
Status replaceFile(const std::wstring& from, const std::wstring& to);

// Deletes a file or an empty folder in one attempt. Fails with Why::notFound when neither the path
// nor a folder on it exists, Why::readOnly for a file with the read-only mark (which it leaves in
// place), Why::sharing or Why::accessDenied when another process holds the file. The delete that
// gets past a read-only mark and a passing hold is removeRetrying (file_retry.h).
Status removeOnce(const std::wstring& path);

// Sets or clears a file's read-only mark; failures read "attrib <path>: ...".
Status setReadOnly(const std::wstring& path, bool readOnly);

// Milliseconds since some fixed moment, never going back; for bounding how long to wait.
unsigned long long monotonicMilliseconds();

// Waits about `milliseconds` before returning.
void sleepMilliseconds(unsigned long milliseconds);

// Starts a program and returns at once. `program` must be an absolute path; `commandLine` is the
// child's whole command line. The child's standard handles are the null device and it inherits no
// other handle.
Status startProcess(const std::wstring& program, const std::wstring& commandLine);

// Like startProcess, then waits for the child to end and gives its exit status.
Result<unsigned long> runProcess(const std::wstring& program, const std::wstring& commandLine);

// Writes a text to the standard error stream as UTF-8; failures are ignored.
void writeStandardError(const std::wstring& text);

// Whether the system's ANSI code page (GetACP) holds every character of `text`, so that a program
// that takes text in that code page only gets it back unchanged: no character missing, none
// replaced by a look-alike. UTF-8 as the ANSI code page holds every text but one with a lone
// surrogate half.
bool ansiCodePageHolds(const std::wstring& text);

// The short (8.3) form of an existing file or folder's path: each element that has a short name
// replaced by it, the others left as they are (a volume may keep no short names at all). Unlike
// the other file calls it takes the path as it is given and answers in the same form: a path in
// the \\?\ form (which one of MAX_PATH or more needs on Windows) gets a short form with the
// prefix. Fails with "short <path>: <message>", as for a missing path.
Result<std::wstring> shortPath(const std::wstring& path);

// Done first thing: later DLL loads come from the system folder only, never from the program's
// folder or the current directory, where a downloaded file may sit beside planted DLLs.
void hardenProcess();
