// Text rendering and measuring: one character per call, its glyph found
// among the context's fonts, its canvas box-filtered to the selected size
// into 32-bit pixels, then underline, strike-through, pen and kerning.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "font_int.h"

namespace {

struct found_t {
  qgf_font_t *f = nullptr;
  const uint8_t *rec = nullptr;
  uint32_t c = 0;
  int n = 0;
};

bool try_font(qgf_font_t *f, const char *text, found_t &r) {
  const uint8_t *rec = qgf_lookup(f, text, &r.n, &r.c);
  if (!rec) return false;
  r.f = f;
  r.rec = rec;
  return true;
}

// Passes 1-4 (only when bold or italic is asked), then all fonts; the first
// record found ends the search.
bool search_family(qgf_t *ctx, int fam, const char *text, found_t &r) {
  int want = ctx->style & 3;
  auto pass = [&](auto accept) {
    for (int i = 0; i < ctx->nfonts[fam]; i++) {
      qgf_font_t *f = ctx->fonts[fam][i];
      if (accept(f) && try_font(f, text, r)) return true;
    }
    return false;
  };
  auto style_of = [](const qgf_font_t *f) { return f->type >> 4 & 3; };
  if (want) {
    if (pass([&](auto *f) { return style_of(f) == want && f->height == ctx->size; })) return true;
    if (pass([&](auto *f) { return f->height == ctx->size; })) return true;
    if (pass([&](auto *f) { return style_of(f) == want; })) return true;
    if (want == 3 && pass([&](auto *f) { return style_of(f) != 0; })) return true;
  }
  return pass([](auto *) { return true; });
}

int find_glyph(qgf_t *ctx, const char *text, found_t &r) {
  if (ctx->byname_font) {
    if (try_font(ctx->byname_font, text, r)) return QGF_OK;
  } else {
    ctx->cur_font = nullptr;
    bool one = ctx->family >= 0 && ctx->family < QGF_NFAMILIES;
    if (one && search_family(ctx, ctx->family, text, r)) return QGF_OK;
    for (int fam = 0; fam < QGF_NFAMILIES; fam++)
      if (search_family(ctx, fam, text, r)) return QGF_OK;
  }
  if (ctx->style & QGF_NODEFGLYPH) return QGF_ERR_NOGLYPH;
  int n = r.n;
  for (int fam = 0; fam < QGF_NFAMILIES; fam++) {
    if (!ctx->nfonts[fam]) continue;
    if (const uint8_t *rec = qgf_font_record(ctx->fonts[fam][0], 0)) {
      r = {ctx->fonts[fam][0], rec, 0, n};
      return QGF_OK;
    }
  }
  return QGF_ERR_NOGLYPH;
}

uint32_t swap_rb(uint32_t c) { return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }
int ch(uint32_t c, int i) { return c >> (8 * i) & 0xFF; }

// Colour of a canvas value: the foreground, or the colour map's entry when
// the font has one that reaches it.
bool is_fg(const qgf_font_t *f, uint8_t v);
uint32_t colour_of(const qgf_font_t *f, uint8_t v, uint32_t fg) {
  if (is_fg(f, v)) return fg;
  const uint8_t *p = f->data + f->cmap + 4 * v;
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// Weights of the canvas pixels that the area [a, b) (1/256 pixels) touches
// along one axis; a pixel holding the end with no fraction is not touched.
template <typename F>
void axis(int a, int b, F visit) {
  int first = a >> 8, last = b >> 8;
  if (first == last) {
    if (b > a) visit(first, b - a);
    return;
  }
  visit(first, 256 - (a & 0xFF));
  for (int i = first + 1; i < last; i++) visit(i, 256);
  if (b & 0xFF) visit(last, b & 0xFF);
}

struct box_t {
  int bx, by, W, s, A;
};

struct dest_t {
  qgf_buf_t *buf;
  int w, h, stride;
  bool swap;
  uint32_t *at(int x, int y) const { return buf->pixels + (size_t)y * stride + x; }
  uint32_t get(int x, int y) const { return swap ? swap_rb(*at(x, y)) : *at(x, y); }
  void set(int x, int y, uint32_t v) const { *at(x, y) = swap ? swap_rb(v) : v; }
};

dest_t dest_of(qgf_buf_t *buf) {
  int stride = buf->pitch / 4, w = abs(buf->width);
  if (w > stride) w = stride;  // never past a row of the caller's buffer
  return {buf, w, buf->height, stride, buf->width < 0};
}

// Every canvas sample of the area [sx0, sx1) x [sy0, sy1) (1/256 canvas
// pixels) with its weight, skipping samples past the canvas.
template <typename F>
void samples(const qgf_glyph_t *g, int sx0, int sx1, int sy0, int sy1, F visit) {
  int p = g->pitch, h = g->height;
  axis(sy0, sy1, [&](int row, int wr) {
    if (row >= h) return;
    const uint8_t *src = g->pixels + (size_t)row * p;
    axis(sx0, sx1, [&](int col, int wc) {
      if (col < p) visit(src[col], wc == 256 ? wr : (wc * wr) >> 8);
    });
  });
}

// Source area of box column x or row y along an axis of n canvas pixels
// drawn as m box pixels, in 1/256 canvas pixels.
int area_at(int x, int n, int m) { return (int)(((int64_t)x << 8) * n / m); }

// A canvas value drawn in the foreground whatever the colour map holds.
bool is_fg(const qgf_font_t *f, uint8_t v) {
  return v == 0xFE || !f->cmap || f->cmap + 4 * (uint32_t)v + 4 > f->end;
}

// Runs of one box row of codes (0 not written, 1 all foreground, k > 1
// mix k - 2), appended to out.
void encode_row(const uint8_t *code, int W, std::vector<uint8_t> &out) {
  for (int x = 0; x < W;) {
    uint8_t c = code[x];
    int n = 1, most = c < 2 ? 64 : 128;
    while (x + n < W && n < most && (c < 2 ? code[x + n] == c : code[x + n] >= 2)) n++;
    if (c < 2) {
      out.push_back((uint8_t)((c ? 0x40 : 0) | (n - 1)));
    } else {
      out.push_back((uint8_t)(0x80 | (n - 1)));
      for (int i = 0; i < n; i++) out.push_back((uint8_t)(code[x + i] - 2));
    }
    x += n;
  }
}

// The coverage the filter gives over a box of W x s for every foreground of
// full alpha; a glyph with colours, or too large, gets an unusable one.
qgf_cover_t *make_cover(const qgf_font_t *f, const qgf_glyph_t *g, int W, int s, bool noaa, size_t *bytes) {
  int p = g->pitch, h = g->height;
  std::vector<uint8_t> code, runs;
  qgf_mix_t mix[QGF_MAXMIX];
  int nmix = 0;
  bool usable = (int64_t)W * s <= QGF_COVER_BOX;
  if (usable) code.resize((size_t)W);
  for (int y = 0; usable && y < s; y++) {
    int sy0 = area_at(y, h, s), sy1 = area_at(y + 1, h, s);
    for (int x = 0; usable && x < W; x++) {
      uint8_t &k = code[(size_t)x];
      k = 0;
      uint32_t total = 0, ink = 0, clear = 0;
      samples(g, area_at(x, p, W), area_at(x + 1, p, W), sy0, sy1, [&](uint8_t v, int w) {
        total += w;
        if (v == 0xFF)
          clear++;
        else if (is_fg(f, v))
          ink += w;
        else
          usable = false;
      });
      if (total > (1u << 23)) usable = false;  // sums must stay within 32 bits
      if (!usable || !total) continue;
      // Each clear sample counts 255 whatever its weight, as in the filter.
      uint64_t cov = (255ull * clear + 255ull * ink) / total;
      if (noaa) cov = cov >= 128 ? 255 : 0;
      if (cov <= 15) continue;
      uint8_t alpha = cov > 255 ? 255 : (uint8_t)cov;
      if (ink == total) {
        k = 1;
        continue;
      }
      qgf_mix_t m{(1ull << QGF_RECIP_SHIFT) / total + 1, ink | (uint32_t)alpha << 24, total - ink};
      int i = 0;
      while (i < nmix && (mix[i].ink_alpha != m.ink_alpha || mix[i].clear != m.clear)) i++;
      if (i == nmix) {
        if (nmix == QGF_MAXMIX) {
          usable = false;
          continue;
        }
        mix[nmix++] = m;
      }
      k = (uint8_t)(i + 2);
    }
    if (usable) encode_row(code.data(), W, runs);
  }
  if (!usable) nmix = 0, runs.clear();
  size_t n = sizeof(qgf_cover_t) + nmix * sizeof(qgf_mix_t) + runs.size();
  auto *cv = static_cast<qgf_cover_t *>(malloc(n));
  if (!cv) return nullptr;
  cv->W = W;
  cv->s = s;
  cv->usable = usable;
  cv->nmix = nmix;
  cv->mix = reinterpret_cast<qgf_mix_t *>(cv + 1);
  cv->runs = reinterpret_cast<uint8_t *>(cv->mix + nmix);
  if (nmix) memcpy(cv->mix, mix, nmix * sizeof(qgf_mix_t));
  if (!runs.empty()) memcpy(cv->runs, runs.data(), runs.size());
  *bytes = n;
  return cv;
}

// The usable coverage of the current glyph for box W x s, made on first
// use; none for the scratch canvas or past the context's budget.
const qgf_cover_t *cover_of(qgf_t *ctx, int W, int s) {
  qgf_glyph_t *g = ctx->cur_glyph;
  if (g == &ctx->scratch) return nullptr;
  if (!g->cover && ctx->cover_bytes < QGF_COVER_BUDGET) {
    size_t n = 0;
    g->cover = make_cover(ctx->cur_font, g, W, s, ctx->style & QGF_NOAA, &n);
    ctx->cover_bytes += n;
  }
  // Canvases are keyed by code point alone: a key that two fonts of other
  // heights share (their ligatures are all U+F000 + i) can come with
  // another box, which the filter draws.
  const qgf_cover_t *cv = g->cover;
  return cv && cv->usable && cv->W == W && cv->s == s ? cv : nullptr;
}

// Box columns [xa, xb) that lie inside the destination.
bool columns(const dest_t &d, const box_t &b, int &xa, int &xb) {
  xa = b.bx < 0 ? -b.bx : 0;
  xb = d.w - b.bx < b.W ? d.w - b.bx : b.W;
  return xa < xb;
}

void widen_gap(int x, int &gap0, int &gap1) {
  if (x < gap0) gap0 = x;
  if (x > gap1) gap1 = x;
}

// Writes the box from its kept coverage in an opaque foreground: what the
// filter writes, without reading the canvas. Red and blue are exchanged in
// the colours instead of in every pixel.
void blend(qgf_t *ctx, const dest_t &d, const box_t &b, const qgf_cover_t *cv, int urow, int t, int &gap0, int &gap1) {
  const qgf_buf_t *buf = d.buf;
  bool keep = ctx->style & QGF_KEEPALPHA;
  uint32_t fg = d.swap ? swap_rb(buf->fg_color) : buf->fg_color;
  uint32_t bgc = d.swap ? swap_rb(buf->bg_color) : buf->bg_color;
  // An all-foreground pixel is full | (the pixel & kept).
  uint32_t full = keep ? (fg & 0xFFFFFF) | (bgc ? 0xFF000000u : 0) : fg, kept = keep && !bgc ? 0xFF000000u : 0;
  int xa, xb;
  if (!columns(d, b, xa, xb)) return;
  const uint8_t *run = cv->runs;
  for (int y = 0; y < b.s && b.by + y < d.h; y++) {
    bool shown = b.by + y >= 0, under = y >= urow && y < urow + t;
    uint32_t *row = shown ? d.at(0, b.by + y) : nullptr;
    // A row above the destination, or the part of one past its right edge,
    // is only read past.
    for (int x = 0; x < b.W;) {
      uint8_t head = *run++;
      int n = (head & (head & 0x80 ? 0x7F : 0x3F)) + 1;
      int lo = x > xa ? x : xa, hi = !shown ? lo : x + n < xb ? x + n : xb;
      if (head & 0x80) {
        for (int i = lo; i < hi; i++) {
          const qgf_mix_t &m = cv->mix[run[i - x]];
          uint32_t px = row[b.bx + i], bg = bgc ? bgc : px;
          uint64_t ink = m.ink_alpha & 0xFFFFFF;
          auto channel = [&](int shift) {
            uint64_t n = (bg >> shift & 0xFF) * (uint64_t)m.clear + (fg >> shift & 0xFF) * ink;
            return (uint32_t)(n * m.recip >> QGF_RECIP_SHIFT) << shift;
          };
          uint32_t alpha = keep ? (bgc ? 0xFF000000u : px & 0xFF000000u) : m.ink_alpha & 0xFF000000u;
          row[b.bx + i] = alpha | channel(0) | channel(8) | channel(16);
        }
        run += n;
      } else if (head & 0x40) {
        for (int i = b.bx + lo; i < b.bx + hi; i++) row[i] = full | (row[i] & kept);
      } else {
        hi = lo;  // nothing written
      }
      if (under && lo < hi) {
        widen_gap(lo, gap0, gap1);
        widen_gap(hi - 1, gap0, gap1);
      }
      x += n;
    }
  }
}

// Writes the box; returns the underline gap (first and last box columns
// written in the underline rows). A pixel whose area holds only transparent
// canvas pixels is decided from their count before anything is read.
void filter(qgf_t *ctx, const dest_t &d, const box_t &b, int urow, int t, int &gap0, int &gap1) {
  const qgf_glyph_t *g = ctx->cur_glyph;
  const qgf_font_t *f = ctx->cur_font;
  qgf_buf_t *buf = d.buf;
  int p = g->pitch, h = g->height;
  bool noaa = ctx->style & QGF_NOAA, keep = ctx->style & QGF_KEEPALPHA;
  if (!p || !h) return;
  int xa, xb;
  if (!columns(d, b, xa, xb)) return;
  // Column areas in 1/256 canvas pixels, computed once for every row.
  constexpr int KEPT = 1024;
  int cols[KEPT + 1];
  bool kept_cols = xb - xa <= KEPT;
  if (kept_cols)
    for (int x = xa; x <= xb; x++) cols[x - xa] = area_at(x, p, b.W);
  for (int y = 0; y < b.s && b.by + y < d.h; y++) {
    if (b.by + y < 0) continue;
    int sy0 = area_at(y, h, b.s), sy1 = area_at(y + 1, h, b.s);
    for (int x = xa; x < xb; x++) {
      int sx0 = kept_cols ? cols[x - xa] : area_at(x, p, b.W), sx1 = kept_cols ? cols[x - xa + 1] : area_at(x + 1, p, b.W);
      int64_t total = 0, clear = 0;
      bool ink = false;
      auto each = [&](auto visit) { samples(g, sx0, sx1, sy0, sy1, visit); };
      each([&](uint8_t v, int w) {
        total += w;
        if (v == 0xFF)
          clear++;
        else
          ink = true;
      });
      if (!total) continue;
      auto decide = [&](int64_t c) {
        if (noaa) c = c >= 128 ? 255 : 0;
        return c;
      };
      if (!ink && decide(255 * clear / total) <= 15) continue;

      uint32_t under = d.get(b.bx + x, b.by + y);
      uint32_t bg = buf->bg_color ? buf->bg_color : under;
      int kept = buf->bg_color ? 255 : ch(under, 3);
      int64_t sum[3] = {0, 0, 0}, cov = 0;
      each([&](uint8_t v, int w) {
        if (v == 0xFF) {
          for (int i = 0; i < 3; i++) sum[i] += (int64_t)ch(bg, i) * w;
          cov += 255;
          return;
        }
        uint32_t c = colour_of(f, v, buf->fg_color);
        int a = ch(c, 3);
        for (int i = 0; i < 3; i++)
          sum[i] += a == 255 ? (int64_t)ch(c, i) * w : (int64_t)((255 - a) * ch(bg, i) + ch(c, i) * a) * w / 255;
        cov += (int64_t)a * w;
      });
      int64_t c = decide(cov / total);
      if (c <= 15) continue;
      uint32_t out = 0;
      for (int i = 0; i < 3; i++) {
        int64_t v = sum[i] / total;
        out |= (uint32_t)(v > 255 ? 255 : v) << (8 * i);
      }
      out |= (uint32_t)(keep ? kept : c > 255 ? 255 : c) << 24;
      d.set(b.bx + x, b.by + y, out);
      if (y >= urow && y < urow + t) widen_gap(x, gap0, gap1);
    }
  }
}

// One line of t box rows from row y0, over indexes 0..last (columns from
// bx - 1), blended with the foreground; indexes inside (gap0, gap1) skipped.
void line(qgf_t *ctx, const dest_t &d, const box_t &b, int y0, int t, int last, int gap0, int gap1) {
  uint32_t fg = d.buf->fg_color;
  int fa = ch(fg, 3);
  bool keep = ctx->style & QGF_KEEPALPHA;
  for (int y = b.by + y0; y < b.by + y0 + t; y++) {
    if (y < 0 || y >= d.h) continue;
    for (int i = 0; i <= last; i++) {
      int x = b.bx - 1 + i;
      if (x < 0 || x >= d.w || (gap0 < i && i < gap1)) continue;
      uint32_t px = d.get(x, y), out = 0;
      for (int k = 0; k < 3; k++) {
        int dv = ch(px, k);
        out |= (uint32_t)((dv + (((ch(fg, k) - dv) * fa) >> 8)) & 0xFF) << (8 * k);
      }
      out |= (uint32_t)(keep ? ch(px, 3) : fa) << 24;
      d.set(x, y, out);
    }
  }
}

// The kerning value for next character cp in group fragment off, if any.
bool kern_value(const qgf_font_t *f, uint32_t off, uint32_t cp, int *v) {
  const uint8_t *data = f->data;
  if (off + 2 > f->end) return false;
  uint32_t n = ((data[off] & 0x1F) << 8 | data[off + 1]) + 1u;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = off + 2 + 8 * i;
    if (e + 8 > f->end) return false;
    const uint8_t *p = data + e;
    uint32_t first = p[0] | p[1] << 8 | (p[2] & 0xF) << 16, last = p[3] | p[4] << 8 | (p[5] & 0xF) << 16;
    if (cp < first || cp > last) continue;
    uint32_t run = (uint32_t)(p[2] >> 4) << 24 | (uint32_t)(p[5] >> 4) << 16 | p[7] << 8 | p[6];
    uint64_t pos = (uint64_t)f->kern + run, idx = cp - first;
    while (pos < f->end) {
      uint8_t c = data[pos];
      uint32_t k = (c & 0x7F) + 1u;
      if (idx < k) {
        uint64_t at = c & 0x80 ? pos + 1 : pos + 1 + idx;
        if (at >= f->end) return false;
        *v = (int8_t)data[at];
        return true;
      }
      idx -= k;
      pos += c & 0x80 ? 2 : 1 + k;
    }
    return false;
  }
  return false;
}

void kerning(qgf_t *ctx, qgf_buf_t *buf, const char *next, int s) {
  const qgf_font_t *f = ctx->cur_font;
  if ((ctx->style & QGF_NOKERN) || !f->kern) return;
  int n;
  uint32_t c;
  if (!qgf_lookup(f, next, &n, &c) || c <= 0x20) return;
  const uint8_t *rec = ctx->cur_rec;
  for (int i = 0; i < rec[1]; i++) {
    if (qgf_ref_is_colour(rec, i)) continue;
    uint32_t off = qgf_ref_offset(rec, i);
    int v;
    if (off >= f->end || (f->data[off] & 0xE0) != 0xC0 || !kern_value(f, off, c, &v)) continue;
    int move = v * s / f->height;
    if (rec[6 + i * qgf_ref_size(rec)])
      buf->pen_x += move;
    else
      buf->pen_y += move;
  }
}

}  // namespace

int qgf_render(qgf_t *ctx, qgf_buf_t *buf, const char *text) {
  if (!ctx || !text) return QGF_ERR_INPUT;
  if (!*text) return 0;
  if (*text == '\r' || *text == '\n') {
    if (buf) {
      buf->pen_x = 0;
      if (*text == '\n') buf->pen_y += ctx->line_height ? ctx->line_height : ctx->size;
    }
    return 1;
  }
  if (!ctx->size) return QGF_ERR_NOFACE;
  found_t r;
  if (int e = find_glyph(ctx, text, r)) return e;
  qgf_font_t *f = r.f;
  int H = f->height, B = f->baseline;
  if (!H) return QGF_ERR_NOFACE;
  ctx->cur_font = f;
  ctx->cur_rec = r.rec;
  int s = (ctx->style & QGF_ABSSIZE) || f->family == 3 || !B ? ctx->size : H * ctx->size / B;
  if (s < 1) return QGF_ERR_SIZE;  // a baseline far below the grid
  if (int e = qgf_raster(ctx, r.c, s)) return e;
  if (!buf) return r.n;

  const qgf_glyph_t *g = ctx->cur_glyph;
  if (s > ctx->line_height) ctx->line_height = s;
  int least = ctx->size > 16 ? 2 : 1;
  int W = g->pitch * s / g->height, A = ((g->adv_x - g->left) * s + H - 1) / H;
  if (W < least) W = least;
  if (A < least) A = least;
  bool rtl = ctx->style & QGF_RTL;
  if (g->adv_x) {
    ctx->origin_x = (g->left * s + H - 1) / H + (rtl ? W : 0);
    ctx->origin_y = (g->baseline * s + H - 1) / H;
  } else {
    ctx->origin_x = W / 2;
    ctx->origin_y = 0;
  }
  box_t b{buf->pen_x - ctx->origin_x, buf->pen_y - ctx->origin_y, W, s, A};
  if (buf->pixels) {
    dest_t d = dest_of(buf);
    int t = (s + 64) >> 6, urow = (f->underline * s + H - 1) / H, wide = W > A ? W : A;
    int gap0 = wide, gap1 = 0;
    const qgf_cover_t *cv = buf->fg_color >> 24 == 255 ? cover_of(ctx, W, s) : nullptr;
    if (cv)
      blend(ctx, d, b, cv, urow, t, gap0, gap1);
    else
      filter(ctx, d, b, urow, t, gap0, gap1);
    if (ctx->style & QGF_UNDERLINE) {
      gap0 -= t + 1;
      gap1 += t + 2;
      if (gap1 < gap0) gap1 = gap0 + 1;
      line(ctx, d, b, urow, t, wide, gap0, gap1);
    }
    if (ctx->style & QGF_STRIKE) line(ctx, d, b, s / 2, t, wide + 1, 0, 0);
  }
  ctx->advance = rtl ? -A : A;
  buf->pen_x += ctx->advance;
  buf->pen_y += (g->adv_y * s + H - 1) / H;
  kerning(ctx, buf, text + r.n, s);
  return r.n;
}

int qgf_bbox(qgf_t *ctx, const char *text, int *width, int *height, int *left, int *top) {
  for (int *o : {width, height, left, top})
    if (o) *o = 0;
  if (!ctx || !text) return QGF_ERR_INPUT;
  if (!*text) return QGF_OK;
  qgf_buf_t buf{};
  ctx->line_height = 0;
  int l = 0, t = 0, widest = 0;
  bool first = true;
  for (const char *p = text;;) {
    int n = qgf_render(ctx, &buf, p);
    if (n == 0) break;
    if (n < 0) return n;
    bool newline = *p == '\r' || *p == '\n';
    p += n;
    // Line breaks draw nothing: measuring goes on past them even before any
    // glyph has been drawn since the selection.
    if (newline) continue;
    if (!ctx->cur_glyph) return n;
    if (first) {
      l = ctx->origin_x;
      buf.pen_x += l;
      first = false;
    }
    if (ctx->cur_glyph->adv_x) {
      if (ctx->origin_y > t) t = ctx->origin_y;
    } else if (ctx->cur_glyph->pitch > widest) {
      widest = ctx->cur_glyph->pitch;
    }
  }
  if (!ctx->cur_glyph) return QGF_OK;  // line breaks alone
  if ((ctx->style & QGF_ITALIC) && ctx->cur_font && !(ctx->cur_font->type & 0x20)) buf.pen_x += ctx->size / 4 - l;
  if (ctx->cur_glyph->adv_x) {
    if (width) *width = buf.pen_x;
    if (height) *height = ctx->line_height;
    if (left) *left = l;
    if (top) *top = t;
  } else {
    if (width) *width = widest;
    if (height) *height = buf.pen_y;
  }
  return QGF_OK;
}
