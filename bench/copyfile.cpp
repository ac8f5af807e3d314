// copyfile.exe FROM TO: copies one file and nothing else, built as the launcher is. Installing is
// measured against it: the least any installer must do is start and copy itself.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3)
    return 2;
  return CopyFileW(argv[1], argv[2], TRUE) ? 0 : 1;
}
