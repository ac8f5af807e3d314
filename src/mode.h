// Picking what one run of the program does, and doing it.
#pragma once

#include <string>
#include <vector>

enum class Mode { install, uninstall, launch };

// True when an argument after the program name equals `option` exactly.
bool hasArg(const std::vector<std::wstring>& args, const std::wstring& option);

// The mode for a command line whose first element is the program name: install when the name's
// final element holds "setup" in any case or "--install" is given, else uninstall for
// "--uninstall", else launch.
Mode selectMode(const std::vector<std::wstring>& args);

// Runs the mode's operation once and shows its failure, prefixed, in the error box.
void runLauncher(const std::vector<std::wstring>& args);
