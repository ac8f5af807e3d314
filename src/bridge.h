// Both halves of what was one file, for the fuzz targets that still include it by this name: the
// child processes (process.h) and PowerShell (powershell.h). Nothing in src/ includes it.
#pragma once

#include "powershell.h"
#include "process.h"
