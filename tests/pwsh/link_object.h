// A shortcut file read by Windows' own shell link object (IShellLinkW), as the Start menu and
// Explorer read it: on Windows, where that reading is what a player gets.
// https://learn.microsoft.com/windows/win32/api/shobjidl_core/nn-shobjidl_core-ishelllinkw
#pragma once

#include <optional>
#include <string>

namespace linkobject {

// What the object gives for a shortcut, as UTF-8: the target's path, its working folder and its
// description.
struct Link {
  std::string target, workingDir, description;
};

// Loads the shortcut file at `path` (UTF-8) into a shell link object, resolves it without any
// user interface, search or update of the file, and reads it. Nothing, and the reason in `error`,
// when a step fails, resolving included: a shortcut whose target the object can't find there
// fails.
std::optional<Link> read(const std::string& path, std::string& error);

}  // namespace linkobject
