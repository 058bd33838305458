// The painting routines that draw or measure text, with a small bitmap font
// made by the font writer standing in for the built-in one.
#include <gtest/gtest.h>

#include "canvas.h"
#include "draw.h"
#include "main.h"
#include "qgf.h"
#include "qgf_writer.h"
#include "theme.h"
#include "world.h"

namespace {

// A family-3 font of height 16, baseline 14: 'a', 'b', ' ' and U+00E9 are
// 8 pixels wide ('a' and 'b' a block on rows 6-13), 'W' 24 and empty, 'K'
// one pixel on row 6.
// No glyph for code point 0, so other characters have none at all.
qw::bytes test_font() {
  qw::font f;
  f.family = 3;
  f.height = 16;
  f.baseline = 14;
  f.underline = 14;
  f.strings = {"Wrap", "family", "style"};
  uint32_t block = f.frag(qw::bitmap_art(std::vector<std::string>(8, "######..")));
  for (uint32_t cp : {(uint32_t)'a', (uint32_t)'b', 0xE9u}) {
    qw::glyph g;
    g.w = g.adv_x = 8;
    g.h = 16;
    g.refs = {qw::at(0, 6, block)};
    f.glyphs[cp] = g;
  }
  qw::glyph wide;
  wide.w = wide.adv_x = 24;
  wide.h = 16;
  f.glyphs['W'] = wide;
  qw::glyph space;
  space.w = space.adv_x = 8;
  space.h = 16;
  f.glyphs[' '] = space;
  qw::glyph k;
  k.w = k.adv_x = 8;
  k.h = 8;
  k.refs = {qw::at(0, 6, f.frag(qw::bitmap_art({"#"})))};
  f.glyphs['K'] = k;
  return f.build();
}

// The test font as the built-in one for a test's lifetime.
struct UiText : ::testing::Test {
  qw::bytes font = test_font();
  void SetUp() override {
    world_free();
    main_uifont = font.data();
    main_uifont_len = font.size();
    main_uifont_adv[(uint8_t)'K'] = 8;
  }
  void TearDown() override {
    main_uifont = nullptr;
    main_uifont_len = 0;
    main_uifont_adv[(uint8_t)'K'] = 0;
    qgf_dst = {};
  }
};

using UiWrap = UiText;

TEST_F(UiWrap, Table) {
  struct {
    const char *what;
    const char *text;
    int width;
    const char *want;
    int lines;
  } cases[] = {
      {"breaks at the last blank that fits", "aaa bbb", 40, "aaa\nbbb", 2},
      {"a blank ending exactly at the width", "aaa bbb", 32, "aaa\nbbb", 2},
      {"the blank itself passing the width", "aaaa bb", 32, "aaaa\nbb", 2},
      {"words after the blank measured again", "a b aaaa bbbb", 40, "a b\naaaa\nbbbb", 3},
      {"fits", "ab ab", 40, "ab ab", 1},
      // The new line starts with the breaking glyph's width, so no line passes.
      {"a word wider than the width", "aaaaaaa", 24, "aaa\naaa\na", 3},
      {"two-byte characters are never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 24,
       "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9", 2},
      {"two-byte words", "\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 24, "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9", 2},
      {"a byte without a glyph takes no width", "aazaa", 32, "aazaa", 1},
      {"and is copied where it stands", "aazaa", 24, "aaza\na", 2},
      // A line of the text's own counts, and a blank before it never breaks
      // the lines after it.
      {"the text's own newline", "aa bb\nbbbbbb", 40, "aa bb\nbbbbb\nb", 3},
      // A glyph wider than the width alone on its line leaves no empty line.
      {"a wide glyph alone", "W", 16, "W", 1},
      {"a wide glyph after another", "aW", 16, "a\nW", 2},
  };
  for (auto &k : cases) {
    int lines = -1;
    std::optional<std::string> got = ui_wrap(k.text, k.width, 12, &lines, "", nullptr);
    ASSERT_TRUE(got) << k.what;
    EXPECT_EQ(*got, k.want) << k.what;
    EXPECT_EQ(lines, k.lines) << k.what;
  }
}

TEST_F(UiWrap, TemplatesAndRefusals) {
  int lines = -1;
  // The template is expanded first: the name comes in before measuring.
  EXPECT_EQ(ui_wrap("{} {}", 40, 3, &lines, "abab", nullptr), "abab\nabab");
  EXPECT_EQ(lines, 2);
  // One that expands to nothing gives an empty text of one line.
  lines = -1;
  EXPECT_EQ(ui_wrap("{}", 40, 12, &lines, "", nullptr), "");
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(ui_wrap("ab", 16, 99, nullptr, "", nullptr), "ab");  // any slot, no line count wanted

  EXPECT_EQ(ui_wrap(nullptr, 40, 12, &lines, "", nullptr), std::nullopt);
  EXPECT_EQ(ui_wrap("", 40, 12, &lines, "", nullptr), std::nullopt);
  EXPECT_EQ(ui_wrap("ab", 15, 12, &lines, "", nullptr), std::nullopt);
  main_uifont = nullptr;  // no font to measure with
  EXPECT_EQ(ui_wrap("ab", 40, 12, &lines, "", nullptr), std::nullopt);
}

TEST_F(UiText, LinesNewlinesAndBytesWithoutGlyphs) {
  constexpr uint32_t INK = 0xFF0000FF;
  const std::map<uint32_t, char> n{{INK, '#'}};
  canvas c(24, 32);
  // The pen starts on the baseline: the block's rows 6-13 of a box whose top
  // is 14 above it. 'z' has no glyph and is skipped without moving the pen;
  // the newline goes back to x = 1 and 16 pixels down.
  ui_text(c.data(), c.w, c.h, c.pitch(), 1, 14, ui_font(12), INK, "az a\nb");
  std::string want;
  for (int y = 0; y < 32; y++) {
    if (y >= 6 && y < 14)
      want += ".######..........######.\n";
    else if (y >= 22 && y < 30)
      want += ".######.................\n";
    else
      want += "........................\n";
  }
  EXPECT_EQ(c.grid(n), want);
  c.expect_guards();
}

TEST_F(UiText, KeycapShapeAndLabel) {
  canvas c(16, 12);
  qgf_dst = {c.data(), c.w, c.h, (uint16_t)c.pitch(), 0, 0, 0, 0};
  ui_keycap(c.data(), c.w, c.h, c.pitch(), 0, 0, 14, 12, {"K", 0, 0});
  // The label's pen is at (3, -2); its one pixel is on row 6 of the glyph,
  // the shadow one pixel right of and below it.
  EXPECT_EQ(c.grid({{0xFF040404, '#'}, {0xFFA0A0A0, 'L'}, {0xFF010101, 's'}}),
            rows({"................", "................", "................", ".....####.......",
                  "...L######......", "...#s######.....", "...########.....", "....######......",
                  ".....####.......", "................", "................", "................"}));
  c.expect_guards();
}

TEST_F(UiText, KeycapColoursByStateAndPress) {
  constexpr uint32_t NONE = 0;
  struct {
    int state, press;
    uint32_t fill, label;
    int drop;
    bool shadow;
  } cases[] = {
      {0, 0, 0xFF040404, 0xFFA0A0A0, 0, true},  {0, 1, 0xFF040404, 0xFFA0A0A0, 0, true},
      {0, -1, 0xFF0F0F0F, 0xFF040404, 0, false}, {1, 0, 0xFF200000, 0xFFFFFFFF, 0, true},
      {1, 1, 0xFF200000, 0xFFFFFFFF, 1, true},  {2, 0, 0xFF002000, 0xFFFFFFFF, 0, false},
      {2, 1, 0xFF002000, 0xFFFFFFFF, 2, false},
  };
  for (auto &k : cases) {
    canvas c(16, 12);
    qgf_dst = {c.data(), c.w, c.h, (uint16_t)c.pitch(), 0, 0, 0, 0};
    ui_keycap(c.data(), c.w, c.h, c.pitch(), 0, 0, 14, 12, {"K", k.state, k.press});
    std::string what = "state " + std::to_string(k.state) + " press " + std::to_string(k.press);
    EXPECT_EQ(c.at(7, 6), k.fill) << what;
    EXPECT_EQ(c.at(3, 4 + k.drop), k.label) << what;
    if (k.drop) {
      EXPECT_EQ(c.at(3, 4), NONE) << what;
    }
    EXPECT_EQ(c.at(4, 5), k.shadow ? 0xFF010101 : k.fill) << what;
  }
}

TEST_F(UiText, KeycapClipsToTheBufferAndRefusesSmallKeys) {
  for (auto [x, y] : {std::pair{-6, -5}, {9, 6}, {30, 30}}) {
    canvas c(16, 12);
    qgf_dst = {c.data(), c.w, c.h, (uint16_t)c.pitch(), 0, 0, 0, 0};
    ui_keycap(c.data(), c.w, c.h, c.pitch(), x, y, 14, 12, {"K", 1, 0});
    c.expect_guards();
    // The box's inside where it reaches the buffer.
    if (x == -6) {
      EXPECT_EQ(c.at(0, 0), 0xFF200000u);
    } else if (x == 9) {
      EXPECT_EQ(c.at(15, 11), 0xFF200000u);
    }
  }
  struct {
    int w, h;
    const char *text;
  } nothing[] = {{8, 12, "K"}, {14, 8, "K"}, {14, 12, ""}, {14, 12, nullptr}};
  for (auto &k : nothing) {
    canvas c(16, 12);
    qgf_dst = {c.data(), c.w, c.h, (uint16_t)c.pitch(), 0, 0, 0, 0};
    ui_keycap(c.data(), c.w, c.h, c.pitch(), 0, 0, k.w, k.h, {k.text, 0, 0});
    EXPECT_TRUE(c.all(0)) << k.w << "x" << k.h;
  }
}

}  // namespace
