// standin.exe: stands in for a program the launcher starts. Copies of it are placed under the
// names msedge.exe, chrome.exe and rundll32.exe, and copies of its console build,
// standin-console.exe, under powershell.exe. Each run appends one record of
// what it was given to the file named by the environment variable STANDIN_LOG, then exits.
//
// Beside a copy, "<its path>.exit" holds the exit status to end with (0 without that file) and
// "<its path>.sleep" the milliseconds to wait before recording, to show whether a caller waited.
//
// A record is UTF-8 lines of "key<TAB>value", values escaped as in the runner's plan ("%", tab,
// line feed and carriage return written as "%25", "%09", "%0A", "%0D"):
//
//   begin
//   module   the full path of this running copy
//   cmdline  the raw command line, GetCommandLineW
//   arg      each element as CommandLineToArgvW splits it, in order (repeated)
//   cwd      the current directory
//   stdin, stdout, stderr   what the standard handle is: "null" (the null device), "disk",
//            "char" (another character device, such as a console), "pipe", "unknown", or "none"
//            when there is no handle
//   file     the path of every other file (not folder) the process holds open when it starts
//            (repeated); such a handle was inherited from the parent
//   env      NAME=VALUE, every environment variable (repeated)
//   probe    only when the environment names a probe (the runner's STANDIN_PROBE_FILE and
//            STANDIN_PROBE_HANDLE): "held" when the handle value refers to the probe file in this
//            process, else "absent"
//   parentprobe  the same for the process that started this one: "held", "absent", "gone" when
//            that process has ended, or "unknown" when its id can't be read
//   end
//
// Records are appended under a lock, so stand-ins that run one after another or side by side keep
// their records whole and in the order they were made.
#include <windows.h>
// After windows.h, which they build on:
#include <shellapi.h>
#include <winternl.h>

#include <string>

#include "tool_text.h"

namespace {

using tooltext::toUtf8;

void add(std::string& record, const char* key, const std::wstring& value) {
  record += key;
  record += '\t';
  record += field::escape(toUtf8(value));
  record += '\n';
}

// The device a handle refers to, as ntdll reports it. Wine and Windows both give FILE_TYPE_CHAR
// for the null device, so the device type tells it apart from a console.
constexpr ULONG fileFsDeviceInformation = 4;
constexpr ULONG fileDeviceNull = 0x15;
struct DeviceInformation {
  ULONG deviceType;
  ULONG characteristics;
};
using QueryVolumeFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

bool isNullDevice(HANDLE handle) {
  static auto query = reinterpret_cast<QueryVolumeFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
  IO_STATUS_BLOCK status{};
  DeviceInformation device{};
  return query != nullptr &&
         query(handle, &status, &device, sizeof device, fileFsDeviceInformation) >= 0 &&
         device.deviceType == fileDeviceNull;
}

std::wstring handleKind(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return L"none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return L"disk";
    case FILE_TYPE_PIPE:
      return L"pipe";
    case FILE_TYPE_CHAR:
      return isNullDevice(handle) ? L"null" : L"char";
    default:
      return L"unknown";
  }
}

// Every disk file open in this process other than the standard handles, by path. Handle values
// are small multiples of 4; an inherited handle keeps the value it had in the parent.
void addOpenFiles(std::string& record) {
  const HANDLE standard[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE)};
  for (ULONG_PTR value = 4; value < 0x2000; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    if (handle == standard[0] || handle == standard[1] || handle == standard[2])
      continue;
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags))
      continue;
    if (GetFileType(handle) != FILE_TYPE_DISK)
      continue;
    wchar_t path[4096];
    const DWORD length = GetFinalPathNameByHandleW(handle, path, 4096, FILE_NAME_NORMALIZED);
    const std::wstring name = length > 0 && length < 4096 ? std::wstring(path, length) : L"?";
    // The current directory is held open by every process; only files count.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    add(record, "file", name);
  }
}

// The probe, the file the runner handed to the program under test as an inheritable handle. An
// inherited handle keeps its value, so the value tells where to look; the file's identity (volume
// and file index) tells the probe from another handle that happens to have the same value.
struct Probe {
  HANDLE value = nullptr;
  BY_HANDLE_FILE_INFORMATION identity{};
};

bool readProbe(Probe& probe) {
  wchar_t file[32768], value[32];
  if (GetEnvironmentVariableW(L"STANDIN_PROBE_FILE", file, 32768) == 0 ||
      GetEnvironmentVariableW(L"STANDIN_PROBE_HANDLE", value, 32) == 0) {
    return false;
  }
  probe.value = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(wcstoull(value, nullptr, 10)));
  HANDLE own = CreateFileW(file, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (own == INVALID_HANDLE_VALUE)
    return false;
  const bool known = GetFileInformationByHandle(own, &probe.identity);
  CloseHandle(own);
  return known;
}

bool isProbe(HANDLE handle, const Probe& probe) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         info.dwVolumeSerialNumber == probe.identity.dwVolumeSerialNumber &&
         info.nFileIndexHigh == probe.identity.nFileIndexHigh &&
         info.nFileIndexLow == probe.identity.nFileIndexLow;
}

using QueryProcessFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// Whether the parent holds the probe, looked at through a duplicate of its handle. A parent that
// has ended holds nothing, and its process id may since name another process: both are "gone".
std::wstring parentProbe(const Probe& probe) {
  static auto query = reinterpret_cast<QueryProcessFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  if (query == nullptr ||
      query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) {
    return L"unknown";
  }
  const DWORD parentId = static_cast<DWORD>(basic.InheritedFromUniqueProcessId);
  HANDLE parent =
      OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId);
  if (parent == nullptr)
    return L"gone";
  FILETIME parentStart{}, ownStart{}, unused{};
  DWORD exitCode = 0;
  const bool running = GetProcessTimes(parent, &parentStart, &unused, &unused, &unused) &&
                       GetProcessTimes(GetCurrentProcess(), &ownStart, &unused, &unused, &unused) &&
                       CompareFileTime(&parentStart, &ownStart) <= 0 &&
                       GetExitCodeProcess(parent, &exitCode) && exitCode == STILL_ACTIVE;
  std::wstring seen = L"gone";
  HANDLE copy = nullptr;
  if (running) {
    seen = DuplicateHandle(parent, probe.value, GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS) &&
                   isProbe(copy, probe)
               ? L"held"
               : L"absent";
  }
  if (copy != nullptr)
    CloseHandle(copy);
  CloseHandle(parent);
  return seen;
}

std::wstring modulePath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring currentDirectory() {
  std::wstring dir(32768, L'\0');
  dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
  return dir;
}

// The number in a small sidecar file, or `otherwise` when there is none.
DWORD sidecarNumber(const std::wstring& path, DWORD otherwise) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return otherwise;
  char text[32] = {};
  DWORD got = 0;
  ReadFile(file, text, sizeof text - 1, &got, nullptr);
  CloseHandle(file);
  return static_cast<DWORD>(strtoul(text, nullptr, 10));
}

void appendRecord(const std::string& record) {
  wchar_t log[32768];
  const DWORD length = GetEnvironmentVariableW(L"STANDIN_LOG", log, 32768);
  if (length == 0 || length >= 32768)
    return;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Another stand-in may hold the file for a moment: try again rather than lose a record.
  for (int attempt = 0; attempt < 500 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(log, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      Sleep(10);
  }
  if (file == INVALID_HANDLE_VALUE)
    return;
  OVERLAPPED whole{};
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  FlushFileBuffers(file);
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
}

}  // namespace

int wmain() {
  const std::wstring self = modulePath();
  Sleep(sidecarNumber(self + L".sleep", 0));

  std::string record = "begin\n";
  add(record, "module", self);
  const wchar_t* commandLine = GetCommandLineW();
  add(record, "cmdline", commandLine);
  int count = 0;
  wchar_t** args = CommandLineToArgvW(commandLine, &count);
  for (int i = 0; args != nullptr && i < count; ++i)
    add(record, "arg", args[i]);
  LocalFree(args);
  add(record, "cwd", currentDirectory());
  add(record, "stdin", handleKind(GetStdHandle(STD_INPUT_HANDLE)));
  add(record, "stdout", handleKind(GetStdHandle(STD_OUTPUT_HANDLE)));
  add(record, "stderr", handleKind(GetStdHandle(STD_ERROR_HANDLE)));
  addOpenFiles(record);
  Probe probe;
  if (readProbe(probe)) {
    add(record, "probe", isProbe(probe.value, probe) ? L"held" : L"absent");
    add(record, "parentprobe", parentProbe(probe));
  }
  wchar_t* environment = GetEnvironmentStringsW();
  for (const wchar_t* entry = environment; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    add(record, "env", entry);
  }
  FreeEnvironmentStringsW(environment);
  record += "end\n";

  appendRecord(record);
  return static_cast<int>(sidecarNumber(self + L".exit", 0));
}
