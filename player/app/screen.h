// The screen machine: one screen id and, for each id, the steps main_frame
// and screen_set run.
#pragma once

enum {
  SCREEN_ERROR = -1,
  SCREEN_LAUNCHER = 0,
  SCREEN_DOWNLOAD = 1,
  SCREEN_LOGO = 3,
  SCREEN_LOADING = 4,
  SCREEN_LOGOFADE = 5,
  SCREEN_CREDITS = 6,
  SCREEN_INTRO = 7,
  SCREEN_TITLE = 8,
  SCREEN_CUTSCENE = 9,
  SCREEN_GAMESTART = 10,
  SCREEN_GAME = 11,
  SCREEN_QUIT = 12,
};

extern int screen_state;

// A missing step does nothing. An event step with ends set ends the program
// when it returns 0; the others' results are ignored.
struct screen_steps_t {
  void (*enter)() = nullptr;
  void (*leave)() = nullptr;
  void (*frame)() = nullptr;
  int (*event)() = nullptr;
  bool ends = false;
  void (*render)() = nullptr;
};
// Indexed by screen id + 1.
extern screen_steps_t screen_steps[SCREEN_QUIT + 2];
inline screen_steps_t &screen_stepsof(int id) { return screen_steps[id + 1]; }

void screen_set(int id);
// Opens the game named on the command line (none: the default game beside
// the program) and enters its first screen; 1 for an accepted local game.
int main_opengame(const char *game, const char *progpath);
// Width in pixels of the widest line of a UTF-8 text in the built-in font;
// 0 for none or an empty text.
int screen_textwidth(const char *text);
