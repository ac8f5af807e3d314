#include "file_retry.h"

#include "paths.h"

namespace {

// How long one step is retried in all, and the first and the longest pause between two tries.
constexpr unsigned long long retryBudgetMs = 2000;
constexpr unsigned long firstPauseMs = 10;
constexpr unsigned long longestPauseMs = 250;

bool worthRetrying(const Status& status) {
  return !status.ok && (status.why == Why::sharing || status.why == Why::accessDenied);
}

}  // namespace

Status retryStepWhileBusy(Status (*step)(const void* context), const void* context) {
  const unsigned long long start = monotonicMilliseconds();
  unsigned long pause = firstPauseMs;
  for (;;) {
    Status status = step(context);
    if (status.ok || !worthRetrying(status))
      return status;
    const unsigned long long spent = monotonicMilliseconds() - start;
    if (spent >= retryBudgetMs)
      return status;
    const unsigned long long left = retryBudgetMs - spent;
    sleepMilliseconds(static_cast<unsigned long>(pause < left ? pause : left));
    pause = pause * 2 < longestPauseMs ? pause * 2 : longestPauseMs;
  }
}

Status removeRetrying(const std::wstring& path) {
  return retryWhileBusy([&path] {
    Status removed = removeOnce(path);
    if (removed.why != Why::readOnly)
      return removed;
    Status cleared = setReadOnly(path, false);
    if (!cleared.ok)
      return cleared;
    removed = removeOnce(path);
    if (!removed.ok)
      ignoreResult(setReadOnly(path, true));  // left as it was found; the delete's failure counts
    return removed;
  });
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
