// Theme metrics and the UI fonts: every slot holds the game's font (when
// its reference names one that loads) and the built-in font behind it.
#include "theme.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "pieces.h"
#include "platform.h"
#include "sprite.h"

ui_metrics_t ui_metrics;
qgf_t ui_fonts[UI_FONT_COUNT];
std::vector<std::vector<uint8_t>> ui_fontdata;

namespace {

// Whether ui_loadfonts filled slots 0-11; slot 12 follows main_uifont alone.
bool fonts_loaded = false;
const uint8_t *default_for = nullptr;

int widest(std::initializer_list<int> elements) {
  int m = 0;
  for (int e : elements) m = std::max(m, ui_piece_w(e));
  return m;
}
int tallest(std::initializer_list<int> elements) {
  int m = 0;
  for (int e : elements) m = std::max(m, ui_piece_h(e));
  return m;
}
int slot_size(int slot) { return ui_fontsize(world.uifont[slot]); }

// Loads the game font a reference names into ctx (when it names a font
// whose data loads), then the built-in font, and selects the face. A game
// font is selected by its own family, so the built-in font (family 3) only
// serves the characters the game font lacks.
void build(qgf_t *ctx, const world_fontref_t *ref, int style, int size) {
  int family = QGF_FAMILY_ANY;
  if (ref && ref->size && ref->font >= 0 && (size_t)ref->font < ui_fontdata.size()) {
    const std::vector<uint8_t> &data = ui_fontdata[(size_t)ref->font];
    if (!data.empty() && qgf_load(ctx, data.data(), data.size()) == QGF_OK)
      for (int f = 0; f < QGF_NFAMILIES && family == QGF_FAMILY_ANY; f++)
        if (ctx->nfonts[f] > 0) family = f;
  }
  if (main_uifont) qgf_load(ctx, main_uifont, main_uifont_len);
  if (qgf_select(ctx, family, nullptr, style, size) != QGF_OK) qgf_select(ctx, QGF_FAMILY_ANY, nullptr, style, size);
}

void build_default() {
  qgf_free(&ui_fonts[UI_FONT_DEFAULT]);
  ui_fonts[UI_FONT_DEFAULT] = qgf_t{};
  build(&ui_fonts[UI_FONT_DEFAULT], nullptr, 0, 16);
  default_for = main_uifont;
}

}  // namespace

int ui_fontsize(const world_fontref_t &ref) { return ref.size ? std::clamp<int>(ref.size, 8, 192) : 16; }

void ui_calcmetrics() {
  ui_metrics_t &m = ui_metrics;
  m = ui_metrics_t{};
  m.arrow_r_w = widest({10, 11});
  m.win_top_h = tallest({38, 39, 40, 44, 45, 46});
  m.chat_end_w = widest({65, 67});
  m.knob_w = widest({13});
  m.button_h = std::max(slot_size(UI_FONT_BUTTON), tallest({53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64}));
  m.tabwin_right_w = widest({34});
  m.row_h = std::max({slot_size(UI_FONT_TEXT), slot_size(UI_FONT_SELTEXT),
                      tallest({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})});
  m.win_left_w = widest({47});
  m.arrow_l_w = widest({7, 8});
  m.tabwin_bottom_h = tallest({35, 36, 37});
  m.scroll_end_h = tallest({19, 21});
  m.win_right_w = widest({49});
  m.scroll_w = widest({19, 20, 21, 22});
  m.tabbar_h = tallest({23, 24, 25, 26, 27, 28, 29, 30, 31});
  m.button_l_w = widest({53, 56, 59, 62});
  for (int i : {8, 9})
    if (const world_sprite_t *s = spr_get(world.hudspr[i].cat, world.hudspr[i].idx, 0))
      m.hud_cell = std::max({m.hud_cell, s->w, s->h});
  m.button_r_w = widest({55, 58, 61, 64});
  m.chat_h = std::max(slot_size(UI_FONT_TEXT), tallest({65, 66, 67}));
  m.tabwin_left_w = widest({32});
  m.win_bottom_h = tallest({50, 51, 52});
}

void ui_loadfonts() {
  ui_freefonts();
  ui_fontdata.resize(world.font.size());
  for (size_t i = 0; i < ui_fontdata.size(); i++)
    // Read whole but never past its file: a list entry cannot make a buffer
    // larger than the file holds.
    if (!world_read_asset(world.font[i], ui_fontdata[i]) && main_verbose >= 2)
      printf("orvp: error reading font %02X\r\n", (unsigned)i);
  for (int i = 0; i < 12; i++) {
    int style = world.uifont[i].style | (i == UI_FONT_CREDHEAD ? QGF_UNDERLINE : 0);
    build(&ui_fonts[i], &world.uifont[i], style, slot_size(i));
  }
  build_default();
  fonts_loaded = true;
}

void ui_freefonts() {
  for (qgf_t &f : ui_fonts) {
    qgf_free(&f);
    f = qgf_t{};
  }
  ui_fontdata = {};
  fonts_loaded = false;
  default_for = nullptr;
}

qgf_t *ui_font(int slot) {
  if (!main_uifont) return nullptr;
  if (default_for != main_uifont) build_default();
  if (fonts_loaded && slot >= 0 && slot < 12) return &ui_fonts[slot];
  return &ui_fonts[UI_FONT_DEFAULT];
}

qgf_t *ui_newfont(const world_fontref_t *ref) {
  auto *ctx = static_cast<qgf_t *>(calloc(1, sizeof(qgf_t)));
  if (!ctx) return nullptr;
  build(ctx, ref, ref ? ref->style : 0, ref ? ui_fontsize(*ref) : 16);
  ctx->style &= ~QGF_KEEPALPHA;
  return ctx;
}
