// Test-only encoders of the presentation section bodies (UI theme, title,
// HUD, HUD values, alerts, credits), written from their layouts. Every list
// is written as given, so surplus entries and counts over the engine's
// limits are the caller's to choose. Names are string-table offsets or NONE.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "defs.h"
#include "gamefile.h"

namespace gf::ui {

using defs::font;

struct themefont {
  font fnt;
  int16_t offset = 0;
};
struct theme {  // kind 16
  std::vector<uint32_t> colours;
  std::vector<themefont> fonts;
  std::vector<uint32_t> sounds;  // select, click, error
  std::vector<sprref> sprites;   // theme elements 0, 1, ... (41-43: the text input frame)
};
bytes theme_body(const theme &t);

struct layer {
  int16_t dx = 0, dy = 0;
  uint16_t interval = 0;
  sprref image;
};
struct button {
  uint32_t colour = 0;
  sprref left, middle, right;
};
struct title {  // kind 17; the whole layout
  uint32_t intro = NONE;
  uint32_t music = NONE, movie = NONE;
  sprref background;
  std::vector<layer> layers;
  sprref logo;
  uint8_t flags = 0;
  uint32_t text_colour = 0, shadow_colour = 0;
  font gametitle;
  uint32_t weblink = NONE;
  int16_t gametitle_offset = 0;
  font menu;
  std::vector<button> buttons;
  uint32_t radar_outline = 0, radar_spoke = 0;
};
bytes title_body(const title &t);

struct hudentry {
  uint8_t kind = 0;
  uint16_t x = 0, y = 0;
  uint32_t value_attr = NONE, max_attr = NONE;
  sprref bar, background;
};
struct hud {  // kind 18
  sprref sprites[11];
  uint8_t bytes[12] = {};
  font fnt;
  std::vector<hudentry> entries;
};
bytes hud_body(const hud &h);

bytes hudval_body(const std::vector<uint16_t> &values);  // kind 19

struct alert {
  uint32_t colour = 0;
  uint32_t sound = NONE;
  int32_t text = -1;
};
struct alerts {  // kind 20
  font fnt;
  uint16_t duration = 0, grow = 0, fadeout = 0;
  std::vector<alert> list;
};
bytes alerts_body(const alerts &a);

struct group {
  uint8_t letter = 0;
  std::vector<uint32_t> names;
  std::optional<uint16_t> count;  // written instead of names.size()
};
struct credits {  // kind 21
  uint32_t music = NONE;
  sprref background;
  uint32_t heading_colour = 0;
  font heading;
  uint32_t name_colour = 0;
  font name;
  std::vector<group> groups;
};
bytes credits_body(const credits &c);

}  // namespace gf::ui
