#include "installation.h"

#include <string>

#include "file_retry.h"
#include "paths.h"
#include "platform.h"
#include "powershell.h"
#include "process.h"

Result<std::wstring> installDir() {
  const wchar_t* name = L"LOCALAPPDATA";
  std::wstring base = getEnv(name);
  if (base.empty()) {
    name = L"APPDATA";
    base = getEnv(name);
  }
  if (base.empty())
    return {failure(L"%AppData% is not defined")};
  // A relative base would put the copy under the current folder (a Downloads folder, a USB
  // stick), and uninstall would delete whatever file has its name there.
  if (!isAbsolutePath(base))
    return {failure(std::wstring(name) + L" is not an absolute path")};
  return valueOf(joinPath({base, L"Tarnwick Works", L"Zorvan Bay"}));
}

Result<std::wstring> installedExe() {
  Result<std::wstring> dir = installDir();
  if (!dir.status.ok)
    return dir;
  return valueOf(joinPath({dir.value, L"ZorvanBay.exe"}));
}

std::wstring linkPath() {
  // A relative APPDATA means no shortcut, as an empty one does: the place would depend on the
  // current folder.
  const std::wstring appData = getEnv(L"APPDATA");
  if (!isAbsolutePath(appData))
    return L"";
  return joinPath(
      {appData, L"Microsoft", L"Windows", L"Start Menu", L"Programs", L"Zorvan Bay.lnk"});
}

namespace {

// `path`, an existing file or folder, in a form that the system's ANSI code page holds: the path
// itself where it can, else its short (8.3) form where that one is held, else the path itself
// all the same. The shell's shortcut object converts the paths it is given to that code page, and
// fails to save, or saves a target that leads nowhere, when a character is missing there (a
// Polish or Hebrew user name on an English-language Windows, an emoji).
std::wstring ansiPath(const std::wstring& path) {
  if (ansiCodePageHolds(path))
    return path;
  Result<std::wstring> shortForm = shortPath(path);
  if (shortForm.status.ok && ansiCodePageHolds(shortForm.value))
    return shortForm.value;
  return path;
}

// The same for a file that does not exist yet, such as the shortcut before it is saved: its
// folder's form and its own name.
std::wstring ansiPathOfNewFile(const std::wstring& path) {
  if (ansiCodePageHolds(path))
    return path;
  return joinPath({ansiPath(parentFolder(path)), finalElement(path)});
}

// Temporary files are named "<target>.<n>.tmp", n from 1 to this.
constexpr int tempNameCount = 100;

std::wstring tempName(const std::wstring& target, int n) {
  return target + L"." + decimal(n) + L".tmp";
}

// Creates a new, uniquely named file beside `target` for the copy to be written to. A name is
// passed over when a file has it, or when access to it is refused, as for a file that is still
// being deleted; when no name is left the first refusal, else the last failure, is given.
Result<File> createTempBeside(const std::wstring& target) {
  Status firstRefusal, last;
  for (int n = 1; n <= tempNameCount; ++n) {
    Result<File> file = createNewFile(tempName(target, n));
    if (file.status.ok ||
        (file.status.why != Why::alreadyExists && file.status.why != Why::accessDenied)) {
      return file;
    }
    if (file.status.why == Why::accessDenied && firstRefusal.ok)
      firstRefusal = file.status;
    last = std::move(file.status);
  }
  return {std::move(firstRefusal.ok ? last : firstRefusal)};
}

// Deletes the temporary files that an interrupted install left beside `target`: every name that
// createTempBeside may have used, files only. One try each: a file that another install is still
// writing is held open and stays. Trying the hundred names costs a few file-system look-ups, and
// needs no folder listing or name parsing in the program.
void removeLeftovers(const std::wstring& target) {
  for (int n = 1; n <= tempNameCount; ++n) {
    const std::wstring name = tempName(target, n);
    if (pathKind(name) == PathKind::file)
      ignoreResult(removeOnce(name));  // what can't go now goes next time
  }
}

// Copies `source` from its current position to its end into `target`.
Status copyContents(const File& source, const File& target) {
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    size_t got = 0;
    Status read = readFile(source, buffer.data(), buffer.size(), got);
    if (!read.ok)
      return read;
    if (got == 0)
      return success();
    Status written = writeFile(target, buffer.data(), got);
    if (!written.ok)
      return written;
  }
}

// Puts the written, flushed temporary file in place over `target` and closes it. The rename goes
// through the open file where the system allows it, so that nothing can open the file between its
// close and its move; otherwise the file is closed and moved by name. When the move fails, the
// temporary file is removed again and `target` is untouched.
Status putInPlace(File temp, const std::wstring& target) {
  const std::wstring tempPath = temp.path();
  Status moved = retryWhileBusy([&] { return renameOpenFile(temp, target); });
  if (moved.ok) {
    temp.movedTo(target);  // a failure to close now concerns the file at its new name
    return temp.close();
  }
  Status closed = temp.close();
  if (moved.why == Why::unsupported)
    moved = closed.ok ? retryWhileBusy([&] { return replaceFile(tempPath, target); }) : closed;
  if (!moved.ok)
    ignoreResult(removeRetrying(tempPath));  // best effort: the failure to report is the move's
  return moved;
}

// Writes the source into a new temporary file beside `target` and moves it over `target`. A
// failure before the move removes the temporary file again and leaves `target` untouched.
Status replaceWithCopy(const File& source, const std::wstring& target) {
  Result<File> temp = createTempBeside(target);
  if (!temp.status.ok)
    return temp.status;
  Status copied = copyContents(source, temp.value);
  if (copied.ok)
    copied = flushFile(temp.value);
  if (copied.ok)
    return putInPlace(std::move(temp.value), target);
  // Closed before the removal: no one, this process included, can delete it while it is open.
  ignoreResult(temp.value.close());                 // the copy's failure is the one to report
  ignoreResult(removeRetrying(temp.value.path()));  // best effort, as above
  return copied;
}

}  // namespace

Status install() {
  Result<std::wstring> target = installedExe();
  if (!target.status.ok)
    return target.status;
  Status folder = makeFolders(parentFolder(target.value));
  if (!folder.ok)
    return folder;
  removeLeftovers(target.value);
  Result<std::wstring> self = executablePath();
  if (!self.status.ok)
    return self.status;
  const Result<File> source = openForReading(self.value);
  if (!source.status.ok)
    return source.status;
  Status copied = replaceWithCopy(source.value, target.value);
  if (!copied.ok)
    return copied;

  // A missing shortcut does not fail the installation: the game still runs from the copy.
  const std::wstring link = linkPath();
  if (!link.empty()) {
    ignoreResult(makeFolders(parentFolder(link)));
    ignoreResult(runPowerShell(shortcutScript(ansiPathOfNewFile(link), ansiPath(target.value))));
  }
  return startChild(target.value, {});
}

Status uninstall() {
  Result<std::wstring> target = installedExe();
  if (!target.status.ok)
    return target.status;
  const std::wstring link = linkPath();
  if (!link.empty())
    ignoreResult(removeRetrying(link));  // whatever happens to the shortcut changes nothing
  removeLeftovers(target.value);
  Status removed = removeRetrying(target.value);
  if (!removed.ok && removed.why != Why::notFound)
    return removed;
  return success();
}
