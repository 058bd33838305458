// The text-input service and the on-screen keyboard: pages, character
// rules, editing, focus moves, events from every device and the overlay.
#include <algorithm>
#include <set>

#include "golden.h"
#include "osk.h"
#include "qgf.h"
#include "sdl.h"
#include "theme_game.h"

namespace {

struct Osk : ::testing::Test {
  int saved_enabled = 0, saved_w = 0, saved_h = 0;
  void SetUp() override {
    ASSERT_TRUE(sdl_up()) << SDL_GetError();
    saved_enabled = osk_enabled;
    saved_w = main_win_w;
    saved_h = main_win_h;
    use_builtin_font();
    main_pickrow("en");
    osk_init();
    osk_enabled = 0;
  }
  void TearDown() override {
    while (osk_active) osk_stop();
    osk_enabled = saved_enabled;
    main_win_w = saved_w;
    main_win_h = saved_h;
    ticks_set(0);
  }
  // Hands one event to the service, as the frame loop does.
  int send(const SDL_Event &e) {
    main_event = e;
    return osk_event();
  }
  int key(SDL_EventType type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    return send(e);
  }
  int tap(SDL_Keycode sym) {
    key(SDL_KEYDOWN, sym);
    return key(SDL_KEYUP, sym);
  }
  int text(const char *s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    strncpy(e.text.text, s, sizeof e.text.text - 1);
    return send(e);
  }
  int pad(SDL_EventType type, int button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.button = (uint8_t)button;
    return send(e);
  }
  int press(int button) {
    pad(SDL_CONTROLLERBUTTONDOWN, button);
    return pad(SDL_CONTROLLERBUTTONUP, button);
  }
  int axis(int a, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = (uint8_t)a;
    e.caxis.value = (int16_t)value;
    return send(e);
  }
  int mouse(SDL_EventType type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.x = x;
    e.button.y = y;
    return send(e);
  }
  int click(int x, int y) {
    mouse(SDL_MOUSEBUTTONDOWN, x, y);
    return mouse(SDL_MOUSEBUTTONUP, x, y);
  }
};

uint32_t first_cp(const char *s) { return qgf_utf8(&s); }

TEST_F(Osk, PagesAndEveryKeyIsInTheBuiltInFont) {
  const int counts[OSK_PAGES] = {33, 119, 119, 57, 57, 65, 65, 27, 86, 91, 79};
  std::vector<uint32_t> needed = {1, 2, 3, 4, 0x2502};
  for (int p = 0; p < OSK_PAGES; p++) {
    SCOPED_TRACE("page " + std::to_string(p));
    EXPECT_EQ(osk_pages[p].count, counts[p]);
    std::set<std::string> seen;
    for (int k = 0; k < osk_pages[p].count; k++) {
      const char *s = osk_pages[p].keys[k], *end = s;
      qgf_utf8(&end);
      EXPECT_EQ(*end, 0) << "key " << k << " is one character";
      EXPECT_TRUE(seen.insert(s).second) << "key " << k << " is on the page once";
      needed.push_back(first_cp(s));
    }
    EXPECT_EQ(osk_pages[p].keys[osk_pages[p].count], nullptr);
    needed.push_back(first_cp(osk_pages[p].name));
  }
  EXPECT_EQ(first_cp(osk_pages[5].keys[64]), 0x0480u);  // the last of the steps of 2
  EXPECT_EQ(first_cp(osk_pages[10].keys[78]), 0x097Fu);
  for (uint32_t cp : needed) EXPECT_GT(main_advance(cp), 0) << std::hex << "U+" << cp;
}

TEST_F(Osk, DefaultPageFollowsTheLanguageRow) {
  const std::pair<const char *, int> rows[] = {{"en", 1}, {"ru", 5}, {"uk", 5}, {"el", 3}, {"he", 7},
                                               {"ja", 8}, {"hi", 10}, {"ko", 1}, {"bn", 1}};
  for (auto [code, page] : rows) {
    main_pickrow(code);
    osk_init();
    EXPECT_EQ(osk_page, page) << code;
  }
}

TEST_F(Osk, WhatEachModeTakes) {
  struct {
    int mode;
    const char *start;
    size_t capacity;
    std::vector<const char *> typed;
    const char *want;
  } cases[] = {
      {OSK_MODE_NAME, "", 32, {"A", "n", " ", "n", "~"}, "An n~"},
      {OSK_MODE_NAME, "", 32, {" ", "/", "\"", "\xC3\xA9", "\xE2\x82\xAC", "\x7F"}, ""},  // é and € too
      {OSK_MODE_ANY, "", 32, {"/", "~", "\xC3\xA9", "\xE2\x82\xAC", "\xD0\xB6"}, "/~\xC3\xA9\xD0\xB6"},
      {OSK_MODE_PASSWORD, "", 32, {"a", "\xC3\xA9", "!", "5"}, "a\xC3\xA9" "5"},  // '!' is no key
      {OSK_MODE_ANY, "abcde", 8, {"f", "g"}, "abcdef"},                         // 6 bytes at most
      {OSK_MODE_ANY, "abcde", 8, {"\xC3\xA9"}, "abcde"},
      {OSK_MODE_ANY, "", 1, {"a"}, ""},
      // Several characters in one event are each checked.
      {OSK_MODE_ANY, "", 32, {"a\x01" "b\xE2\x82\xAC" "c\x1B"}, "abc"},
      {OSK_MODE_ANY, "", 32, {"\xC3"}, ""},  // cut short
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<char> buf(c.capacity, 0);
    strncpy(buf.data(), c.start, c.capacity - 1);
    osk_start(0, 0, 10, 10, nullptr, buf.data(), c.capacity, c.mode);
    for (const char *s : c.typed) text(s);
    EXPECT_STREQ(buf.data(), c.want);
    EXPECT_EQ(osk_end, strlen(c.want));
    osk_stop();
  }
}

TEST_F(Osk, StartStopAndTheBufferBounds) {
  char unended[4] = {'a', 'b', 'c', 'd'};
  osk_start(0, 0, 10, 10, nullptr, unended, sizeof unended, OSK_MODE_ANY);
  EXPECT_EQ(unended[3], 0);  // ended within its capacity
  EXPECT_EQ(osk_end, 3u);
  EXPECT_EQ(osk_active, 1);
  osk_stop();
  EXPECT_EQ(osk_text, nullptr);
  EXPECT_EQ(osk_active, 0);
  osk_stop();
  EXPECT_EQ(osk_active, 0);  // never below 0

  char one[1] = {'x'};
  osk_start(0, 0, 10, 10, nullptr, nullptr, 8, OSK_MODE_ANY);
  osk_start(0, 0, 10, 10, nullptr, one, 0, OSK_MODE_ANY);
  EXPECT_EQ(osk_text, nullptr);
  osk_start(0, 0, 10, 10, nullptr, one, 1, OSK_MODE_ANY);
  EXPECT_EQ(one[0], 0);
  text("a");
  tap(SDLK_BACKSPACE);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(tap(SDLK_ESCAPE), 0);
  EXPECT_EQ(osk_text, nullptr);

  // In touchscreen mode the system's text input runs while an input is.
  int touch = main_touch;
  main_touch = 1;
  SDL_StopTextInput();
  char buf[8] = "";
  osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
  EXPECT_TRUE(SDL_IsTextInputActive());
  osk_stop();
  EXPECT_FALSE(SDL_IsTextInputActive());
  main_touch = touch;
}

TEST_F(Osk, EditingWithTheKeyboard) {
  char buf[32] = "a\xE2\x82\xAC" "b";  // a € b: 1 + 3 + 1 bytes
  osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
  EXPECT_EQ(osk_cursor, 5u);
  tap(SDLK_LEFT);
  EXPECT_EQ(osk_cursor, 4u);
  tap(SDLK_LEFT);
  EXPECT_EQ(osk_cursor, 1u);  // over all three bytes
  tap(SDLK_RIGHT);
  EXPECT_EQ(osk_cursor, 4u);
  tap(SDLK_LEFT);
  text("x");
  EXPECT_STREQ(buf, "ax\xE2\x82\xAC" "b");
  tap(SDLK_RIGHT);
  tap(SDLK_BACKSPACE);
  EXPECT_STREQ(buf, "axb");
  for (int i = 0; i < 5; i++) tap(SDLK_LEFT);
  EXPECT_EQ(osk_cursor, 0u);
  tap(SDLK_BACKSPACE);  // nothing before the start
  EXPECT_STREQ(buf, "axb");
  // Escape gives back what the buffer held at the start.
  EXPECT_EQ(tap(SDLK_ESCAPE), 0);
  EXPECT_STREQ(buf, "a\xE2\x82\xAC" "b");
  EXPECT_EQ(osk_text, nullptr);

  // Backspace takes both bytes of é.
  char name[16] = "Ren\xC3\xA9";
  osk_start(0, 0, 10, 10, nullptr, name, sizeof name, OSK_MODE_ANY);
  tap(SDLK_BACKSPACE);
  EXPECT_STREQ(name, "Ren");
  // Fields: Tab and Enter are done, Down and Up move to the next field.
  const std::pair<SDL_Keycode, int> ends[] = {{SDLK_TAB, 2}, {SDLK_RETURN, 2}, {SDLK_DOWN, 1}, {SDLK_UP, -1}};
  osk_stop();
  for (auto [sym, result] : ends) {
    osk_start(0, 0, 10, 10, nullptr, name, sizeof name, OSK_MODE_ANY);
    EXPECT_EQ(tap(sym), result);
    EXPECT_EQ(osk_text, nullptr);
    EXPECT_EQ(osk_active, 0);
  }
  // A long text comes back whole from a cancel.
  std::vector<char> big(2000, 'q');
  big[1500] = 0;
  osk_start(0, 0, 10, 10, nullptr, big.data(), big.size(), OSK_MODE_ANY);
  tap(SDLK_BACKSPACE);
  tap(SDLK_ESCAPE);
  EXPECT_EQ(strlen(big.data()), 1500u);
}

TEST_F(Osk, FocusMoves) {
  osk_enabled = 3;
  char buf[8] = "";
  enum { PREV, NEXT, UP, DOWN };
  struct {
    int page, scroll, from, move, to;
  } cases[] = {
      {1, 0, 11, PREV, 10},  {1, 0, 0, PREV, 51},   {1, 0, 51, NEXT, 0},   {1, 0, 46, NEXT, 47},
      {7, 0, 37, NEXT, 49},  {7, 0, 49, PREV, 37},  // page 7 has 27 keys: no paging
      {1, 0, 5, DOWN, 16},   {1, 0, 22, UP, 10},    {1, 0, 11, UP, 0},     {1, 0, 23, UP, 11},
      {1, 0, 5, UP, 51},     {1, 0, 47, UP, 35},    {1, 0, 50, UP, 43},    {1, 0, 51, UP, 45},
      {1, 0, 16, DOWN, 28},  {1, 0, 35, DOWN, 47},  {1, 0, 40, DOWN, 49},  {1, 0, 44, DOWN, 50},
      {1, 0, 46, DOWN, 51},  {1, 0, 51, DOWN, 0},   {7, 0, 35, DOWN, 49},  {7, 0, 30, DOWN, 49},
      {7, 0, 50, UP, 31},    {7, 0, 10, DOWN, 21},
      // Page 1 from key 108: only 11 keys.
      {1, 108, 21, NEXT, 47}, {1, 108, 47, PREV, 21}, {1, 108, 49, UP, 13}, {1, 108, 10, DOWN, 21},
      {1, 108, 16, DOWN, 49}, {1, 108, 5, DOWN, 16},
  };
  const char *names[] = {"prev", "next", "up", "down"};
  for (const auto &c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " scroll " + std::to_string(c.scroll) + " from " +
                 std::to_string(c.from) + " " + names[c.move]);
    osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
    osk_page = c.page;
    osk_scroll = c.scroll;
    osk_key = c.from;
    const SDL_Keycode syms[] = {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN};
    tap(syms[c.move]);
    EXPECT_EQ(osk_key, c.to) << "keyboard";
    osk_key = c.from;
    const int buttons[] = {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                           SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN};
    press(buttons[c.move]);
    EXPECT_EQ(osk_key, c.to) << "D-pad";
    EXPECT_STREQ(buf, "");  // moving never types
    osk_stop();
  }
}

TEST_F(Osk, KeysOfTheOverlayAndPageSwitches) {
  osk_enabled = 3;
  char buf[32] = "";
  osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
  auto activate = [&](int key) {
    osk_key = key;
    return tap(SDLK_SPACE);  // down presses, up activates
  };
  activate(11);
  activate(OSK_KEY_SPACE);
  activate(OSK_KEY_PGDN);
  EXPECT_EQ(osk_scroll, 36);
  activate(11);  // key 36 of page 1
  EXPECT_EQ(std::string(buf), std::string("A ") + osk_pages[1].keys[36]);
  activate(OSK_KEY_BACKSPACE);
  EXPECT_STREQ(buf, "A ");
  // Page 4 (57 keys) keeps the scroll of 36: 21 keys show, and a key past
  // them types nothing.
  activate(4);
  EXPECT_EQ(osk_page, 4);
  EXPECT_EQ(osk_scroll, 36);
  activate(11 + 25);
  EXPECT_STREQ(buf, "A ");
  activate(11 + 20);
  const std::string typed = std::string("A ") + osk_pages[4].keys[56];
  EXPECT_EQ(buf, typed);
  // A scroll at or past the new page's end starts it from its first key.
  activate(1);
  EXPECT_EQ(osk_scroll, 36);
  activate(OSK_KEY_PGDN);
  EXPECT_EQ(osk_scroll, 72);
  activate(OSK_KEY_PGDN);
  EXPECT_EQ(osk_scroll, 108);
  activate(OSK_KEY_PGDN);
  EXPECT_EQ(osk_scroll, 108);  // no page past the last keys
  activate(7);
  EXPECT_EQ(osk_scroll, 0);
  // Even a scroll set equal to the count types nothing.
  osk_page = 3;
  osk_scroll = 57;
  activate(11);
  EXPECT_EQ(buf, typed);
  activate(OSK_KEY_PGUP);
  EXPECT_EQ(osk_scroll, 21);
  EXPECT_EQ(activate(OSK_KEY_DONE), 2);
  EXPECT_EQ(osk_text, nullptr);
}

TEST_F(Osk, NameModeKeepsAccentedKeysOut) {
  osk_enabled = 3;
  const char *const *keys = osk_keys(2);
  int e = 0;
  while (keys[e] && strcmp(keys[e], "\xC3\xA9") != 0) e++;
  ASSERT_NE(keys[e], nullptr);
  for (int mode : {OSK_MODE_NAME, OSK_MODE_ANY}) {
    char buf[16] = "Ren";
    osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, mode);
    osk_page = 2;
    osk_scroll = e / 36 * 36;
    osk_key = 11 + e % 36;
    press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_STREQ(buf, mode == OSK_MODE_NAME ? "Ren" : "Ren\xC3\xA9");
    osk_stop();
  }
}

TEST_F(Osk, AStickMovesTheFocusOncePerCrossing) {
  osk_enabled = 3;
  char buf[8] = "";
  osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
  ASSERT_EQ(osk_key, 11);
  // A real stick sends a stream of values while it is held over.
  for (int v = 9000; v <= 32000; v += 500) axis(SDL_CONTROLLER_AXIS_LEFTX, v);
  EXPECT_EQ(osk_key, 12);
  axis(SDL_CONTROLLER_AXIS_LEFTX, 100);
  axis(SDL_CONTROLLER_AXIS_LEFTX, 20000);
  axis(SDL_CONTROLLER_AXIS_LEFTX, 21000);
  EXPECT_EQ(osk_key, 13);
  axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);  // straight across to the other side
  EXPECT_EQ(osk_key, 12);
  for (int i = 0; i < 10; i++) axis(SDL_CONTROLLER_AXIS_RIGHTY, 30000);
  EXPECT_EQ(osk_key, 24);
  for (int i = 0; i < 10; i++) axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
  EXPECT_EQ(osk_key, 12);
  axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);  // not a direction
  EXPECT_EQ(osk_key, 12);
  EXPECT_STREQ(buf, "");
}

TEST_F(Osk, MouseAndTouchOnTheOverlay) {
  osk_enabled = 3;
  main_win_w = 480;
  main_win_h = 360;
  char buf[16] = "";
  osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
  // Keys 40 wide; rows 28 tall from 180 + 36.
  const int T = 216, rh = 28, kw = 40, x0 = (480 - 11 * kw) / 2;
  click(x0 + 2 * kw + 5, T + 5);  // tab 2
  EXPECT_EQ(osk_page, 2);
  EXPECT_EQ(osk_key, 2);
  click(kw * 1 + 5, T + rh + 5);  // 'b'
  click(kw * 0 + 5, T + 2 * rh + 5);  // key 12 of page 2: 'm'
  EXPECT_STREQ(buf, "bm");
  // Pressed on one key and let go over another: nothing typed.
  mouse(SDL_MOUSEBUTTONDOWN, 5, T + rh + 5);
  mouse(SDL_MOUSEBUTTONUP, kw + 5, T + rh + 5);
  EXPECT_STREQ(buf, "bm");
  EXPECT_EQ(osk_pressed, 0);
  click(8 * kw + 5, T + 4 * rh + 5);  // backspace
  EXPECT_STREQ(buf, "b");
  click(3 * kw, T + 4 * rh + 5);  // space
  click(5, 5);                    // above the overlay
  EXPECT_STREQ(buf, "b ");
  EXPECT_EQ(click(11 * kw, T + 4 * rh + 5), 2);  // done
  EXPECT_EQ(osk_text, nullptr);
}

// The keyboard drawn into a 480 x 360 window: its lower half.
std::vector<uint32_t> overlay_pixels() {
  SDL_Texture *target =
      SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 480, 360);
  std::vector<uint32_t> px(480 * 180);
  SDL_SetRenderTarget(main_renderer, target);
  SDL_SetRenderDrawColor(main_renderer, 0, 0, 0, 255);
  SDL_RenderClear(main_renderer);
  osk_draw();
  SDL_Rect lower{0, 180, 480, 180};
  SDL_RenderReadPixels(main_renderer, &lower, SDL_PIXELFORMAT_ABGR8888, px.data(), 480 * 4);
  SDL_SetRenderTarget(main_renderer, nullptr);
  SDL_DestroyTexture(target);
  return px;
}

TEST_F(Osk, TypingAnnWithAControllerThenDone) {
  osk_enabled = 3;
  main_win_w = 480;
  main_win_h = 360;
  char name[16] = "";
  osk_start(20, 20, 100, 16, "Name", name, sizeof name, OSK_MODE_NAME);
  ASSERT_NE(osk_tex, nullptr);
  EXPECT_EQ(osk_line.x, 8 + 4 * 8 + 12);  // after the prompt
  using B = SDL_GameControllerButton;
  auto run = [&](std::initializer_list<int> buttons) {
    for (int b : buttons) EXPECT_EQ(press((B)b), 0);
  };
  run({SDL_CONTROLLER_BUTTON_A});  // page 1, key 11: 'A'
  // Up to the tabs, right to page 2, down into its grid to 'n' (row 1, column 1).
  run({SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
       SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
       SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_A});
  EXPECT_STREQ(name, "Ann");
  EXPECT_EQ(osk_page, 2);
  EXPECT_EQ(osk_key, 24);

  ticks_set(333);  // the caret shows
  std::vector<uint32_t> px = overlay_pixels();
  EXPECT_TRUE(golden_match("osk_overlay", 480, 180, px.data()));
  auto at = [&](int x, int y) { return px[(size_t)y * 480 + x]; };
  auto count = [&](uint32_t c, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) n += at(i, j) == c;
    return n;
  };
  // The prompt in dark grey, the text in grey inside the black line box,
  // the caret after the text.
  EXPECT_GT(count(0xFF606060, 8, 12, 32, 16), 20);
  EXPECT_GT(count(0xFF808080, 52, 12, 24, 16), 30);
  EXPECT_GT(count(0xFF808080, 76, 12, 8, 16), 8);
  EXPECT_EQ(count(0xFF808080, 84, 12, 100, 16), 0);
  // Keys: 24 x 24 in cells of 40 x 28 from y 36. The focused key (row 1,
  // column 1) and the current page's tab in their fills; paging enabled.
  const int kw = 40, rh = 28, y0 = 36, x0 = 20;
  // (Points inside each fill, left of the label.)
  EXPECT_EQ(at(kw + 12, y0 + 2 * rh + 8), 0xFF200000u);
  EXPECT_EQ(at(x0 + 2 * kw + 12, y0 + 8), 0xFF002000u);
  EXPECT_EQ(at(x0 + 1 * kw + 12, y0 + 8), 0xFF040404u);
  EXPECT_EQ(at(12, y0 + 4 * rh + 8), 0xFF040404u);

  // The same picture again without a repaint, then Start is Done.
  EXPECT_EQ(overlay_pixels(), px);
  pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(osk_key, OSK_KEY_DONE);
  EXPECT_EQ(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_START), 2);
  EXPECT_STREQ(name, "Ann");
  EXPECT_EQ(osk_text, nullptr);
  EXPECT_EQ(osk_tex, nullptr);

  // The controller's Back button cancels, as Escape does.
  osk_start(20, 20, 100, 16, nullptr, name, sizeof name, OSK_MODE_NAME);
  press(SDL_CONTROLLER_BUTTON_A);
  EXPECT_STREQ(name, "Anna");  // the page stays where it was
  pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_BACK);
  EXPECT_STREQ(name, "Ann");
  EXPECT_EQ(osk_text, nullptr);
}

TEST_F(Osk, PagingKeysAreDisabledOnPagesThatFit) {
  osk_enabled = 3;
  main_win_w = 480;
  main_win_h = 360;
  char buf[8] = "";
  osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
  // Page up and page down in the bottom row, inside their fills.
  const int y = 36 + 4 * 28 + 8;
  for (auto [page, fill] : {std::pair{7, 0xFF0F0F0Fu}, std::pair{1, 0xFF040404u}}) {
    osk_page = page;
    std::vector<uint32_t> px = overlay_pixels();
    EXPECT_EQ(px[(size_t)y * 480 + 12], fill) << "page " << page;
    EXPECT_EQ(px[(size_t)y * 480 + 40 + 12], fill) << "page " << page;
  }
}

TEST_F(Osk, PromptsAndSmallWindows) {
  osk_enabled = 3;
  char buf[8] = "";
  // At exactly 256 wide the prompt's clip leaves one column, never "no limit".
  for (int w : {256, 257, 24, 1}) {
    main_win_w = w;
    main_win_h = 40;
    osk_start(0, 0, 10, 10, "A long prompt that does not fit", buf, sizeof buf, OSK_MODE_ANY);
    text("a");
    osk_draw();
    EXPECT_STREQ(buf, "a");
    tap(SDLK_BACKSPACE);
    osk_stop();
  }
  main_win_h = 1;  // no room for an overlay: editing goes on without one
  osk_start(0, 0, 10, 10, nullptr, buf, sizeof buf, OSK_MODE_ANY);
  EXPECT_EQ(osk_tex, nullptr);
  text("b");
  osk_draw();
  EXPECT_STREQ(buf, "b");
}

}  // namespace
