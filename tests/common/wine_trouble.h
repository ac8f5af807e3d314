// The mark a test writes on a line of its own before a failure that went wrong through Wine
// itself: a test that fails after it is run once more by tests/e2e/rerun-on-wine-trouble.sh, and
// any other failing test fails at once. The end-to-end harness and the Win32-layer tests write it.
#pragma once

inline constexpr const char* wineTroubleMark = "[ wine trouble ] ";
