// The painting routines that need no font, on plain arrays.
#include <gtest/gtest.h>

#include "canvas.h"
#include "draw.h"

namespace {

// The picture keeps its proportions and touches the box on one side: 1920 x 1080 in 400 x 400
// gives 400 * 1080 / 1920 = 225. A side of 0 or less gives 0 x 0, whereas a side that merely
// rounds down to 0 is raised to 1. The last case multiplies two numbers near 2^31, so the product
// needs more than 32 bits.
TEST(UiFit, Table) {
  struct {
    int bw, bh, pw, ph, w, h;
  } cases[] = {
      {400, 400, 1920, 1080, 400, 225},  // wide: the box's width
      {400, 400, 100, 400, 100, 400},    // tall: the box's height
      {400, 400, 0, 10, 0, 0},           // no picture
      {0, 400, 10, 10, 0, 0},
      {400, -1, 10, 10, 0, 0},
      {400, 1, 10000, 1, 400, 1},        // a height of 0 becomes 1
      {1, 400, 1, 10000, 1, 400},        // and a width of 0
      {2000000000, 2000000000, 2000000000, 1000000000, 2000000000, 1000000000},  // no overflow
  };
  for (auto &c : cases) {
    // No case expects -7, so a size that was never written is noticed even where 0 is wanted.
    int w = -7, h = -7;
    ui_fit(c.bw, c.bh, c.pw, c.ph, &w, &h);
    EXPECT_EQ(w, c.w) << c.bw << "x" << c.bh << " " << c.pw << "x" << c.ph;
    EXPECT_EQ(h, c.h) << c.bw << "x" << c.bh << " " << c.pw << "x" << c.ph;
  }
  int w = -7;
  ui_fit(10, 10, 10, 10, &w, nullptr);  // nothing happens
  EXPECT_EQ(w, -7);
}

// Palette entry k is 0x00kkkkkk with a marker byte, so each entry is told apart.
const uint32_t palette[8] = {0x000000A0, 0x000000A1, 0x000000A2, 0x000000A3,
                             0x000000A4, 0x000000A5, 0x000000A6, 0x000000A7};

TEST(UiDye, Table) {
  // The greys that are replaced fit entry (0xF0 - grey) / 0x20: 0x30 gives 6, 0x10 gives 7 and
  // 0xF0 gives 0. A neighbour such as 0x31 stays. Blending weighs the source by its alpha a and
  // the destination by 256 - a, so alpha 0 keeps the colour exactly while alpha 255 still loses
  // one step. The last case combines both: grey 0x30 becomes 0xA6, and (0xA6 * 0x80) >> 8 is 0x53.
  struct {
    const char *what;
    uint32_t dst, src;
    bool pal;
    uint32_t want;
  } cases[] = {
      {"opaque grey 0x30 takes entry 6", 0, 0xFF303030, true, 0xFF0000A6},
      {"its alpha is kept", 0, 0x80303030, true, 0x800000A6},
      {"grey 0x10 takes entry 7", 0, 0xFF101010, true, 0xFF0000A7},
      {"grey 0xF0 takes entry 0", 0, 0xFFF0F0F0, true, 0xFF0000A0},
      {"grey 0x31 stays", 0, 0xFF313131, true, 0xFF313131},
      {"not grey stays", 0, 0xFF303031, true, 0xFF303031},
      {"no palette: the grey stays", 0, 0xFF303030, false, 0xFF303030},
      {"transparent destination takes the source exactly", 0x00123456, 0x01ABCDEF, false, 0x01ABCDEF},
      {"source alpha 0 keeps the colour", 0xFF102030, 0x00FFFFFF, false, 0xFF102030},
      // (0xFF * 255 + 0x00 * 1) >> 8 = 0xFE per channel; alpha the larger.
      {"opaque white over opaque black", 0xFF000000, 0xFFFFFFFF, false, 0xFFFEFEFE},
      // (0xFF * 0x80 + 0x00 * 0x80) >> 8 = 0x7F; alpha max(0x40, 0x80).
      {"half white over translucent black", 0x40000000, 0x80FFFFFF, false, 0x807F7F7F},
      {"the larger alpha is the destination's", 0xC0000000, 0x80FFFFFF, false, 0xC07F7F7F},
      {"recoloured, then blended", 0xFF000000, 0x80303030, true, 0xFF000053},
  };
  for (auto &c : cases) {
    uint32_t d = c.dst;
    ui_dye(&d, c.src, c.pal ? palette : nullptr);
    EXPECT_EQ(d, c.want) << c.what << std::hex << " got 0x" << d;
  }
}

TEST(UiTileblit, FlagsTable) {
  // Source pixel: red 0x90, green 0x30, blue 0x00 (grey 0x40), alpha 0x80.
  const uint32_t src = 0x80003090;
  // UI_TILE_ALPHA changes only the alpha of the result, which becomes the source's instead of the
  // destination's. Together with UI_TILE_GREY it is still 0x80, although the grey was blended at
  // half of that.
  struct {
    int flags;
    uint32_t dst, want;
  } cases[] = {
      // (0x90 * 0x80 + 0x10 * 0x80) >> 8 = 0x50, (0x30 * 0x80 + 0x10 * 0x80) >> 8 = 0x20,
      // (0 + 0x10 * 0x80) >> 8 = 0x08; alpha stays.
      {0, 0xFF101010, 0xFF082050},
      {UI_TILE_ALPHA, 0xFF101010, 0x80082050},
      // Grey 0x40 at alpha 0x40: (0x40 * 0x40 + 0x10 * 0xC0) >> 8 = 0x1C.
      {UI_TILE_GREY, 0xFF101010, 0xFF1C1C1C},
      {UI_TILE_GREY | UI_TILE_ALPHA, 0xFF101010, 0x801C1C1C},
      // Unlike ui_dye, a transparent destination is blended too.
      {0, 0x00000000, 0x00001848},
  };
  for (auto &c : cases) {
    uint32_t d = c.dst;
    // Source and destination are single pixels with a pitch of 4 bytes, so the flags alone decide
    // the outcome.
    ui_tileblit(&d, 1, 1, 4, 0, 0, 1, 1, &src, 0, 0, 1, 1, 4, c.flags);
    EXPECT_EQ(d, c.want) << "flags " << c.flags << std::hex << " got 0x" << d;
  }
}

// A 3 x 2 source rectangle at (1, 1) of a 5 x 3 source. Its opaque pixels
// put onto opaque black come out one lower in red ((v * 255) >> 8) and are
// named by letter.
struct tile_source {
  // The filler gives away a read outside the source rectangle: its red 1 blends to (1 * 255) >> 8
  // = 0 and would show as '#' where a letter is expected.
  canvas c{5, 3, 0xFF000001};
  std::map<uint32_t, char> names{{0xFF00009F, 'a'}, {0xFF0000AF, 'b'}, {0xFF0000BF, 'c'}, {0xFF0000CF, 'd'},
                                 {0xFF0000DF, 'e'}, {0xFF0000EF, 'f'}, {0xFF000000, '#'}};
  tile_source() {
    uint32_t v[6] = {0xFF0000A0, 0xFF0000B0, 0xFF0000C0, 0xFF0000D0, 0xFF0000E0, 0xFF0000F0};
    // Fills the rectangle row by row: i = 4 goes to (2, 2) with red 0xE0, which comes out as 0xDF
    // and is named 'e'.
    for (int i = 0; i < 6; i++) c.at(1 + i % 3, 1 + i / 3) = v[i];
  }
};

TEST(UiTileblit, RepeatsTheSourceAndClipsToTheBuffer) {
  tile_source s;
  // Each pixel's source is found from its distance to (x, y), also when that corner is cut off.
  // Starting at (-2, -1), the buffer's pixel (0, 0) is two columns and one row into the tiling,
  // which is 'f'; the next column wraps round to 'd'.
  struct {
    const char *what;
    int x, y, aw, ah;
    std::string want;
  } cases[] = {
      {"repeated right and down", 1, 0, 5, 3, rows({"#abcab#", "#defde#", "#abcab#", "#######"})},
      {"cut at the right and bottom", 4, 2, 9, 9, rows({"#######", "#######", "####abc", "####def"})},
      // Left of and above the buffer: the tiling still starts at (x, y).
      {"cut at the left and top", -2, -1, 4, 3, rows({"fd#####", "ca#####", "#######", "#######"})},
      {"wholly outside", 7, 0, 3, 3, rows({"#######", "#######", "#######", "#######"})},
      {"empty area", 1, 1, 0, 3, rows({"#######", "#######", "#######", "#######"})},
  };
  for (auto &c : cases) {
    canvas d(7, 4, 0xFF000000);
    ui_tileblit(d.data(), d.w, d.h, d.pitch(), c.x, c.y, c.aw, c.ah, s.c.data(), 1, 1, 3, 2, s.c.pitch(),
                UI_TILE_ALPHA);
    EXPECT_EQ(d.grid(s.names), c.want) << c.what;
    // The pitch is larger than the width in bytes, so a routine that overruns a row writes into
    // the guard pixels and fails here.
    d.expect_guards();
  }
}

TEST(UiDigits, GlyphsSpacingAndClipping) {
  const std::map<uint32_t, char> n{{0xFFFFFFFF, '#'}};
  canvas c(21, 5);
  ui_digits(c.data(), c.w, c.h, c.pitch(), 0, 0, 0xFFFFFFFF, "12:34");
  EXPECT_EQ(c.grid(n), rows({".#..##......##....#..",
                             "##....#..#....#..#...",
                             ".#...#......##..#.#..",
                             ".#..#....#....#.###..",
                             ".#..###.....##....#.."}));
  c.expect_guards();

  // A glyph is three pixels wide and five high, and every character moves on by four, drawn or
  // not. In " x?" the question mark therefore starts at column 8, and its third column falls
  // outside the width of 10. At (-2, -2) only the right column and the lower three rows of the "0"
  // remain.
  struct {
    const char *what;
    int x, y;
    const char *text;
    std::string want;
  } cases[] = {
      {"blanks and unknown characters only move on", 0, 0, " x?", rows({"........##", "..........", ".........#", "..........", ".........#"})},
      {"left of and above the buffer", -2, -2, "0", rows({"#.........", "#.........", "..........", "..........", ".........."})},
      {"cut at the right and bottom", 8, 3, "8", rows({"..........", "..........", "..........", ".........#", "........#."})},
      {"the text stops at the right edge", 10, 0, "1", rows({"..........", "..........", "..........", "..........", ".........."})},
  };
  for (auto &k : cases) {
    canvas d(10, 5);
    ui_digits(d.data(), d.w, d.h, d.pitch(), k.x, k.y, 0xFFFFFFFF, k.text);
    EXPECT_EQ(d.grid(n), k.want) << k.what;
    d.expect_guards();
  }
  // Pixels are set, never blended or cleared.
  canvas d(4, 5, 0x80123456);
  ui_digits(d.data(), d.w, d.h, d.pitch(), 0, 0, 0xFFFFFFFF, "0");
  EXPECT_EQ(d.grid({{0xFFFFFFFF, '#'}, {0x80123456, '-'}}), rows({"-#--", "#-#-", "#-#-", "#-#-", "-#--"}));
}

TEST(UiLine, Table) {
  const std::map<uint32_t, char> n{{0xFF0000FF, '#'}};
  // Both end points belong to the line, and the longer axis advances one pixel at a time. From (0,
  // 0) to (5, 2) six columns share three rows, two in each. Pixels outside are skipped one by one,
  // so a line whose ends both lie outside still appears where it crosses the buffer.
  struct {
    const char *what;
    int x0, y0, x1, y1;
    std::string want;
  } cases[] = {
      {"one point", 2, 1, 2, 1, rows({"......", "..#...", "......", "......"})},
      {"horizontal, both ends", 4, 0, 1, 0, rows({".####.", "......", "......", "......"})},
      {"vertical", 5, 0, 5, 3, rows({".....#", ".....#", ".....#", ".....#"})},
      {"shallow", 0, 0, 5, 2, rows({"##....", "..##..", "....##", "......"})},
      {"steep", 0, 3, 1, 0, rows({".#....", ".#....", "#.....", "#....."})},
      {"only inside the buffer", 5, 5, -5, -5, rows({"#.....", ".#....", "..#...", "...#.."})},
      {"wholly outside", -3, 0, -1, 3, rows({"......", "......", "......", "......"})},
  };
  for (auto &c : cases) {
    canvas d(6, 4);
    ui_line(d.data(), d.w, d.h, d.pitch(), c.x0, c.y0, c.x1, c.y1, 0xFF0000FF);
    EXPECT_EQ(d.grid(n), c.want) << c.what;
    d.expect_guards();
  }
}

TEST(UiTriangle, Table) {
  const std::map<uint32_t, char> n{{0xFF00FF00, '#'}};
  // Each row is filled from its left to its right edge, both included and cut down to whole
  // pixels; the row of the lowest corner is left out. For the corners (3, 0), (6, 4) and (0, 4),
  // row 1 runs from 2.25 to 3.75 and fills columns 2 and 3. Corners on one line enclose no area
  // and draw nothing, even when they span several rows.
  struct {
    const char *what;
    int x0, y0, x1, y1, x2, y2;
    std::string want;
  } cases[] = {
      // Heights of powers of two keep the float edges exact.
      {"right angle: rows 0 to 3, the bottom row not drawn", 0, 0, 4, 0, 0, 4,
       rows({"#####..", "####...", "###....", "##.....", ".......", ".......", ".......", "......."})},
      {"corners in any order, a flat bottom", 3, 0, 6, 4, 0, 4,
       rows({"...#...", "..##...", ".####..", "######.", ".......", ".......", ".......", "......."})},
      {"a middle corner on the right", 0, 0, 4, 2, 0, 4,
       rows({"#......", "###....", "#####..", "###....", ".......", ".......", ".......", "......."})},
      {"clipped on every side", -4, -4, 12, 2, -4, 12,
       rows({"#######", "#######", "#######", "#######", "#######", "#######", "######.", "#####.."})},
      {"three equal y", 0, 3, 4, 3, 6, 3, rows({".......", ".......", ".......", ".......", ".......", ".......", ".......", "......."})},
      {"three equal x", 2, 0, 2, 4, 2, 6, rows({".......", ".......", ".......", ".......", ".......", ".......", ".......", "......."})},
  };
  for (auto &c : cases) {
    canvas d(7, 8);
    ui_triangle(d.data(), d.w, d.h, d.pitch(), c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 0xFF00FF00);
    EXPECT_EQ(d.grid(n), c.want) << c.what;
    d.expect_guards();
  }
  // A right triangle from (0,0) to (10,0) and (0,10): rows 0 to 9 filled,
  // the bottom row 10 not.
  canvas d(12, 12);
  ui_triangle(d.data(), d.w, d.h, d.pitch(), 0, 0, 10, 0, 0, 10, 0xFF00FF00);
  for (int y = 0; y < 12; y++) EXPECT_EQ(d.at(0, y) != 0, y < 10) << y;
  // Blended onto what is there; a transparent pixel takes the colour whole.
  canvas b(4, 3, 0xFF000000);
  // Clears one pixel under the triangle so that a single call meets both a transparent and an
  // opaque destination.
  b.at(0, 0) = 0;
  ui_triangle(b.data(), b.w, b.h, b.pitch(), 0, 0, 3, 0, 0, 3, 0x80FFFFFF);
  EXPECT_EQ(b.at(0, 0), 0x80FFFFFFu);
  // Half white over black gives (0xFF * 0x80) >> 8 = 0x7F, and the larger alpha, the destination's
  // 0xFF, is kept.
  EXPECT_EQ(b.at(1, 0), 0xFF7F7F7Fu);
}

TEST(UiBevel, Table) {
  const std::map<uint32_t, char> n{{0xFFFFFFFF, 'L'}, {0xFF808080, 'f'}, {0xFF202020, 'D'}, {0xFF0000FF, '-'}};
  // The light edge covers the top and left, the dark one the bottom and right, and each stops one
  // pixel short, which leaves the two corners where they would meet untouched. The bevel is drawn
  // whole or not at all: x and y must not be negative, and x + w and y + h must stay below the
  // buffer's size. In a 6 x 5 buffer, x = 1 with w = 4 reaches 5 and is drawn, while x = 2 reaches
  // 6 and is not.
  struct {
    const char *what;
    int x, y, w, h;
    std::string want;
  } cases[] = {
      {"4 x 4: corners top right and bottom left stay", 1, 0, 4, 4,
       rows({"-LLL--", "-LffD-", "-LffD-", "--DDD-", "------"})},
      {"1 x 1: the top row alone is empty", 0, 0, 1, 1, rows({"------", "------", "------", "------", "------"})},
      {"2 x 3", 0, 1, 2, 3, rows({"------", "L-----", "LD----", "-D----", "------"})},
      {"the right edge at the buffer's width", 2, 0, 4, 4, rows({"------", "------", "------", "------", "------"})},
      {"the bottom edge at the buffer's height", 0, 1, 3, 4, rows({"------", "------", "------", "------", "------"})},
      {"left of the buffer", -1, 0, 3, 3, rows({"------", "------", "------", "------", "------"})},
  };
  for (auto &c : cases) {
    // The background has a colour of its own, so an untouched corner shows as '-' and cannot be
    // mistaken for one of the bevel's three colours.
    canvas d(6, 5, 0xFF0000FF);
    ui_bevel(d.data(), d.w, d.h, d.pitch(), c.x, c.y, c.w, c.h, 0xFFFFFFFF, 0xFF808080, 0xFF202020);
    EXPECT_EQ(d.grid(n), c.want) << c.what;
    d.expect_guards();
  }
}

}  // namespace
