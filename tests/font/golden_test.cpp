// Rendered text compared with golden images, each paired with the facts
// that carry its meaning: pen positions, measured boxes, ink rows.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fonts.h"
#include "golden.h"

namespace {

using qw::bytes;

struct image {
  int w, h;
  std::vector<uint32_t> px;
  image(int w_, int h_, uint32_t fill) : w(w_), h(h_), px((size_t)(w_ * h_), fill) {}
  qgf_buf_t buf(int x, int y, uint32_t fg) { return qgf_buf_t{px.data(), w, h, (uint16_t)(w * 4), x, y, fg, 0}; }
  uint32_t at(int x, int y) const { return px[(size_t)(y * w + x)]; }
  // Rows and columns of the region that differ from fill: x0, y0, x1, y1.
  std::array<int, 4> ink(uint32_t fill, int rx0, int ry0, int rx1, int ry1) const {
    std::array<int, 4> b = {rx1, ry1, -1, -1};
    for (int y = ry0; y < ry1; y++)
      for (int x = rx0; x < rx1; x++)
        if (at(x, y) != fill) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
  }
};

// Renders text character by character; returns the pen x after each.
std::vector<int> draw(qgf_t *ctx, qgf_buf_t &buf, const char *text) {
  std::vector<int> pens;
  for (const char *p = text; *p;) {
    int n = qgf_render(ctx, &buf, p);
    EXPECT_GT(n, 0) << p;
    if (n <= 0) break;
    p += n;
    pens.push_back(buf.pen_x);
  }
  return pens;
}

bytes builtin_font() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/player/data/uifont.qgf.gz", std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

constexpr uint32_t NAVY = 0xFF402010;

// The built-in font in every style at 16 pixels, then scaled to 24 and 32.
TEST(FontGolden, BuiltinStyles) {
  bytes gz = builtin_font();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, gz), QGF_OK);
  image img(240, 150, NAVY);
  struct {
    int style, size, y;
    uint32_t fg;
    const char *text;
  } lines[] = {
      {0, 16, 14, 0xFFFFFFFF, "Orvalind: AV fi \xC3\x85\xC3\x89 \xE2\x82\xAC 12"},
      {QGF_BOLD, 16, 30, 0xFF40E0FF, "Bold: AV fi \xC3\x85\xC3\x89"},
      {QGF_ITALIC, 16, 46, 0xFFFFC080, "Italic: AV fi"},
      {QGF_UNDERLINE, 16, 62, 0xFFFFFFFF, "Underline: gjpqy"},
      {QGF_STRIKE, 16, 78, 0xFF8080FF, "Strike: AV fi"},
      {0, 24, 104, 0xFFFFFFFF, "Size 24: AVg"},
      {QGF_BOLD, 32, 140, 0xFFFFFFFF, "32 AVg"},
  };
  std::vector<std::vector<int>> pens;
  for (auto &l : lines) {
    ASSERT_EQ(qgf_select(ctx, QGF_FAMILY_ANY, nullptr, l.style, l.size), QGF_OK);
    qgf_buf_t buf = img.buf(4, l.y, l.fg);
    pens.push_back(draw(ctx, buf, l.text));
  }
  EXPECT_TRUE(golden_match("font_builtin_styles", img.w, img.h, img.px.data()));

  // 8-pixel advances at 16 px, 12 at 24 px, 16 at 32 px.
  EXPECT_EQ(pens[0][0], 12);
  EXPECT_EQ(pens[0][1], 20);
  EXPECT_EQ(pens[5][0], 4 + 12);
  EXPECT_EQ(pens[6][0], 4 + 16);
  // "O" of the first line: unifont's rows 4-13 above the baseline at 14.
  auto o = img.ink(NAVY, 4, 0, 12, 16);
  EXPECT_EQ(o[1], 4);
  EXPECT_EQ(o[3], 13);
  // The underline (row 14 of the box, y 62) runs unbroken under
  // "Underline" and is broken around the descenders of "gjpqy".
  int g_x = pens[3][10];  // the pen after "Underline: "
  for (int x = 3; x < pens[3][8]; x++) EXPECT_EQ(img.at(x, 62), 0xFFFEFEFEu) << x;
  int gaps = 0;
  for (int x = g_x; x < pens[3].back(); x++) gaps += img.at(x, 62) == NAVY;
  EXPECT_GE(gaps, 5);
  // Strike-through on row 8 of the box, from the pen one pixel left.
  EXPECT_NE(img.at(3, 78 - 14 + 8), NAVY);
}

// Hand-drawn contour letters (family 0, height 16, baseline 12) with a
// ligature and kerning, a bold family-0 font, and the bitmap font (family
// 3) that alone has 'B'; all in one gzip'd collection.
qw::font contour_font(bool bold) {
  qw::font f;
  f.family = 0;
  f.bold = bold;
  f.strings = {bold ? "Outline Bold" : "Outline"};
  f.baseline = 12;
  f.ligatures = {"fi"};
  uint8_t t = bold ? 1 : 0;  // the bold font's strokes are a pixel wider
  auto glyph = [&](uint32_t cp, uint8_t w, uint8_t adv, std::vector<bytes> contours) {
    qw::glyph g;
    g.w = w;
    g.h = 16;
    g.adv_x = adv;
    for (auto &c : contours) g.refs.push_back(qw::at(0, 0, f.frag(c)));
    f.glyphs[cp] = g;
    return &f.glyphs[cp];
  };
  using namespace qw;
  qw::glyph *a = glyph('A', 14, 13,
                       {contour({move(0, 12), line(5, 0), line(7 + t, 0), line(12 + t, 12), line(10, 12), line(9, 9),
                                 line(3 + t, 9), line(2 + t, 12), line(0, 12)}),
                        contour({move(4 + t, 7), line(6, 2), line(8, 7), line(4 + t, 7)})});
  glyph('V', 14, 12,
        {contour({move(0, 0), line(2 + t, 0), line(6, 10), line(10 - t, 0), line(12, 0), line(7, 12), line(5, 12),
                  line(0, 0)})});
  glyph('f', 9, 7,
        {contour({move(2, 12), line(2, 4), quad(7, 0, 2, 0), line(7, 2), quad(4 + t, 4, 4 + t, 2), line(4 + t, 12),
                  line(2, 12)}),
         square(0, 5, 2, 6), square(4 + t, 5, 7, 6)});
  glyph('i', 5, 4, {square(1, 4, 3 + t, 12), square(1, 1, 3 + t, 3)});
  glyph(0xF000, 12, 11,  // "fi": the f's arch runs into an undotted stem
        {contour({move(2, 12), line(2, 4), quad(7, 0, 2, 0), line(10 + t, 0), line(10 + t, 12), line(8, 12),
                  line(8, 2), line(7, 2), quad(4 + t, 4, 4 + t, 2), line(4 + t, 12), line(2, 12)}),
         square(0, 5, 2, 6), square(4 + t, 5, 8, 6)});
  qw::glyph space;
  space.w = space.adv_x = 4;
  space.h = 16;
  f.glyphs[' '] = space;
  a->refs.push_back(qw::at(1, 0, f.frag(qw::kern_group({{'V', 'V', f.kern({-3})}}))));
  return f;
}

qw::font b_font() {
  qw::font f = bitmap_font("Pixel");
  f.glyphs['B'] = art_glyph(f, {"........", "........", "######..", "##...##.", "##...##.", "######..", "##...##.",
                                "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", "######..", "........"},
                            8, 16);
  return f;
}

TEST(FontGolden, OutlinesLigatureKerningAndBitmap) {
  bytes all = qw::gzip(qw::collection({contour_font(false).build(), contour_font(true).build(), b_font().build()}));
  ctx_t ctx;
  ASSERT_EQ(load(ctx, all), QGF_OK);
  ASSERT_EQ(ctx->nfonts[0], 2);
  ASSERT_EQ(ctx->nfonts[3], 1);
  image img(128, 64, NAVY);

  ASSERT_EQ(qgf_select(ctx, QGF_FAMILY_ANY, nullptr, 0, 16), QGF_OK);
  qgf_buf_t buf = img.buf(2, 18, 0xFFFFFFFF);
  std::vector<int> pens = draw(ctx, buf, "AV fi\nB");
  // s = 16 x 16 / 12 = 21: A advances (13 x 21 + 15) / 16 = 18 less the
  // kerning -3 x 21 / 16 = -3; V 16; space 6; "fi" one ligature of 15.
  EXPECT_EQ(pens, (std::vector<int>{2 + 18 - 3, 17 + 16, 33 + 6, 39 + 15, 0, 8}));
  EXPECT_EQ(buf.pen_y, 18 + 21);
  // The bitmap 'B' at its native size: one canvas pixel per output pixel,
  // box top at pen y 39 - baseline 14.
  const char *b_rows[] = {"######..", "##...##.", "##...##.", "######.."};
  for (int r = 0; r < 4; r++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(img.at(x, 39 - 14 + 2 + r), b_rows[r][x] == '#' ? 0xFFFFFFFFu : NAVY) << x << "," << r;
  // The outline A (canvas rows 1-12 of 16, scaled by 21/16): ink from the
  // box's second row to a faint row just below the baseline, from the pen.
  auto a = img.ink(NAVY, 0, 0, 17, 24);
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[1], 18 - 16 + 1);
  EXPECT_EQ(a[3], 18 + 1);
  EXPECT_NE(img.at(3, 19), NAVY);  // the faint row under the left leg
  EXPECT_LT(img.at(3, 19) >> 24, 0x40u);
  EXPECT_EQ(img.at(3, 18), 0xFFFFFFFFu);
  // qgf_bbox gives the same pen movement.
  int w = 0, h = 0, l = 0, t = 0;
  ASSERT_EQ(qgf_bbox(ctx, "AV fi", &w, &h, &l, &t), QGF_OK);
  EXPECT_EQ(w, 54 - 2);
  EXPECT_EQ(h, 21);
  EXPECT_EQ(t, 16);

  // The bold font, chosen for a bold selection, and emulated bold on top of
  // the bitmap font's glyphs.
  ASSERT_EQ(qgf_select(ctx, QGF_FAMILY_ANY, nullptr, QGF_BOLD, 16), QGF_OK);
  buf = img.buf(40, 60, 0xFF80FFFF);
  std::vector<int> bold = draw(ctx, buf, "AV fiB");
  EXPECT_EQ(ctx->cur_font, ctx->fonts[3][0]);
  EXPECT_EQ(bold[0], 40 + 18 - 3);
  EXPECT_TRUE(golden_match("font_outline_collection", img.w, img.h, img.px.data()));
}

// A pixmap with colour-map entries (opaque orange, half-transparent green)
// beside a contour square with a blue inner square from a colour command,
// at 16 and 32 pixels and without anti-aliasing.
TEST(FontGolden, ColourGlyphs) {
  qw::font f = bitmap_font("Colour");
  f.colours = {0xFF0080FF, 0x8000FF00, 0xFFFF4000};
  qw::glyph c;
  c.w = c.adv_x = 8;
  c.h = 16;
  c.refs = {qw::at(0, 2, f.frag(qw::pixmap(8, 8, {0, 0, 0, 0, 1, 1, 1, 1,  //
                                                               0, 0xFE, 0xFE, 0, 1, 0xFF, 0xFF, 1,
                                                               0, 0xFE, 0xFE, 0, 1, 0xFF, 0xFF, 1,
                                                               0, 0, 0, 0, 1, 1, 1, 1,
                                                               1, 1, 1, 1, 0, 0, 0, 0,
                                                               1, 0xFF, 0xFF, 1, 0, 2, 2, 0,
                                                               1, 0xFF, 0xFF, 1, 0, 2, 2, 0,
                                                               1, 1, 1, 1, 0, 0, 0, 0})))};
  f.glyphs['c'] = c;
  qw::glyph sq;
  sq.w = 13;
  sq.h = 16;
  sq.adv_x = 13;
  sq.refs = {qw::at(0, 0, f.frag(qw::square(1, 2, 12, 13))), qw::colour(2),
             qw::at(0, 0, f.frag(qw::square(4, 5, 9, 10)))};
  f.glyphs['s'] = sq;
  bytes b = f.build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  image img(128, 56, 0xFF808080);
  struct {
    int style, size, x, y;
  } runs[] = {{0, 16, 2, 14}, {0, 32, 40, 30}, {QGF_NOAA, 16, 2, 48}, {0, 24, 96, 26}};
  for (auto &r : runs) {
    ASSERT_EQ(qgf_select(ctx, 3, nullptr, r.style, r.size), QGF_OK);
    qgf_buf_t buf = img.buf(r.x, r.y, 0xFFFFFFFF);
    draw(ctx, buf, "cs");
  }
  EXPECT_TRUE(golden_match("font_colour_glyphs", img.w, img.h, img.px.data()));
  // At 16 px: the pixmap's first pixel is colour 0 (orange), opaque; a
  // half-transparent green pixel mixes with the grey; 0xFE is white.
  EXPECT_EQ(img.at(2, 2), 0xFF0080FFu);
  uint32_t g = img.at(6, 2);
  EXPECT_EQ(g >> 24, 0x80u);
  EXPECT_EQ(g >> 8 & 0xFF, (0x7F * 0x80 + 0xFF * 0x80) / 255u);
  EXPECT_EQ(img.at(3, 3), 0xFFFFFFFFu);
  // The square's inner part in colour-map entry 2 (blue).
  EXPECT_EQ(img.at(10 + 6, 8), 0xFFFF4000u);
}

}  // namespace
