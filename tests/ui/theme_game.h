// A game with a whole UI theme for the widget and window tests: one atlas
// page of solid colour cells, one category-0 sprite per theme element that
// the toolkit draws, sized so that every metric comes out different, and
// texts for tab captions. The built-in UI font stands behind every slot.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game.h"
#include "main.h"
#include "player/data/embedded.h"
#include "qgf.h"
#include "sprite.h"
#include "theme.h"

// The inflated built-in UI font as main_uifont, with its advance table.
inline void use_builtin_font() {
  static std::vector<uint8_t> font;
  if (font.empty()) main_gunzip(data_uifont_qgf_gz, data_uifont_qgf_gz_len, font, 64u << 20);
  if (main_uifont != font.data()) {
    main_uifont = font.data();
    main_uifont_len = font.size();
    main_buildadv(main_uifont, main_uifont_len);
  }
}

// The colour cells of the atlas page, 8 x 8 pixels each, 8 to a row.
namespace tc {
constexpr uint32_t EDGE = 0xFF808080, FILL = 0xFF402010, TAB_ON = 0xFF00C000, TAB_OFF = 0xFF006000,
                   CORNER = 0xFFC0C0C0, ARROW = 0xFF0000C0, ARROW_DOWN = 0xFF0000FF, FIELD = 0xFF303030,
                   KNOB = 0xFF00FFFF, TRACK = 0xFF606060, THUMB = 0xFFFF00FF, TITLE = 0xFF800000,
                   BUTTON0 = 0xFF505000, BUTTON1 = 0xFF707000, BUTTON2 = 0xFF909000, BUTTON3 = 0xFF202020,
                   INPUT = 0xFF204020, END = 0xFFA0A0A0, HUD = 0xFF102030;
constexpr uint32_t CELLS[] = {EDGE,  FILL,    TAB_ON,  TAB_OFF, CORNER,  ARROW,   ARROW_DOWN, FIELD,  KNOB, TRACK,
                              THUMB, TITLE,   BUTTON0, BUTTON1, BUTTON2, BUTTON3, INPUT,      END,    HUD};
// Theme colours 0-9: captions, title, field texts, buttons, chat.
constexpr uint32_t TEXT[10] = {0xFFFFFFFF, 0xFFB0B0B0, 0xFF00FFFF, 0xFFE0E0E0, 0xFF40FFFF,
                               0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFF808080, 0xFFFFFF00};
}  // namespace tc

struct theme_piece {
  int element;
  uint16_t w, h;
  uint32_t colour;
};
// What each element is: its size and colour cell.
inline std::vector<theme_piece> theme_pieces() {
  using namespace tc;
  std::vector<theme_piece> p = {
      {5, 2, 10, EDGE},        {7, 8, 12, ARROW},      {8, 8, 12, ARROW_DOWN}, {9, 4, 12, FIELD},
      {10, 8, 12, ARROW},      {11, 10, 12, ARROW_DOWN}, {12, 4, 8, END},      {13, 6, 14, KNOB},
      {14, 4, 4, TRACK},       {15, 4, 8, END},        {19, 10, 6, END},       {20, 8, 4, TRACK},
      {21, 10, 6, END},        {22, 12, 8, THUMB},     {23, 4, 20, TAB_ON},    {24, 4, 20, TAB_ON},
      {25, 4, 20, TAB_ON},     {26, 4, 18, TAB_OFF},   {27, 4, 18, TAB_OFF},   {28, 4, 18, TAB_OFF},
      {29, 6, 6, CORNER},      {30, 4, 6, EDGE},       {31, 6, 6, CORNER},     {32, 6, 4, EDGE},
      {33, 4, 4, FILL},        {34, 7, 4, EDGE},       {35, 6, 5, CORNER},     {36, 4, 5, EDGE},
      {37, 6, 5, CORNER},      {38, 4, 18, TITLE},     {39, 4, 18, TITLE},     {40, 4, 18, TITLE},
      {41, 3, 20, END},        {42, 4, 20, INPUT},     {43, 3, 20, END},       {44, 5, 8, CORNER},
      {45, 4, 8, EDGE},        {46, 5, 8, CORNER},     {47, 5, 4, EDGE},       {48, 4, 4, FILL},
      {49, 6, 4, EDGE},        {50, 5, 5, CORNER},     {51, 4, 5, EDGE},       {52, 5, 5, CORNER},
      {65, 5, 18, END},        {66, 4, 18, INPUT},     {67, 5, 18, END}};
  const uint32_t button[4] = {BUTTON0, BUTTON1, BUTTON2, BUTTON3};
  for (int s = 0; s < 4; s++) {
    uint16_t h = s == 3 ? 22 : 20;
    p.push_back({53 + 3 * s, 3, h, button[s]});
    p.push_back({54 + 3 * s, 4, h, button[s]});
    p.push_back({55 + 3 * s, 5, h, button[s]});
  }
  return p;
}

inline int cell_of(uint32_t colour) {
  for (size_t i = 0; i < std::size(tc::CELLS); i++)
    if (tc::CELLS[i] == colour) return (int)i;
  return 0;
}

// The atlas page: 8 cells a row, 24 pixels a side so every piece fits.
constexpr int CELL = 24;
inline bytes theme_atlas() {
  int n = (int)std::size(tc::CELLS), w = 8 * CELL, h = (n + 7) / 8 * CELL;
  std::vector<uint32_t> px((size_t)w * h, 0);
  for (int i = 0; i < n; i++)
    for (int y = 0; y < CELL; y++)
      for (int x = 0; x < CELL; x++) px[(size_t)(i / 8 * CELL + y) * w + (size_t)(i % 8 * CELL + x)] = tc::CELLS[i];
  return gf::png(w, h, px);
}

// Adds the atlas, the sprites (piece k is category-0 sprite k; HUD sprites
// 8 and 9 follow) and, unless bare, the UI and HUD sections. Font slots
// 0-5 name font fn (NONE: none) at size 16 with offsets 0, 1, 2, 0, 4, -2.
inline void add_theme(gf::builder &g, bool bare = false, uint32_t fn = gf::NONE) {
  g.unnamed_list(WORLD_SEC_ATLAS, {g.add_asset(theme_atlas(), false)});
  std::vector<theme_piece> pieces = theme_pieces();
  std::vector<std::vector<gf::descriptor>> sprites;
  auto add = [&](uint16_t w, uint16_t h, uint32_t colour) {
    int c = cell_of(colour);
    gf::frame f{.x = (uint16_t)(c % 8 * CELL), .y = (uint16_t)(c / 8 * CELL), .w = w, .h = h};
    sprites.push_back({dir_of(0, w, h, {f})});
  };
  for (const theme_piece &p : pieces) add(p.w, p.h, p.colour);
  add(20, 18, tc::HUD);
  add(16, 22, tc::HUD);
  g.sprites(0, sprites);
  if (bare) return;
  gf::ui::theme t;
  t.colours.assign(std::begin(tc::TEXT), std::end(tc::TEXT));
  for (int16_t off : {0, 1, 2, 0, 4, -2}) t.fonts.push_back({{0, 16, fn}, off});
  t.sprites.assign(69, gf::sprref{});
  for (size_t k = 0; k < pieces.size(); k++) t.sprites[(size_t)pieces[k].element] = {0, (uint16_t)k};
  g.section(WORLD_SEC_UI).raw(gf::ui::theme_body(t));
  gf::ui::hud h;
  h.sprites[8] = {0, (uint16_t)pieces.size()};
  h.sprites[9] = {0, (uint16_t)(pieces.size() + 1)};
  h.fnt = {0, 16, fn};
  g.section(WORLD_SEC_HUD).raw(gf::ui::hud_body(h));
}

// Texts 0-3 of the English table: tab captions.
inline void add_texts(gf::builder &g, const std::vector<std::string> &texts) {
  bytes b;
  for (const std::string &t : texts) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  g.lang("en", g.add_asset(b, true), "English", {});
}
