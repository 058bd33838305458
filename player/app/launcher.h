// The game chooser: the games installed in files_games, one row of 40
// pixels each in a picture (screen_tex) scrolled under the logo strip. The
// picture is one texture, so SDL's largest texture (16384 pixels on most
// renderers) caps it at about 400 games; past that the strip shows alone.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

struct launcher_t {
  std::vector<std::string> list;  // names of the game directories, sorted
  int count = 0;
  int selected = 0;
  int pressy = 0;         // y of the last press in the list; -1: a second press there
  bool pressed = false;   // a press in the list that no release has ended yet
  bool dragging = false;
  int dragy = 0, dragscroll = 0;  // pointer y and scroll at the press
  int scroll = 0;
  SDL_Rect view{};  // the visible part of the picture (y is the scroll)
};
extern launcher_t launcher;

void launcher_enter();
// Frees the list and the picture; safe to run again.
void launcher_leave();
// 0 when the event ends the program.
int launcher_event();
void launcher_render();
// Repaints every row, or only the selected one (the pressed look).
void launcher_redraw(bool selected_only);
