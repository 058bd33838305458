// Window textures and widgets on the fixture theme and on none, read back
// and compared with goldens whose meaning a few asserted regions carry.
#include <algorithm>

#include "golden.h"
#include "osk.h"
#include "sdl.h"
#include "theme_game.h"
#include "widgets.h"

namespace {

using namespace tc;

struct image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
  // Pixels of a colour inside (x, y, rw, rh).
  int count(uint32_t colour, int x, int y, int rw, int rh) const {
    int n = 0;
    for (int j = y; j < y + rh && j < h; j++)
      for (int i = x; i < x + rw && i < w; i++) n += at(i, j) == colour;
    return n;
  }
  // The topmost row holding a colour inside a region, -1 when none.
  int first_row(uint32_t colour, int x, int y, int rw, int rh) const {
    for (int j = y; j < y + rh && j < h; j++)
      if (count(colour, x, j, rw, 1)) return j;
    return -1;
  }
};

image read_back(SDL_Texture *t) {
  image img;
  SDL_QueryTexture(t, nullptr, nullptr, &img.w, &img.h);
  img.px = sdl_texture_pixels(t, img.w, img.h);
  return img;
}

struct UiWidgets : GameTest {
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_TRUE(sdl_up()) << SDL_GetError();
    use_builtin_font();
  }
  void TearDown() override {
    if (osk_text) osk_stop();
    ui_freefonts();
    GameTest::TearDown();
  }
  void themed(bool bare = false) {
    gf::builder g;
    add_theme(g, bare);
    add_texts(g, {"", "Items", "Map", "Quest", "A rather long tab caption"});
    load(g);
    world_set_lang(0);
    spr_load();
    ui_loadfonts();
  }
};

TEST_F(UiWidgets, TabbedWindowWithThreeTabs) {
  themed();
  const int tabs[] = {1, 2, 3, 0};
  SDL_Rect r;
  ui_tabx_t x{};
  SDL_Texture *t = ui_tabwindow(160, 40, tabs, 1, nullptr, &r, &x, 0, 0);
  ASSERT_NE(t, nullptr);
  // Borders 6 and 7, tab bar 20, bottom 5.
  EXPECT_EQ(r.x, 6);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.w, 173);
  EXPECT_EQ(r.h, 65);
  // "Items" and "Quest" are 40 wide and "Map" 24, each with 4 + 4 of ends:
  // a strip of 128 centred in 173.
  EXPECT_EQ((std::vector<int>(x.begin(), x.begin() + 4)), (std::vector<int>{22, 70, 102, 150}));
  image img = read_back(t);
  SDL_DestroyTexture(t);
  ASSERT_EQ(img.px.size(), 173u * 65u);
  EXPECT_TRUE(golden_match("ui_tabwindow", img.w, img.h, img.px.data()));

  EXPECT_EQ(img.at(0, 0), 0u);                // above the corner: transparent
  EXPECT_EQ(img.at(0, 13), 0u);
  EXPECT_EQ(img.at(0, 14), CORNER);            // the corner stands on the tab bar's bottom line
  EXPECT_EQ(img.at(10, 19), EDGE);            // top edge up to the strip
  EXPECT_EQ(img.at(10, 13), 0u);
  EXPECT_EQ(img.at(22, 2), TAB_OFF);          // inactive tabs are 18 tall
  EXPECT_EQ(img.at(22, 1), 0u);
  EXPECT_EQ(img.at(70, 0), TAB_ON);           // the active one 20
  EXPECT_EQ(img.at(160, 19), EDGE);           // top edge after the strip
  EXPECT_EQ(img.at(0, 30), EDGE);             // sides, fill, bottom
  EXPECT_EQ(img.at(172, 30), EDGE);
  EXPECT_EQ(img.at(86, 30), FILL);
  EXPECT_EQ(img.at(0, 64), CORNER);
  EXPECT_EQ(img.at(86, 62), EDGE);
  // Captions in their colours, inside their own tabs.
  EXPECT_GT(img.count(TEXT[0], 74, 0, 24, 20), 20);
  EXPECT_EQ(img.count(TEXT[0], 0, 0, 74, 65) + img.count(TEXT[0], 98, 0, 75, 65), 0);
  EXPECT_GT(img.count(TEXT[1], 26, 0, 40, 20), 20);
  EXPECT_GT(img.count(TEXT[1], 106, 0, 40, 20), 20);
  // The window routines leave the caption slots as they were.
  for (int s = 0; s < 3; s++) EXPECT_EQ(ui_font(s)->style & QGF_KEEPALPHA, 0) << "slot " << s;
}

TEST_F(UiWidgets, PlainWindowWithATitle) {
  themed();
  SDL_Rect r;
  SDL_Texture *t = ui_window(100, 30, "Chest", &r);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 18);
  EXPECT_EQ(r.w, 111);
  EXPECT_EQ(r.h, 53);
  image img = read_back(t);
  SDL_DestroyTexture(t);
  EXPECT_TRUE(golden_match("ui_window", img.w, img.h, img.px.data()));
  EXPECT_EQ(img.at(0, 9), 0u);
  EXPECT_EQ(img.at(0, 10), CORNER);     // 8 tall, on the 18-pixel bar's bottom
  EXPECT_EQ(img.at(5, 0), TITLE);       // the title bar is the bar's full height
  EXPECT_EQ(img.at(5 + 4 + 40 + 4, 0), 0u);  // and ends after "Chest"
  EXPECT_EQ(img.at(80, 17), EDGE);
  EXPECT_EQ(img.at(50, 30), FILL);
  EXPECT_EQ(img.at(110, 30), EDGE);
  EXPECT_EQ(img.at(110, 52), CORNER);
  EXPECT_GT(img.count(TEXT[2], 9, 0, 40, 18), 20);
  EXPECT_EQ(img.count(TEXT[2], 49, 0, 62, 53) + img.count(TEXT[2], 0, 18, 111, 35), 0);
}

TEST_F(UiWidgets, WindowSizes) {
  themed();
  const int three[] = {1, 2, 3, 0}, wide[] = {4, 4, 4, 4, 4, 0}, bad[] = {99, -5, 2, 0};
  struct {
    const char *name;
    const int *tabs;
    const char *title;
    int cw, step, extra;
    int w;  // texture width
  } cases[] = {
      {"content wider than the tabs", three, nullptr, 160, 0, 0, 173},
      {"tabs wider than the content", three, nullptr, 20, 0, 0, 140},  // 128 + the corners 6 + 6
      {"five wide tabs", wide, nullptr, 100, 0, 0, 5 * (4 + 200 + 4) + 12},
      {"the title alone", nullptr, "Map", 10, 0, 0, 44},  // 4 + 24 + 4 + 6 + 6
      {"steps of 40", three, nullptr, 160, 40, 0, 40 * 4 + 13 + 13},
      {"steps of 40 with extra", three, nullptr, 160, 40, 5, 40 * 4 + 18 + 13},
      {"entries past the text table", bad, nullptr, 10, 0, 0, 8 + 8 + 32 + 12},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Rect r;
    ui_tabx_t x{};
    SDL_Texture *t = ui_tabwindow(c.cw, 20, c.tabs, 0, c.title, &r, &x, c.step, c.extra);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(r.w, c.w);
    int n = 0;
    while (c.tabs && c.tabs[n]) n++;
    // The tabs are centred on the top edge.
    int strip = x[(size_t)std::max(n, 1)] - x[0];
    EXPECT_EQ(x[0], (r.w - strip) / 2);
    SDL_DestroyTexture(t);
  }
  EXPECT_EQ(ui_tabwindow(0, 10, three, 0, nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(ui_tabwindow(10, 0, three, 0, nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(ui_window(0, 10, nullptr, nullptr), nullptr);
  EXPECT_EQ(ui_window(10, 100000, nullptr, nullptr), nullptr);
}

TEST_F(UiWidgets, WithoutAThemeWindowsAreTransparentContent) {
  themed(true);
  SDL_Rect r;
  for (SDL_Texture *t : {ui_window(30, 20, nullptr, &r), ui_tabwindow(30, 20, nullptr, 0, nullptr, &r, nullptr, 0, 0)}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    image img = read_back(t);
    EXPECT_EQ(img.w, 30);
    EXPECT_EQ(img.h, 20);
    EXPECT_EQ(img.count(0, 0, 0, 30, 20), 600);
    SDL_DestroyTexture(t);
  }
}

// Every widget in each state on one transparent sheet (pieces drawn onto
// transparent pixels keep their exact colours).
struct sheet {
  static constexpr int W = 200, H = 212;
  std::vector<uint32_t> px = std::vector<uint32_t>((size_t)W * H, 0);
  uint32_t *data() { return px.data(); }
};

TEST_F(UiWidgets, EveryWidgetInEachState) {
  themed();
  sheet s;
  auto at = [&](int x, int y) { return s.px[(size_t)y * sheet::W + x]; };
  auto img = [&] { return image{sheet::W, sheet::H, s.px}; };
  const int W = sheet::W, H = sheet::H, P = sheet::W * 4;
  for (int st = 0; st < 4; st++) ui_button(s.data(), W, H, P, st * 50, 0, 48, st, "OK");
  ui_button(s.data(), W, H, P, 0, 0, 48, 4, "no");  // no such state: nothing
  ui_button(s.data(), W, H, P, 0, 0, 48, -1, "no");
  ui_number(s.data(), W, H, P, 0, 24, 96, 0, 42);
  ui_number(s.data(), W, H, P, 100, 24, 96, UI_SELECTED, -7);
  ui_number(s.data(), W, H, P, 0, 42, 96, UI_LEFTDOWN, 123456);
  ui_number(s.data(), W, H, P, 100, 42, 96, UI_RIGHTDOWN, 0);
  const char *items[] = {"Bow", "Sword", nullptr};
  ui_option(s.data(), W, H, P, 0, 60, 96, 0, items, 1);
  ui_option(s.data(), W, H, P, 100, 60, 96, UI_SELECTED, items, 2);  // index = count: no text
  ui_slider(s.data(), W, H, P, 0, 78, 96, 5, 10);
  ui_slider(s.data(), W, H, P, 100, 78, 96, 5, 0);
  ui_input(s.data(), W, H, P, 0, 96, 96, 0, "abc");
  ui_input(s.data(), W, H, P, 100, 96, 96, UI_PASSWORD, "abc");
  char name[16] = "Ann";
  osk_start(0, 0, 96, 20, nullptr, name, sizeof name, OSK_MODE_NAME);
  ticks_set(333);  // the caret's visible half
  ui_input(s.data(), W, H, P, 0, 120, 96, UI_SELECTED, name);
  osk_stop();
  ui_input(s.data(), W, H, P, 100, 120, 96, UI_CHATLINE, "hi");
  ui_scrollbar(s.data(), W, H, P, 0, 144, 60, 3, 10);
  ui_scrollbar(s.data(), W, H, P, 20, 144, 60, 3, 0);
  EXPECT_TRUE(golden_match("ui_widgets", W, H, s.data()));

  // Buttons: the pieces of each state, 20 tall (22 in state 3) centred in
  // 22; the caption of state 2 one pixel lower than the others.
  EXPECT_EQ(at(0, 1), BUTTON0);
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_EQ(at(150, 0), BUTTON3);
  int r0 = img().first_row(TEXT[5], 0, 0, 48, 22), r1 = img().first_row(TEXT[6], 50, 0, 48, 22),
      r2 = img().first_row(TEXT[7], 100, 0, 48, 22);
  ASSERT_GE(r0, 0);
  EXPECT_EQ(r1, r0);
  EXPECT_EQ(r2, r0 + 1);
  // Number fields: arrows at both ends, the pressed ones in their own colour,
  // the text right-aligned against the right arrow.
  EXPECT_EQ(at(0, 26), ARROW);
  EXPECT_EQ(at(0, 44), ARROW_DOWN);
  EXPECT_EQ(at(195, 44), ARROW_DOWN);
  EXPECT_EQ(at(190, 26), ARROW);  // 8 wide in the 10 kept for the arrows
  EXPECT_GT(img().count(TEXT[3], 78, 24, 8, 16), 0);  // "   42" ends at 96 - 10
  EXPECT_EQ(img().count(TEXT[3], 86, 24, 10, 16), 0);
  EXPECT_GT(img().count(TEXT[4], 100, 24, 96, 16), 0);      // selected: colour 4
  // Options: the item after the left offset; none for an index past them.
  EXPECT_GT(img().count(TEXT[3], 12, 60, 40, 16), 20);
  EXPECT_EQ(img().count(TEXT[4], 100, 60, 96, 16), 0);
  EXPECT_EQ(at(150, 62), FIELD);
  // Sliders: the knob halfway, and at the left end for a maximum of 0.
  EXPECT_EQ(at(4 + 45, 79), KNOB);
  EXPECT_EQ(at(100, 79), KNOB);
  // Text inputs: the frame, the text after the left piece, the password as
  // three asterisks.
  EXPECT_EQ(at(0, 97), END);
  EXPECT_EQ(at(50, 97), INPUT);
  sheet stars;
  ui_input(stars.data(), W, H, P, 100, 96, 96, 0, "***");
  for (int y = 96; y < 118; y++)
    for (int x = 100; x < 196; x++) ASSERT_EQ(stars.px[(size_t)y * W + x], at(x, y)) << x << "," << y;
  // The caret: one column of the selected colour right after "Ann".
  int caret_x = 3 + 24 - 1, column = img().count(TEXT[4], caret_x, 120, 1, 22);
  EXPECT_GE(column, 12);
  EXPECT_EQ(img().count(TEXT[4], caret_x + 1, 120, 3, 22), 0);
  // The chat line: no frame, colour 9.
  EXPECT_GT(img().count(TEXT[9], 100, 120, 20, 18), 10);
  EXPECT_EQ(at(100, 121), 0u);
  // Scroll bars: ends, track, the thumb at 3/10 and at the top for max 0.
  EXPECT_EQ(at(1, 144), END);
  EXPECT_EQ(at(1, 203), END);
  EXPECT_EQ(at(2, 160), TRACK);
  EXPECT_EQ(at(0, 150 + 3 * (48 - 8) / 10), THUMB);
  EXPECT_EQ(at(20, 150), THUMB);
}

TEST_F(UiWidgets, WidgetsClipToTheirBuffer) {
  themed();
  sheet s;
  const int W = sheet::W, H = sheet::H, P = W * 4;
  const char *many[80];
  for (int i = 0; i < 79; i++) many[i] = "x";
  many[79] = nullptr;
  // Positions off every edge, huge values, an index past the 64-item cap.
  for (int x : {-1000, -10, 190, 5000})
    for (int y : {-1000, -10, 205, 5000}) {
      ui_button(s.data(), W, H, P, x, y, 300, 1, "Wide caption");
      ui_number(s.data(), W, H, P, x, y, 300, 7, INT32_MIN);
      ui_option(s.data(), W, H, P, x, y, 300, 1, many, 70);
      ui_slider(s.data(), W, H, P, x, y, 300, INT32_MAX, 1);
      ui_input(s.data(), W, H, P, x, y, 300, 3, "clipped text");
      ui_scrollbar(s.data(), W, H, P, x, y, 300, INT32_MAX, 1);
    }
  sheet blank;
  ui_option(blank.data(), W, H, P, 0, 0, 96, 0, many, 70);
  EXPECT_EQ(image({W, H, blank.px}).count(TEXT[3], 0, 0, 96, 20), 0);  // item 70 is past the cap
  ui_option(blank.data(), W, H, P, 0, 0, 96, 0, many, 63);
  EXPECT_GT(image({W, H, blank.px}).count(TEXT[3], 0, 0, 96, 20), 0);
}

}  // namespace
