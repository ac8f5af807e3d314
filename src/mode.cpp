#include "mode.h"

#include "installation.h"
#include "launch.h"
#include "paths.h"
#include "powershell.h"

namespace {

// Lower-cases ASCII letters only; selectMode says why that is enough there.
std::wstring lowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

}  // namespace

bool hasArg(const std::vector<std::wstring>& args, const std::wstring& option) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == option)
      return true;
  }
  return false;
}

Mode selectMode(const std::vector<std::wstring>& args) {
  const std::wstring program = args.empty() ? std::wstring() : finalElement(args[0]);
  // Under the Unicode simple case mapping only the ASCII capitals map to the letters of "setup"
  // (no other code point lower-cases to s, e, t, u or p), so ASCII lower-casing gives the same
  // answer as the full mapping, in every locale.
  if (lowerAscii(program).find(L"setup") != std::wstring::npos || hasArg(args, L"--install")) {
    return Mode::install;
  }
  if (hasArg(args, L"--uninstall"))
    return Mode::uninstall;
  return Mode::launch;
}

void runLauncher(const std::vector<std::wstring>& args) {
  Status result;
  const wchar_t* prefix = L"";
  switch (selectMode(args)) {
    case Mode::install:
      result = install();
      prefix = L"Installation failed: ";
      break;
    case Mode::uninstall:
      result = uninstall();
      prefix = L"Uninstall failed: ";
      break;
    case Mode::launch:
      result = openGame();
      prefix = L"Unable to launch Zorvan Bay: ";
      break;
  }
  if (!result.ok)
    showError(prefix + result.error);
}
