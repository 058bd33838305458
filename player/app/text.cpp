// Texts in the built-in UI font: widths from its advance table, and drawing
// into the screens' streaming textures.
#include <algorithm>
#include <cstdint>

#include "main.h"
#include "qgf.h"
#include "screen.h"

namespace {

constexpr int LINE_H = 16;

// The next code point of text; a sequence cut short still moves on.
uint32_t next_cp(const char *&text) {
  const char *at = text;
  uint32_t cp = qgf_utf8(&text);
  if (text == at) text++;
  return cp;
}

// Glyphs are put only where the pen stands inside the buffer; the others
// just move it on. qgf_putc clips the rows of each glyph.
void draw_into(uint32_t *px, int pitch, int w, int h, int x, int y, const char *text) {
  if (!px || pitch < 4 || pitch > UINT16_MAX || w <= 0 || h <= 0) return;
  qgf_dst.pixels = px;
  qgf_dst.width = std::min(w, pitch / 4);
  qgf_dst.height = h;
  qgf_dst.pitch = (uint16_t)pitch;
  qgf_dst.pen_x = x;
  qgf_dst.pen_y = y;
  while (*text) {
    uint32_t cp = next_cp(text);
    if (cp == '\n') {
      qgf_dst.pen_x = x;
      qgf_dst.pen_y += LINE_H;
    } else if (qgf_dst.pen_x < 0 || qgf_dst.pen_x >= qgf_dst.width || qgf_putc(cp) != QGF_OK) {
      qgf_dst.pen_x += main_advance(cp);
    }
  }
}

}  // namespace

int screen_textwidth(const char *text) {
  if (!text) return 0;
  int widest = 0, line = 0;
  while (*text) {
    uint32_t cp = next_cp(text);
    if (cp == '\n') {
      widest = std::max(widest, line);
      line = 0;
    } else {
      line += main_advance(cp);
    }
  }
  return std::max(widest, line);
}

void screen_drawtext(SDL_Texture *tex, int x, int y, const char *text) {
  // The texture's own size, whatever screen_tex_w and screen_tex_h say.
  int w = 0, h = 0;
  if (!tex || !text || SDL_QueryTexture(tex, nullptr, nullptr, &w, &h) != 0) return;
  if (y < -15 || x > w || y > h) return;
  if (tex == screen_tex) {
    // Into the locked part only, in the texture's coordinates.
    const SDL_Rect &r = screen_lockrect;
    draw_into(screen_pixels, screen_pitch, r.w, r.h, x - r.x, y - r.y, text);
    return;
  }
  void *px = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(tex, nullptr, &px, &pitch) != 0) return;
  draw_into(static_cast<uint32_t *>(px), pitch, w, h, x, y, text);
  SDL_UnlockTexture(tex);
}
