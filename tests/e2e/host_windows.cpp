// The harness's Windows host: the suite runs natively on Windows (or, to check this code, as a
// Windows program under Wine), from the test bundle (scripts/windows/winbundle.sh). Its places are
// taken at run time from the program's own folder:
//   <folder>\dist\    the release executables
//   <folder>\tools\   runner.exe, the stand-ins and the other helpers, and records.sample
//   <folder>\work\    the tests' own folders, or the folder E2E_WORK_DIR names
//   <folder>\results\ what the tests keep (screenshots), or the folder E2E_RESULTS_DIR names
// runner.exe is started directly with CreateProcessW, with the same plan files as under Wine.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <optional>
#include <utility>

#include "harness.h"
#include "host.h"
#include "tool_text.h"

namespace e2e {

namespace {

using tooltext::lastError;
using tooltext::readToEnd;

// The owner of a kernel handle, closed when it goes.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A handle that is valid, or an empty owner (CreateFileW fails with INVALID_HANDLE_VALUE,
// CreateProcessW's and CreatePipe's handles are null on failure).
Handle own(HANDLE handle) {
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The folder this program's file lies in.
fs::path ownFolder() {
  // Why a loop: GetModuleFileNameW truncates silently and says so only by filling the buffer
  // (https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-getmodulefilenamew).
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return fs::current_path();
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

// The folder an environment variable names, or the program's own folder's `otherwise`.
fs::path folderFromEnvironment(const wchar_t* variable, const char* otherwise) {
  // A Windows path in UTF-16, read as such: the C runtime's getenv would give it in the ANSI
  // code page.
  std::wstring value(32767, L'\0');
  const DWORD length = GetEnvironmentVariableW(variable, value.data(), 32767);
  if (length > 0 && length < 32767) {
    value.resize(length);
    return fs::path(value);
  }
  return ownFolder() / otherwise;
}

// One argument of a command line, as CommandLineToArgvW and the C runtime read it back. The
// arguments given here (tools' paths, modes, captions, files) hold no quote and don't end in a
// backslash, so quotes around them are all they need; any other fails the test.
std::wstring quotedArgument(const std::wstring& text) {
  if (text.find(L'"') != std::wstring::npos || (!text.empty() && text.back() == L'\\'))
    ADD_FAILURE() << "an argument the harness cannot quote plainly: " << fs::path(text).string();
  return L"\"" + text + L"\"";
}

// Runs `program` with `line` as its command line and this process's environment, waits until it
// and everything holding its output have ended, and gives what it wrote to its standard output
// and error, with a line saying how it ended when that was not with status 0.
std::string runCaptured(const fs::path& program, std::wstring line) {
  // The program's standard output and error go into a pipe this process reads; its input is the
  // null device, as under Wine.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    return lastError("CreatePipe");
  const Handle reader = own(readEnd);
  Handle writer = own(writeEnd);
  // Only the write end goes to the program: a child holding the read end too would keep the pipe
  // from ever reporting its end.
  if (!SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0))
    return lastError("SetHandleInformation");
  const Handle nullInput = own(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nullInput)
    return lastError("opening the null device");

  // Exactly these two handles are inherited, whatever else this process holds as inheritable
  // (https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-updateprocthreadattribute,
  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST).
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return lastError("InitializeProcThreadAttributeList");
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)>
      attributeOwner(attributes, DeleteProcThreadAttributeList);
  HANDLE inherited[2] = {nullInput.get(), writer.get()};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return lastError("UpdateProcThreadAttribute");
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullInput.get();
  startup.StartupInfo.hStdOutput = writer.get();
  startup.StartupInfo.hStdError = writer.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // A console program gets no console window of its own (CREATE_NO_WINDOW), and its handles are
  // the ones given here.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &started)) {
    return lastError("starting " + program.string());
  }
  const Handle process = own(started.hProcess);
  CloseHandle(started.hThread);
  // This process's copy of the write end must go, or the pipe would never end.
  writer.reset();

  // Read until the program and everything holding the write end have ended.
  std::string output = readToEnd(reader.get());
  WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.get(), &status))
    output += "\n[" + lastError("GetExitCodeProcess") + "]";
  else if (status != 0)
    output +=
        "\n[" + program.filename().string() + " exited with status " + std::to_string(status) + "]";
  return output;
}

// A path as Windows' file calls take it at any length: the full path, and past 247 characters
// (the longest folder path that plain calls take, room left for an 8.3 name) "\\?\" before it,
// or "\\?\UNC\server\share\..." for a share. The prefix turns off every change Windows makes
// to a name (resolving "." and "..", dropping trailing dots and spaces), so the first is done
// here and shorter paths stay plain, read as they always were. Not the launcher's own systemPath:
// the tests look where the launcher's paths lead, so they must not read paths through its code.
// https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation
std::wstring longForm(const fs::path& path) {
  std::wstring given = path.wstring();
  for (wchar_t& c : given) {
    if (c == L'/')
      c = L'\\';
  }
  if (given.rfind(L"\\\\?\\", 0) == 0)
    return given;
  // GetFullPathNameW resolves "." and ".." as text, at any length (only its ANSI twin stops at
  // MAX_PATH).
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    ADD_FAILURE() << lastError("GetFullPathNameW on " + path.string());
    return given;
  }
  full.resize(length);
  if (full.size() < 248)
    return full;
  if (full.rfind(L"\\\\", 0) == 0)
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A file's identity: the volume's serial number and the file's index on it.
std::optional<std::pair<DWORD, ULONGLONG>> identity(const std::wstring& path) {
  // FILE_FLAG_BACKUP_SEMANTICS: the only way CreateFileW opens a folder. No access asked: the
  // identity needs none, so a file held without sharing still answers.
  const Handle file =
      own(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info))
    return std::nullopt;
  return std::make_pair(info.dwVolumeSerialNumber,
                        (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

}  // namespace

namespace host {

std::string pathPrefix() {
  return "";
}

fs::path distFolder() {
  return ownFolder() / "dist";
}

fs::path toolsFolder() {
  return ownFolder() / "tools";
}

fs::path workFolder() {
  return folderFromEnvironment(L"E2E_WORK_DIR", "work");
}

fs::path resultsFolder() {
  return folderFromEnvironment(L"E2E_RESULTS_DIR", "results");
}

std::string notReady() {
  for (const fs::path& needed :
       {distFolder() / "ZorvanBay.exe", distFolder() / "ZorvanBaySetup.exe",
        toolsFolder() / "runner.exe", toolsFolder() / "standin.exe"}) {
    if (!fs::is_regular_file(needed))
      return "no " + winPath(needed) + ": run the tests from the test bundle (make winbundle)";
  }
  return "";
}

void copyFile(const fs::path& from, const fs::path& to) {
  // Not std::filesystem::copy_file: Windows drops a trailing dot from a name it opens, so
  // "msedge.exe." names msedge.exe, but libstdc++ asks the C runtime first, which finds no such
  // file, and then fails to create it new ("File exists"). CopyFileW opens the name as Windows
  // does, and replaces that file.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
    ADD_FAILURE() << lastError("copying " + winPath(from) + " to " + winPath(to));
}

std::string runRunner(const fs::path& plan, bool /*terminal*/,
                      const std::map<std::string, std::string>& /*wineEnv*/,
                      const fs::path& /*wineLog*/) {
  const fs::path runner = toolsFolder() / "runner.exe";
  return runCaptured(runner,
                     quotedArgument(runner.wstring()) + L" " + quotedArgument(plan.wstring()));
}

std::string runProgram(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& /*wineEnv*/) {
  std::wstring line;
  for (const std::string& arg : args)
    line += (line.empty() ? L"" : L" ") + quotedArgument(fs::path(arg).wstring());
  return runCaptured(fs::path(args.at(0)), line);
}

bool sameFile(const std::string& windowsPath, const fs::path& file,
              const std::map<std::string, std::string>& /*wineEnv*/) {
  const auto one = identity(fs::path(windowsPath).wstring());
  const auto other = identity(longForm(file));
  return one && other && *one == *other;
}

std::string windowsFolder() {
  // The system's Windows folder, the same for every user (GetWindowsDirectoryW may give a
  // per-user one on a terminal server).
  wchar_t folder[MAX_PATH + 1] = L"";
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) {
    ADD_FAILURE() << lastError("GetSystemWindowsDirectoryW");
    return "C:\\Windows";
  }
  std::string text = fs::path(folder).string();
  if (!text.empty() && text.back() == '\\')
    text.pop_back();
  return text;
}

std::map<std::string, std::string> systemEnvironment() {
  std::map<std::string, std::string> variables;
  const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> block(GetEnvironmentStringsW(),
                                                                           FreeEnvironmentStringsW);
  if (!block)
    return variables;
  for (const wchar_t* entry = block.get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    // Entries such as "=C:=C:\work" keep each drive's current folder; they are no variables.
    const size_t equals = text.find(L'=', 1);
    if (text[0] == L'=' || equals == std::wstring::npos)
      continue;
    variables[fs::path(text.substr(0, equals)).string()] =
        fs::path(text.substr(equals + 1)).string();
  }
  return variables;
}

Kind kindOf(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(longForm(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Kind::none;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::file;
}

void makeFolders(const fs::path& folder) {
  if (kindOf(folder) == Kind::folder)
    return;
  if (folder.has_relative_path() && folder.parent_path() != folder)
    makeFolders(folder.parent_path());
  if (!CreateDirectoryW(longForm(folder).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    ADD_FAILURE() << lastError("making the folder " + folder.string());
  }
}

void removeAll(const fs::path& path) {
  const std::wstring name = longForm(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return;
  // A read-only file or folder refuses removal on Windows.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (!DeleteFileW(name.c_str()))
      ADD_FAILURE() << lastError("removing " + path.string());
    return;
  }
  // A link to a folder (a junction or a symbolic link) goes itself; what it leads to stays.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    for (const std::string& entry : entryNames(path))
      removeAll(path / fs::path(entry));
  }
  if (!RemoveDirectoryW(name.c_str()))
    ADD_FAILURE() << lastError("removing the folder " + path.string());
}

std::string readBytes(const fs::path& path) {
  const Handle file = own(CreateFileW(longForm(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  return file ? readToEnd(file.get()) : std::string();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  const Handle file = own(CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    ADD_FAILURE() << lastError("writing " + path.string());
  }
}

std::set<std::string> entryNames(const fs::path& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = longForm(folder) + L"\\*";
  const HANDLE first = FindFirstFileW(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << lastError("listing " + folder.string());
    return names;
  }
  // A search handle, closed by FindClose, not CloseHandle.
  const std::unique_ptr<void, decltype(&FindClose)> search(first, FindClose);
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      names.insert(fs::path(name).string());
  } while (FindNextFileW(search.get(), &found));
  return names;
}

bool codePageRoundTrips(unsigned codePage, const std::string& text) {
  const std::wstring wide = fs::path(text).wstring();  // read as UTF-8 (narrow_utf8.cpp)
  if (wide.empty())
    return true;
  // No best-fit look-alikes ("L" for "Ł"), and a character the code page lacks is reported, not
  // replaced unseen
  // (https://learn.microsoft.com/windows/win32/api/stringapiset/nf-stringapiset-widechartomultibyte).
  BOOL defaulted = FALSE;
  const int size =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                          static_cast<int>(wide.size()), nullptr, 0, nullptr, &defaulted);
  if (size == 0 || defaulted)
    return false;
  std::string bytes(size, '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      bytes.data(), size, nullptr, &defaulted);
  std::wstring back(bytes.size(), L'\0');
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), back.data(),
                                         static_cast<int>(back.size()));
  return length > 0 && back.substr(0, length) == wide;
}

bool underWine() {
  return tooltext::underWine();
}

}  // namespace host
}  // namespace e2e
