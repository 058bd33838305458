// The painting routines that draw or measure text: key caps in the built-in
// font, text through a font context, and word wrapping.
#include <string>

#include "draw.h"
#include "main.h"
#include "pixels.h"
#include "qgf.h"
#include "state.h"
#include "theme.h"
#include "world.h"

namespace {

// Row y from column x0 to x1, both included, clipped to the buffer.
void hspan(uint32_t *dst, int W, int H, int pitch, int y, int x0, int x1, uint32_t colour) {
  if (y < 0 || y >= H) return;
  uint32_t *row = px_row(dst, pitch, y);
  for (int x = std::max(x0, 0); x <= x1 && x < W; x++) row[x] = colour;
}

void putc_at(uint32_t cp, int x, int y, uint32_t colour) {
  qgf_dst.pen_x = x;
  qgf_dst.pen_y = y;
  qgf_dst.fg_color = colour;
  qgf_dst.bg_color = 0;
  qgf_putc(cp);
}

}  // namespace

void ui_keycap(uint32_t *dst, int W, int H, int pitch, int x, int y, int w, int h, const ui_key_t &key) {
  if (!dst || w <= 8 || h < 9 || !key.text || !*key.text) return;
  uint32_t fill = key.state == 2 ? 0xFF002000 : key.state == 1 ? 0xFF200000 : key.press == -1 ? 0xFF0F0F0F : 0xFF040404;
  // A box with its corners cut by three, two and one pixels.
  for (int cut = 0; cut < 2; cut++) {
    hspan(dst, W, H, pitch, y + 3 + cut, x + 5 - cut, x + w - 6 + cut, fill);
    hspan(dst, W, H, pitch, y + h - 4 - cut, x + 5 - cut, x + w - 6 + cut, fill);
  }
  for (int r = y + 5; r <= y + h - 6; r++) hspan(dst, W, H, pitch, r, x + 3, x + w - 4, fill);

  const char *text = key.text;
  uint32_t g = qgf_utf8(&text);
  int adv = main_advance(g), lx = x + (w - 8 - adv) / 2 + 4, ly = y + (h - 8) / 2 - 4;
  if (key.state != 2 && key.press != -1) putc_at(g, lx + 1, ly + 1, 0xFF010101);
  uint32_t colour = key.state != 0 ? 0xFFFFFFFF : key.press == -1 ? 0xFF040404 : 0xFFA0A0A0;
  // A held key's label moves down.
  putc_at(g, lx, ly + (key.press == 1 ? key.state : 0), colour);
}

void ui_text(uint32_t *dst, int W, int H, int pitch, int x, int y, qgf_t *font, uint32_t colour, const char *text) {
  if (!dst || !font || !text || !*text || pitch <= 0 || pitch > UINT16_MAX) return;
  qgf_buf_t b{dst, W, H, (uint16_t)pitch, x, y, colour, 0};
  while (*text) {
    if (*text == '\n') {
      b.pen_x = x;
      b.pen_y += font->size;
      text++;
      continue;
    }
    int n = qgf_render(font, &b, text);
    if (n == QGF_ERR_NOGLYPH)
      n = 1;
    else if (n <= 0)
      break;
    text += n;
  }
}

std::optional<std::string> ui_wrap(const char *tmpl, int width, int slot, int *lines, const char *name,
                                   const int32_t *values) {
  if (!tmpl || !*tmpl || width <= 15) return std::nullopt;
  std::string text = state_expand(tmpl, name, values);
  qgf_t *font = ui_font(slot);
  if (!font) return std::nullopt;
  qgf_buf_t b{nullptr, width, font->size, 0, 0, 0, 0, 0};
  std::string out;
  out.reserve(text.size() * 2 + 1);
  int count = 1;
  // The last blank of the line: where it stands in the text and the output.
  size_t none = std::string::npos, blank_in = none, blank_out = none;
  for (size_t at = 0; at < text.size();) {
    const char *p = text.c_str() + at;
    if (*p == ' ') blank_in = at, blank_out = out.size();
    int pen = b.pen_x, n = qgf_render(font, &b, p);
    if (n == QGF_ERR_NOGLYPH)
      n = 1;
    else if (n <= 0)
      break;
    if (*p == '\n') {
      // A line of the text's own: no blank before it may break later lines.
      count++;
      blank_in = blank_out = none;
    } else if (b.pen_x > width && pen > 0) {
      // (A glyph alone on its line stays there, however wide.)
      count++;
      if (blank_in != none) {
        // Break at the blank and measure the words after it again.
        out.resize(blank_out);
        out += '\n';
        at = blank_in + 1;
        blank_in = blank_out = none;
        b.pen_x = 0;
        continue;
      }
      // No blank: the glyph starts the new line, with its own advance.
      out += '\n';
      b.pen_x -= pen;
    }
    out.append(p, (size_t)n);
    at += (size_t)n;
  }
  if (lines) *lines = count;
  return out;
}
