// fixups.exe: a program built as the launcher is, except that it reads a DLL's data through a
// plain symbol (msvcrt's _acmdln, its command line) and is linked with the two options that the
// release build uses to forbid that turned back on. The linker then leaves a start-up fix-up for
// the read, which the launcher's start-up (src/no_pseudo_relocs.cpp) does not apply: it must end
// the process through abort(), status 3, before wmain runs. Status 0 says the fix-up was applied,
// and 4 that wmain ran without it, reading the import table's slot in place of the data.

// Declared without __declspec(dllimport), unlike the C runtime's own header, so the linker has
// to import it on its own (auto-import) and fix the reference up at start-up.
extern "C" char* _acmdln;
// The same variable's address, asked of the C runtime, which takes it from the import table.
extern "C" char** __p__acmdln();

int wmain() {
  return _acmdln == *__p__acmdln() ? 0 : 4;
}
