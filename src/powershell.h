// Windows PowerShell: running a script, quoting texts into one, the scripts the launcher runs
// (the Start-menu shortcut, the error box) and showing an error.
#pragma once

#include <string>

#include "result.h"

// A PowerShell single-quoted literal whose value is `text`.
std::wstring psQuote(const std::wstring& text);

// Runs a script in Windows PowerShell and waits for it to end.
Status runPowerShell(const std::wstring& script);

// The script that saves the Start-menu shortcut at `link`, pointing at `target`.
std::wstring shortcutScript(const std::wstring& link, const std::wstring& target);

// The script that shows `message` in a message box captioned "Zorvan Bay".
std::wstring messageBoxScript(const std::wstring& message);

// Shows a message in a box and returns once it is dismissed; when the box can't be shown, writes
// the message and a line break to standard error instead. Never fails.
void showError(const std::wstring& message);
