// What the platform's two backends, over Win32 and in memory, share.
#include "platform.h"

Status osFailure(const wchar_t* op, const std::wstring& path, unsigned long code) {
  Status status = failure(osFailureText(op, path, systemMessage(code)), whyOf(code));
  status.code = code;
  status.op = op;
  return status;
}
