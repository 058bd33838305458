// The hooks of a script's chooser: active from chooser_start (platform.h)
// until chooser_stop. While one is active it takes every event of the game
// view and draws nothing of its own.
#pragma once

#include <SDL.h>

#include <cstdint>

extern int chooser_cur;        // the active chooser, -1 none
extern int32_t *chooser_ctx;   // the waiting script's registers, for its answer; or none

void chooser_stop();
// The frame owning wait goes away: the chooser no longer writes it.
void chooser_forget(int *wait);
// Consumes the event: always 1.
int chooser_event();
// Draws nothing; main_foreground.
int chooser_render(SDL_Rect *area);
