// The player's own messages in 40 languages: one row per language, each its
// code and 12 UTF-8 texts indexed by MSG_*.
#pragma once

enum {
  MSG_SDL_INIT = 0,
  MSG_NO_MEMORY = 1,
  MSG_BAD_FILE = 2,
  MSG_UPGRADE = 3,
  MSG_NO_GAMES = 4,
  MSG_NO_CACHE = 5,
  MSG_NO_CONNECT = 6,
  MSG_DOWNLOAD_ERROR = 7,
  // 8 is reserved: an empty text in every row.
  MSG_CONNECTING = 9,
  MSG_DOWNLOADING = 10,
  MSG_KEYBOARD_PAGE = 11,  // name of the language's default on-screen keyboard page
  MSG_COUNT = 12
};

struct msgtab_row_t {
  char code[3];
  const char *msg[MSG_COUNT];
};

constexpr int MSGTAB_ROWS = 40;
// Row 0, "en", is the fallback row.
extern const msgtab_row_t main_msgtab[MSGTAB_ROWS];
