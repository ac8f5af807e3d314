// The harness's Windows host: the suite runs natively on Windows (or, to check this code, as a
// Windows program under Wine), from the test bundle (scripts/winbundle.sh). Its places are taken
// at run time from the program's own folder:
//   <folder>\dist\    the release executables
//   <folder>\tools\   runner.exe, the stand-ins and the other helpers, and records.sample
//   <folder>\work\    the tests' own folders, or the folder E2E_WORK_DIR names
// runner.exe is started directly with CreateProcessW, with the same plan files as under Wine.
#include <windows.h>

#include <cstdlib>
#include <memory>

#include "harness.h"
#include "host.h"

namespace e2e {

namespace {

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

std::string errorText(const std::string& call) {
  return call + " failed with error " + std::to_string(GetLastError());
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

// A path as one argument of a command line. A Windows path holds no quote, and those given here
// end in a file name, not a backslash, so quotes around it are all it needs.
std::wstring quotedPath(const fs::path& path) {
  return L"\"" + path.wstring() + L"\"";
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
  // A Windows path in UTF-16, read as such: the C runtime's getenv would give it in the ANSI
  // code page.
  std::wstring value(32767, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"E2E_WORK_DIR", value.data(), 32767);
  if (length > 0 && length < 32767) {
    value.resize(length);
    return fs::path(value);
  }
  return ownFolder() / "work";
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
    ADD_FAILURE() << errorText("copying " + winPath(from) + " to " + winPath(to));
}

std::string runRunner(const fs::path& plan, bool /*terminal*/,
                      const std::map<std::string, std::string>& /*wineEnv*/,
                      const fs::path& /*wineLog*/) {
  // The runner's standard output and error go into a pipe this process reads; its input is the
  // null device, as under Wine.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    return errorText("CreatePipe");
  const Handle reader = own(readEnd);
  Handle writer = own(writeEnd);
  // Only the write end goes to the runner: a child holding the read end too would keep the pipe
  // from ever reporting its end.
  if (!SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0))
    return errorText("SetHandleInformation");
  const Handle nullInput = own(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nullInput)
    return errorText("opening the null device");

  // Exactly these two handles are inherited, whatever else this process holds as inheritable
  // (https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-updateprocthreadattribute,
  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST).
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return errorText("InitializeProcThreadAttributeList");
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)>
      attributeOwner(attributes, DeleteProcThreadAttributeList);
  HANDLE inherited[2] = {nullInput.get(), writer.get()};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return errorText("UpdateProcThreadAttribute");
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullInput.get();
  startup.StartupInfo.hStdOutput = writer.get();
  startup.StartupInfo.hStdError = writer.get();
  startup.lpAttributeList = attributes;
  const fs::path runner = toolsFolder() / "runner.exe";
  std::wstring line = quotedPath(runner) + L" " + quotedPath(plan);
  PROCESS_INFORMATION started{};
  // The runner is a console program: it gets no console window of its own (CREATE_NO_WINDOW),
  // and its handles are the ones given here. Its environment is this process's; the program
  // under test gets the plan's exact one from the runner.
  if (!CreateProcessW(runner.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &started)) {
    return errorText("starting " + runner.string());
  }
  const Handle process = own(started.hProcess);
  CloseHandle(started.hThread);
  // This process's copy of the write end must go, or the pipe would never end.
  writer.reset();

  // Read until the runner and everything holding the write end have ended: the runner hands it
  // to none of its children.
  std::string output;
  for (;;) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) || got == 0)
      break;
    output.append(buffer, got);
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.get(), &status))
    output += "\n[" + errorText("GetExitCodeProcess") + "]";
  else if (status != 0)
    output += "\n[runner.exe exited with status " + std::to_string(status) + "]";
  return output;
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
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string wine(const std::vector<std::string>& /*args*/,
                 const std::map<std::string, std::string>& /*wineEnv*/) {
  ADD_FAILURE() << "wine64 is run only on the Linux host";
  return "";
}

}  // namespace host
}  // namespace e2e
