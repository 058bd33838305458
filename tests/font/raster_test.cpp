// The rasteriser: canvas geometry, contour fill, bitmaps, pixmaps, bold and
// italic emulation, smoothing, the cache and clipping.
#include <gtest/gtest.h>

#include "fonts.h"

namespace {

using qw::bytes;

// The canvas as text: '#' foreground, '.' transparent, else the index's
// last digit.
std::vector<std::string> picture(const qgf_glyph_t *g) {
  std::vector<std::string> rows;
  for (int y = 0; y < g->height; y++) {
    std::string r;
    for (int x = 0; x < g->pitch; x++) {
      uint8_t v = g->pixels[y * g->pitch + x];
      r += v == 0xFE ? '#' : v == 0xFF ? '.' : (char)('0' + v % 10);
    }
    rows.push_back(r);
  }
  return rows;
}

// A font of one glyph 'x' with the given references, height H (baseline H).
qw::font one_glyph(uint8_t H, uint8_t w, const std::vector<qw::ref> &refs, qw::font f = {}) {
  f.height = f.baseline = H;
  qw::glyph g;
  g.w = g.adv_x = w;
  g.h = H;
  g.refs = refs;
  f.glyphs['x'] = g;
  return f;
}

// Rasterises 'x' and returns its canvas (null on error, *err set).
const qgf_glyph_t *raster(ctx_t &ctx, const bytes &font, int style, int size, int *err = nullptr) {
  EXPECT_EQ(load(ctx, font), QGF_OK);
  EXPECT_EQ(qgf_select(ctx, 0, nullptr, style, size), QGF_OK);
  int e = qgf_render(ctx, nullptr, "x");
  if (err) *err = e;
  return e == 1 ? ctx->cur_glyph : nullptr;
}

TEST(FontRaster, CanvasGeometry) {
  struct {
    uint8_t H, B, w;
    int style, size;
    int h, p, left, adv;
  } cases[] = {
      {16, 16, 8, 0, 16, 16, 8, 0, 8},
      {16, 16, 8, 0, 17, 20, 10, 0, 8},        // scaled up: the multiple of 4 above
      {16, 16, 8, 0, 12, 16, 8, 0, 8},         // smaller sizes keep the design grid
      {16, 12, 8, QGF_NOAA, 16, 21, 11, 0, 8}, // h = s = 16 x 16 / 12
      {16, 16, 8, QGF_BOLD, 16, 16, 9, 0, 8},  // b = 1
      {64, 64, 8, QGF_BOLD, 16, 64, 10, 0, 8}, // b = 2
      {16, 12, 8, QGF_ITALIC, 16, 16, 12, 1, 9},  // p + h / 4; shift (4 x 16 / 4) / 16
  };
  for (auto &c : cases) {
    qw::font f = one_glyph(c.H, c.w, {});
    f.baseline = c.B;
    ctx_t ctx;
    const qgf_glyph_t *g = raster(ctx, f.build(), c.style, c.size);
    ASSERT_NE(g, nullptr);
    SCOPED_TRACE(testing::Message() << "H " << (int)c.H << " style " << c.style << " size " << c.size);
    EXPECT_EQ(g->height, c.h);
    EXPECT_EQ(g->pitch, c.p);
    EXPECT_EQ(g->left, c.left);
    EXPECT_EQ(g->adv_x, c.adv);
    EXPECT_EQ(g->baseline, c.B);
  }
}

TEST(FontRaster, CanvasSizeLimit) {
  // 217 rows x 289 (231 + italic 54 + bold 4) fit; 245 x 256 (191 + 61 + 4)
  // is 62,720 bytes, one more than the scratch canvas holds.
  struct {
    uint8_t H, w;
    int result;
  } cases[] = {{217, 231, 1}, {245, 191, QGF_ERR_SIZE}};
  for (auto &c : cases)
    for (int nocache : {0, (int)QGF_NOCACHE}) {
      qw::font f = one_glyph(c.H, c.w, {});
      ctx_t ctx;
      int err;
      raster(ctx, f.build(), QGF_BOLD | QGF_ITALIC | nocache, 16, &err);
      EXPECT_EQ(err, c.result) << (int)c.H << " nocache " << nocache;
      if (err > 0) {
        EXPECT_EQ((int)ctx->cur_glyph->pitch * ctx->cur_glyph->height, 217 * 289);
      }
    }
  // Without anti-aliasing the canvas is as tall as the output, which a
  // baseline of 1 makes too tall for its height byte.
  qw::font tall = one_glyph(16, 4, {});
  tall.baseline = 1;
  ctx_t ctx;
  int err;
  raster(ctx, tall.build(), QGF_NOAA, 20, &err);
  EXPECT_EQ(err, QGF_ERR_SIZE);
  qw::font flat = one_glyph(1, 4, {});
  flat.baseline = 255;  // s = 1 x 8 / 255 = 0
  ctx_t ctx2;
  raster(ctx2, flat.build(), QGF_NOAA, 8, &err);
  EXPECT_EQ(err, QGF_ERR_SIZE);
}

TEST(FontRaster, Contours) {
  qw::font f;
  uint32_t outer = f.frag(qw::square(1, 1, 7, 7)), inner = f.frag(qw::square(3, 3, 5, 5));
  uint32_t lone = f.frag(qw::contour({qw::move(2, 2)}));
  uint32_t open = f.frag(qw::contour({qw::move(1, 1), qw::line(7, 1), qw::line(7, 7), qw::line(1, 7)}));
  struct {
    const char *what;
    std::vector<qw::ref> refs;
    std::vector<std::string> want;
  } cases[] = {
      {"a square", {qw::at(0, 0, outer)},
       {"........", "........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######."}},
      {"a move-to alone draws nothing", {qw::at(0, 0, lone)},
       {"........", "........", "........", "........", "........", "........", "........", "........"}},
      {"an open contour is closed", {qw::at(0, 0, open)},
       {"........", "........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######."}},
      {"a hole of the same colour", {qw::at(0, 0, outer), qw::at(0, 0, inner)},
       {"........", "........", ".######.", ".######.", ".##..##.", ".##..##.", ".######.", ".######."}},
      {"an inner square in colour 3", {qw::at(0, 0, outer), qw::colour(3), qw::at(0, 0, inner)},
       {"........", "........", ".######.", ".######.", ".##33##.", ".##33##.", ".######.", ".######."}},
      {"placed by its reference", {qw::at(1, 1, inner)},
       {"........", "........", "........", "........", "........", "....##..", "....##..", "........"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ctx_t ctx;
    const qgf_glyph_t *g = raster(ctx, one_glyph(8, 8, c.refs, f).build(), 0, 8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(picture(g), c.want);
  }
}

TEST(FontRaster, CurvesStayInsideTheirHull) {
  // A quadratic and a cubic bulge: the fill lies between the chord and the
  // control points, touching the middle column.
  qw::font f;
  uint32_t q = f.frag(qw::contour({qw::move(1, 8), qw::quad(15, 8, 8, 0), qw::line(1, 8)}));
  uint32_t c = f.frag(qw::contour({qw::move(1, 8), qw::cubic(15, 8, 4, 0, 12, 0), qw::line(1, 8)}));
  for (uint32_t frag : {q, c}) {
    ctx_t ctx;
    const qgf_glyph_t *g = raster(ctx, one_glyph(16, 16, {qw::at(0, 0, frag)}, f).build(), 0, 16);
    ASSERT_NE(g, nullptr);
    auto p = picture(g);
    int top = 16;
    for (int y = 0; y < 16; y++)
      if (p[y].find('#') != std::string::npos) top = std::min(top, y);
    EXPECT_GE(top, 3);
    EXPECT_LE(top, 6);
    EXPECT_EQ(p[7][8], '#');
    EXPECT_EQ(p[7][0], '.');
    EXPECT_EQ(p[9], std::string(16, '.'));
  }
}

TEST(FontRaster, BitmapsScaleBoldAndSmooth) {
  qw::font f;
  uint32_t diag = f.frag(qw::bitmap_art({"#...", ".#..", "..#.", "...#"}));
  struct {
    const char *what;
    int style, size;
    std::vector<std::string> want;
  } cases[] = {
      {"as drawn", 0, 8, {"#.......", ".#......", "..#.....", "...#....", "........", "........", "........", "........"}},
      // b = 1 also moves the fragment right by one pixel.
      {"bold paints two pixels", QGF_BOLD,
       8, {".##......", "..##.....", "...##....", "....##...", ".........", ".........", ".........", "........."}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ctx_t ctx;
    const qgf_glyph_t *g = raster(ctx, one_glyph(8, 8, {qw::at(0, 0, diag)}, f).build(), c.style, c.size);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(picture(g), c.want);
  }
  // Scaled up 3 times (size 20 on a grid of 8: 24 rows) the staircase of
  // the diagonal is filled in by smoothing; NOAA leaves it.
  auto stair = [&](int style) {
    ctx_t ctx;
    const qgf_glyph_t *g = raster(ctx, one_glyph(8, 8, {qw::at(0, 0, diag)}, f).build(), style, 20);
    int n = 0;
    for (int i = 0; i < g->pitch * g->height; i++) n += g->pixels[i] == 0xFE;
    return n;
  };
  int plain = stair(QGF_NOAA), smoothed = stair(0);
  ctx_t ctx;
  const qgf_glyph_t *g = raster(ctx, one_glyph(8, 8, {qw::at(0, 0, diag)}, f).build(), 0, 20);
  EXPECT_EQ(g->height, 24);
  EXPECT_GT(smoothed, 9 * 4);  // four 3 x 3 blocks and the corners between them
  EXPECT_GT(plain, 0);
  for (int i = 0; i < g->pitch * g->height; i++) EXPECT_TRUE(g->pixels[i] == 0xFE || g->pixels[i] == 0xFF);
}

TEST(FontRaster, Pixmaps) {
  qw::font f;
  uint32_t under = f.frag(qw::bitmap_art({"####", "####"}));
  // Literal and repeat packets: transparent, foreground, colour indices.
  uint32_t pm = f.frag(qw::pixmap(4, 2, {0xFF, 0xFE, 1, 2, 0xFF, 0xFF, 0xFF, 5}));
  uint32_t longer = f.frag(qw::pixmap(2, 1, {3, 3, 3, 3, 3, 3}));  // packets past 2 x 1
  uint32_t shorter = f.frag(qw::pixmap(4, 1, {4}));               // the rest stays transparent
  struct {
    const char *what;
    std::vector<qw::ref> refs;
    std::vector<std::string> want;
  } cases[] = {
      {"over a bitmap", {qw::at(0, 0, under), qw::at(0, 0, pm)}, {"##12", "###5", "....", "...."}},
      {"packets past the pixmap", {qw::at(0, 0, longer)}, {"33..", "....", "....", "...."}},
      {"packets short of it", {qw::at(0, 0, shorter)}, {"4...", "....", "....", "...."}},
  };
  for (auto &c : cases) c.want.resize(8, "....");
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ctx_t ctx;
    const qgf_glyph_t *g = raster(ctx, one_glyph(8, 4, c.refs, f).build(), 0, 8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(picture(g), c.want);
  }
}

TEST(FontRaster, FragmentsOutsideTheBoxAreClipped) {
  qw::font f;
  uint32_t wide = f.frag(qw::bitmap_art({std::string(40, '#'), std::string(40, '#')}));
  uint32_t pm = f.frag(qw::pixmap(40, 2, bytes(80, 0xFE)));
  uint32_t sq = f.frag(qw::square(0, 0, 200, 200));
  for (auto refs : std::vector<std::vector<qw::ref>>{{qw::at(2, 3, wide)},
                                                   {qw::at(250, 250, wide)},
                                                   {qw::at(3, 7, pm)},
                                                   {qw::at(0, 0, sq)},
                                                   {qw::at(6, 0, sq)}}) {
    for (int style : {0, (int)QGF_BOLD, (int)QGF_ITALIC, QGF_BOLD | QGF_ITALIC}) {
      ctx_t ctx;
      const qgf_glyph_t *g = raster(ctx, one_glyph(8, 4, refs, f).build(), style, 20);
      ASSERT_NE(g, nullptr);
    }
  }
  ctx_t ctx;
  const qgf_glyph_t *g = raster(ctx, one_glyph(8, 4, {qw::at(2, 3, wide)}, f).build(), 0, 8);
  EXPECT_EQ(picture(g)[3], "..##");
  EXPECT_EQ(picture(g)[5], "....");  // no wrap into the next row
}

TEST(FontRaster, ManyCrossingsInOneRow) {
  // Thin teeth twice over: 800 crossings in every row, beyond the 640 kept.
  std::vector<qw::cmd> cmds = {qw::move(0, 0)};
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < 200; i++) {
      cmds.push_back(qw::line((uint8_t)(i + 1), 190));
      cmds.push_back(qw::line((uint8_t)(i + 1), 0));
    }
  qw::font f;
  uint32_t teeth = f.frag(qw::contour(cmds));
  ctx_t ctx;
  const qgf_glyph_t *g = raster(ctx, one_glyph(200, 255, {qw::at(0, 0, teeth)}, f).build(), 0, 16);
  ASSERT_NE(g, nullptr);
}

TEST(FontRaster, TheCacheServesTheSecondCall) {
  qw::font f;
  uint32_t sq = f.frag(qw::square(1, 1, 7, 7));
  bytes b = one_glyph(8, 8, {qw::at(0, 0, sq)}, f).build();
  ctx_t ctx;
  const qgf_glyph_t *g = raster(ctx, b, 0, 8);
  ASSERT_NE(g, nullptr);
  auto first = picture(g);
  // Poison the fragment: a cached canvas does not read it again.
  size_t at = f.frag_offset(sq);
  std::fill(b.begin() + (long)at, b.begin() + (long)(at + qw::square(1, 1, 7, 7).size()), 0x80);
  ASSERT_EQ(qgf_render(ctx, nullptr, "x"), 1);
  EXPECT_EQ(ctx->cur_glyph, g);
  EXPECT_EQ(picture(ctx->cur_glyph), first);
  // Without the cache the poisoned bytes are drawn (a bitmap now).
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, QGF_NOCACHE, 8), QGF_OK);
  ASSERT_EQ(qgf_render(ctx, nullptr, "x"), 1);
  EXPECT_EQ(ctx->cur_glyph, &ctx->scratch);
  EXPECT_NE(picture(ctx->cur_glyph), first);
}

}  // namespace
