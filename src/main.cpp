// The program's entry point. It is built for the GUI subsystem, so no console opens; it has no
// window of its own and always ends with status 0.
#include "mode.h"
#include "platform.h"
#include "process.h"

int main() {
  hardenProcess();
  // The line is split here rather than by CommandLineToArgvW, which would load shell32 and a
  // dozen DLLs behind it on every start. Like CommandLineToArgvW, an empty line stands for the
  // program's own path.
  std::wstring line = commandLine();
  if (line.empty()) {
    const Result<std::wstring> self = executablePath();
    // Without it the line stays empty: no program name, so no "setup" in it, and the game opens.
    if (self.status.ok)
      line = L"\"" + self.value + L"\"";
  }
  runLauncher(splitCommandLine(line));
  return 0;
}
