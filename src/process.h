// Child processes: their command lines, quoted and split as Windows does, the search of PATH,
// and starting and running them.
#pragma once

#include <string>
#include <vector>

#include "result.h"

// The longest command line CreateProcessW takes, without its terminating NUL.
constexpr size_t maxCommandLineLength = 32766;

// The whole command line for a child: the program as given, then each argument quoted. Fails when
// the line can't carry them exactly: a NUL or a quote in the program, a NUL in an argument, or a
// line longer than maxCommandLineLength.
Result<std::wstring> makeCommandLine(const std::wstring& program,
                                     const std::vector<std::wstring>& args);

// Splits a command line into its elements the way CommandLineToArgvW does: the first element by
// its own simpler rule, then the arguments by the quote and backslash rules that makeCommandLine
// writes for. An empty line gives no elements.
std::vector<std::wstring> splitCommandLine(const std::wstring& line);

// Splits a PATH value into folders: ";" separates, double quotes group and are dropped.
std::vector<std::wstring> splitPathList(const std::wstring& list);

// Finds a bare program name in the absolute folders of PATH, in order. Empty, relative and "."
// entries are skipped, since each stands for the current directory; only a regular file matches.
Result<std::wstring> findInPath(const std::wstring& name);

// Starts a program with its arguments and does not wait for it.
Status startChild(const std::wstring& program, const std::vector<std::wstring>& args);

// Runs a program with its arguments and waits; success only for exit status 0.
Status runChild(const std::wstring& program, const std::vector<std::wstring>& args);
