// The release build has no exceptions (-fno-exceptions): nothing in the program throws or catches.
// The standard library still reports its own few failures through the helpers below, and through
// operator new, whose library copies throw. Left in, they would link the whole exception machinery:
// the unwinder, the type information, and the default terminate handler with its demangler, about
// four fifths of the executable. These definitions take their place, and like an exception nothing
// catches, each ends the process through abort(): status 3, with the C runtime's "abnormal program
// termination" notice. The library's own build without exceptions does the same.
//
// Linked into the Windows executable only; the native test build keeps the library's throwing
// copies. A helper the program comes to need that is not defined here quietly brings the library's
// copy back, and the exception machinery with it: the release size check then fails.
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
// The library's operator delete, which calls free, stays.
void* operator new(std::size_t size) {
  if (void* memory = std::malloc(size != 0 ? size : 1))
    return memory;
  std::abort();
}
