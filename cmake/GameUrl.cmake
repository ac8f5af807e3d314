# The game's address is fixed at build time. Only an absolute https address of a site root passes:
# a bad value must never reach a binary. Used by the build and, with -P, by its tests.
function(check_game_url url)
  # Host: letters, digits, dots and hyphens; an optional port; then the root path and nothing else.
  # That leaves out spaces, quotes, control and non-ASCII characters, user info, queries and
  # fragments.
  if(NOT url MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?/$")
    message(FATAL_ERROR
      "GAME_URL must be an absolute https address whose path is the root \"/\", such as "
      "https://zorvanbay.pages.dev/ (no space, quote, control or non-ASCII character); got: ${url}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  check_game_url("${GAME_URL}")
endif()
