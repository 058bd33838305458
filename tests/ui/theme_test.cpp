// Theme metrics from the theme's pieces and the UI font slots with the
// game's fonts in front of the built-in one.
#include "canvas.h"
#include "capture.h"
#include "draw.h"
#include "qgf_writer.h"
#include "sweep.h"
#include "theme_game.h"

namespace {

struct UiTheme : GameTest {
  void SetUp() override {
    GameTest::SetUp();
    use_builtin_font();
  }
  void TearDown() override {
    ui_freefonts();
    GameTest::TearDown();
  }
};

std::vector<int> fields(const ui_metrics_t &m) {
  return {m.arrow_r_w,  m.win_top_h,  m.chat_end_w, m.knob_w,       m.button_h,        m.tabwin_right_w, m.row_h,
          m.win_left_w, m.arrow_l_w,  m.tabwin_bottom_h, m.scroll_end_h, m.win_right_w, m.scroll_w,       m.tabbar_h,
          m.button_l_w, m.hud_cell,   m.button_r_w, m.chat_h,       m.tabwin_left_w,   m.win_bottom_h};
}

TEST_F(UiTheme, MetricsFromTheThemesPiecesAndFontSizes) {
  gf::builder g;
  add_theme(g);
  load(g);
  spr_load();  // computes the metrics last
  // In the order of ui_metrics_t: row_h is the font size (16) above the
  // knob (14), button_h state 3's pieces (22), hud_cell HUD sprite 9's
  // height (22).
  EXPECT_EQ(fields(ui_metrics),
            (std::vector<int>{10, 18, 5, 6, 22, 7, 16, 5, 8, 5, 6, 6, 12, 20, 3, 22, 5, 18, 6, 5}));

  // A font reference larger than the pieces wins.
  world.uifont[UI_FONT_TEXT].size = 30;
  world.uifont[UI_FONT_BUTTON].size = 25;
  ui_calcmetrics();
  EXPECT_EQ(ui_metrics.row_h, 30);
  EXPECT_EQ(ui_metrics.chat_h, 30);
  EXPECT_EQ(ui_metrics.button_h, 25);
}

TEST_F(UiTheme, WithoutPiecesEveryMetricIsZeroButTheFontSizes) {
  // Sprites exist (category-0 sprite 0 among them) but no section names
  // them, and then no game at all: no element may fall back to sprite 0.
  for (bool with_game : {true, false}) {
    SCOPED_TRACE(with_game ? "sprites but no theme" : "no game");
    world_free();
    if (with_game) {
      gf::builder g;
      add_theme(g, true);
      load(g);
      ASSERT_GT(world.numspr[0], 0);
    }
    spr_load();
    std::vector<int> want(20, 0);
    want[4] = want[6] = want[17] = 16;  // button_h, row_h, chat_h: the built-in size
    EXPECT_EQ(fields(ui_metrics), want);
    for (const world_sprref_t &e : world.theme) EXPECT_EQ(e.idx, WORLD_NOSPR);
    for (const world_sprite_t *c : spr_cursors) EXPECT_EQ(c, nullptr);
  }
}

// A game font with one glyph, 'A': an 8 x 16 box filled on rows 2-13.
qw::bytes block_font(uint8_t family) {
  qw::font f;
  f.family = family;
  f.height = 16;
  f.baseline = 14;
  qw::glyph a;
  a.w = a.adv_x = 8;
  a.h = 16;
  a.refs = {qw::at(0, 2, f.frag(qw::bitmap_art(std::vector<std::string>(12, "########"))))};
  f.glyphs['A'] = a;
  return f.build();
}

// A text drawn through a context: pixel rows as text, '#' for ink.
std::string drawn(qgf_t *font, const char *text = "AB") {
  canvas c(24, 16);
  ui_text(c.data(), c.w, c.h, c.pitch(), 0, 14, font, 0xFFFFFFFF, text);
  c.expect_guards();
  return c.grid({{0xFFFFFFFF, '#'}});
}

TEST_F(UiTheme, GameFontsComeFirstWhateverTheirFamily) {
  qgf_t builtin{};
  ASSERT_EQ(qgf_load(&builtin, main_uifont, main_uifont_len), QGF_OK);
  ASSERT_EQ(qgf_select(&builtin, QGF_FAMILY_ANY, nullptr, 0, 16), QGF_OK);
  const std::string plain = drawn(&builtin), drawn_plain_a = drawn(&builtin, "A"), drawn_plain_b = drawn(&builtin, "B");
  qgf_free(&builtin);

  for (uint8_t family : {0, 3, 4}) {
    SCOPED_TRACE("family " + std::to_string(family));
    world_free();
    gf::builder g;
    g.named_list(WORLD_SEC_FONT, {{g.add_asset(block_font(family), false), "block"}});
    add_theme(g, false, g.str("block"));
    load(g);
    ui_loadfonts();
    // The game's 'A' is the box; 'B' comes from the built-in font behind it.
    // The game's 'A'; 'B' comes from the built-in font behind it.
    qgf_t alone{};
    qw::bytes data = block_font(family);
    ASSERT_EQ(qgf_load(&alone, data.data(), data.size()), QGF_OK);
    ASSERT_EQ(qgf_select(&alone, family, nullptr, 0, 16), QGF_OK);
    const std::string game_a = drawn(&alone, "A");
    qgf_free(&alone);
    EXPECT_NE(game_a, drawn_plain_a);
    EXPECT_EQ(drawn(ui_font(UI_FONT_TEXT), "A"), game_a);
    EXPECT_EQ(drawn(ui_font(UI_FONT_TEXT), "B"), drawn_plain_b);
    const std::string s = drawn(ui_font(UI_FONT_TEXT));

    // The same through a context of the caller's own, which never keeps alpha.
    qgf_t *own = ui_newfont(&world.uifont[UI_FONT_TEXT]);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(drawn(own), s);
    EXPECT_EQ(own->style & QGF_KEEPALPHA, 0);
    qgf_free(own);
    free(own);

    // A reference past the font list, and none at all, give the built-in font.
    world.uifont[UI_FONT_TEXT].font = 7;
    ui_loadfonts();
    EXPECT_EQ(drawn(ui_font(UI_FONT_TEXT)), plain);
    qgf_t *none = ui_newfont(nullptr);
    EXPECT_EQ(none->size, 16);
    EXPECT_EQ(drawn(none), plain);
    qgf_free(none);
    free(none);
  }
}

TEST_F(UiTheme, SlotsAndAnUnreadableFont) {
  gf::builder g;
  int font = g.add_asset(block_font(0), false);
  g.named_list(WORLD_SEC_FONT, {{font, "block"}});
  // The list entry claims far more than the file holds.
  g.asset_at(font).size_override = 1u << 30;
  add_theme(g, false, g.str("block"));
  load(g);
  EXPECT_EQ(output_of(2, ui_loadfonts), "orvp: error reading font 00\r\n");
  ASSERT_EQ(ui_fontdata.size(), 1u);
  EXPECT_TRUE(ui_fontdata[0].empty());
  EXPECT_EQ(ui_font(UI_FONT_TEXT), &ui_fonts[UI_FONT_TEXT]);
  EXPECT_EQ(ui_font(-1), &ui_fonts[UI_FONT_DEFAULT]);
  EXPECT_EQ(ui_font(12), &ui_fonts[UI_FONT_DEFAULT]);
  EXPECT_EQ(ui_font(99), &ui_fonts[UI_FONT_DEFAULT]);
  EXPECT_EQ(ui_fonts[UI_FONT_CREDHEAD].style & QGF_UNDERLINE, QGF_UNDERLINE);
  EXPECT_EQ(ui_fonts[UI_FONT_DEFAULT].size, 16);
  // Slots the game never set are the built-in font at 16 pixels.
  EXPECT_EQ(ui_fonts[UI_FONT_ALERT].size, 16);
  qgf_t builtin{};
  qgf_load(&builtin, main_uifont, main_uifont_len);
  qgf_select(&builtin, QGF_FAMILY_ANY, nullptr, 0, 16);
  EXPECT_EQ(drawn(ui_font(UI_FONT_TEXT)), drawn(&builtin));
  qgf_free(&builtin);

  ui_freefonts();
  EXPECT_TRUE(ui_fontdata.empty());
  // Freed, every slot is the built-in font again.
  EXPECT_EQ(ui_font(UI_FONT_TEXT), &ui_fonts[UI_FONT_DEFAULT]);
  EXPECT_EQ(ui_font(UI_FONT_TEXT)->size, 16);
}

TEST_F(UiTheme, DamagedGameFontsFallBackCleanly) {
  // A game font cut short or with flipped bits: the context still draws,
  // from the built-in font where the game's is refused.
  qw::bytes good = block_font(4);
  world_fontref_t ref{0, 16, 0};
  sweep_mutations(
      good,
      [&](std::span<const uint8_t> bytes) {
        ui_fontdata.assign(1, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        qgf_t *f = ui_newfont(&ref);
        ASSERT_NE(f, nullptr);
        canvas c(24, 16);
        ui_text(c.data(), c.w, c.h, c.pitch(), 0, 14, f, 0xFFFFFFFF, "AB");
        c.expect_guards();
        qgf_free(f);
        free(f);
      },
      1, 500);
  ui_fontdata.clear();
}

}  // namespace
