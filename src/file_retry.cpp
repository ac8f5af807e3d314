#include "file_retry.h"

bool worthRetrying(const Status& status) {
  return !status.ok && (status.why == Why::sharing || status.why == Why::accessDenied);
}

Status removeFile(const std::wstring& path) {
  return retryWhileBusy([&path] {
    Status removed = removePath(path);
    if (removed.why != Why::readOnly)
      return removed;
    Status cleared = setReadOnly(path, false);
    if (!cleared.ok)
      return cleared;
    removed = removePath(path);
    if (!removed.ok)
      ignoreResult(setReadOnly(path, true));  // left as it was found; the delete's failure counts
    return removed;
  });
}
