// Opening the game in a browser.
#pragma once

#include <string>
#include <vector>

#include "result.h"

// The game's address, fixed when the program is built.
extern const wchar_t* const gameURL;

// The two arguments every browser gets: an app window on the game, maximized.
std::vector<std::wstring> browserArgs();

// The six places a browser may be installed, in the order they are tried. A place whose base
// variable is empty or not absolute is left as the empty text.
std::vector<std::wstring> browserCandidates();

// Opens the game in Edge or Chrome, else through the default handler for web addresses. On success
// exactly one program has been started.
Status openGame();
