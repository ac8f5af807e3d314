// What the platform builds over its primitives, the same over Win32 and in memory, so that the
// unit tests run the code that is shipped.
#include "platform.h"

#include "paths.h"

Status osFailure(const wchar_t* op, const std::wstring& path, unsigned long code) {
  Status status = failure(osFailureText(op, path, systemMessage(code)), whyOf(code));
  status.code = code;
  status.op = op;
  return status;
}

Status makeFolders(const std::wstring& path) {
  const std::wstring folder = cleanPath(path);
  if (pathKind(folder) == PathKind::folder)
    return success();
  const std::wstring parent = parentFolder(folder);
  if (parent != folder && parent != L".") {
    Status made = makeFolders(parent);
    if (!made.ok)
      return made;
  }
  Status made = makeFolder(folder);
  // Another process may have made it meanwhile; a file standing there is still a failure.
  if (made.why == Why::alreadyExists && pathKind(folder) == PathKind::folder)
    return success();
  return made;
}
