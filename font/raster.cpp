// The glyph rasteriser: a record's fragments drawn into a one-byte-per-pixel
// canvas at the working resolution, cached per code point. Contours are
// scan-converted in 1/16 pixel with an even-odd toggle fill; bitmaps and
// pixmaps are scaled nearest-neighbour. Every write is clipped to the canvas.
#include <cstdlib>
#include <cstring>

#include "font_int.h"

namespace {

constexpr int MAX_CROSSINGS = 640;

// What every fragment of one glyph is drawn with.
struct draw_t {
  qgf_t *ctx;
  const qgf_font_t *f;
  qgf_glyph_t *g;
  // H is the font's own height, h the canvas height and p the canvas bytes per row, which include
  // the room for slant and bold.
  int H, h, p;
  int bold;      // emulated bold width b, or 0
  bool italic;   // emulated slant
  bool smooth;
  uint8_t colour;

  // Does no bounds check; callers clip or ask inside() first.
  uint8_t *px(int x, int y) const { return g->pixels + (size_t)y * p + x; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < p && y < h; }
  void put(int x, int y, uint8_t v) const {
    if (inside(x, y)) *px(x, y) = v;
  }
  // With H 16 and h 32, font pixel 5 gives 160, which is canvas pixel 10.
  int scale(int v) const { return v * 16 * h / H; }  // font pixels to 1/16 canvas pixels
  // The top leans furthest right: with h 32, row 0 moves 8 pixels, row 16 moves 4 and row 31 none.
  int slant(int row) const { return italic ? (h - row) / 4 : 0; }
};

// --- Contours ----------------------------------------------------------------

void fill(draw_t &d) {
  qgf_t *ctx = d.ctx;
  const int32_t *pt = ctx->points;
  int n = ctx->npoints / 2;
  int A = 0, B = 0;
  bool first = true;
  int list[MAX_CROSSINGS];
  for (int r = 0; r < d.h; r++) {
    int Y = r * 16, count = 0;
    for (int i = 0; i + 1 < n; i++) {
      int64_t x0 = pt[2 * i], y0 = pt[2 * i + 1], x1 = pt[2 * i + 2], y1 = pt[2 * i + 3];
      // An edge owns its larger y but not its smaller one, so a vertex between two edges running
      // the same way counts once and a horizontal edge never does. An edge from y 0 to 32 crosses
      // at 16 and 32, not at 0.
      if (!((y0 < Y && Y <= y1) || (y1 < Y && Y <= y0))) continue;
      int64_t X = (y0 >> 4) == (y1 >> 4) ? (x0 + x1) >> 1 : x0 + (x1 - x0) * (Y - y0) / (y1 - y0);
      X >>= 4;
      X += d.slant(r);
      // The clamp keeps the value within int and leaves headroom for adding A and B below.
      int x = X < -0x100000 ? -0x100000 : X > 0x100000 ? 0x100000 : (int)X;
      if (d.bold && first) {
        // Narrow the spans where this contour starts on paint (an inner
        // contour), widen them elsewhere.
        int cx = x < 0 ? 0 : x >= d.p ? d.p - 1 : x;
        // Only the first crossing of the contour is tested, and its answer serves every row. With
        // bold 1, crossings 10 and 20 give the span 9 to 21 for an outer contour and 11 to 19 for
        // an inner one.
        bool painted = *d.px(cx, r) == d.colour;
        A = painted ? d.bold : -d.bold;
        B = painted ? -d.bold : d.bold;
      }
      first = false;
      if (count == MAX_CROSSINGS) continue;
      int k = count++;
      // Insertion keeps the list in ascending order, which the pairing into spans below depends
      // on.
      for (; k > 0 && list[k - 1] >= x; k--) list[k] = list[k - 1];
      list[k] = x;
    }
    if (count > 1 && count % 2) {
      // An odd count loses its second-last crossing, so the rightmost edge survives: 3, 7, 12
      // becomes 3, 12.
      list[count - 2] = list[count - 1];
      count--;
    }
    for (int k = 0; k + 1 < count; k += 2) {
      int start = list[k] + A, end = list[k + 1] + B;
      if (start < 0) start = 0;
      // Widened spans may overlap, and a pixel toggled twice would turn clear again. With bold 1,
      // crossings 2, 5, 6, 9 give 1 to 6, then 6 to 10 instead of 5 to 10.
      if (k > 0 && start < list[k - 1] + B) start = list[k - 1] + B;
      if (end > d.p) end = d.p;
      for (int x = start; x < end; x++) {
        // Toggling lets an inner contour cut a hole into what an earlier one painted.
        uint8_t *q = d.px(x, r);
        *q = *q == d.colour ? 0xFF : d.colour;
      }
    }
  }
}

void draw_contour(draw_t &d, uint32_t off, int fx, int fy) {
  const uint8_t *data = d.f->data;
  uint32_t end = d.f->end, at = off + 1, count = (data[off] & 0x3F) + 1u;
  if (data[off] & 0x40) {
    if (at >= end) return;
    // The long form has a 14-bit count: bytes 0x41 0x05 give 262 segments.
    count = ((data[off] & 0x3F) << 8 | data[at++]) + 1u;
  }
  uint32_t kinds = at, coords = at + (count + 3) / 4;
  if (coords > end) return;
  static const int ncoord[4] = {2, 2, 4, 6};
  uint32_t need = 0;
  // The coordinate bytes are summed and checked before drawing starts, so the decoding loop below
  // needs no bounds checks. Kinds are packed four to a byte, lowest bits first.
  for (uint32_t i = 0; i < count; i++) need += ncoord[data[kinds + i / 4] >> (2 * (i % 4)) & 3];
  if (coords + need > end) return;

  qgf_t *ctx = d.ctx;
  int w16 = d.p * 16, h16 = d.h * 16;
  ctx->npoints = 0;
  ctx->move_x = ctx->last_x = fx;
  ctx->move_y = ctx->last_y = fy;
  const uint8_t *c = data + coords;
  for (uint32_t i = 0; i < count; i++) {
    int kind = data[kinds + i / 4] >> (2 * (i % 4)) & 3;
    int X[3], Y[3];
    for (int k = 0; k < ncoord[kind] / 2; k++) {
      X[k] = fx + d.scale(c[2 * k]);
      Y[k] = fy + d.scale(c[2 * k + 1]);
    }
    c += ncoord[kind];
    int lx = ctx->last_x, ly = ctx->last_y;
    switch (kind) {
      case 0:
        ctx->move_x = ctx->last_x = X[0];
        ctx->move_y = ctx->last_y = Y[0];
        break;
      case 1: qgf_addpoint(ctx, w16, h16, X[0], Y[0]); break;
      case 2:  // the quadratic's cubic control points
        qgf_bezier(ctx, w16, h16, lx, ly, lx + (X[1] - lx) / 2, ly + (Y[1] - ly) / 2, X[1] + (X[0] - X[1]) / 2,
                   Y[0] + (Y[1] - Y[0]) / 2, X[0], Y[0], 0);
        break;
      // The data stores the end point first, so X[0] is where the curve ends and X[1] and X[2] are
      // its control points.
      case 3: qgf_bezier(ctx, w16, h16, lx, ly, X[1], Y[1], X[2], Y[2], X[0], Y[0], 0); break;
    }
  }
  qgf_contour_close(ctx);
  // npoints counts single coordinates, so this asks for at least three points; fewer enclose no
  // area.
  if (ctx->npoints > 4) fill(d);
}

// --- Bitmaps and pixmaps -----------------------------------------------------

// Fills the gaps of a scaled-up bitmap's staircase: a clear pixel with paint
// above or below and to one side becomes paint, in passes that stay inside
// the fragment's area and the canvas.
void smooth(draw_t &d, int fx, int fy, int Wp, int Hp) {
  // Pixels filled in a pass carry a separate value until the pass ends. Otherwise they would count
  // as paint for their neighbours and the fill would spread within one pass.
  uint8_t mark = d.colour == 0xFD ? 0xFC : 0xFD;
  auto is = [&](int x, int y) { return d.inside(x, y) && *d.px(x, y) == d.colour; };
  // The number of passes grows with the scale: H 16 and h 64 give two, and a canvas at most 4 rows
  // taller than the font gets none.
  for (int k = d.h; k > d.H + 4; k -= 2 * d.H) {
    for (int r = 1; r < Hp - 1; r++)
      for (int c = 1; c < Wp - 1; c++) {
        int x = fx + c, y = fy + r;
        if (!d.inside(x, y) || *d.px(x, y) != 0xFF) continue;
        if ((is(x, y - 1) || is(x, y + 1)) && (is(x - 1, y) || is(x + 1, y))) *d.px(x, y) = mark;
      }
    for (int r = 1; r < Hp - 1; r++)
      for (int c = 1; c < Wp - 1; c++)
        if (d.inside(fx + c, fy + r) && *d.px(fx + c, fy + r) == mark) *d.px(fx + c, fy + r) = d.colour;
  }
}

void draw_bitmap(draw_t &d, uint32_t off, int fx, int fy) {
  const uint8_t *data = d.f->data;
  if (off + 2 > d.f->end) return;
  int L = (data[off] & 0x1F) + 1, R = data[off + 1] + 1, C = L * 8;
  if (off + 2 + (uint32_t)(L * R) > d.f->end) return;
  const uint8_t *rows = data + off + 2;
  fx >>= 4;
  fy >>= 4;
  int Wp = C * d.h / d.H, Hp = R * d.h / d.H;
  for (int r = 0; r < Hp; r++) {
    // The slant follows the canvas row, not the fragment's own row, so all pieces of a glyph lean
    // along one line. An Hp of 0 never enters the loop, so the division has a nonzero divisor.
    int sr = r * R / Hp, y = fy + r, x0 = fx + d.slant(fy + r);
    for (int c = 0; c < Wp; c++) {
      int sc = c * C / Wp;
      if (!(rows[sr * L + (sc >> 3)] >> (sc & 7) & 1)) continue;
      // Emulated bold repeats each painted pixel to the right.
      for (int k = 0; k <= d.bold; k++) d.put(x0 + c + k, y, d.colour);
    }
  }
  if (d.smooth) smooth(d, fx, fy, Wp, Hp);
}

void draw_pixmap(draw_t &d, uint32_t off, int fx, int fy) {
  const uint8_t *data = d.f->data;
  if (off + 4 > d.f->end) return;
  uint32_t P = ((data[off] & 0x1F) << 8 | data[off + 1]) + 1u;
  int C = data[off + 2] + 1, R = data[off + 3] + 1;
  if (off + 4 + P > d.f->end) return;
  // Unpacked pixels; packets past C x R stop, pixels never reached stay
  // transparent.
  uint8_t buf[65536];
  // C and R are at most 256 each, so total never exceeds buf.
  size_t total = (size_t)C * R, o = 0;
  memset(buf, 0xFF, total);
  const uint8_t *in = data + off + 4, *in_end = in + P;
  while (in < in_end && o < total) {
    uint8_t c = *in++;
    // A set high bit repeats the next byte, otherwise n bytes are copied: 0x83 0x10 gives four
    // pixels of 0x10.
    size_t n = (c & 0x7F) + 1u;
    if (c & 0x80) {
      if (in == in_end) break;
      uint8_t v = *in++;
      for (size_t i = 0; i < n && o < total; i++) buf[o++] = v;
    } else {
      for (size_t i = 0; i < n && o < total && in < in_end; i++) buf[o++] = *in++;
    }
  }
  fx >>= 4;
  fy >>= 4;
  int Wp = C * d.h / d.H, Hp = R * d.h / d.H;
  for (int r = 0; r < Hp; r++) {
    const uint8_t *src = buf + (size_t)C * (r * R / Hp);
    int y = fy + r, x0 = fx + d.slant(fy + r);
    for (int c = 0; c < Wp; c++) {
      uint8_t v = src[c * C / Wp];
      if (v != 0xFF) d.put(x0 + c, y, v);
    }
  }
}

void draw_fragments(draw_t &d, const uint8_t *rec) {
  d.colour = 0xFE;
  for (int i = 0; i < rec[1]; i++) {
    const uint8_t *r = rec + 6 + i * qgf_ref_size(rec);
    if (qgf_ref_is_colour(rec, i)) {
      // A colour holds for the next fragment only; the reset at the end of the loop is skipped
      // here so that it reaches that fragment.
      d.colour = r[2];
      continue;
    }
    uint32_t off = qgf_ref_offset(rec, i);
    if (off < d.f->end) {
      // Adding the bold width moves the glyph right, which leaves room for spans that fill widens
      // to the left.
      int fx = (d.bold + r[0]) * 16 * d.h / d.H, fy = r[1] * 16 * d.h / d.H;
      uint8_t b = d.f->data[off];
      if (b < 0x80)
        draw_contour(d, off, fx, fy);
      else if (b < 0xA0)
        draw_bitmap(d, off, fx, fy);
      else if (b < 0xC0)
        draw_pixmap(d, off, fx, fy);
    }
    d.colour = 0xFE;
  }
}

// The cache slot of code point c, allocating its tables; none on failure.
qgf_glyph_t **cache_slot(qgf_t *ctx, uint32_t c) {
  // U+1F600 lands in [1][0xF6][0x00]. Tables made before a failed allocation stay in the cache and
  // serve the next attempt.
  auto &plane = ctx->cache[c >> 16];
  if (!plane && !(plane = static_cast<qgf_glyph_t ***>(calloc(256, sizeof *plane)))) return nullptr;
  auto &table = plane[(c >> 8) & 0xFF];
  if (!table && !(table = static_cast<qgf_glyph_t **>(calloc(256, sizeof *table)))) return nullptr;
  return &table[c & 0xFF];
}

}  // namespace

int qgf_raster(qgf_t *ctx, uint32_t c, int s) {
  const qgf_font_t *f = ctx->cur_font;
  const uint8_t *rec = ctx->cur_rec;
  bool nocache = ctx->style & QGF_NOCACHE;
  // A hit ignores s and the current font, style and size, since the key is the code point alone.
  // qgf_select and load_font therefore flush the cache.
  if (!nocache && ctx->cache[c >> 16] && ctx->cache[c >> 16][(c >> 8) & 0xFF] &&
      ctx->cache[c >> 16][(c >> 8) & 0xFF][c & 0xFF]) {
    ctx->cur_glyph = ctx->cache[c >> 16][(c >> 8) & 0xFF][c & 0xFF];
    return QGF_OK;
  }
  int H = f->height, B = f->baseline, size = ctx->size;
  // Without QGF_NOAA, a size above the font height goes up to the next multiple of 4, and smaller
  // sizes use the font height: with H 16, size 24 gives 28 and size 12 gives 16.
  int h = ctx->style & QGF_NOAA ? s : size > H ? (size + 4) & ~3 : H;
  if (h < 1 || h > 255) return QGF_ERR_SIZE;  // the canvas height is a byte
  bool italic = (ctx->style & QGF_ITALIC) && !(f->type & 0x20);
  // Type bits 0x10 and 0x20 turn off emulated bold and slant. The bold width grows with the font:
  // H 20 gives 1, H 64 gives 2.
  int bold = (ctx->style & QGF_BOLD) && !(f->type & 0x10) ? (H + 64) >> 6 : 0;
  // Rounds up so that the last partial column fits: 7 pixels at H 16 and h 28 are 12.25, so 13.
  int w = (rec[2] * h + H - 1) / H;
  int p = w + (italic ? h / 4 : 0) + bold;
  // The limit holds for cached canvases too, and it also keeps p within the 16-bit pitch.
  if ((size_t)p * h >= QGF_SCRATCH) return QGF_ERR_SIZE;

  qgf_glyph_t *g = &ctx->scratch;
  qgf_glyph_t **slot = nullptr;
  if (nocache) {
    g->pixels = ctx->scratch_pixels;
  } else {
    if (!(slot = cache_slot(ctx, c))) return QGF_ERR_ALLOC;
    // Header and pixels share one block, so a single free releases both.
    if (!(g = static_cast<qgf_glyph_t *>(malloc(sizeof(qgf_glyph_t) + (size_t)p * h)))) return QGF_ERR_ALLOC;
    g->pixels = reinterpret_cast<uint8_t *>(g + 1);
  }
  // This is the lean at the baseline row: with H 16, B 12 and h 32 it is 2, the same as slant(24).
  // Glyphs that do not advance get none.
  int shift = italic && rec[4] && H > B ? (H - B) * h / 4 / H : 0;
  auto byte = [](int v) { return (uint8_t)(v > 255 ? 255 : v); };
  g->cover = nullptr;
  g->pitch = (uint16_t)p;
  g->height = (uint8_t)h;
  g->left = byte((rec[0] & 0x3F) + shift);
  g->adv_x = byte(rec[4] + shift);
  g->adv_y = rec[5];
  memset(g->pixels, 0xFF, (size_t)p * h);

  draw_t d{ctx, f, g, H, h, p, bold, italic, !(ctx->style & (QGF_NOSMOOTH | QGF_NOAA)), 0xFE};
  draw_fragments(d, rec);
  g->baseline = (uint8_t)B;
  // The slot is filled only after drawing, so an error return above leaves it empty. Under
  // QGF_NOCACHE the current glyph is the scratch canvas, which the next such call overwrites.
  if (slot) *slot = g;
  ctx->cur_glyph = g;
  return QGF_OK;
}
