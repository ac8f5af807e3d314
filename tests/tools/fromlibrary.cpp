// fromlibrary.cpp: a program built as the launcher is (without exceptions, with
// src/no_exceptions.cpp) that calls code compiled only into libstdc++: std::random_device, whose
// copies in the library throw std::runtime_error. It must not link: the release programs are
// linked without libstdc++, so the link fails naming what it would have taken from it
// (tests/release/check-links-without-libstdcxx.sh). Not part of `all`.
#include <random>

int wmain(int, wchar_t**) {
  std::random_device source;
  return static_cast<int>(source() & 1);
}
