// Where the frame loop meets SDL's clock and the screen. The player's tests
// link their own version (tests/support/player_platform.cpp), which sets the
// time and reads each frame back before it is shown.
#include "main.h"

void main_clock() { ticks_set(SDL_GetTicks()); }

void main_present() { SDL_RenderPresent(main_renderer); }
