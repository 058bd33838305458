// The simple writer: bitmap glyphs of the built-in UI font copied unscaled
// into one global destination, for texts drawn where no font context exists.
#include <cstdlib>

#include "font_int.h"

qgf_buf_t qgf_dst;
const uint8_t *main_uifont;
size_t main_uifont_len;

namespace {

// The checked view of main_uifont, rebuilt whenever the globals change.
const qgf_font_t *uifont_view() {
  static std::unique_ptr<qgf_font_t> view;
  static const uint8_t *for_data;
  static size_t for_len;
  // Only the pointer and length are compared, so new bytes at the same address go unnoticed. A
  // font that failed its check leaves no view and is checked again on the next call.
  if (view && for_data == main_uifont && for_len == main_uifont_len) return view.get();
  view.reset();
  for_data = main_uifont;
  for_len = main_uifont_len;
  qgf_font_t *f = nullptr;
  if (main_uifont && qgf_font_open(main_uifont, main_uifont_len, &f) == QGF_OK) view.reset(f);
  return view.get();
}

// Swaps bits 0-7 with bits 16-23 and keeps the rest: 0x80112233 becomes 0x80332211.
uint32_t swap_rb(uint32_t c) { return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }

struct target_t {
  uint32_t *pixels;
  int w, h, stride;  // stride in pixels
  void put(int x, int y, uint32_t c) const {
    if (x >= 0 && y >= 0 && x < w && y < h) pixels[(size_t)y * stride + x] = c;
  }
  void fill_rows(int x, int y0, int y1, int width, uint32_t c) const {
    for (int y = y0; y < y1; y++)
      for (int i = 0; i < width; i++) put(x + i, y, c);
  }
};

}  // namespace

int qgf_putc(uint32_t cp) {
  const qgf_buf_t &d = qgf_dst;
  if (!d.pixels || d.pitch < 4 || d.height <= 0) return QGF_ERR_INPUT;
  const qgf_font_t *f = uifont_view();
  if (!f) return QGF_ERR_INPUT;
  const uint8_t *rec = qgf_font_record(f, cp);
  if (!rec) return QGF_ERR_NOGLYPH;

  int stride = d.pitch / 4, w = abs(d.width);
  // Width 0, or one wider than a row, becomes the whole row: a pitch of 2560 gives 640 pixels.
  if (!w || w > stride) w = stride;
  target_t t{d.pixels, w, d.height, stride};
  uint32_t fg = d.fg_color, bg = d.bg_color;
  if (d.width < 0) fg = swap_rb(fg), bg = swap_rb(bg);
  int x = d.pen_x, y = d.pen_y, row = 0;

  for (int i = 0; i < rec[1]; i++) {
    if (qgf_ref_is_colour(rec, i)) continue;
    uint32_t off = qgf_ref_offset(rec, i);
    if (off + 2 > f->end || (f->data[off] & 0xE0) != 0x80) continue;
    const uint8_t *bm = f->data + off;
    uint32_t len = (bm[0] & 0x1F) + 1, rows = bm[1] + 1;
    if (off + 2 + len * rows > f->end) continue;
    int ry = rec[6 + i * qgf_ref_size(rec) + 1];
    // row is the first cell row not yet painted. With a background, the gap down to this bitmap is
    // filled here, and the fill after the loop covers the rest of the cell down to rec[3].
    if (bg) t.fill_rows(x, y + row, y + ry, rec[2], bg);
    row = ry;
    for (uint32_t r = 0; r < rows; r++, row++)
      for (uint32_t b = 0; b < len * 8; b++) {
        // The lowest bit is the leftmost pixel: b = 10 reads bit 2 of the second byte.
        bool set = bm[2 + r * len + (b >> 3)] >> (b & 7) & 1;
        if (set || bg) t.put(x + (int)b, y + row, set ? fg : bg);
      }
  }
  if (bg) t.fill_rows(x, y + row, y + rec[3], rec[2], bg);
  // Both advances are unsigned bytes, so the pen moves only right and down. The error returns
  // above leave it where it was.
  qgf_dst.pen_x += rec[4];
  qgf_dst.pen_y += rec[5];
  return QGF_OK;
}
