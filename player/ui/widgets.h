// Window textures and the widgets painted into window pixels, drawn with the
// theme's pieces and UI fonts. Pieces that are missing are not drawn.
// Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

constexpr int UI_TABS_MAX = 16;
// Left edges of the tabs of a tabbed window and, after the last, its end.
using ui_tabx_t = std::array<int, UI_TABS_MAX + 1>;

// A tabbed window: tabs are text-table indices ended by 0 (at most 16; none:
// the title alone as one tab), active the position of the active one. With
// step > 0 the content width becomes a whole number of steps (plus the
// borders and extra). Returns a new streaming ABGR8888 texture owned by the
// caller, or none when a content size is below 1 or the texture cannot be
// made; rect gets (left border, top height, width, height).
SDL_Texture *ui_tabwindow(int cw, int ch, const int *tabs, int active, const char *title, SDL_Rect *rect,
                          ui_tabx_t *tabx, int step, int extra);
// A plain window with an optional title bar; as ui_tabwindow otherwise.
SDL_Texture *ui_window(int cw, int ch, const char *title, SDL_Rect *rect);

// Widgets into a W x H buffer of pitch bytes a row, clipped to it.
enum {
  UI_SELECTED = 1,    // number, option, input: the field has the focus
  UI_LEFTDOWN = 2,    // number, option: the left arrow is held
  UI_PASSWORD = 2,    // input: every character shows as '*'
  UI_RIGHTDOWN = 4,   // number, option: the right arrow is held
  UI_CHATLINE = 4,    // input, as the whole flags value: the chat line
};
constexpr int UI_OPTIONS_MAX = 64;
// state 0-3; any other draws nothing.
void ui_button(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int state, const char *caption);
void ui_number(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int flags, int value);
// items ends with none and counts at most 64 entries.
void ui_option(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int flags, const char *const *items,
               int index);
void ui_slider(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int value, int max);
// Shows the caret of the active text input when text is its buffer.
void ui_input(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int flags, const char *text);
void ui_scrollbar(uint32_t *px, int W, int H, int pitch, int x, int y, int h, int value, int max);
