// runner.exe: starts one program under test exactly as a plan file says and waits for it and for
// every process it starts in turn, then prints how the program ended.
//
// Under Wine a process started from Linux gets ProgramFiles, LOCALAPPDATA, APPDATA, PATH and
// others reset from the prefix's registry, whatever was exported. The runner is started that way,
// but the program under test is started by it through CreateProcessW with an environment block of
// the plan's own, which Wine passes through unchanged.
//
//   runner.exe <plan file>
//
// The plan file is UTF-8 text, one "key<TAB>value" per line. In a value "%XX" (two hex digits)
// stands for that byte, so "%25", "%09", "%0A" and "%0D" give "%", tab, line feed and carriage
// return; every other byte stands for itself.
//
//   app      the program file, given to CreateProcessW as the application name (required)
//   cmdline  the whole command line, passed unchanged (required; may be empty)
//   cwd      the working directory (default: the runner's own)
//   env      NAME=VALUE; repeated. The program's environment is exactly these (none: empty)
//   stdin    a file to read standard input from (default: the null device)
//   stdout   a file standard output is written to, created or truncated (default: null device)
//   stderr   the same for standard error
//   timeout  seconds to wait for the program and all its descendants (default 60)
//   report   a file the runner writes its own output to, below, instead of standard output, which
//            may be a terminal that wraps long lines
//   probe    a file to create (or truncate) and hand to the program as one more inheritable handle,
//            beside the standard ones: the program holds an inheritable handle that none of its
//            children should get. The environment then also has STANDIN_PROBE_FILE, this path,
//            and STANDIN_PROBE_HANDLE, the handle's value in decimal, which the stand-ins check.
//
// The program runs suspended until it is in a job object, so every process it starts belongs to
// the job too; the runner waits until the job holds no process. Output on standard output:
//   exit=<status>    the program's exit status, then
//   processes=<n>    how many processes ran in the job, the program itself included, then
//   ended=<status> <image>  for each process of the job in the order they ended: its exit status
//                    and its program file (in "%XX" escapes), or "?" for either when it had gone
//                    before the runner could open it; a console host is reported the same way as
//                    "consolehost=<status> <image>" instead: the system's own conhost.exe (in its
//                    system folder) started by a console program of the job. Windows, and Wine 10
//                    (not Wine 8), give a console program that has no console to inherit
//                    (one a GUI program started) a console of its own, and its host joins the job.
//                    It is the system's, not a process the program under test started, and
//                    "processes=" counts it;
// or, when processes were still running at the deadline, "timeout" and a "left=<image>" line for
// each, after which the job is killed. A plan or start failure prints "error=<text>" and ends the
// runner with status 2.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tool_text.h"

namespace {

using tooltext::environmentBlock;
using tooltext::fail;
using tooltext::fromUtf8;
using tooltext::lastError;
using tooltext::say;
using tooltext::toUtf8;

HANDLE openStandard(const std::wstring& file, bool input) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring path = file.empty() ? L"NUL" : file;
  HANDLE handle = CreateFileW(path.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                              input || file.empty() ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    fail(lastError("opening a standard handle's file"));
  return handle;
}

void reportLeftovers(HANDLE job) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[255];
  } ids{};
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
    return;
  }
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(ids.list.ProcessIdList[i]));
    wchar_t image[MAX_PATH * 4] = L"?";
    DWORD size = MAX_PATH * 4;
    if (process != nullptr) {
      QueryFullProcessImageNameW(process, 0, image, &size);
      CloseHandle(process);
    }
    say("left=" + toUtf8(image));
  }
}

std::wstring imageOf(HANDLE process) {
  wchar_t image[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  if (process == nullptr || !QueryFullProcessImageNameW(process, 0, image, &size))
    return L"?";
  return std::wstring(image, size);
}

// The process that started `id`, read from a snapshot of the system's processes while `id` still
// runs (the job reports a start before the process runs any code); 0 when it is not found.
DWORD parentOf(DWORD id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == id)
      parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  return parent;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether a program file is built for the console subsystem: its PE header says so. The subsystem
// field sits at the same place in 32- and 64-bit headers.
bool isConsoleProgram(const std::wstring& image) {
  HANDLE file = CreateFileW(image.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  DWORD got = 0;
  bool console = false;
  if (ReadFile(file, &dos, sizeof dos, &got, nullptr) && got == sizeof dos &&
      dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
      SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
      ReadFile(file, &nt, sizeof nt, &got, nullptr) &&
      got >= offsetof(IMAGE_NT_HEADERS64, OptionalHeader.Subsystem) + sizeof(WORD) &&
      nt.Signature == IMAGE_NT_SIGNATURE) {
    console = nt.OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
  }
  CloseHandle(file);
  return console;
}

// One process of the job: its handle, open from its start until its end is read; the process that
// started it; and, once it has ended, its status and program file.
struct Member {
  HANDLE process = nullptr;
  DWORD parent = 0;
  bool ended = false;
  std::string status = "?";
  std::wstring image = L"?";
};

// Reads how the process ended and closes the runner's handle to it. Its program file is read now,
// not as it started: a child is reported to the job before Wine has mapped its program. The handle
// is closed at once: on Windows an open handle to an ended process can keep its program file in
// use, and the next install's rename over that file would be refused.
void readEnd(Member& member) {
  DWORD status = 0;
  if (member.process != nullptr && GetExitCodeProcess(member.process, &status))
    member.status = std::to_string(status);
  member.image = imageOf(member.process);
  if (member.process != nullptr)
    CloseHandle(member.process);
  member.process = nullptr;
  member.ended = true;
}

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                 nullptr)) {
    fail(lastError("QueryInformationJobObject"));
  }
  return info;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2)
    fail("usage: runner.exe <plan file>");
  tooltext::ProgramPlan plan = tooltext::readProgramPlan(
      argv[1], {"stdin", "stdout", "stderr", "probe", "report", "timeout"});
  if (!plan.reportFile.empty()) {
    HANDLE report = CreateFileW(plan.reportFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
    if (report == INVALID_HANDLE_VALUE)
      fail(lastError("creating the report file"));
    SetStdHandle(STD_OUTPUT_HANDLE, report);
  }

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr)
    fail(lastError("CreateJobObjectW"));
  // Should the runner itself die, nothing it started is left running.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // The job reports each process's start and end through a completion port.
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port == nullptr)
    fail(lastError("CreateIoCompletionPort"));
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job, port};
  if (!SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association)) {
    fail(lastError("SetInformationJobObject"));
  }

  HANDLE standard[3] = {openStandard(plan.stdinFile, true), openStandard(plan.stdoutFile, false),
                        openStandard(plan.stderrFile, false)};

  HANDLE probe = nullptr;
  if (!plan.probeFile.empty()) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    probe = CreateFileW(plan.probeFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                        CREATE_ALWAYS, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
      fail(lastError("creating the probe file"));
    plan.env.push_back(L"STANDIN_PROBE_FILE=" + plan.probeFile);
    plan.env.push_back(L"STANDIN_PROBE_HANDLE=" +
                       std::to_wstring(reinterpret_cast<ULONG_PTR>(probe)));
  }

  // Only the three standard handles (and the probe) are inherited, never the runner's own (such as
  // the pipe the test reads this output from).
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    fail(lastError("InitializeProcThreadAttributeList"));
  }
  // The list must not name a handle twice.
  std::vector<HANDLE> inherited;
  for (HANDLE handle : {standard[0], standard[1], standard[2], probe}) {
    if (handle != nullptr &&
        std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    fail(lastError("UpdateProcThreadAttribute"));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard[0];
  startup.StartupInfo.hStdOutput = standard[1];
  startup.StartupInfo.hStdError = standard[2];
  startup.lpAttributeList = attributes;

  std::vector<wchar_t> line(plan.commandLine.begin(), plan.commandLine.end());
  line.push_back(L'\0');
  std::vector<wchar_t> environment = environmentBlock(plan.env);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(plan.app.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                      environment.data(), plan.cwd.empty() ? nullptr : plan.cwd.c_str(),
                      &startup.StartupInfo, &process)) {
    fail(lastError("CreateProcessW"));
  }
  DeleteProcThreadAttributeList(attributes);
  for (HANDLE handle : inherited)
    CloseHandle(handle);
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    TerminateProcess(process.hProcess, 1);
    fail(lastError("AssignProcessToJobObject"));
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  const ULONGLONG deadline = GetTickCount64() + plan.timeoutSeconds * 1000ULL;
  auto remaining = [&]() -> DWORD {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  };
  // Every process is opened as its start is reported, so that its end can be read when that is
  // reported; the last report is the job's running empty.
  std::map<DWORD, Member> members;
  std::vector<DWORD> endOrder;
  DWORD status = STILL_ACTIVE;  // the program under test's exit status, once it has ended
  bool ended = false;
  while (!ended) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* detail = nullptr;
    if (!GetQueuedCompletionStatus(port, &message, &key, &detail, remaining()))
      break;
    // For these messages the "overlapped" pointer is the process id.
    const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
    if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
      Member& member = members[id];
      member.process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
      member.parent = parentOf(id);
    }
    if (message == JOB_OBJECT_MSG_EXIT_PROCESS || message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
      readEnd(members[id]);
      endOrder.push_back(id);
      // The handle CreateProcessW gave is closed as soon, once its status is read.
      if (id == process.dwProcessId && process.hProcess != nullptr) {
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        process.hProcess = nullptr;
      }
    }
    ended = message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
  }
  if (!ended) {
    say("timeout");
    reportLeftovers(job);
    TerminateJobObject(job, 1);
    // The kill takes a moment: let it finish, so nothing is left writing to the test's files.
    for (int i = 0; i < 500 && accounting(job).ActiveProcesses > 0; ++i)
      Sleep(10);
    return 0;
  }
  if (process.hProcess != nullptr) {
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
  }
  say("exit=" + std::to_string(status));
  say("processes=" + std::to_string(accounting(job).TotalProcesses));
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring consoleHost =
      (length > 0 && length < MAX_PATH ? std::wstring(system, length) : L"?") + L"\\conhost.exe";
  for (DWORD id : endOrder) {
    const Member& member = members[id];
    const auto parent = members.find(member.parent);
    const bool hosted = samePath(member.image, consoleHost) && parent != members.end() &&
                        parent->second.ended && isConsoleProgram(parent->second.image);
    say(std::string(hosted ? "consolehost=" : "ended=") + member.status + " " +
        field::escape(toUtf8(member.image)));
  }
  return 0;
}
