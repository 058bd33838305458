// The game's UI theme as the widget toolkit uses it: the metrics every
// screen lays out with and the 13 UI font contexts. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "qgf.h"
#include "world.h"

// Widths and heights of the theme's pieces, 0 where a piece is missing.
struct ui_metrics_t {
  int arrow_r_w, win_top_h, chat_end_w, knob_w, button_h, tabwin_right_w, row_h, win_left_w, arrow_l_w,
      tabwin_bottom_h, scroll_end_h, win_right_w, scroll_w, tabbar_h, button_l_w, hud_cell, button_r_w, chat_h,
      tabwin_left_w, win_bottom_h;
};
extern ui_metrics_t ui_metrics;

enum {
  UI_FONT_TAB = 0,
  UI_FONT_TABOFF = 1,
  UI_FONT_TITLE = 2,
  UI_FONT_TEXT = 3,
  UI_FONT_SELTEXT = 4,
  UI_FONT_BUTTON = 5,
  UI_FONT_GAMETITLE = 6,
  UI_FONT_MENU = 7,
  UI_FONT_HUD = 8,
  UI_FONT_ALERT = 9,
  UI_FONT_CREDHEAD = 10,  // always underlined
  UI_FONT_CREDNAME = 11,
  UI_FONT_DEFAULT = 12,  // the built-in font at 16 pixels
  UI_FONT_COUNT = 13
};
extern qgf_t ui_fonts[UI_FONT_COUNT];
// One buffer per font asset of the game, read whole; the contexts point
// into them. An asset that could not be read has an empty buffer.
extern std::vector<std::vector<uint8_t>> ui_fontdata;

// Recomputes ui_metrics from the theme's pieces and font sizes.
void ui_calcmetrics();
// Reads the game's font assets and builds the 13 contexts (each with the
// built-in font as its fallback); ui_freefonts releases them.
void ui_loadfonts();
void ui_freefonts();
// The context of slot 0-11, else slot 12. Before ui_loadfonts every slot is
// the built-in font at 16 pixels; none while there is no built-in font.
qgf_t *ui_font(int slot);
// A new context for a font reference (none: the built-in font, style 0,
// size 16), owned by the caller: qgf_free it, then free() it.
qgf_t *ui_newfont(const world_fontref_t *ref);
// The pixel size a theme font reference stands for: 16 when it was never set.
int ui_fontsize(const world_fontref_t &ref);
