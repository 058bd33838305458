// Window textures: a tabbed window and a plain window with a title bar,
// composed once from the theme's pieces into a new streaming texture.
#include <algorithm>
#include <cstring>

#include "draw.h"
#include "main.h"
#include "pieces.h"
#include "theme.h"
#include "widgets.h"

namespace {

// Textures larger than this a side are not made; it also keeps the pitch
// within what the font renderer takes.
constexpr int64_t WINDOW_MAX = 16384;

// Caption width in a slot, 0 when it does not measure; *top gets its top.
int measure(int slot, const char *text, int *top) {
  int w = 0;
  *top = 0;
  if (!text || !*text || qgf_bbox(ui_font(slot), text, &w, nullptr, nullptr, top) != QGF_OK) return 0;
  return w;
}

// A caption with its top-left at (x, y) in a slot's font, keeping the alpha
// of the pieces under it.
void caption(const ui_canvas &c, int slot, int x, int y, const char *text) {
  int top;
  if (!measure(slot, text, &top)) return;
  qgf_t *f = ui_font(slot);
  ui_text(c.px, c.W, c.H, c.pitch, x, y + top + world.fontoff[slot], f, world.colour[slot], text);
}

// The window's new texture, locked and cleared, or none.
struct locked {
  SDL_Texture *tex = nullptr;
  ui_canvas c{};
  locked(int64_t w, int64_t h) {
    if (!main_renderer || w < 1 || h < 1 || w > WINDOW_MAX || h > WINDOW_MAX) return;
    tex = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, (int)w, (int)h);
    if (!tex) return;
    void *px;
    int pitch;
    if (SDL_LockTexture(tex, nullptr, &px, &pitch) != 0) {
      SDL_DestroyTexture(tex);
      tex = nullptr;
      return;
    }
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    // A locked texture holds whatever was there: start transparent.
    for (int y = 0; y < h; y++) memset(static_cast<uint8_t *>(px) + (size_t)y * pitch, 0, (size_t)w * 4);
    c = {static_cast<uint32_t *>(px), (int)w, (int)h, pitch};
  }
  SDL_Texture *done() {
    if (tex) SDL_UnlockTexture(tex);
    return tex;
  }
};

// Captions of windows keep the alpha of the pieces they stand on, for the
// window routines only: later text in these slots blends as usual.
struct keep_alpha {
  int saved[3];
  keep_alpha() {
    for (int s = 0; s < 3; s++) {
      saved[s] = ui_font(s)->style;
      ui_font(s)->style |= QGF_KEEPALPHA;
    }
  }
  ~keep_alpha() {
    // Backwards: before the fonts are loaded the three slots are one context.
    for (int s = 2; s >= 0; s--) ui_font(s)->style = saved[s];
  }
};

// Below the top of a window: left side, fill and right side (elements e to
// e + 2) down to the bottom bar, then its left corner, edge and right
// corner (e + 3 to e + 5).
void sides_and_bottom(const ui_canvas &c, int e, int top, int bottom_h, int left_w, int right_w) {
  int body = c.H - top - bottom_h, bottom = c.H - bottom_h;
  c.stretch(e, 0, top, ui_piece_w(e), body);
  c.stretch(e + 1, left_w, top, c.W - left_w - right_w, body);
  c.stretch(e + 2, c.W - ui_piece_w(e + 2), top, ui_piece_w(e + 2), body);
  c.piece(e + 3, 0, bottom);
  c.stretch(e + 4, ui_piece_w(e + 3), bottom, c.W - ui_piece_w(e + 3) - ui_piece_w(e + 5));
  c.piece(e + 5, c.W - ui_piece_w(e + 5), bottom);
}

void set_rect(SDL_Rect *rect, int x, int y, int w, int h) {
  if (rect) *rect = {x, y, w, h};
}

}  // namespace

SDL_Texture *ui_tabwindow(int cw, int ch, const int *tabs, int active, const char *title, SDL_Rect *rect,
                          ui_tabx_t *tabx, int step, int extra) {
  if (cw < 1 || ch < 1 || !ui_font(0)) return nullptr;
  const ui_metrics_t &m = ui_metrics;
  // The captions: text-table entries, or the title as the one active tab.
  struct tab {
    const char *text;
    int slot, width, top;
  };
  tab list[UI_TABS_MAX];
  int n = 0;
  if (tabs) {
    for (; n < UI_TABS_MAX && tabs[n]; n++) {
      int t = tabs[n];
      // An entry past the text table has no caption.
      const char *text = t > 0 && t < world.numtext && (size_t)t < world.text.size() ? world.text[(size_t)t] : nullptr;
      int slot = n == active ? UI_FONT_TAB : UI_FONT_TABOFF;
      list[n] = {text, slot, 0, 0};
      list[n].width = measure(slot, text, &list[n].top);
    }
  } else if (title) {
    list[n] = {title, UI_FONT_TAB, 0, 0};
    list[n].width = measure(UI_FONT_TAB, title, &list[n].top);
    n = 1;
  }
  int64_t strip = 0;
  for (int i = 0; i < n; i++) {
    bool on = list[i].slot == UI_FONT_TAB;
    strip += ui_piece_w(on ? 23 : 26) + list[i].width + ui_piece_w(on ? 25 : 28);
  }
  int64_t total = strip + ui_piece_w(29) + ui_piece_w(31), inner = cw;
  if (m.tabwin_left_w + inner + m.tabwin_right_w < total) inner = total - m.tabwin_left_w - m.tabwin_right_w;
  if (step > 0) {
    int64_t borders = (int64_t)m.tabwin_left_w + m.tabwin_right_w + extra;
    inner = step * ((inner - borders + step - 1) / step) + borders;
  }
  int64_t W = m.tabwin_left_w + inner + m.tabwin_right_w, H = (int64_t)m.tabbar_h + ch + m.tabwin_bottom_h;
  locked out(W, H);
  if (!out.tex) return nullptr;
  set_rect(rect, m.tabwin_left_w, m.tabbar_h, (int)W, (int)H);
  const ui_canvas &c = out.c;
  keep_alpha keep;

  // Every top piece stands on the tab bar's bottom line.
  auto on_bar = [&](int e) { return m.tabbar_h - ui_piece_h(e); };
  int x = 0;
  c.piece(29, x, on_bar(29));
  x += ui_piece_w(29);
  int centre = (int)((W - strip) / 2);
  c.stretch(30, x, on_bar(30), centre - x);
  x = std::max(x, centre);
  for (int i = 0; i < n; i++) {
    bool on = list[i].slot == UI_FONT_TAB;
    int left = on ? 23 : 26;
    if (tabx) (*tabx)[(size_t)i] = x;
    c.piece(left, x, on_bar(left));
    x += ui_piece_w(left);
    c.stretch(left + 1, x, on_bar(left + 1), list[i].width);
    if (list[i].width) caption(c, list[i].slot, x, on_bar(left + 1), list[i].text);
    x += list[i].width;
    c.piece(left + 2, x, on_bar(left + 2));
    x += ui_piece_w(left + 2);
  }
  if (tabx) (*tabx)[(size_t)n] = x;
  c.stretch(30, x, on_bar(30), (int)W - ui_piece_w(31) - x);
  c.piece(31, (int)W - ui_piece_w(31), on_bar(31));

  sides_and_bottom(c, 32, m.tabbar_h, m.tabwin_bottom_h, m.tabwin_left_w, m.tabwin_right_w);
  return out.done();
}

SDL_Texture *ui_window(int cw, int ch, const char *title, SDL_Rect *rect) {
  if (cw < 1 || ch < 1 || !ui_font(0)) return nullptr;
  const ui_metrics_t &m = ui_metrics;
  int top = 0, tw = title ? measure(UI_FONT_TITLE, title, &top) : 0;
  int64_t inner = cw;
  if (title) {
    int64_t need = (int64_t)ui_piece_w(38) + ui_piece_w(40) + ui_piece_w(44) + ui_piece_w(46) + tw;
    if (m.win_left_w + inner + m.win_right_w < need) inner = need - m.win_left_w - m.win_right_w;
  }
  int64_t W = m.win_left_w + inner + m.win_right_w, H = (int64_t)m.win_top_h + ch + m.win_bottom_h;
  locked out(W, H);
  if (!out.tex) return nullptr;
  set_rect(rect, m.win_left_w, m.win_top_h, (int)W, (int)H);
  const ui_canvas &c = out.c;
  keep_alpha keep;

  auto on_bar = [&](int e) { return m.win_top_h - ui_piece_h(e); };
  int x = 0;
  c.piece(44, x, on_bar(44));
  x += ui_piece_w(44);
  if (title) {
    c.piece(38, x, on_bar(38));
    x += ui_piece_w(38);
    c.stretch(39, x, on_bar(39), tw);
    if (tw) caption(c, UI_FONT_TITLE, x, on_bar(39), title);
    x += tw;
    c.piece(40, x, on_bar(40));
    x += ui_piece_w(40);
  }
  c.stretch(45, x, on_bar(45), (int)W - ui_piece_w(46) - x);
  c.piece(46, (int)W - ui_piece_w(46), on_bar(46));

  sides_and_bottom(c, 47, m.win_top_h, m.win_bottom_h, m.win_left_w, m.win_right_w);
  return out.done();
}
