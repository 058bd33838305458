// One frame: events handed to the current screen, drawing, the present,
// the cursor, controllers, the background and the preview capture.
#include <SDL.h>

#include <string>
#include <vector>

#include "files.h"
#include "games.h"
#include "launcher.h"
#include "main.h"
#include "player_test.h"
#include "screen.h"
#include "world.h"

namespace {

// ABGR8888 of the selected row's bar in the game chooser.
constexpr uint32_t SELECTED_BAR = 0xFF200000;

// The frame loop over the real screens: the game chooser with three games
// reacts visibly to keys and pad buttons (its selected row).
struct Frame : player_test {
  void SetUp() override {
    player_test::SetUp();
    world.header = {};
    install_games(home / "games", game_names(3));
    files_games = home / "games";
  }
  void enter_chooser() {
    screen_set(SCREEN_LAUNCHER);
    ASSERT_EQ(launcher.count, 3);
  }
  // The list stands centred below the logo strip: rows of 40 pixels from y0.
  static int row_y(int row) { return (TEST_WIN_H - 96 - 120) / 2 + 96 + 40 * row; }
};

TEST_F(Frame, EventsReachTheScreenThenItDraws) {
  enter_chooser();
  push_key(SDLK_DOWN);
  push_mouse_button(5, 6, true);  // above the list: nothing
  push_key(SDLK_DOWN);
  frame(77);
  EXPECT_EQ(launcher.selected, 2);
  EXPECT_EQ(main_ticks, 77u);
  EXPECT_EQ(main_running, 1);
  EXPECT_EQ(test_presents, 1);
  // The frame shown was drawn after both keys: the third row is the lit one.
  ASSERT_EQ(test_frame_w, TEST_WIN_W);
  EXPECT_EQ(pixel(test_frame, TEST_WIN_W, 0, row_y(2)), SELECTED_BAR);
  EXPECT_NE(pixel(test_frame, TEST_WIN_W, 0, row_y(0)), SELECTED_BAR);
}

TEST_F(Frame, QuitEventsEndTheFrameUnseen) {
  enter_chooser();
  SDL_Event quit{}, close{};
  quit.type = SDL_QUIT;
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  struct {
    const char *what;
    SDL_Event e;
  } cases[] = {{"quit", quit}, {"close", close}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    launcher.selected = 0;
    test_presents = 0;
    push_key(SDLK_DOWN);
    SDL_PushEvent(&c.e);
    push_key(SDLK_DOWN);
    frame(1);
    EXPECT_EQ(main_running, 0);
    EXPECT_EQ(launcher.selected, 1);  // the key after the quit never arrived
    EXPECT_EQ(test_presents, 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
}

TEST_F(Frame, AHandlerThatEndsStopsTheLoop) {
  // A screen whose event step cannot end the program keeps it running.
  screen_state = SCREEN_TITLE;
  push_key(SDLK_ESCAPE);
  frame(1);
  EXPECT_EQ(main_running, 1);
  // The chooser's does on Escape, at once: the next key is not handled.
  enter_chooser();
  push_key(SDLK_ESCAPE);
  push_key(SDLK_DOWN);
  frame(2);
  EXPECT_EQ(main_running, 0);
  EXPECT_EQ(launcher.selected, 0);
}

TEST_F(Frame, QuitScreenEndsWithoutPresenting) {
  screen_state = SCREEN_QUIT;
  frame(1);
  EXPECT_EQ(main_running, 0);
  EXPECT_EQ(test_presents, 0);
}

TEST_F(Frame, BackgroundHandlesEventsButDrawsNothing) {
  enter_chooser();
  SDL_AddEventWatch(main_eventwatch, nullptr);
  push_event(SDL_APP_WILLENTERBACKGROUND);
  EXPECT_EQ(main_foreground, 0);  // the watch runs as the event is pushed
  push_key(SDLK_DOWN);
  frame(1);
  EXPECT_EQ(launcher.selected, 1);
  EXPECT_EQ(test_presents, 0);
  push_event(SDL_APP_WILLENTERFOREGROUND);
  EXPECT_EQ(main_foreground, 1);
  frame(2);
  EXPECT_EQ(test_presents, 1);
  SDL_DelEventWatch(main_eventwatch, nullptr);
}

TEST_F(Frame, MouseMovesCursorAndItsTimer) {
  // The title screen's steps are not there yet: the frame's own work shows.
  screen_state = SCREEN_TITLE;
  world.header.fps = 3;
  push_mouse_motion(40, 50);
  frame(1);
  EXPECT_EQ(main_mouse_x, 40);
  EXPECT_EQ(main_mouse_y, 50);
  EXPECT_EQ(main_cursor_timer, 3);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  push_mouse_button(40, 50, true);
  frame(2);
  EXPECT_EQ(main_cursor, 1);
  push_mouse_button(40, 50, false);
  frame(3);
  EXPECT_EQ(main_cursor, 0);
  // fps frames without mouse activity hide the cursor again.
  for (uint32_t t = 4; main_cursor_timer > 0; t++) frame(t);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // Screens up to the intro leave the cursor alone.
  screen_state = SCREEN_ERROR;
  push_mouse_motion(1, 1);
  frame(20);
  EXPECT_EQ(main_cursor_timer, 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(Frame, ControllerHotPlug) {
  enter_chooser();
  {
    test_pad pad;
    ASSERT_GE(pad.index, 0) << SDL_GetError();
    frame(1);
    ASSERT_NE(main_controller, nullptr);
    EXPECT_TRUE(SDL_GameControllerGetAttached(main_controller));
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    frame(2);
    EXPECT_EQ(launcher.selected, 1);
  }
  // Removed while open: closed and forgotten.
  frame(3);
  EXPECT_EQ(main_controller, nullptr);
}

TEST_F(Frame, PreviewCaptureOfALocalGame) {
  // A 256 x 256 picture centred on the window, raised by the view offset,
  // in XBGR1555; the window is smaller, so only its part is read. The error
  // screen shows the logo at y 22, its left 60 pixels outside the window.
  memcpy(world.header.magic, "#!/usr/bin/orvp\n", 16);
  world.header.deltay = 10;
  screen_set(SCREEN_ERROR);
  main_capture = 1;
  frame(1);
  EXPECT_EQ(main_capture, 0);
  ASSERT_NE(main_preview, nullptr);
  // The capture starts at y = (240 - 256) / 2 - 10 = -18 and x = 32: its
  // first 18 rows lie above the window and stay clear, the next 22 are the
  // black above the logo.
  for (int y : {0, 17, 18, 39}) EXPECT_EQ(main_preview[y * 256 + 100] & 0x7FFF, 0) << y;
  // Logo row 79 is preview row 18 + 22 + 79; where the logo is opaque it
  // shows as it is, in five bits a channel.
  int opaque = 0;
  for (int x = 0; x < 256; x++) {
    uint32_t p = main_uipixels[(size_t)79 * main_uipixels_w + 92 + x];
    if (p >> 24 != 0xFF) continue;
    uint16_t want = (uint16_t)((p >> 19 & 0x1F) << 10 | (p >> 11 & 0x1F) << 5 | (p >> 3 & 0x1F));
    EXPECT_EQ(main_preview[(18 + 22 + 79) * 256 + x] & 0x7FFF, want) << x;
    opaque++;
  }
  EXPECT_GT(opaque, 20);
  EXPECT_EQ(test_presents, 1);
}

TEST_F(Frame, NetworkGameCapturesNothing) {
  main_capture = 1;
  frame(1);
  EXPECT_EQ(main_capture, 0);
  EXPECT_EQ(main_preview, nullptr);
}

}  // namespace
