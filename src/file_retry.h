// The file operations built over the platform's primitives, the same over Win32 and in memory,
// that cope with other programs at work on the same places: making a folder chain another process
// may be making too, and deleting and replacing files that another program may hold for a moment.
// Virus scanners and indexing services open a new executable right after it is written, often
// without letting others delete it, and a program that is ending keeps its file until it has
// ended. Failures of that kind are tried again for a short while; everything else fails at once.
#pragma once

#include <string>

#include "platform.h"

// Runs `step(context)` until it succeeds, fails in a way waiting can't cure, or two seconds have
// passed since the first try, and gives its last result. Waiting can cure a failure when another
// process holds the file, or access is refused for a reason the file's own marks don't explain (a
// file still being deleted, a program still ending); a read-only mark or a folder at the path stays
// however long one waits. The pauses double from 10 ms up to 250 ms, and the last is cut short so
// that a final try falls on the deadline.
Status retryStepWhileBusy(Status (*step)(const void* context), const void* context);

// The same for any callable `step()`. The loop itself is compiled once: each caller adds only a
// small call-through, which matters in a program kept as small as this one.
template <typename Step>
Status retryWhileBusy(const Step& step) {
  return retryStepWhileBusy(
      [](const void* context) { return (*static_cast<const Step*>(context))(); }, &step);
}

// Deletes a file or an empty folder as removeOnce does, retried while busy, clearing a file's
// read-only mark first where it has one (and putting the mark back if the file still can't go).
// Fails with Why::notFound when nothing is there.
Status removeRetrying(const std::wstring& path);

// Creates a folder and every missing folder above it (makeFolder); an existing folder is fine, and
// so is one that another process makes meanwhile.
Status makeFolders(const std::wstring& path);
