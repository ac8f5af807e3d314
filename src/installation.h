// Where the installed copy and the Start-menu shortcut live; installing and uninstalling.
#pragma once

#include <string>

#include "result.h"

// LOCALAPPDATA (else APPDATA)\Tarnwick Works\Zorvan Bay; a failure naming the variable when it
// is not an absolute path.
Result<std::wstring> installDir();

// The installed copy, ZorvanBay.exe in the install folder.
Result<std::wstring> installedExe();

// The Start-menu shortcut under APPDATA, or the empty text when APPDATA is not set or is not an
// absolute path.
std::wstring linkPath();

// Copies the running program into the install folder, saves the shortcut and starts the copy. The
// copy is written to a new file beside the target and moved over it in one step, so a failure
// leaves any earlier installed copy exactly as it was. Temporary files that an interrupted install
// left beside the target are removed first, and a move that another program blocks for a moment
// is tried again (file_retry.h). The shortcut script names each path in a form that the system's
// ANSI code page holds, its short (8.3) form where the path itself has a character that code page
// lacks, as the shell's shortcut object takes paths in that code page only.
Status install();

// Deletes the shortcut, leftover temporary files and the installed copy; a missing copy is not a
// failure. Deletes that another program blocks for a moment are tried again.
Status uninstall();
