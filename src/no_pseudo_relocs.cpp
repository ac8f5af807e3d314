// mingw-w64's start-up calls _pei386_runtime_relocator() before anything else runs. It applies
// "pseudo-relocations": fix-ups the linker leaves when code reads a DLL's data through an ordinary
// symbol instead of the import table (auto-import). The real one, with its error reporting through
// fprintf and its VirtualQuery/VirtualProtect calls, takes about a tenth of this executable.
//
// This program has none to apply: it is linked with --disable-auto-import and
// --disable-runtime-pseudo-reloc (release_program in CMakeLists.txt), so a reference that would
// need one fails the link ("undefined reference") instead of becoming a fix-up. What is left here
// only makes sure of that: should the linker's list of fix-ups ever not be empty, the process ends
// before it can read a DLL's data through an address that was never fixed.
//
// Linked into the release programs only; the native test build has no such start-up.
#include <cstdlib>

// The linker marks where its list of fix-ups begins and ends; with no fix-ups the two are equal.
extern "C" const char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern "C" const char __RUNTIME_PSEUDO_RELOC_LIST_END__[];

extern "C" void _pei386_runtime_relocator() {
  const char* begin = __RUNTIME_PSEUDO_RELOC_LIST__;
  const char* end = __RUNTIME_PSEUDO_RELOC_LIST_END__;
  if (begin != end)
    std::abort();
}
