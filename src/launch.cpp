/*
 * Tries one way after another to show the game until a program starts. openGame walks the fixed
 * install paths first, then looks the browsers up by name, then turns to the system's address
 * handler. It returns at the first start that succeeds, so no second window follows; a failed
 * start only moves it on, and that error is dropped.
 */
#include "launch.h"

#include "paths.h"
#include "platform.h"
#include "process.h"

#ifndef ZB_GAME_URL
#error "ZB_GAME_URL must be defined by the build"
#endif

const wchar_t* const gameURL = ZB_GAME_URL;

std::vector<std::wstring> browserArgs() {
  // One side must be a std::wstring, as two wide-character pointers can't be added.
  return {std::wstring(L"--app=") + gameURL, L"--start-maximized"};
}

std::vector<std::wstring> browserCandidates() {
  const std::wstring programFiles = getEnv(L"ProgramFiles");
  const std::wstring programFilesX86 = getEnv(L"ProgramFiles(x86)");
  const std::wstring localAppData = getEnv(L"LOCALAPPDATA");
  auto under = [](const std::wstring& base, const wchar_t* maker, const wchar_t* product,
                  const wchar_t* exe) {
    // An empty or relative base would make the place relative to the current directory, which
    // may be a Downloads folder: such a place is not probed at all.
    return !isAbsolutePath(base) ? std::wstring()
                                 : joinPath({base, maker, product, L"Application", exe});
  };
  // Order is preference: an Edge that starts in any of its three places wins over Chrome.
  return {
      under(programFilesX86, L"Microsoft", L"Edge", L"msedge.exe"),
      under(programFiles, L"Microsoft", L"Edge", L"msedge.exe"),
      under(localAppData, L"Microsoft", L"Edge", L"msedge.exe"),
      under(programFiles, L"Google", L"Chrome", L"chrome.exe"),
      under(programFilesX86, L"Google", L"Chrome", L"chrome.exe"),
      under(localAppData, L"Google", L"Chrome", L"chrome.exe"),
  };
}

Status openGame() {
  const std::vector<std::wstring> args = browserArgs();
  for (const std::wstring& candidate : browserCandidates()) {
    if (candidate.empty() || pathKind(candidate) != PathKind::file)
      continue;
    if (startChild(candidate, args).ok)
      return success();
  }
  // Also reached when a browser was found above but failed to start.
  for (const wchar_t* name : {L"msedge.exe", L"chrome.exe"}) {
    Result<std::wstring> found = findInPath(name);
    if (found.status.ok && startChild(found.value, args).ok)
      return success();
  }
  // The handler gets the bare address without browserArgs, so no app window is asked for.
  if (startChild(L"rundll32.exe", {L"url.dll,FileProtocolHandler", gameURL}).ok)
    return success();
  // Lower case because runLauncher puts "Unable to launch Zorvan Bay: " before it.
  return failure(L"install Microsoft Edge or Chrome and try again");
}
