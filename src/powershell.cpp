#include "powershell.h"

#include "paths.h"
#include "platform.h"
#include "process.h"

std::wstring psQuote(const std::wstring& text) {
  std::wstring quoted = L"'";
  for (wchar_t c : text) {
    quoted += c;
    // PowerShell reads the apostrophe and the four typographic single quotes alike; a doubled one
    // stands for itself inside the literal.
    if (c == L'\'' || c == L'\u2018' || c == L'\u2019' || c == L'\u201A' || c == L'\u201B') {
      quoted += c;
    }
  }
  quoted += L'\'';
  return quoted;
}

Status runPowerShell(const std::wstring& script) {
  return runChild(L"powershell.exe", {L"-NoProfile", L"-NonInteractive", L"-Command", script});
}

std::wstring shortcutScript(const std::wstring& link, const std::wstring& target) {
  return L"$sh=New-Object -ComObject WScript.Shell;$sc=$sh.CreateShortcut(" + psQuote(link) +
         L");" + L"$sc.TargetPath=" + psQuote(target) + L";" + L"$sc.WorkingDirectory=" +
         psQuote(parentFolder(target)) + L";" +
         L"$sc.Description='Play Zorvan Bay (official Cloudflare Pages game)';$sc.Save()";
}

std::wstring messageBoxScript(const std::wstring& message) {
  return L"Add-Type -AssemblyName PresentationFramework;[System.Windows.MessageBox]::Show(" +
         psQuote(message) + L",'Zorvan Bay')";
}

void showError(const std::wstring& message) {
  if (!runPowerShell(messageBoxScript(message)).ok)
    writeStandardError(message + L"\n");
}
