// canary.dll: copies of it are planted under the names of DLLs a program may load (version.dll,
// uxtheme.dll, ...), beside the program under test. Whenever a process loads a copy, the copy
// appends that process's image path and a line feed to "<its own path>.loaded", so a test finds a
// load by looking for such files.
//
// It has no C runtime and imports only KERNEL32, so it loads into any process, and does nothing
// else: every function a process expected to find in it is missing.
#include <windows.h>

namespace {

// Static rather than on the stack: without the C runtime there is no stack probe for large frames.
// The loader calls DllMain under its lock, one call at a time.
wchar_t markerPath[4096];
wchar_t imagePath[4096];
char line[3 * 4096 + 1];

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH)
    return TRUE;
  const wchar_t suffix[] = L".loaded";
  const DWORD room = 4096 - sizeof suffix / sizeof suffix[0];
  const DWORD length = GetModuleFileNameW(self, markerPath, room);
  if (length == 0 || length >= room)
    return TRUE;
  for (DWORD i = 0; i < sizeof suffix / sizeof suffix[0]; ++i)
    markerPath[length + i] = suffix[i];

  const DWORD imageLength = GetModuleFileNameW(nullptr, imagePath, 4096);
  int size = imageLength > 0 && imageLength < 4096
                 ? WideCharToMultiByte(CP_UTF8, 0, imagePath, static_cast<int>(imageLength), line,
                                       sizeof line - 1, nullptr, nullptr)
                 : 0;
  if (size <= 0) {
    line[0] = '?';
    size = 1;
  }
  line[size++] = '\n';

  HANDLE marker = CreateFileW(markerPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(marker, line, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(marker);
  }
  return TRUE;
}
