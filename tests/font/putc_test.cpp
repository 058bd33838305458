// The simple writer: unscaled bitmap glyphs of main_uifont into qgf_dst.
#include <gtest/gtest.h>

#include "fonts.h"

namespace {

// The canary differs from both colours, so a pixel that was never written can be told from a
// painted one.
constexpr uint32_t FG = 0xFF0000FF, BG = 0xFF00FF00, CANARY = 0x12345678;

// A destination of w x h pixels (pitch w * 4) filled with the canary, and
// main_uifont set to the given font for the test's lifetime.
struct putc_fixture {
  // The global main_uifont points into this copy, so the fixture has to stay alive and in place
  // while glyphs are drawn.
  qw::bytes font;
  std::vector<uint32_t> px;
  int w, h;
  putc_fixture(const qw::bytes &f, int w_, int h_) : font(f), px((size_t)(w_ * h_), CANARY), w(w_), h(h_) {
    main_uifont = font.data();
    main_uifont_len = font.size();
    // The pitch is in bytes and held in 16 bits, so w may be at most 16,383. The pen starts at 0,
    // 0, and background 0 leaves the clear pixels of a glyph untouched.
    qgf_dst = qgf_buf_t{px.data(), w, h, (uint16_t)(w * 4), 0, 0, FG, 0};
  }
  // Clears the globals before the vectors go, so that no later test finds pointers to freed
  // memory.
  ~putc_fixture() {
    main_uifont = nullptr;
    main_uifont_len = 0;
    qgf_dst = {};
  }
  // Indexes by the real buffer width, not by qgf_dst.width, so pixels beyond a narrower clip can
  // be inspected. There is no range check.
  uint32_t at(int x, int y) const { return px[(size_t)(y * w + x)]; }
  // The buffer as text: '#' foreground, 'o' background, '.' untouched.
  std::vector<std::string> picture() const {
    std::vector<std::string> rows;
    for (int y = 0; y < h; y++) {
      std::string r;
      for (int x = 0; x < w; x++) {
        uint32_t v = at(x, y);
        // Compares with the colours set at the time of the call; a '?' marks a value that is
        // neither of them nor the canary.
        r += v == CANARY ? '.' : v == qgf_dst.fg_color ? '#' : v == qgf_dst.bg_color ? 'o' : '?';
      }
      rows.push_back(r);
    }
    return rows;
  }
};

// 'A' is a 6 x 8 block (columns 1-6, rows 6-13) of an 8 x 16 box.
TEST(FontPutc, CopiesSetBitsAndMovesThePen) {
  putc_fixture t(bitmap_font().build(), 12, 16);
  // With the pen at 2, glyph columns 1-6 land in buffer columns 3-8, and the advance of 8 moves
  // the pen to 10.
  qgf_dst.pen_x = 2;
  ASSERT_EQ(qgf_putc('A'), QGF_OK);
  EXPECT_EQ(qgf_dst.pen_x, 10);
  EXPECT_EQ(qgf_dst.pen_y, 0);
  auto p = t.picture();
  for (int y = 0; y < 16; y++) EXPECT_EQ(p[(size_t)y], y >= 6 && y < 14 ? "...######..." : "............") << y;
}

TEST(FontPutc, BackgroundPaintsTheWholeBox) {
  // The 8 x 16 box placed at 1, 1 leaves a border one pixel wide, where any painting outside the
  // box would show.
  putc_fixture t(bitmap_font().build(), 10, 18);
  qgf_dst.bg_color = BG;
  qgf_dst.pen_x = 1;
  qgf_dst.pen_y = 1;
  ASSERT_EQ(qgf_putc('A'), QGF_OK);
  auto p = t.picture();
  EXPECT_EQ(p[0], "..........");
  for (int y = 1; y < 17; y++) EXPECT_EQ(p[(size_t)y], y >= 7 && y < 15 ? ".o######o." : ".oooooooo.") << y;
  EXPECT_EQ(p[17], "..........");
  // A glyph without fragments is all background.
  ASSERT_EQ(qgf_putc(' '), QGF_OK);
  // The pen stood at 9 after 'A', so only the first column of the blank's box fits the buffer.
  EXPECT_EQ(t.at(9, 1), BG);
}

TEST(FontPutc, ClipsToTheDestination) {
  // At pen y -9 the block's rows 6-13 fall on rows -3 to 4, so rows 0-4 are painted and row 5 is
  // not. At pen x -3 its columns 1-6 fall on -2 to 3, filling all four columns.
  struct {
    const char *what;
    int w, h, width, pen_x, pen_y;
    std::vector<std::string> want;  // rows 0.. of the buffer
  } cases[] = {
      {"pen y -9 draws from the glyph's tenth row", 6, 6, 6, 0, -9,
       {".#####", ".#####", ".#####", ".#####", ".#####", "......"}},
      {"right edge", 4, 8, 4, 1, -6, {"..##", "..##", "..##", "..##", "..##", "..##", "..##", "..##"}},
      {"left of the buffer", 4, 2, 4, -3, -6, {"####", "####"}},
      {"width 0 stands for the pitch", 4, 1, 0, 1, -6, {"..##"}},
      {"a width beyond the pitch is cut to it", 4, 1, 40, 1, -6, {"..##"}},
      {"a narrower width clips before the pitch", 4, 1, 3, 1, -6, {"..#."}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    putc_fixture t(bitmap_font().build(), c.w, c.h);
    // Only the width changes; the pitch stays at four bytes for each column of the buffer.
    qgf_dst.width = c.width;
    qgf_dst.pen_x = c.pen_x;
    qgf_dst.pen_y = c.pen_y;
    ASSERT_EQ(qgf_putc('A'), QGF_OK);
    EXPECT_EQ(t.picture(), c.want);
  }
}

TEST(FontPutc, NegativeWidthSwapsRedAndBlue) {
  putc_fixture t(bitmap_font().build(), 8, 16);
  // The size of the number still gives the width, and its sign asks for the swap: 0xFF0000FF is
  // stored as 0xFFFF0000, with alpha and green in place.
  qgf_dst.width = -8;
  qgf_dst.fg_color = 0xFF0000FF;  // pure red
  ASSERT_EQ(qgf_putc('A'), QGF_OK);
  EXPECT_EQ(t.at(1, 6), 0xFFFF0000u);
}

TEST(FontPutc, RefusesWhatItCannotDraw) {
  putc_fixture t(bitmap_font().build(), 8, 16);
  EXPECT_EQ(qgf_putc('Z'), QGF_ERR_NOGLYPH);
  // Its low 16 bits are those of 'A', so a look-up that cut the code point short would wrongly
  // find a glyph.
  EXPECT_EQ(qgf_putc(0x110041), QGF_ERR_NOGLYPH);
  qgf_dst.height = 0;  // no unlimited height: the buffer's end is unknown
  EXPECT_EQ(qgf_putc('A'), QGF_ERR_INPUT);
  // Each field is put back before the next is spoiled, so every refusal has a single cause.
  qgf_dst.height = 16;
  qgf_dst.pitch = 0;
  EXPECT_EQ(qgf_putc('A'), QGF_ERR_INPUT);
  qgf_dst.pitch = 32;
  qgf_dst.pixels = nullptr;
  EXPECT_EQ(qgf_putc('A'), QGF_ERR_INPUT);
  qgf_dst.pixels = t.px.data();
  main_uifont_len = 35;  // too short to be a font
  EXPECT_EQ(qgf_putc('A'), QGF_ERR_INPUT);
  main_uifont = nullptr;
  EXPECT_EQ(qgf_putc('A'), QGF_ERR_INPUT);
  // None of the refused calls may have written a pixel.
  for (uint32_t v : t.px) EXPECT_EQ(v, CANARY);
}

TEST(FontPutc, SkipsColourCommandsAndNonBitmaps) {
  qw::font f = bitmap_font();
  qw::glyph g;
  g.w = g.adv_x = 8;
  g.h = 4;
  // The colour command and the contour leave no trace. Only the one-pixel bitmap at 0, 2 is drawn,
  // and in the foreground colour, not in colour 3.
  g.refs = {qw::colour(3), qw::at(0, 0, f.frag(qw::square(0, 0, 8, 4))), qw::at(0, 2, f.frag(qw::bitmap_art({"#"})))};
  f.glyphs['B'] = g;
  putc_fixture t(f.build(), 8, 4);
  qgf_dst.bg_color = BG;
  ASSERT_EQ(qgf_putc('B'), QGF_OK);
  EXPECT_EQ(t.picture(), (std::vector<std::string>{"oooooooo", "oooooooo", "#ooooooo", "oooooooo"}));
}

}  // namespace
