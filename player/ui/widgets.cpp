// The widgets: button, number field, option selector, slider, text input and
// scroll bar, painted from the theme's pieces into a window's pixels.
#include <algorithm>
#include <cstdio>

#include "draw.h"
#include "osk.h"
#include "pieces.h"
#include "platform.h"
#include "theme.h"
#include "widgets.h"

namespace {

// The top of piece e centred vertically in a row of height row from y.
int centred(int e, int y, int row) { return y + (row - ui_piece_h(e)) / 2; }

// Text in a slot with its pen at x and its box's top at y; nothing when it
// does not measure.
void text_at(const ui_canvas &c, int slot, uint32_t colour, int x, int y, const char *text) {
  qgf_t *f = ui_font(slot);
  int top;
  if (!f || !text || !*text || qgf_bbox(f, text, nullptr, nullptr, nullptr, &top) != QGF_OK) return;
  ui_text(c.px, c.W, c.H, c.pitch, x, y + top, f, colour, text);
}
int text_width(int slot, const char *text) {
  int w = 0;
  qgf_t *f = ui_font(slot);
  if (!f || !text || !*text || qgf_bbox(f, text, &w, nullptr, nullptr, nullptr) != QGF_OK) return 0;
  return w;
}

// The arrows and field of the number field and the option selector: the
// left edge of the field and where the right arrow starts.
struct field_box {
  int text_x, right_x;
};
field_box arrows_and_field(const ui_canvas &c, int x, int y, int w, int flags, bool own_right_width) {
  const ui_metrics_t &m = ui_metrics;
  int left = flags & UI_LEFTDOWN ? 8 : 7, right = flags & UI_RIGHTDOWN ? 11 : 10;
  int rw = ui_piece_w(right), reserve = own_right_width ? rw : ui_piece(right) ? m.arrow_r_w : 0;
  c.piece(left, x + m.arrow_l_w - ui_piece_w(left), centred(left, y, m.row_h));
  int fh = std::max(ui_piece_h(9), m.row_h);
  c.stretch(9, x + m.arrow_l_w, y + (m.row_h - fh) / 2, w - m.arrow_l_w - reserve, fh);
  c.piece(right, x + w - (own_right_width ? rw : m.arrow_r_w), centred(right, y, m.row_h));
  return {x + m.arrow_l_w, x + w - reserve};
}

int font_size(int slot) {
  qgf_t *f = ui_font(slot);
  return f ? f->size : 16;
}

// Sets QGF_KEEPALPHA on a slot for one widget and puts the style back.
struct keep_alpha {
  qgf_t *f;
  int saved;
  explicit keep_alpha(int slot, bool on = true) : f(on ? ui_font(slot) : nullptr), saved(f ? f->style : 0) {
    if (f) f->style |= QGF_KEEPALPHA;
  }
  ~keep_alpha() {
    if (f) f->style = saved;
  }
};

}  // namespace

void ui_button(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int state, const char *caption) {
  // Pieces of other states would index past the theme's elements.
  if (state < 0 || state > 3) return;
  const ui_metrics_t &m = ui_metrics;
  ui_canvas c{px, W, H, pitch};
  int left = 53 + 3 * state, mid = left + 1, right = left + 2;
  c.piece(left, x + m.button_l_w - ui_piece_w(left), centred(left, y, m.button_h));
  int mid_end = ui_piece(right) ? x + w - m.button_r_w : x + w;
  c.stretch(mid, x + m.button_l_w, centred(mid, y, m.button_h), mid_end - x - m.button_l_w);
  c.piece(right, x + w - m.button_r_w, centred(right, y, m.button_h));
  keep_alpha keep(UI_FONT_BUTTON);
  int tw = text_width(UI_FONT_BUTTON, caption);
  if (!tw) return;
  int ty = y + (m.button_h - font_size(UI_FONT_BUTTON)) / 2 + world.fontoff[UI_FONT_BUTTON] + (state == 2);
  text_at(c, UI_FONT_BUTTON, world.colour[5 + state], x + (w - tw) / 2, ty, caption);
}

void ui_number(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int flags, int value) {
  ui_canvas c{px, W, H, pitch};
  field_box b = arrows_and_field(c, x, y, w, flags, false);
  char text[16];
  snprintf(text, sizeof text, "%5d", value);
  int slot = UI_FONT_TEXT + (flags & UI_SELECTED);
  // Right-aligned against the right arrow, wherever in its room it stands.
  int tx = b.right_x - text_width(slot, text);
  text_at(c, slot, world.colour[3 + (flags & UI_SELECTED)], tx, y + (ui_metrics.row_h - font_size(slot)) / 2, text);
}

void ui_option(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int flags, const char *const *items,
               int index) {
  ui_canvas c{px, W, H, pitch};
  field_box b = arrows_and_field(c, x, y, w, flags, true);
  int count = 0;
  while (items && count < UI_OPTIONS_MAX && items[count]) count++;
  if (index < 0 || index >= count || !*items[index]) return;
  int slot = UI_FONT_TEXT + (flags & UI_SELECTED);
  text_at(c, slot, world.colour[3 + (flags & UI_SELECTED)], b.text_x + world.fontoff[4],
          y + (ui_metrics.row_h - font_size(slot)) / 2, items[index]);
}

void ui_slider(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int value, int max) {
  const ui_metrics_t &m = ui_metrics;
  ui_canvas c{px, W, H, pitch};
  c.piece(12, x, centred(12, y, m.row_h));
  int from = x + ui_piece_w(12), to = x + w - ui_piece_w(15);
  c.stretch(14, from, centred(14, y, m.row_h), to - from);
  c.piece(15, to, centred(15, y, m.row_h));
  int64_t knob = max > 0 ? x + (int64_t)value * (w - ui_piece_w(13)) / max : x;
  c.piece(13, (int)std::clamp<int64_t>(knob, INT32_MIN / 2, INT32_MAX / 2), centred(13, y, m.row_h));
}

void ui_input(uint32_t *px, int W, int H, int pitch, int x, int y, int w, int flags, const char *text) {
  const ui_metrics_t &m = ui_metrics;
  ui_canvas c{px, W, H, pitch};
  bool chat = flags == UI_CHATLINE;
  int left = WORLD_THEME_INPUT, mid = left + 1, right = left + 2;
  int tx = x, limit = x + w;
  if (!chat) {
    c.piece(left, x, centred(left, y, m.button_h));
    c.stretch(mid, x + ui_piece_w(left), centred(mid, y, m.button_h), w - ui_piece_w(left) - ui_piece_w(right));
    c.piece(right, x + w - ui_piece_w(right), centred(right, y, m.button_h));
    tx += ui_piece_w(left);
    limit -= ui_piece_w(right);
  }
  int slot = chat ? UI_FONT_TEXT : UI_FONT_TEXT + (flags & UI_SELECTED);
  qgf_t *f = ui_font(slot);
  if (!f || !text || pitch <= 0 || pitch > UINT16_MAX) return;
  keep_alpha keep(slot, !chat);
  uint32_t colour = world.colour[chat ? 9 : 3 + (flags & UI_SELECTED)];
  int caret_h = f->size, row = y + ((chat ? m.chat_h : m.button_h) - caret_h) / 2, pen_y = row;
  int top = 0, height = 0;
  if (*text && qgf_bbox(f, text, nullptr, &height, nullptr, &top) == QGF_OK) {
    pen_y = row + top;
    caret_h = height;
  }
  // The caret blinks at the active input's cursor, when this is its buffer.
  bool editing = osk_text == text && (ticks_now() / 333) % 2 == 1;
  auto caret = [&](int pen, size_t at) {
    if (!editing || at != osk_cursor) return;
    if (caret_h > 0) ui_line(px, W, H, pitch, pen - 1, row, pen - 1, row + caret_h - 1, colour);
  };
  qgf_buf_t b{px, W, H, (uint16_t)pitch, tx, pen_y, colour, 0};
  caret(b.pen_x, 0);
  for (const char *p = text; *p && b.pen_x < limit;) {
    const char *next = p;
    qgf_utf8(&next);
    bool hidden = flags & UI_PASSWORD && !chat;
    int n = qgf_render(f, &b, hidden ? "*" : p);
    if (n < 0 && n != QGF_ERR_NOGLYPH) break;
    // A ligature takes more than one character at once.
    p = !hidden && n > 0 ? p + n : next > p ? next : p + 1;
    caret(b.pen_x, (size_t)(p - text));
  }
}

void ui_scrollbar(uint32_t *px, int W, int H, int pitch, int x, int y, int h, int value, int max) {
  const ui_metrics_t &m = ui_metrics;
  ui_canvas c{px, W, H, pitch};
  auto across = [&](int e) { return x + (m.scroll_w - ui_piece_w(e)) / 2; };
  int track = y, len = h;
  if (ui_piece(19)) {
    c.piece(19, across(19), y + m.scroll_end_h - ui_piece_h(19));
    track += m.scroll_end_h;
    len -= m.scroll_end_h;
  }
  if (ui_piece(21)) len -= m.scroll_end_h;
  c.stretch(20, across(20), track, ui_piece_w(20), len);
  c.piece(21, across(21), track + std::max(len, 0));
  int64_t thumb = max > 0 ? track + (int64_t)value * (len - ui_piece_h(22)) / max : track;
  c.piece(22, across(22), (int)std::clamp<int64_t>(thumb, INT32_MIN / 2, INT32_MAX / 2));
}
