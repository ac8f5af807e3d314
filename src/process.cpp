#include "process.h"

#include "paths.h"
#include "platform.h"

namespace {

// Quotes one argument so that the Windows argument-splitting rules (CommandLineToArgvW and the C
// runtime's) give it back unchanged.
std::wstring quoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one is doubled, and the
    // quote itself is escaped with one more.
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += c;
    backslashes = 0;
  }
  // The closing quote follows too: double the trailing backslashes so it stays a delimiter.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace

Result<std::wstring> makeCommandLine(const std::wstring& program,
                                     const std::vector<std::wstring>& args) {
  // The first element is split by simpler rules: it runs to the next quote when it starts with
  // one, else to the first space or tab, and backslashes are never escapes. So it can be quoted
  // but can't hold a quote.
  if (program.find_first_of(L"\"\0", 0, 2) != std::wstring::npos) {
    return {failure(L"the program name holds a quote or NUL character")};
  }
  std::wstring line = program;
  if (program.empty() || program.find_first_of(L" \t") != std::wstring::npos) {
    line = L"\"" + program + L"\"";
  }
  for (const std::wstring& arg : args) {
    if (arg.find(L'\0') != std::wstring::npos) {
      return {failure(L"an argument holds a NUL character")};
    }
    line += L' ';
    line += quoteArg(arg);
  }
  static_assert(maxCommandLineLength == 32766, "the text below names the limit");
  if (line.size() > maxCommandLineLength)
    return {failure(L"the command line is longer than 32766 characters")};
  return valueOf(std::move(line));
}

std::vector<std::wstring> splitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> elements;
  if (line.empty())
    return elements;
  const auto blank = [&](size_t at) { return line[at] == L' ' || line[at] == L'\t'; };

  // The program name runs to the closing quote when it starts with one, else to a blank; a
  // backslash is never an escape in it.
  size_t i = 0;
  std::wstring program;
  if (line[0] == L'"') {
    for (i = 1; i < line.size() && line[i] != L'"'; ++i)
      program += line[i];
    if (i < line.size())
      ++i;
  } else {
    for (; i < line.size() && !blank(i); ++i)
      program += line[i];
  }
  elements.push_back(program);

  for (;;) {
    while (i < line.size() && blank(i))
      ++i;
    if (i >= line.size())
      return elements;
    std::wstring arg;
    // Quote state: 0 outside quotes, 1 inside. A run of quotes is counted through: every third
    // one is a literal quote, and a count of two ends up outside, as CommandLineToArgvW reads it.
    int quotes = 0;
    size_t backslashes = 0;
    for (; i < line.size() && (quotes != 0 || !blank(i)); ++i) {
      const wchar_t c = line[i];
      if (c == L'\\') {
        ++backslashes;
        arg += c;
        continue;
      }
      if (c != L'"') {
        backslashes = 0;
        arg += c;
        continue;
      }
      // Backslashes before a quote are halved; an odd one out escapes the quote.
      arg.resize(arg.size() - (backslashes + 1) / 2);
      const bool escaped = backslashes % 2 == 1;
      backslashes = 0;
      if (escaped) {
        arg += L'"';
        continue;
      }
      ++quotes;
      while (i + 1 < line.size() && line[i + 1] == L'"') {
        ++i;
        if (++quotes == 3) {
          arg += L'"';
          quotes = 0;
        }
      }
      if (quotes == 2)
        quotes = 0;
    }
    elements.push_back(arg);
  }
}

std::vector<std::wstring> splitPathList(const std::wstring& list) {
  std::vector<std::wstring> folders;
  std::wstring current;
  bool quoted = false;
  for (wchar_t c : list) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      folders.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  folders.push_back(current);
  return folders;
}

Result<std::wstring> findInPath(const std::wstring& name) {
  for (const std::wstring& folder : splitPathList(getEnv(L"PATH"))) {
    if (!isAbsolutePath(folder))
      continue;
    std::wstring candidate = joinPath({folder, name});
    if (pathKind(candidate) == PathKind::file)
      return valueOf(std::move(candidate));
  }
  return {failure(L"not found in PATH", Why::notFound)};
}

namespace {

// The absolute path to start for a program: a bare name is searched for in PATH, a path is used as
// it is but must be absolute.
Result<std::wstring> resolveProgram(const std::wstring& program) {
  if (!hasFolderPart(program))
    return findInPath(program);
  if (!isAbsolutePath(program))
    return {failure(L"not an absolute path")};
  return valueOf(program);
}

// What CreateProcessW needs for a child: the absolute program and the whole command line. A
// failure text already names the operation and the program.
struct Launch {
  std::wstring application;
  std::wstring commandLine;
};

Result<Launch> prepare(const wchar_t* op, const std::wstring& program,
                       const std::vector<std::wstring>& args) {
  Result<std::wstring> application = resolveProgram(program);
  if (!application.status.ok) {
    return {failure(osFailureText(op, program, application.status.error), application.status.why)};
  }
  Result<std::wstring> line = makeCommandLine(program, args);
  if (!line.status.ok)
    return {failure(osFailureText(op, program, line.status.error))};
  return valueOf(Launch{application.value, line.value});
}

}  // namespace

Status startChild(const std::wstring& program, const std::vector<std::wstring>& args) {
  Result<Launch> launch = prepare(L"start", program, args);
  if (!launch.status.ok)
    return launch.status;
  return startProcess(launch.value.application, launch.value.commandLine);
}

Status runChild(const std::wstring& program, const std::vector<std::wstring>& args) {
  Result<Launch> launch = prepare(L"run", program, args);
  if (!launch.status.ok)
    return launch.status;
  Result<unsigned long> exit = runProcess(launch.value.application, launch.value.commandLine);
  if (!exit.status.ok)
    return exit.status;
  if (exit.value != 0) {
    return failure(osFailureText(L"run", program, L"exited with status " + decimal(exit.value)));
  }
  return success();
}
