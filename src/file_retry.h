// Deleting and replacing files that another program may hold for a moment. Virus scanners and
// indexing services open a new executable right after it is written, often without letting others
// delete it, and a program that is ending keeps its file until it has ended. Failures of that kind
// are tried again for a short while; everything else fails at once.
#pragma once

#include <string>

#include "platform.h"

// How long one step is retried in all, and the first and the longest pause between two tries.
constexpr unsigned long long retryBudgetMs = 2000;
constexpr unsigned long firstPauseMs = 10;
constexpr unsigned long longestPauseMs = 250;

// Whether waiting can cure a failure: another process holds the file, or access is refused for a
// reason the file's own marks don't explain (a file still being deleted, a program still ending).
// A read-only mark or a folder at the path stays however long one waits.
bool worthRetrying(const Status& status);

// Runs `step(context)` until it succeeds, fails in a way waiting can't cure, or retryBudgetMs
// have passed since the first try, and gives its last result. The pauses double from firstPauseMs
// up to longestPauseMs, and the last is cut short so that a final try falls on the deadline.
Status retryStepWhileBusy(Status (*step)(const void* context), const void* context);

// The same for any callable `step()`. The loop itself is compiled once: each caller adds only a
// small call-through, which matters in a program kept as small as this one.
template <typename Step>
Status retryWhileBusy(const Step& step) {
  return retryStepWhileBusy(
      [](const void* context) { return (*static_cast<const Step*>(context))(); }, &step);
}

// Deletes a file, clearing its read-only mark first where it has one (and putting the mark back
// if the file still can't go), or an empty folder; retried while busy. Fails with Why::notFound
// when nothing is there.
Status removeFile(const std::wstring& path);
