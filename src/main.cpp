// The program's entry point. It is built for the GUI subsystem, so no console opens; it has no
// window of its own and always ends with status 0.
#include "mode.h"
#include "platform.h"

int main() {
  hardenProcess();
  runLauncher(commandLineArgs());
  return 0;
}
