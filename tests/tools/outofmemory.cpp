// outofmemory.exe WHAT: runs out of memory the way the launcher could, built as the launcher is
// (without exceptions, with src/no_exceptions.cpp), to show how such a process ends. WHAT is
// "allocation" (the system refuses an allocation) or "length" (a string longer than the library
// allows). The process should never get back here: returning ends it with status 0.
#include <string>

int wmain(int argc, wchar_t** argv) {
  const std::wstring what = argc == 2 ? argv[1] : L"";
  if (what == L"allocation") {
    // 128 TiB, all of a 64-bit process's address space: the allocation cannot succeed.
    std::wstring huge(size_t{1} << 46, L'x');
    return huge.empty() ? 1 : 0;
  }
  if (what == L"length") {
    std::wstring text;
    text.reserve(text.max_size() + 1);
    return 0;
  }
  return 2;
}
