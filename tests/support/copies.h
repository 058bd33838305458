// A counting wrapper around the renderer's copy calls, for programs linked
// with --wrap for SDL_RenderCopy and SDL_RenderCopyEx: every copy is counted
// and, while recording, its destination kept in order; while null is set
// nothing is drawn (a null renderer).
#pragma once

#include <SDL.h>

#include <vector>

struct copies_t {
  int count = 0;
  bool record = false;
  bool null = false;
  std::vector<SDL_Rect> dst;
};
extern copies_t copies;

inline void copies_reset(bool record = false) { copies = {0, record, false, {}}; }
