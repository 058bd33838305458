// Rendering and measuring: sizes, the glyph search, the filter's blending,
// pen moves, underline and strike-through, kerning and qgf_bbox.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fonts.h"

namespace {

using qw::bytes;

// A family-0 contour font: 'A' a filled 8 x 12 square standing on the
// baseline (height 16, baseline 12) in a box one pixel wider (contour points
// on the box's right edge fall outside the canvas), and a default glyph at
// U+0000.
qw::font square_font(uint8_t family = 0, bool bold = false) {
  qw::font f;
  f.family = family;
  f.bold = bold;
  f.strings = {bold ? "Square Bold" : "Square"};
  qw::glyph a;
  a.w = 9;
  a.h = 16;
  a.adv_x = 9;
  a.refs = {qw::at(0, 0, f.frag(qw::square(0, 0, 8, 12)))};
  f.glyphs['A'] = a;
  qw::glyph def = a;
  def.refs = {qw::at(0, 0, f.frag(qw::square(1, 1, 7, 11)))};
  f.glyphs[0] = def;
  return f;
}

struct canvas {
  int w, h;
  std::vector<uint32_t> px;
  canvas(int w_, int h_, uint32_t fill = 0xFF000000) : w(w_), h(h_), px((size_t)(w_ * h_), fill) {}
  qgf_buf_t buf(int x, int y, uint32_t fg = 0xFFFFFFFF, uint32_t bg = 0) {
    return qgf_buf_t{px.data(), w, h, (uint16_t)(w * 4), x, y, fg, bg};
  }
  uint32_t at(int x, int y) const { return px[(size_t)(y * w + x)]; }
  // Bounding box of the pixels that differ from the fill.
  void ink(uint32_t fill, int *x0, int *y0, int *x1, int *y1) const {
    *x0 = w, *y0 = h, *x1 = -1, *y1 = -1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (at(x, y) != fill) {
          *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
        }
  }
};

TEST(FontRender, OutputHeight) {
  struct {
    uint8_t family, H, B;
    int style, size, s;
  } cases[] = {
      {3, 16, 14, 0, 16, 16},  // family 3 is sized by its full height
      {3, 16, 14, 0, 24, 24},
      {0, 32, 24, 0, 16, 21},
      {0, 32, 24, QGF_ABSSIZE, 16, 16},
      {0, 16, 0, 0, 20, 20},   // no baseline: the size
      {0, 16, 12, 0, 12, 16},
  };
  for (auto &c : cases) {
    qw::font f = square_font(c.family);
    f.height = c.H;
    f.baseline = c.B;
    bytes b = f.build();
    ctx_t ctx;
    ASSERT_EQ(load(ctx, b), QGF_OK);
    ASSERT_EQ(qgf_select(ctx, QGF_FAMILY_ANY, nullptr, c.style, c.size), QGF_OK);
    qgf_buf_t m{};
    EXPECT_EQ(qgf_render(ctx, &m, "A"), 1);
    EXPECT_EQ(ctx->line_height, c.s) << "H " << (int)c.H << " B " << (int)c.B << " size " << c.size;
  }
}

TEST(FontRender, LineBreaksAndTheEnd) {
  bytes b = square_font().build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, 0, 16), QGF_OK);
  qgf_buf_t m{};
  m.pen_x = 30;
  EXPECT_EQ(qgf_render(ctx, &m, ""), 0);
  EXPECT_EQ(qgf_render(ctx, &m, "\n"), 1);  // by the size right after a selection
  EXPECT_EQ(m.pen_x, 0);
  EXPECT_EQ(m.pen_y, 16);
  EXPECT_EQ(qgf_render(ctx, &m, "A"), 1);
  EXPECT_EQ(qgf_render(ctx, &m, "\r"), 1);
  EXPECT_EQ(m.pen_x, 0);
  EXPECT_EQ(qgf_render(ctx, &m, "\n"), 1);  // then by the tallest glyph drawn
  EXPECT_EQ(m.pen_y, 16 + 21);
  EXPECT_EQ(qgf_render(ctx, nullptr, "\n"), 1);
  EXPECT_EQ(qgf_render(nullptr, &m, "A"), QGF_ERR_INPUT);
  EXPECT_EQ(qgf_render(ctx, &m, nullptr), QGF_ERR_INPUT);
  ctx_t none;
  EXPECT_EQ(qgf_render(none, &m, "A"), QGF_ERR_NOFACE);  // never selected
}

TEST(FontRender, MissingCharactersUseTheDefaultGlyph) {
  bytes b = square_font().build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, 0, 16), QGF_OK);
  qgf_buf_t m{};
  EXPECT_EQ(qgf_render(ctx, &m, "\xE2\x82\xAC!"), 3);
  EXPECT_EQ(ctx->cur_glyph, ctx->cache[0][0][0]);
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, QGF_NODEFGLYPH, 16), QGF_OK);
  EXPECT_EQ(qgf_render(ctx, &m, "\xE2\x82\xAC"), QGF_ERR_NOGLYPH);

  qw::font nodef = square_font();
  nodef.glyphs.erase(0);
  b = nodef.build();
  ctx_t ctx2;
  ASSERT_EQ(load(ctx2, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx2, 0, nullptr, 0, 16), QGF_OK);
  EXPECT_EQ(qgf_render(ctx2, &m, "B"), QGF_ERR_NOGLYPH);
}

TEST(FontRender, SearchOrderOfFamiliesAndStyles) {
  qw::font regular0 = square_font(0), bold1 = square_font(1, true), bold0 = square_font(0, true);
  bytes r0 = regular0.build(), b1 = bold1.build(), b0 = bold0.build();
  qgf_buf_t m{};
  {
    // Any family, bold asked: family 0's regular glyph comes before family
    // 1's bold font of the selected height.
    ctx_t ctx;
    load(ctx, r0);
    load(ctx, b1);
    ASSERT_EQ(qgf_select(ctx, QGF_FAMILY_ANY, nullptr, QGF_BOLD, 16), QGF_OK);
    ASSERT_EQ(qgf_render(ctx, &m, "A"), 1);
    EXPECT_EQ(ctx->cur_font, ctx->fonts[0][0]);
    // Family 1 alone finds its own font.
    ASSERT_EQ(qgf_select(ctx, 1, nullptr, QGF_BOLD, 16), QGF_OK);
    ASSERT_EQ(qgf_render(ctx, &m, "A"), 1);
    EXPECT_EQ(ctx->cur_font, ctx->fonts[1][0]);
  }
  {
    // Within a family a bold font is preferred over an earlier regular one.
    ctx_t ctx;
    load(ctx, r0);
    load(ctx, b0);
    ASSERT_EQ(qgf_select(ctx, 0, nullptr, QGF_BOLD, 16), QGF_OK);
    ASSERT_EQ(qgf_render(ctx, &m, "A"), 1);
    EXPECT_EQ(ctx->cur_font, ctx->fonts[0][1]);
    ASSERT_EQ(qgf_select(ctx, 0, nullptr, 0, 16), QGF_OK);
    ASSERT_EQ(qgf_render(ctx, &m, "A"), 1);
    EXPECT_EQ(ctx->cur_font, ctx->fonts[0][0]);
  }
  {
    // A family without the character falls back to the others.
    qw::font empty = square_font(2);
    empty.glyphs.clear();
    bytes e = empty.build();
    ctx_t ctx;
    load(ctx, e);
    load(ctx, b1);
    ASSERT_EQ(qgf_select(ctx, 2, nullptr, 0, 16), QGF_OK);
    ASSERT_EQ(qgf_render(ctx, &m, "A"), 1);
    EXPECT_EQ(ctx->cur_font, ctx->fonts[1][0]);
  }
}

// A 4 x 4 bitmap block at (0, 0) of a 16-high family-3 font; drawn at size
// 8 every output pixel averages 2 x 2 canvas pixels.
TEST(FontRender, FilterBlendsCoverageOntoTheBuffer) {
  qw::font f = bitmap_font();
  f.glyphs['#'] = art_glyph(f, {"##..", "#...", "....", "...."}, 4, 16);
  f.baseline = 0;
  bytes b = f.build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, 0, 8), QGF_OK);
  canvas c(4, 8, 0xFF204060);
  qgf_buf_t buf = c.buf(0, 0, 0xFFFFFFFF);
  ASSERT_EQ(qgf_render(ctx, &buf, "#"), 1);
  // 3 of 4 set: coverage (3 x 255 x 256 + 255) / 1024 = 191, the colour
  // the weighted mean of white and the pixel below.
  uint32_t p = c.at(0, 0);
  EXPECT_EQ(p >> 24, 191u);
  EXPECT_EQ(p & 0xFF, (3 * 255 * 256 + 0x60 * 256) / 1024u);
  EXPECT_EQ(c.at(1, 0), 0xFF204060u);  // nothing set: untouched
  EXPECT_EQ(c.at(0, 1), 0xFF204060u);
}

TEST(FontRender, CoverageThresholds) {
  // 64 x 64 canvas pixels per output pixel: 4 set pixels give coverage 16
  // (written), 3 give 12 (left alone).
  qw::font f = bitmap_font();
  f.height = 64;
  f.baseline = 0;
  std::vector<std::string> four(64, std::string(8, '.')), three = four;
  four[0] = "####....";
  three[0] = "###.....";
  qw::glyph g4 = art_glyph(f, four, 8, 64), g3 = art_glyph(f, three, 8, 64);
  f.glyphs['4'] = g4;
  f.glyphs['3'] = g3;
  bytes b = f.build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, 0, 8), QGF_OK);
  for (auto [ch, written] : {std::pair{"4", true}, std::pair{"3", false}}) {
    canvas c(2, 8, 0xFF000000);
    qgf_buf_t buf = c.buf(0, 0);
    ASSERT_EQ(qgf_render(ctx, &buf, ch), 1);
    EXPECT_EQ(c.at(0, 0) != 0xFF000000, written) << ch;
    if (written) {
      EXPECT_EQ(c.at(0, 0) >> 24, 16u);
    }
  }
}

// A pixmap of two colour-map pixels with alphas 127 and 128, no
// anti-aliasing: the first writes nothing, the second an opaque blend.
TEST(FontRender, NoAntiAliasingThresholdAndColourMap) {
  qw::font f = bitmap_font();
  f.colours = {0x7F0000FF, 0x800000FF};  // red at alpha 127 and 128
  qw::glyph g;
  g.w = g.adv_x = 2;
  g.h = 16;
  g.refs = {qw::at(0, 0, f.frag(qw::pixmap(2, 1, {0, 1})))};
  f.glyphs['p'] = g;
  f.baseline = 0;
  bytes b = f.build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, QGF_NOAA, 16), QGF_OK);
  canvas c(2, 1, 0xFF00FF00);
  qgf_buf_t buf = c.buf(0, 0);
  ASSERT_EQ(qgf_render(ctx, &buf, "p"), 1);
  EXPECT_EQ(c.at(0, 0), 0xFF00FF00u);
  EXPECT_EQ(c.at(1, 0), (0xFFu << 24) | ((255 - 128) * 255 / 255) << 8 | (128 * 255 / 255));
  // With anti-aliasing the alpha is the coverage.
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, 0, 16), QGF_OK);
  canvas d(2, 1, 0xFF00FF00);
  buf = d.buf(0, 0);
  ASSERT_EQ(qgf_render(ctx, &buf, "p"), 1);
  EXPECT_EQ(d.at(0, 0) >> 24, 127u);
  // KEEPALPHA keeps the buffer's alpha.
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, QGF_KEEPALPHA, 16), QGF_OK);
  canvas e(2, 1, 0x4000FF00);
  buf = e.buf(0, 0);
  ASSERT_EQ(qgf_render(ctx, &buf, "p"), 1);
  EXPECT_EQ(e.at(1, 0) >> 24, 0x40u);
}

TEST(FontRender, NegativeWidthSwapsRedAndBlue) {
  bytes b = square_font().build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, QGF_NOAA, 16), QGF_OK);
  canvas c(20, 24, 0);
  qgf_buf_t buf = c.buf(2, 20, 0xFF0000FF);
  buf.width = -20;
  ASSERT_EQ(qgf_render(ctx, &buf, "A"), 1);
  EXPECT_EQ(c.at(5, 10), 0xFFFF0000u);
}

TEST(FontRender, PenMovesAdvanceAndOrigin) {
  qw::font f = square_font();
  qw::glyph thin;  // advance equal to left: scales to 0
  thin.left = 1;
  thin.adv_x = 1;
  thin.w = 2;
  thin.h = 16;
  f.glyphs['|'] = thin;
  bytes b = f.build();
  struct {
    int style, size;
    const char *text;
    int dx, ox, oy;
  } cases[] = {
      {0, 16, "|", 1, 2, 16},  // at least 1 pixel up to size 16
      {0, 17, "|", 2, 2, 17},  // 2 above it
      {0, 16, "A", 12, 0, 16},  // s = 21: (9 x 21 + 15) / 16
      {QGF_RTL, 16, "A", -12, 11, 16},  // origin x = W = 9 x 21 / 16
  };
  for (auto &c : cases) {
    ctx_t ctx;
    ASSERT_EQ(load(ctx, b), QGF_OK);
    ASSERT_EQ(qgf_select(ctx, 0, nullptr, c.style, c.size), QGF_OK);
    qgf_buf_t m{};
    m.pen_x = 50;
    ASSERT_EQ(qgf_render(ctx, &m, c.text), 1);
    EXPECT_EQ(m.pen_x - 50, c.dx) << c.text << " size " << c.size << " style " << c.style;
    EXPECT_EQ(ctx->origin_x, c.ox) << c.text;
    EXPECT_EQ(ctx->origin_y, c.oy) << c.text;
  }
  // RTL: the box lies left of the pen.
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, QGF_RTL | QGF_NOAA, 16), QGF_OK);
  canvas c(40, 30, 0);
  qgf_buf_t buf = c.buf(30, 24);
  ASSERT_EQ(qgf_render(ctx, &buf, "A"), 1);
  int x0, y0, x1, y1;
  c.ink(0, &x0, &y0, &x1, &y1);
  EXPECT_EQ(ctx->origin_x, 12);  // without anti-aliasing the canvas is 21 rows: 12 wide
  EXPECT_EQ(x0, 30 - 12);
  EXPECT_LT(x1, 30);
}

// 'g' of the bitmap font has its descender in columns 0-5 of rows 8-15;
// the underline (row 14, 1 row thick at size 16) breaks around it.
TEST(FontRender, UnderlineGapAndStrikeRow) {
  bytes b = bitmap_font().build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, QGF_UNDERLINE, 16), QGF_OK);
  canvas c(24, 20, 0xFF000000);
  qgf_buf_t buf = c.buf(8, 14, 0xFF0000FF);
  ASSERT_EQ(qgf_render(ctx, &buf, "g"), 1);
  // Box at x 8; in row 14 the glyph writes box column 5 (".....#..");
  // indexes 4-7 of the line (columns 11-14) are left out, (5 - 2, 5 + 3).
  std::string row;
  // Underline pixels blend to 254 (255 x 255 >> 8), the glyph's are 255.
  for (int x = 0; x < 24; x++) row += c.at(x, 14) == 0xFF0000FEu ? '_' : c.at(x, 14) == 0xFF0000FFu ? '#' : '.';
  EXPECT_EQ(row, ".......____..#._........");

  ASSERT_EQ(qgf_select(ctx, 3, nullptr, QGF_STRIKE, 16), QGF_OK);
  canvas s(24, 20, 0xFF000000);
  buf = s.buf(8, 14, 0xFF0000FF);
  ASSERT_EQ(qgf_render(ctx, &buf, " "), 1);
  std::string strike;
  for (int x = 0; x < 24; x++) strike += s.at(x, 8) == 0xFF0000FEu ? '_' : '.';
  EXPECT_EQ(strike, ".......__________.......");  // box row 8 = s / 2, indexes 0 to 9
  EXPECT_EQ(s.at(10, 7), 0xFF000000u);
}

// Kerning groups on 'A': next characters 'A'-'C' get -2, -2, 3 along x;
// 'V' gets 4 along y (a reference at x 0).
qw::font kerned_font() {
  qw::font f = square_font();
  f.height = 16;
  f.baseline = 16;
  uint32_t runs = f.kern({-2, -2, 3}), down = f.kern({4});
  qw::glyph &a = f.glyphs['A'];
  a.refs.push_back(qw::at(1, 0, f.frag(qw::kern_group({{'A', 'C', runs}}))));
  a.refs.push_back(qw::at(0, 0, f.frag(qw::kern_group({{'V', 'V', down}}))));
  for (uint32_t c : {'B', 'C', 'V'}) f.glyphs[c] = f.glyphs[0];
  return f;
}

TEST(FontRender, KerningAlongXAndY) {
  bytes b = kerned_font().build();
  struct {
    const char *text;
    int style, dx, dy;
  } cases[] = {
      {"AA", 0, 9 - 2, 0}, {"AB", 0, 9 - 2, 0}, {"AC", 0, 9 + 3, 0}, {"AV", 0, 9, 4},
      {"A ", 0, 9, 0},     {"AC", QGF_NOKERN, 9, 0}, {"A", 0, 9, 0},
  };
  for (auto &c : cases) {
    ctx_t ctx;
    ASSERT_EQ(load(ctx, b), QGF_OK);
    ASSERT_EQ(qgf_select(ctx, 0, nullptr, c.style, 16), QGF_OK);
    qgf_buf_t m{};
    ASSERT_EQ(qgf_render(ctx, &m, c.text), 1);
    EXPECT_EQ(m.pen_x, c.dx) << c.text;
    EXPECT_EQ(m.pen_y, c.dy) << c.text;
  }
}

TEST(FontBbox, MeasuresTheLastLine) {
  bytes b = kerned_font().build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, 0, 16), QGF_OK);
  struct {
    const char *text;
    int w, h, l, t;
  } cases[] = {
      {"A", 9, 16, 0, 16},
      {"AC", 9 + 3 + 9, 16, 0, 16},
      {"AA\nB", 9, 16, 0, 16},
      {"\nAB", 9 + 7, 16, 0, 16},  // a leading line break is stepped over
      {"", 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    int w = -1, h = -1, l = -1, t = -1;
    ASSERT_EQ(qgf_select(ctx, 0, nullptr, 0, 16), QGF_OK);
    EXPECT_EQ(qgf_bbox(ctx, c.text, &w, &h, &l, &t), QGF_OK) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
    EXPECT_EQ(l, c.l) << c.text;
    EXPECT_EQ(t, c.t) << c.text;
  }
  // Emulated italic adds a quarter of the size.
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, QGF_ITALIC, 16), QGF_OK);
  int w = 0;
  ASSERT_EQ(qgf_bbox(ctx, "A", &w, nullptr, nullptr, nullptr), QGF_OK);
  EXPECT_EQ(w, 9 + 16 / 4);
  EXPECT_EQ(qgf_bbox(ctx, nullptr, &w, nullptr, nullptr, nullptr), QGF_ERR_INPUT);
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, QGF_NODEFGLYPH, 16), QGF_OK);
  EXPECT_EQ(qgf_bbox(ctx, "Az", &w, nullptr, nullptr, nullptr), QGF_ERR_NOGLYPH);
}

}  // namespace

namespace {

TEST(FontWriter, RefusesKerningOffsetsWithoutRoom) {
  // Bits 20-23 of a run offset have no place in a group entry.
  EXPECT_THROW(qw::kern_group({{'A', 'A', 0x100000}}), std::invalid_argument);
  EXPECT_THROW(qw::kern_group({{'A', 'A', 0x10000000}}), std::invalid_argument);
  qw::bytes ok = qw::kern_group({{'A', 'B', 0x0F0FFFFF & ~0x00F00000u}});
  EXPECT_EQ(ok[2 + 2] >> 4, 0xF);  // after the 2-byte group header: bits 24-27
  EXPECT_EQ(ok[2 + 5] >> 4, 0xF);  // bits 16-19
}

}  // namespace
