#include "installation.h"

#include <vector>

#include "bridge.h"
#include "paths.h"
#include "platform.h"

Result<std::wstring> installDir() {
  std::wstring base = getEnv(L"LOCALAPPDATA");
  if (base.empty())
    base = getEnv(L"APPDATA");
  if (base.empty())
    return {failure(L"%AppData% is not defined")};
  return valueOf(joinPath({base, L"Tarnwick Works", L"Zorvan Bay"}));
}

Result<std::wstring> installedExe() {
  Result<std::wstring> dir = installDir();
  if (!dir.status.ok)
    return dir;
  return valueOf(joinPath({dir.value, L"ZorvanBay.exe"}));
}

std::wstring linkPath() {
  const std::wstring appData = getEnv(L"APPDATA");
  if (appData.empty())
    return L"";
  return joinPath(
      {appData, L"Microsoft", L"Windows", L"Start Menu", L"Programs", L"Zorvan Bay.lnk"});
}

std::wstring shortcutScript(const std::wstring& link, const std::wstring& target) {
  return L"$sh=New-Object -ComObject WScript.Shell;$sc=$sh.CreateShortcut(" + psQuote(link) +
         L");" + L"$sc.TargetPath=" + psQuote(target) + L";" + L"$sc.WorkingDirectory=" +
         psQuote(parentFolder(target)) + L";" +
         L"$sc.Description='Play Zorvan Bay (official Cloudflare Pages game)';$sc.Save()";
}

namespace {

// Creates a new, uniquely named file beside `target` for the copy to be written to.
Result<File> createTempBeside(const std::wstring& target) {
  Status last;
  for (int n = 1; n <= 100; ++n) {
    Result<File> file = createNewFile(target + L"." + decimal(n) + L".tmp");
    if (file.status.ok || file.status.why != Why::alreadyExists)
      return file;
    last = file.status;
  }
  return {last};
}

// Copies `source` from its current position to its end into `target`.
Status copyContents(const File& source, const File& target) {
  std::vector<char> buffer(64 * 1024);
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

// Writes the source into a new temporary file beside `target` and moves it over `target`. On any
// failure the temporary file is removed again and `target` is untouched.
Status replaceWithCopy(const File& source, const std::wstring& target) {
  Result<File> temp = createTempBeside(target);
  if (!temp.status.ok)
    return temp.status;
  Status copied = copyContents(source, temp.value);
  if (copied.ok)
    copied = flushFile(temp.value);
  Status closed = closeFile(temp.value);
  if (copied.ok && !closed.ok)
    copied = closed;
  if (copied.ok)
    copied = replaceFile(temp.value.path, target);
  if (!copied.ok)
    ignoreResult(removePath(temp.value.path));  // best effort: the failure to report is the first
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
  Result<std::wstring> self = executablePath();
  if (!self.status.ok)
    return self.status;
  Result<File> source = openForReading(self.value);
  if (!source.status.ok)
    return source.status;
  FileCloser sourceCloser{source.value};

  Status copied = replaceWithCopy(source.value, target.value);
  if (!copied.ok)
    return copied;

  // A missing shortcut does not fail the installation: the game still runs from the copy.
  const std::wstring link = linkPath();
  if (!link.empty()) {
    ignoreResult(makeFolders(parentFolder(link)));
    ignoreResult(runPowerShell(shortcutScript(link, target.value)));
  }
  return startChild(target.value, {});
}

Status uninstall() {
  Result<std::wstring> target = installedExe();
  if (!target.status.ok)
    return target.status;
  const std::wstring link = linkPath();
  if (!link.empty())
    ignoreResult(removePath(link));  // whatever happens to the shortcut changes nothing
  Status removed = removePath(target.value);
  if (!removed.ok && removed.why != Why::notFound)
    return removed;
  return success();
}
