#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "code_page_1252.h"
#include "iconv_text.h"
#include "paths.h"
#include "platform.h"
#include "windows_argv.h"

namespace {

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  });
  return text;
}

using namespace errorCode;

// A failure with the system's `code` whose Why the file's attributes settle, as the real platform
// reads them after an "access denied".
Status refused(const wchar_t* op, const std::wstring& path, unsigned long code, Why why) {
  Status status = osFailure(op, path, code);
  status.why = why;
  return status;
}

// The failure of a change to `path` that another program's hold refuses, if one does.
const FakeHold* holdOn(const std::wstring& path) {
  auto it = fake().held.find(fakeKey(path));
  return it != fake().held.end() && fake().clock < it->second.until ? &it->second : nullptr;
}

Status heldFailure(const wchar_t* op, const std::wstring& path, const FakeHold& hold) {
  return osFailure(op, path, hold.denied ? accessDenied : sharingViolation);
}

// Whether this process has the file open, which (as the real platform opens files) keeps others
// from deleting or moving it.
bool openHere(const std::wstring& path) {
  const std::wstring key = fakeKey(path);
  return std::any_of(fake().files.begin(), fake().files.end(),
                     [&](const FakeFile& f) { return f.open && f.key == key; });
}

// Why a move over `to` fails, if it does; the failure names `to`.
Status refusedTarget(const std::wstring& to) {
  // What stands at the path is judged before any holder, as Windows judges it: a folder or a
  // read-only file is refused as such, whoever has it open.
  const FakeNode* target = node(to);
  if (target != nullptr && target->folder)
    return refused(L"replace", to, accessDenied, Why::isFolder);
  if (target != nullptr && target->readOnly)
    return refused(L"replace", to, accessDenied, Why::readOnly);
  if (const FakeHold* h = holdOn(to))
    return heldFailure(L"replace", to, *h);
  if (fake().failReplace)
    return osFailure(L"replace", to, accessDenied);
  if (target == nullptr)
    return success();
  if (target->running)
    return osFailure(L"replace", to, accessDenied);
  if (openHere(to))
    return osFailure(L"replace", to, sharingViolation);
  return success();
}

// Whether a missing path lies in a missing folder, as Windows tells apart.
Status missing(const wchar_t* op, const std::wstring& path) {
  const bool parentThere = hasNode(parentFolder(path)) || parentFolder(path).size() <= 3;
  return osFailure(op, path, parentThere ? fileNotFound : pathNotFound);
}

FakeFile* fileOf(const File& file) {
  const size_t index = reinterpret_cast<size_t>(file.handle());
  if (index == 0 || index > fake().files.size())
    return nullptr;
  FakeFile& f = fake().files[index - 1];
  return f.open ? &f : nullptr;
}

File newHandle(const std::wstring& path, bool writing) {
  fake().files.push_back({fakeKey(path), writing, 0, true});
  return File(reinterpret_cast<void*>(fake().files.size()), path);
}

Result<unsigned long> create(const wchar_t* op, const std::wstring& program,
                             const std::wstring& commandLine) {
  fake().events.push_back(op + (L" " + program) + L"|" + commandLine);
  const FakeNode* exe = node(program);
  if (exe == nullptr || exe->folder)
    return {missing(op, program)};
  if (fake().failStart.count(program) != 0)
    return {osFailure(op, program, badExeFormat)};
  auto code = fake().exitCode.find(program);
  return valueOf(code == fake().exitCode.end() ? 0UL : code->second);
}

}  // namespace

FakeWorld& fake() {
  static FakeWorld world;
  return world;
}

std::wstring fakeKey(const std::wstring& path) {
  return lower(cleanPath(path));
}

void setEnv(const std::wstring& name, const std::wstring& value) {
  fake().env[lower(name)] = value;
}

void addFolder(const std::wstring& path) {
  std::wstring folder = cleanPath(path);
  while (true) {
    fake().nodes[fakeKey(folder)].folder = true;
    const std::wstring parent = parentFolder(folder);
    if (parent == folder || parent == L".")
      break;
    folder = parent;
  }
}

void addFile(const std::wstring& path, const std::string& data) {
  addFolder(parentFolder(path));
  FakeNode& n = fake().nodes[fakeKey(path)];
  n = FakeNode{};
  n.data = data;
}

void hold(const std::wstring& path, unsigned long long until, bool denied) {
  fake().held[fakeKey(path)] = FakeHold{until, denied};
}

void setShortName(const std::wstring& path, const std::wstring& name) {
  fake().shortNames[fakeKey(path)] = name;
}

bool hasNode(const std::wstring& path) {
  return fake().nodes.count(fakeKey(path)) != 0;
}

const FakeNode* node(const std::wstring& path) {
  auto it = fake().nodes.find(fakeKey(path));
  return it == fake().nodes.end() ? nullptr : &it->second;
}

size_t openFileCount() {
  return std::count_if(fake().files.begin(), fake().files.end(),
                       [](const FakeFile& f) { return f.open; });
}

std::vector<std::wstring> eventsStartingWith(const std::wstring& prefix) {
  std::vector<std::wstring> found;
  for (const std::wstring& e : fake().events) {
    if (e.compare(0, prefix.size(), prefix) == 0)
      found.push_back(e);
  }
  return found;
}

Result<std::wstring> onlyRunCommandLine() {
  const std::vector<std::wstring> runs = eventsStartingWith(L"run ");
  if (runs.size() != 1)
    return {failure(decimal(runs.size()) + L" runs recorded, not one")};
  return valueOf(runs[0].substr(runs[0].find(L'|') + 1));  // "run <program>|<command line>"
}

Result<std::wstring> onlyPowerShellScript() {
  const Result<std::wstring> line = onlyRunCommandLine();
  if (!line.status.ok)
    return {line.status};
  std::vector<std::wstring> args = referenceArgv(line.value, ArgvRules::shell32);
  if (args.size() != 5)
    return {failure(L"not a PowerShell command line with a script: " + line.value)};
  return valueOf(std::move(args[4]));
}

::testing::AssertionResult failedWith(const Status& status, const wchar_t* op,
                                      const std::wstring& path, unsigned long code) {
  const std::wstring start = std::wstring(op) + L" " + path + L": ";
  const std::wstring statusOp = status.op != nullptr ? status.op : L"(none)";
  if (!status.ok && status.code == code && statusOp == op &&
      status.error.compare(0, start.size(), start) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "ok " << status.ok << ", code " << status.code << ", op \"" << statusOp << "\", text \""
         << status.error << "\"; expected code " << code << ", op \"" << op << "\" on " << path;
}

// The platform, in memory.

std::wstring commandLine() {
  return fake().commandLine;
}

std::wstring getEnv(const std::wstring& name) {
  fake().events.push_back(L"getenv " + name);
  auto it = fake().env.find(lower(name));
  return it == fake().env.end() ? std::wstring() : it->second;
}

PathKind pathKind(const std::wstring& path) {
  fake().events.push_back(L"probe " + path);
  const FakeNode* n = node(path);
  if (n == nullptr)
    return PathKind::none;
  return n->folder ? PathKind::folder : PathKind::file;
}

Status makeFolder(const std::wstring& path) {
  const std::wstring folder = cleanPath(path);
  if (fake().madeMeanwhile.erase(folder) != 0)
    addFolder(folder);
  if (hasNode(folder))
    return osFailure(L"mkdir", folder, alreadyExists);
  const FakeNode* parent = node(parentFolder(folder));
  if (parent == nullptr || !parent->folder)
    return osFailure(L"mkdir", folder, pathNotFound);
  if (fake().failMkdir.count(folder) != 0)
    return osFailure(L"mkdir", folder, accessDenied);
  fake().events.push_back(L"mkdir " + folder);
  fake().nodes[fakeKey(folder)].folder = true;
  return success();
}

Result<std::wstring> executablePath() {
  return valueOf(fake().exePath);
}

Result<File> openForReading(const std::wstring& path) {
  const FakeNode* n = node(path);
  if (n == nullptr)
    return {missing(L"open", path)};
  if (n->folder)
    return {osFailure(L"open", path, accessDenied)};
  return valueOf(newHandle(path, false));
}

Result<File> createNewFile(const std::wstring& path) {
  if (holdOn(path) != nullptr && !hasNode(path))  // a file still being deleted
    return {osFailure(L"create", path, accessDenied)};
  if (hasNode(path))
    return {osFailure(L"create", path, fileExists)};
  const FakeNode* parent = node(parentFolder(path));
  if (parent == nullptr || !parent->folder)
    return {missing(L"create", path)};
  fake().nodes[fakeKey(path)] = FakeNode{};
  return valueOf(newHandle(path, true));
}

Status readFile(const File& file, char* buffer, size_t capacity, size_t& got) {
  FakeFile* f = fileOf(file);
  if (f == nullptr || f->writing)
    return osFailure(L"read", file.path(), invalidHandle);
  if (fake().failReadAfter >= 0 && f->position >= static_cast<size_t>(fake().failReadAfter))
    return osFailure(L"read", file.path(), notReady);
  const std::string& data = fake().nodes[f->key].data;
  got = std::min(capacity, data.size() - f->position);
  if (fake().failReadAfter >= 0) {
    got = std::min(got, static_cast<size_t>(fake().failReadAfter) - f->position);
  }
  std::memcpy(buffer, data.data() + f->position, got);
  f->position += got;
  return success();
}

Status writeFile(const File& file, const char* data, size_t size) {
  FakeFile* f = fileOf(file);
  if (f == nullptr || !f->writing)
    return osFailure(L"write", file.path(), invalidHandle);
  std::string& content = fake().nodes[f->key].data;
  if (fake().failWriteAfter >= 0 &&
      content.size() + size > static_cast<size_t>(fake().failWriteAfter)) {
    content.append(data, static_cast<size_t>(fake().failWriteAfter) - content.size());
    return osFailure(L"write", file.path(), diskFull);
  }
  content.append(data, size);
  return success();
}

Status flushFile(const File& file) {
  if (fileOf(file) == nullptr)
    return osFailure(L"flush", file.path(), invalidHandle);
  return fake().failFlush ? osFailure(L"flush", file.path(), ioDevice) : success();
}

Status File::close() {
  if (handle_ == nullptr)
    return success();
  FakeFile* f = fileOf(*this);
  handle_ = nullptr;
  if (f == nullptr)
    return osFailure(L"close", path_, invalidHandle);
  f->open = false;
  return fake().failClose && f->writing ? osFailure(L"close", path_, netnameDeleted) : success();
}

Status renameOpenFile(const File& file, const std::wstring& to) {
  fake().events.push_back(L"rename " + file.path() + L"|" + to);
  FakeFile* f = fileOf(file);
  if (f == nullptr || !f->writing)
    return osFailure(L"replace", to, invalidHandle);
  if (!fake().renameByHandle)
    return refused(L"replace", to, invalidParameter, Why::unsupported);
  Status targetRefused = refusedTarget(to);
  if (!targetRefused.ok)
    return targetRefused;
  FakeNode moved = fake().nodes[f->key];
  fake().nodes.erase(f->key);
  f->key = fakeKey(to);
  fake().nodes[f->key] = moved;
  return success();
}

Status replaceFile(const std::wstring& from, const std::wstring& to) {
  fake().events.push_back(L"replace " + from + L"|" + to);
  const FakeNode* source = node(from);
  if (source == nullptr)
    return missing(L"replace", to);
  if (const FakeHold* h = holdOn(from))
    return heldFailure(L"replace", to, *h);
  Status targetRefused = refusedTarget(to);
  if (!targetRefused.ok)
    return targetRefused;
  FakeNode moved = *source;
  fake().nodes.erase(fakeKey(from));
  fake().nodes[fakeKey(to)] = moved;
  return success();
}

Status removeOnce(const std::wstring& path) {
  fake().events.push_back(L"remove " + path);
  const FakeNode* n = node(path);
  if (n == nullptr)
    return missing(L"remove", path);
  // The read-only mark is judged before any holder, as Windows judges it.
  if (!n->folder && n->readOnly)
    return refused(L"remove", path, accessDenied, Why::readOnly);
  if (const FakeHold* h = holdOn(path))
    return heldFailure(L"remove", path, *h);
  if (n->running)
    return osFailure(L"remove", path, accessDenied);
  if (n->folder) {
    const std::wstring prefix = fakeKey(path) + L"\\";
    for (const auto& [key, value] : fake().nodes) {
      if (key.compare(0, prefix.size(), prefix) == 0)
        return osFailure(L"remove", path, dirNotEmpty);
    }
  } else if (openHere(path)) {
    return osFailure(L"remove", path, sharingViolation);
  }
  fake().nodes.erase(fakeKey(path));
  return success();
}

Status setReadOnly(const std::wstring& path, bool readOnly) {
  fake().events.push_back(L"attrib " + path + (readOnly ? L" +r" : L" -r"));
  auto it = fake().nodes.find(fakeKey(path));
  if (it == fake().nodes.end())
    return missing(L"attrib", path);
  if (fake().failMark.count(cleanPath(path)) != 0)
    return osFailure(L"attrib", path, accessDenied);
  it->second.readOnly = readOnly;
  return success();
}

unsigned long long monotonicMilliseconds() {
  return fake().clock;
}

void sleepMilliseconds(unsigned long milliseconds) {
  fake().events.push_back(L"sleep " + decimal(milliseconds));
  fake().clock += milliseconds;
}

Status startProcess(const std::wstring& program, const std::wstring& commandLine) {
  return create(L"start", program, commandLine).status;
}

Result<unsigned long> runProcess(const std::wstring& program, const std::wstring& commandLine) {
  return create(L"run", program, commandLine);
}

void writeStandardError(const std::wstring& text) {
  fake().events.push_back(L"stderr " + text);
}

namespace {

// The text's code points, each pair of surrogates taken together; nothing when it has half of a
// pair alone, which no code page has a form for (UTF-8 included).
std::optional<std::u32string> wholeCodePoints(const std::wstring& text) {
  const auto isHigh = [](wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  const auto isLow = [](wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  std::u32string points;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
      points +=
          static_cast<char32_t>(0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (isHigh(text[i]) || isLow(text[i])) {
      return std::nullopt;
    } else {
      points += static_cast<char32_t>(text[i]);
    }
  }
  return points;
}

}  // namespace

bool ansiCodePageHolds(const std::wstring& text) {
  const std::optional<std::u32string> points = wholeCodePoints(text);
  if (!points)
    return false;
  switch (fake().codePage) {
    case 65001:
      return true;  // every whole code point
    case 1252:
      return std::all_of(points->begin(), points->end(), codePage1252Holds);
    case 1250:
    case 1255:
    case 932: {
      const std::string utf32(reinterpret_cast<const char*>(points->data()),
                              points->size() * sizeof(char32_t));
      return codePageTableRoundTrips(fake().codePage, utf32, "UTF-32LE");
    }
    default:
      ADD_FAILURE() << "the in-memory platform knows code pages 1252, 1250, 1255, 932 and 65001, "
                       "not "
                    << fake().codePage;
      return false;
  }
}

Result<std::wstring> shortPath(const std::wstring& path) {
  if (!hasNode(path))
    return {missing(L"short", path)};
  // Element by element, each replaced by its short name where it has one.
  const std::wstring clean = cleanPath(path);
  std::wstring longSoFar, shortForm;
  size_t start = 0;
  for (;;) {
    const size_t end = clean.find(L'\\', start);
    const std::wstring element = clean.substr(start, end - start);
    longSoFar += (start == 0 ? L"" : L"\\") + element;
    auto name = fake().shortNames.find(fakeKey(longSoFar));
    shortForm +=
        (start == 0 ? L"" : L"\\") + (name == fake().shortNames.end() ? element : name->second);
    if (end == std::wstring::npos)
      return valueOf(shortForm);
    start = end + 1;
  }
}

void hardenProcess() {}

std::wstring systemMessage(unsigned long code) {
  // Windows' own English texts for the codes the in-memory platform gives: its one message table.
  static const std::map<unsigned long, std::wstring> messages = {
      {fileNotFound, L"The system cannot find the file specified."},
      {pathNotFound, L"The system cannot find the path specified."},
      {accessDenied, L"Access is denied."},
      {invalidHandle, L"The handle is invalid."},
      {notReady, L"The device is not ready."},
      {sharingViolation,
       L"The process cannot access the file because it is being used by another process."},
      {netnameDeleted, L"The specified network name is no longer available."},
      {fileExists, L"The file exists."},
      {invalidParameter, L"The parameter is incorrect."},
      {diskFull, L"There is not enough space on the disk."},
      {dirNotEmpty, L"The directory is not empty."},
      {alreadyExists, L"Cannot create a file when that file already exists."},
      {badExeFormat, L"%1 is not a valid Win32 application."},
      {ioDevice, L"The request could not be performed because of an I/O device error."},
  };
  auto it = messages.find(code);
  if (it != messages.end())
    return it->second;
  ADD_FAILURE() << "the in-memory platform has no message for error " << code;
  return L"error " + decimal(code);
}
