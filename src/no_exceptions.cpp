// The release build has no exceptions (-fno-exceptions): nothing in the program throws or catches.
// The standard library still reports its own few failures through the helpers below, and through
// operator new, whose library copies throw. Left in, they would link the whole exception machinery:
// the unwinder, the type information, and the default terminate handler with its demangler, about
// four fifths of the executable. These definitions take their place, and like an exception nothing
// catches, each ends the process through abort(): status 3, with the C runtime's "abnormal program
// termination" notice. The library's own build without exceptions does the same.
//
// The release programs are linked without libstdc++ at all (release_program in CMakeLists.txt):
// everything they use of the C++ library is compiled here or in their own objects, with their own
// flags. Whatever else they come to need from the library, a helper not defined here or a member
// the library compiled (with exceptions) for its own copy, fails the link with an "undefined
// reference" naming it, rather than quietly bringing the library's copy and the exception machinery
// with it.
//
// Linked into the Windows executables built as the launcher is; the native test build keeps the
// library's throwing copies.
#include <cstdlib>
#include <new>
#include <string>  // declares the helpers (bits/functexcept.h), so their signatures are checked

namespace std {

void __throw_bad_alloc() {
  std::abort();
}
void __throw_bad_array_new_length() {
  std::abort();
}
void __throw_length_error(const char*) {
  std::abort();
}
void __throw_logic_error(const char*) {
  std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
  std::abort();
}

}  // namespace std

// Replaces the library's operator new (a replaceable function). Nothing in this program installs a
// new-handler, so there is nothing to retry with: memory that cannot be had ends the process.
void* operator new(std::size_t size) {
  if (void* memory = std::malloc(size != 0 ? size : 1))
    return memory;
  std::abort();
}
// The operator delete that goes with it, sized (C++14) and not, as the library's copies are.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

// std::wstring's members, compiled here. libstdc++ declares some of them "extern template", to be
// taken from the copies compiled into it, which are built with exceptions; which ones depends on
// its version and the language standard (with GCC 14 under C++20: _M_replace_cold). An explicit
// instantiation of the whole class compiles every member that no object has compiled, here and
// without exceptions, whatever the library declares; the linker drops those that nothing calls.
// libstdc++ compiles its own copies with this same line. The standard allows it a program only
// for a template argument of the program's own type, so it rests on GCC rather than on the
// standard; the link without libstdc++ would name any member it left to the library. A program of
// these that comes to use std::string needs the same line for it (with GCC 14, its link names
// what it would take from the library otherwise).
template class std::basic_string<wchar_t>;
