// throws.exe: a program built as the launcher is, except that it is compiled with exceptions and
// throws and catches one. The linker then brings in the C++ exception machinery, which the check on
// the launcher's link map (tests/release/check-no-exceptions.sh) must find in this program's map.
#include <stdexcept>

int wmain(int argc, wchar_t**) {
  try {
    if (argc > 0)
      throw std::runtime_error("thrown");
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
