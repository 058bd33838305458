// The painting routines that need no font: fitting, recolouring, tiled
// copies, the digit font, lines, triangles and bevels.
#include "draw.h"

#include <algorithm>
#include <cstdlib>

#include "pixels.h"

// Fits the picture to the box's full width first, then to its height if that comes out too tall: a
// 200 x 200 picture in a 100 x 50 box gives h = 100, so it becomes 50 x 50. Sizes that are not
// positive leave 0 x 0.
void ui_fit(int boxw, int boxh, int picw, int pich, int *outw, int *outh) {
  if (!outw || !outh) return;
  *outw = *outh = 0;
  if (boxw <= 0 || boxh <= 0 || picw <= 0 || pich <= 0) return;
  int64_t w = boxw, h = (int64_t)boxw * pich / picw;
  if (h > boxh) {
    h = boxh;
    w = (int64_t)boxh * picw / pich;
  }
  *outw = (int)std::max<int64_t>(w, 1);
  *outh = (int)std::max<int64_t>(h, 1);
}

// With a palette, an exact grey is swapped for an entry but keeps its own alpha: 0x303030 has r >>
// 5 = 1 and takes palette[6]. Any other colour passes unchanged.
void ui_dye(uint32_t *dst, uint32_t src, const uint32_t *palette) {
  if (palette) {
    // The eight greys 0x10, 0x30, ..., 0xF0 take entries 7 down to 0.
    uint32_t r = src & 0xFF;
    if ((r & 0x1F) == 0x10 && (src & 0xFFFFFF) == r * 0x010101)
      src = (src & 0xFF000000) | (palette[7 - (r >> 5)] & 0xFFFFFF);
  }
  // Nothing shows in a fully transparent pixel, so the source replaces it whole, alpha included.
  if ((*dst >> 24) == 0) {
    *dst = src;
    return;
  }
  *dst = px_blend(*dst, src);
}

// i and j count from the unclipped corner (x, y), so cutting off an edge does not shift the
// pattern. The caller keeps the tile sx, sy, sw, sh inside the source picture.
void ui_tileblit(uint32_t *dst, int W, int H, int pitch, int x, int y, int aw, int ah, const uint32_t *src, int sx,
                 int sy, int sw, int sh, int spitch, int flags) {
  if (!dst || !src || sw <= 0 || sh <= 0 || aw <= 0 || ah <= 0 || sx < 0 || sy < 0) return;
  px_span cols = px_clip(x, aw, W), rows = px_clip(y, ah, H);
  for (int i = rows.from; i < rows.to; i++) {
    const uint32_t *srow = px_row(src, spitch, sy + i % sh);
    uint32_t *drow = px_row(dst, pitch, y + i);
    for (int j = cols.from; j < cols.to; j++) {
      uint32_t s = srow[sx + j % sw], &d = drow[x + j];
      uint32_t a = s >> 24, out;
      if (flags & UI_TILE_GREY) {
        a /= 2;
        uint32_t grey = ((s & 0xFF) + (s >> 8 & 0xFF) + (s >> 16 & 0xFF)) / 3;
        out = px_mix(d, grey * 0x010101, a);
      } else {
        out = px_mix(d, s, a);
      }
      // The mix decides only the colour. With UI_TILE_ALPHA the pixel takes the source's own
      // alpha, not the halved one of the grey case.
      d = (out & 0xFFFFFF) | ((flags & UI_TILE_ALPHA) ? s & 0xFF000000 : d & 0xFF000000);
    }
  }
}

namespace {

// Twelve 4 x 5 glyphs, row by row from bit 19, the leftmost pixel highest.
constexpr uint32_t digit_masks[12] = {0x4AAA4, 0x4C444, 0xC248E, 0xC2C2C, 0x24AE2, 0xE8C2C,
                                      0x68EAC, 0xE2444, 0x4A4A4, 0xEA62C, 0x04040, 0xC2404};

int digit_glyph(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c == ':') return 10;
  if (c == '?') return 11;
  return -1;
}

}  // namespace

void ui_digits(uint32_t *dst, int W, int H, int pitch, int x, int y, uint32_t colour, const char *text) {
  if (!dst || !text) return;
  for (; *text && x < W; text++, x += 4) {
    int g = digit_glyph(*text);
    // A character without a glyph still advances x by 4, leaving a gap.
    if (g < 0) continue;
    for (int i = 0; i < 5 && y + i < H; i++)
      for (int j = 0; j < 4 && x + j < W; j++)
        if (x + j >= 0 && y + i >= 0 && (digit_masks[g] >> (19 - 4 * i - j) & 1))
          px_row(dst, pitch, y + i)[x + j] = colour;
  }
}

// Both ends are drawn. From (0, 0) to (2, 1), err starts at 1 and the pixels are (0, 0), (1, 1),
// (2, 1). Points outside the buffer are walked but not written.
void ui_line(uint32_t *dst, int W, int H, int pitch, int x0, int y0, int x1, int y1, uint32_t colour) {
  if (!dst) return;
  int64_t x = x0, y = y0;
  int64_t dx = std::abs((int64_t)x1 - x0), dy = std::abs((int64_t)y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx - dy;
  for (;;) {
    if (x >= 0 && x < W && y >= 0 && y < H) px_row(dst, pitch, (int)y)[x] = colour;
    // Both tests use the error from before the step, so one pass can move diagonally.
    int64_t e2 = 2 * err;
    if (e2 >= -dy) {
      if (x == x1) break;
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      if (y == y1) break;
      err += dx;
      y += sy;
    }
  }
}

void ui_triangle(uint32_t *dst, int W, int H, int pitch, int x0, int y0, int x1, int y1, int x2, int y2,
                 uint32_t colour) {
  if (!dst || (y0 == y1 && y1 == y2) || (x0 == x1 && x1 == x2)) return;
  struct pt {
    int x, y;
  } p[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
  std::stable_sort(p, p + 3, [](pt a, pt b) { return a.y < b.y; });
  int64_t ya = p[0].y, yb = p[1].y, yc = p[2].y;
  float xa = (float)p[0].x, xb = (float)p[1].x, xc = (float)p[2].x;
  // Row yc is left out. With ya = -3, yc = 5 and H = 4, i runs from 3 to 6, which is rows 0 to 3.
  int64_t from = std::max<int64_t>(0, -ya), to = std::min<int64_t>(yc - ya, (int64_t)H - ya);
  for (int64_t i = from; i < to; i++) {
    float t = (float)i / (float)(yc - ya);
    // u lies on the long edge from top to bottom, e on the upper or lower short edge. Neither
    // division meets zero: the lower edge is used only for rows below ya, which exist past yb only
    // when yc > yb.
    float u = xc * t + xa * (1 - t), e;
    if (ya != yb && i <= yb - ya) {
      float v = (float)i / (float)(yb - ya);
      e = xb * v + xa * (1 - v);
    } else {
      float v = (float)(i - (yb - ya)) / (float)(yc - yb);
      e = xc * v + xb * (1 - v);
    }
    // Truncated positions, limited to the buffer before they become ints.
    int l = px_trunc(std::min(e, u), W), r = px_trunc(std::max(e, u), W);
    uint32_t *row = px_row(dst, pitch, (int)(ya + i));
    for (int c = std::max(l, 0); c <= r && c < W; c++) ui_dye(&row[c], colour, nullptr);
  }
}

// Draws the whole bevel or nothing. The top right and bottom left corner pixels, where light would
// meet dark, stay untouched: at width 4, light covers columns 0 to 2 on top and dark 1 to 3 below.
void ui_bevel(uint32_t *dst, int W, int H, int pitch, int x, int y, int w, int h, uint32_t light, uint32_t fill,
              uint32_t dark) {
  if (!dst || w < 1 || h < 1 || x < 0 || y < 0 || (int64_t)x + w >= W || (int64_t)y + h >= H) return;
  uint32_t *top = px_row(dst, pitch, y), *bottom = px_row(dst, pitch, y + h - 1);
  for (int c = x; c <= x + w - 2; c++) top[c] = light;
  for (int r = y + 1; r <= y + h - 2; r++) px_row(dst, pitch, r)[x] = light;
  for (int c = x + 1; c <= x + w - 1; c++) bottom[c] = dark;
  for (int r = y + 1; r <= y + h - 2; r++) {
    uint32_t *row = px_row(dst, pitch, r);
    row[x + w - 1] = dark;
    for (int c = x + 1; c <= x + w - 2; c++) row[c] = fill;
  }
}
