// The description of the Start menu shortcut the installer saves, as a player sees it in the
// shortcut's properties. ASCII, so it widens character by character.
#pragma once

#include <string_view>

inline constexpr std::string_view shortcutDescription =
    "Play Zorvan Bay (official Cloudflare Pages game)";
