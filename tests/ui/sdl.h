// The one SDL video set-up of the UI test program: a hidden window with the
// software renderer on the dummy driver (the environment comes from CTest),
// made on first use and kept for the process, as the player keeps its own.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

constexpr int SDL_TEST_W = 64, SDL_TEST_H = 48;
// The window has no alpha channel: a cleared pixel reads back opaque black.
constexpr uint32_t WIN_BLACK = 0xFF000000;

// Sets main_window, main_renderer and the window size; false when SDL
// cannot be brought up.
bool sdl_up();
// Clears the whole window to black.
void sdl_clear();
// The pixels of a rectangle of the frame being drawn, as ABGR8888.
std::vector<uint32_t> sdl_read(int x, int y, int w, int h);
// The pixels of a texture of w x h, copied onto a transparent render
// target and read back as ABGR8888.
std::vector<uint32_t> sdl_texture_pixels(SDL_Texture *tex, int w, int h);
