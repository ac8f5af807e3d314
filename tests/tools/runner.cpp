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
//   drop     "new", "exit" or "zero" (repeated): for the runner's own tests, the job's messages of
//            that kind (a process's start, a process's end, the job's running empty) are read and
//            thrown away, as Windows may lose them
//
// The program runs suspended until it is in a job object, so every process it starts belongs to
// the job too; the runner waits until the job holds no process of the run's own. The job reports
// each start and end through a completion port, but Windows does not promise to deliver those
// messages, and reuses a process id once no handle holds its process: so the runner keeps one
// record per process, not per id, holds each process's handle from its start until it has read its
// end, and every short while also reads the job's own list and count of processes and the handles
// it holds, so a lost message costs a moment, not the run.
//
// The system's own processes are not the run's: the system folder's conhost.exe started by a
// console program of the run (Windows, and Wine 10 but not Wine 8, give a console program that has
// no console to inherit, one a GUI program started, a console of its own, and its host joins the
// job) and, under Wine only, the system folder's explorer.exe started by a process of the run
// (Wine's desktop process, which the first program that needs a desktop starts as its own child
// when none is open). Once the run's own processes have ended, those still running get a short
// grace (graceMs), then the runner ends the job.
//
// Output on standard output:
//   exit=<status>    the program's exit status, then
//   processes=<n>    how many processes of the run's own ran in the job, the program itself
//                    included, then
//   ended=<status> pid=<id> parent=<id> <image>   for each process of the run in the order they
//                    ended: its exit status, its process id, the id of the process that started it
//                    (0 when unknown) and its program file (in "%XX" escapes), "?" for the status
//                    or the image when it had gone before the runner could read them; a system
//                    process is reported the same way as "system=..." instead, then
//   stopped=pid=<id> parent=<id> <image>   for each system process still running when the grace
//                    ran out, which the runner then ended;
// or, when processes of the run's own were still running at the deadline, "timeout" and a
// "left=pid=<id> parent=<id> <image>" line for each process still in the job, after which the job
// is ended. A plan or start failure prints "error=<text>" and ends the runner with status 2.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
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

std::wstring imageOf(HANDLE process) {
  wchar_t image[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  if (process == nullptr || !QueryFullProcessImageNameW(process, 0, image, &size))
    return L"?";
  return std::wstring(image, size);
}

// The id of the process that started a process: from the process itself through its handle
// (NtQueryInformationProcess's basic information, which stays readable after the process has
// ended, while the handle is open); failing that from a snapshot of the system's processes, which
// finds it only while it runs. 0 when neither tells.
DWORD parentOf(HANDLE process, DWORD id) {
  // The documented layout of PROCESS_BASIC_INFORMATION, with its last field named
  // (https://learn.microsoft.com/windows/win32/api/winternl/nf-winternl-ntqueryinformationprocess).
  struct BasicInformation {
    LONG exitStatus;
    void* peb;
    ULONG_PTR affinity;
    LONG basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR inheritedFromUniqueProcessId;
  };
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
                                            GetProcAddress(ntdll, "NtQueryInformationProcess")));
  BasicInformation basic{};
  if (process != nullptr && query != nullptr &&
      query(process, 0 /* ProcessBasicInformation */, &basic, sizeof basic, nullptr) >= 0 &&
      basic.uniqueProcessId == id) {
    return static_cast<DWORD>(basic.inheritedFromUniqueProcessId);
  }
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

// One process of the job: its id and creation time, which together name it (an id alone may come
// back for another process); its handle, open from its start until its end is read, which keeps
// its id from being given to another process meanwhile; the process that started it (its id, and
// its record when that is one of the job's); and, once it has ended, its status and program file.
struct Member {
  DWORD id = 0;
  ULONGLONG created = 0;
  ULONGLONG exited = 0;  // when it ended, in FILETIME units; 0 when that could not be read
  HANDLE process = nullptr;
  DWORD parentId = 0;
  std::ptrdiff_t parent = -1;
  bool ended = false;
  std::string status = "?";
  std::wstring image = L"?";
};

// The job's processes, one record per process in the order they were seen to start (an id may
// come back, for another process, once the first has ended), and the order they ended in.
struct Records {
  std::vector<Member> members;
  std::vector<std::size_t> endOrder;
};

// The record of the running process with this id: the one not yet ended; -1 when there is none.
std::ptrdiff_t liveRecord(const Records& records, DWORD id) {
  for (std::size_t i = records.members.size(); i-- > 0;) {
    if (records.members[i].id == id && !records.members[i].ended)
      return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

bool hasEnded(HANDLE process) {
  return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

ULONGLONG ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// When the process was created, in FILETIME units; 0 when it can't be read.
ULONGLONG creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (process == nullptr || !GetProcessTimes(process, &created, &exited, &kernel, &user))
    return 0;
  return ticks(created);
}

// When the process ended, in FILETIME units; 0 when it can't be read (or it runs still).
ULONGLONG exitTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (process == nullptr || !hasEnded(process) ||
      !GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return 0;
  }
  return ticks(exited);
}

// Reads how a process ended and closes the runner's handle to it; a second call does nothing. Its
// program file is read now, not as it started: a child is reported to the job before Wine has
// mapped its program. The handle is closed at once: on Windows an open handle to an ended process
// can keep its program file in use, and the next install's rename over that file would be refused.
void endRecord(Records& records, std::size_t index) {
  Member& member = records.members[index];
  if (member.ended)
    return;
  if (member.process != nullptr) {
    // The job's message may come a moment before the process reads as ended.
    WaitForSingleObject(member.process, 1000);
    DWORD status = 0;
    if (GetExitCodeProcess(member.process, &status) && status != STILL_ACTIVE)
      member.status = std::to_string(status);
    member.exited = exitTime(member.process);
    // Read again now that it has ended: Wine answers for a process that has only just started
    // with a creation time it has not yet set (0x5555555555555555), so the one read at its start
    // can't be trusted; this one is what a second sighting of the process is compared with.
    member.created = creationTime(member.process);
    member.image = imageOf(member.process);
    CloseHandle(member.process);
    member.process = nullptr;
  }
  member.ended = true;
  records.endOrder.push_back(index);
}

// A process of the job has started, or has been found in the job: a record for it, unless it has
// one. A record of the same id whose process has ended is of an earlier process that had that id,
// whose end was never reported: its end is read now. A process the runner can't open (or that
// turns out not to be the job's: it ended, and its id went to another) is recorded as gone, but
// for one found in the job's list (LISTED) whose id has a record already: the list names a
// process a while after it has gone.
void startRecord(Records& records, HANDLE job, DWORD id, bool listed = false) {
  const std::ptrdiff_t live = liveRecord(records, id);
  if (live >= 0) {
    if (!hasEnded(records.members[static_cast<std::size_t>(live)].process))
      return;  // the same process
    endRecord(records, static_cast<std::size_t>(live));
  }
  Member member;
  member.id = id;
  // Full query access where it is granted: Wine answers IsProcessInJob only with it.
  member.process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id);
  if (member.process == nullptr)
    member.process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
  // Wine's list of the job's processes can still name one whose end the runner read and that
  // is gone since: an id the list names, that can't be opened and has a record, is that one.
  if (listed && member.process == nullptr) {
    for (const Member& earlier : records.members) {
      if (earlier.id == id)
        return;
    }
  }
  BOOL inJob = TRUE;
  if (member.process != nullptr && IsProcessInJob(member.process, job, &inJob) && !inJob) {
    CloseHandle(member.process);
    member.process = nullptr;
  }
  // A process whose end was already read can still be listed in the job, and opened, while
  // another process (its parent) holds a handle to it: Wine keeps such a process in the job's
  // list. Its creation time tells it from a new process that was given the same id (the earlier
  // records of this id have all ended, and read theirs as they ended).
  member.created = creationTime(member.process);
  for (const Member& earlier : records.members) {
    if (member.process != nullptr && member.created != 0 && earlier.id == id &&
        earlier.created == member.created) {
      CloseHandle(member.process);
      return;  // the same process, seen again
    }
  }
  member.parentId = parentOf(member.process, id);
  // The parent is the latest process of that id seen so far: it was running as it started this
  // one, so no later process can have had its id yet.
  for (std::size_t i = records.members.size(); i-- > 0;) {
    if (member.parentId != 0 && records.members[i].id == member.parentId) {
      member.parent = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  records.members.push_back(member);
  if (member.process == nullptr)
    endRecord(records, records.members.size() - 1);
}

// Reads the ends of the processes that have ended without their message, in the order they
// ended (their exit times: several may have ended within one slice).
void endFinished(Records& records) {
  std::vector<std::pair<ULONGLONG, std::size_t>> finished;
  for (std::size_t i = 0; i < records.members.size(); ++i) {
    const Member& member = records.members[i];
    if (member.ended || !hasEnded(member.process))
      continue;
    finished.push_back({exitTime(member.process), i});
  }
  std::stable_sort(finished.begin(), finished.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [time, index] : finished)
    endRecord(records, index);
}

// The records in the order their processes ended. The ends are read in about that order, but not
// quite: a job's messages may come late, or never, and then the end is read from the handle a
// slice later, after the ends of processes that ended after it (a parent that ends right after
// its child). So the exit times order them; an end whose time could not be read keeps its place
// after the ends read before it.
std::vector<std::size_t> byExitTime(const Records& records) {
  std::vector<std::pair<ULONGLONG, std::size_t>> ends;
  ULONGLONG latest = 0;
  for (std::size_t index : records.endOrder) {
    const ULONGLONG exited = records.members[index].exited;
    latest = std::max(latest, exited);
    ends.push_back({exited != 0 ? exited : latest, index});
  }
  std::stable_sort(ends.begin(), ends.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> order;
  for (const auto& [time, index] : ends)
    order.push_back(index);
  return order;
}

// The ids of the processes in the job now. The list's ids are read through a pointer into the
// buffer: ProcessIdList is declared with one element, and indexing past it within a larger struct
// lets the compiler assume one id at most (the runner once named only the first process left).
std::vector<DWORD> jobProcesses(HANDLE job) {
  std::vector<ULONG_PTR> buffer(1 + 1024);
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  std::vector<DWORD> found;
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
  if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, size, nullptr)) {
    const ULONG_PTR* ids = buffer.data() + offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList) /
                                               sizeof(ULONG_PTR);
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
      found.push_back(static_cast<DWORD>(ids[i]));
  }
  return found;
}

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                 nullptr)) {
    fail(lastError("QueryInformationJobObject"));
  }
  return info;
}

// The system's own programs that may join a run's job, by their exact paths.
struct SystemPrograms {
  std::wstring consoleHost, desktop;  // desktop: "" where its process is not expected (Windows)
};

SystemPrograms systemPrograms() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring folder = length > 0 && length < MAX_PATH ? std::wstring(system, length) : L"?";
  return {folder + L"\\conhost.exe", tooltext::underWine() ? folder + L"\\explorer.exe" : L""};
}

// Whether a record is of a system process: its program (read now while it runs, else as it
// ended) is the console host, started by a console program of the run, or Wine's desktop process,
// started by a process of the run. A program that is only named so, or started otherwise, is the
// run's own.
bool isSystem(const Records& records, std::size_t index, const SystemPrograms& programs) {
  const Member& member = records.members[index];
  if (member.parent < 0)
    return false;
  const std::wstring image = member.ended ? member.image : imageOf(member.process);
  const Member& parent = records.members[static_cast<std::size_t>(member.parent)];
  if (isSystem(records, static_cast<std::size_t>(member.parent), programs))
    return false;
  if (samePath(image, programs.consoleHost)) {
    const std::wstring parentImage = parent.ended ? parent.image : imageOf(parent.process);
    return isConsoleProgram(parentImage);
  }
  return !programs.desktop.empty() && samePath(image, programs.desktop);
}

std::string describe(const Records& records, std::size_t index) {
  const Member& member = records.members[index];
  const std::wstring image = member.ended ? member.image : imageOf(member.process);
  return "pid=" + std::to_string(member.id) + " parent=" + std::to_string(member.parentId) + " " +
         field::escape(toUtf8(image));
}

bool drops(const tooltext::ProgramPlan& plan, const char* kind) {
  return std::find(plan.drop.begin(), plan.drop.end(), kind) != plan.drop.end();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2)
    fail("usage: runner.exe <plan file>");
  tooltext::ProgramPlan plan = tooltext::readProgramPlan(
      argv[1], {"stdin", "stdout", "stderr", "probe", "report", "timeout", "drop"});
  for (const std::string& kind : plan.drop) {
    if (kind != "new" && kind != "exit" && kind != "zero")
      fail("drop takes new, exit or zero, not " + kind);
  }
  if (!plan.reportFile.empty()) {
    HANDLE report = CreateFileW(plan.reportFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
    if (report == INVALID_HANDLE_VALUE)
      fail(lastError("creating the report file"));
    SetStdHandle(STD_OUTPUT_HANDLE, report);
  }

  // Connected to the desktop before the job exists: should Wine have no desktop open, it starts its
  // desktop process now, as the runner's child outside the job, not later as the child of a
  // program of the run, inside it, where it would outlive the run.
  GetDesktopWindow();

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
  // The program's record holds a handle of its own, closed as soon as its end is read (below).
  Records records;
  startRecord(records, job, process.dwProcessId);
  CloseHandle(process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  const ULONGLONG deadline = GetTickCount64() + plan.timeoutSeconds * 1000ULL;
  // The wait goes in short slices: after each, what the messages may have missed is read from the
  // job and the handles.
  constexpr DWORD sliceMs = 100;
  // How long a system process may outlive the run's own: a console host ends as its last client
  // does, within moments even on a loaded machine.
  constexpr ULONGLONG graceMs = 5000;
  const SystemPrograms programs = systemPrograms();
  const bool dropNew = drops(plan, "new"), dropExit = drops(plan, "exit"),
             dropZero = drops(plan, "zero");
  ULONGLONG graceEnds = 0;  // when the run's own have all ended and system processes remain
  bool emptied = false, timedOut = false;
  while (!emptied) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* detail = nullptr;
    if (GetQueuedCompletionStatus(port, &message, &key, &detail,
                                  static_cast<DWORD>(std::min<ULONGLONG>(sliceMs, deadline - now)))) {
      // For these messages the "overlapped" pointer is the process id.
      const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
      if (message == JOB_OBJECT_MSG_NEW_PROCESS && !dropNew)
        startRecord(records, job, id);
      if ((message == JOB_OBJECT_MSG_EXIT_PROCESS ||
           message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) &&
          !dropExit) {
        const std::ptrdiff_t live = liveRecord(records, id);
        if (live >= 0)
          endRecord(records, static_cast<std::size_t>(live));
      }
      if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO && !dropZero)
        emptied = true;
      continue;  // the queue is read empty before the job is looked at
    }
    // No message in a whole slice: the job's list finds the processes whose start was not
    // reported, the handles those whose end was not; the count, an end of the job that was not.
    for (DWORD id : jobProcesses(job))
      startRecord(records, job, id, true);
    endFinished(records);
    const DWORD active = accounting(job).ActiveProcesses;
    if (active == 0) {
      emptied = true;
      continue;
    }
    // A process of the job without a running record (one the runner could not open) is taken
    // for the run's own: only the system's, known by their records, get the grace.
    std::size_t live = 0;
    bool ownRunning = false;
    for (std::size_t i = 0; i < records.members.size(); ++i) {
      if (records.members[i].ended)
        continue;
      ++live;
      ownRunning = ownRunning || !isSystem(records, i, programs);
    }
    ownRunning = ownRunning || live < active;
    if (ownRunning) {
      graceEnds = 0;
    } else if (graceEnds == 0) {
      graceEnds = GetTickCount64() + graceMs;
    } else if (GetTickCount64() >= graceEnds) {
      break;
    }
  }

  if (timedOut) {
    say("timeout");
    for (DWORD id : jobProcesses(job)) {
      const std::ptrdiff_t live = liveRecord(records, id);
      if (live >= 0) {
        say("left=" + describe(records, static_cast<std::size_t>(live)));
      } else {
        HANDLE left = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        say("left=pid=" + std::to_string(id) + " parent=" + std::to_string(parentOf(left, id)) +
            " " + field::escape(toUtf8(imageOf(left))));
        if (left != nullptr)
          CloseHandle(left);
      }
    }
  }
  // The system processes that outlived the grace, named before the job is ended.
  std::vector<std::string> stopped;
  if (!emptied && !timedOut) {
    for (std::size_t i = 0; i < records.members.size(); ++i) {
      if (!records.members[i].ended)
        stopped.push_back("stopped=" + describe(records, i));
    }
  }
  if (!emptied) {
    TerminateJobObject(job, 1);
    // The kill takes a moment: let it finish, so nothing is left writing to the test's files.
    for (int i = 0; i < 500 && accounting(job).ActiveProcesses > 0; ++i)
      Sleep(10);
  }
  if (timedOut)
    return 0;
  // Every end not yet read: the job has no process left.
  endFinished(records);
  for (std::size_t i = 0; i < records.members.size(); ++i)
    endRecord(records, i);

  std::size_t systemCount = 0;
  std::vector<std::string> lines;
  for (std::size_t index : byExitTime(records)) {
    const Member& member = records.members[index];
    const bool system = isSystem(records, index, programs);
    systemCount += system ? 1 : 0;
    lines.push_back(std::string(system ? "system=" : "ended=") + member.status + " " +
                    describe(records, index));
  }
  say("exit=" + records.members.front().status);
  say("processes=" +
      std::to_string(static_cast<std::size_t>(accounting(job).TotalProcesses) - systemCount));
  for (const std::string& line : lines)
    say(line);
  for (const std::string& line : stopped)
    say(line);
  return 0;
}
