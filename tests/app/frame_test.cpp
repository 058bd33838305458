// One frame: events handed to the current screen, drawing, the present,
// the cursor, controllers, the background and the preview capture.
#include <SDL.h>

#include <string>
#include <vector>

#include "main.h"
#include "player_test.h"
#include "screen.h"
#include "world.h"

namespace {

// A screen that records what reaches it.
std::vector<std::string> seen;
int event_result = 1;
uint32_t render_ticks = 0;

int record_event() {
  switch (main_event.type) {
    case SDL_KEYDOWN: seen.push_back("down " + std::to_string(main_event.key.keysym.sym)); break;
    case SDL_KEYUP: seen.push_back("up " + std::to_string(main_event.key.keysym.sym)); break;
    case SDL_TEXTINPUT: seen.push_back(std::string("text ") + main_event.text.text); break;
    case SDL_MOUSEBUTTONDOWN: seen.push_back("press"); break;
    case SDL_FINGERUP: seen.push_back("finger up"); break;
    case SDL_CONTROLLERBUTTONDOWN: seen.push_back("pad " + std::to_string(main_event.cbutton.button)); break;
  }
  return event_result;
}
void record_frame() { seen.push_back("frame"); }
// Fills the window with a colour that shows the time it was drawn at.
void record_render() {
  render_ticks = main_ticks;
  seen.push_back("render");
  SDL_SetRenderDrawColor(main_renderer, 10, 20, (uint8_t)main_ticks, 255);
  SDL_RenderFillRect(main_renderer, nullptr);
}

struct Frame : player_test {
  void SetUp() override {
    player_test::SetUp();
    seen.clear();
    event_result = 1;
    screen_stepsof(SCREEN_TITLE) = {.frame = record_frame, .event = record_event, .render = record_render};
    screen_state = SCREEN_TITLE;
    world.header = {};
  }
};

TEST_F(Frame, EventsReachTheScreenThenItDraws) {
  push_key(SDLK_a, "a");
  push_mouse_button(5, 6, true);
  push_finger(0.5f, 0.5f, false);
  frame(77);
  EXPECT_EQ(seen, (std::vector<std::string>{"frame", "down 97", "text a", "up 97", "press", "finger up", "render"}));
  EXPECT_EQ(main_ticks, 77u);
  EXPECT_EQ(main_running, 1);
  EXPECT_EQ(test_presents, 1);
  // The frame shown is the screen's, drawn at the frame's time.
  ASSERT_EQ(test_frame_w, TEST_WIN_W);
  EXPECT_EQ(pixel(test_frame, TEST_WIN_W, 0, 0), rgb(10, 20, 77));
  EXPECT_EQ(pixel(test_frame, TEST_WIN_W, TEST_WIN_W - 1, TEST_WIN_H - 1), rgb(10, 20, 77));
}

TEST_F(Frame, QuitEventsEndTheFrameUnseen) {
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
    seen.clear();
    test_presents = 0;
    push_key(SDLK_b);
    SDL_PushEvent(&c.e);
    push_key(SDLK_c);
    frame(1);
    EXPECT_EQ(main_running, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"frame", "down 98", "up 98"}));
    EXPECT_EQ(test_presents, 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
}

TEST_F(Frame, AHandlerThatEndsStopsTheLoop) {
  event_result = 0;
  // Only a screen whose event step may end the program stops it.
  push_key(SDLK_x);
  frame(1);
  EXPECT_EQ(main_running, 1);
  screen_stepsof(SCREEN_TITLE).ends = true;
  seen.clear();
  push_key(SDLK_x);
  frame(2);
  EXPECT_EQ(main_running, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"frame", "down 120"}));
}

TEST_F(Frame, QuitScreenEndsWithoutPresenting) {
  screen_state = SCREEN_QUIT;
  frame(1);
  EXPECT_EQ(main_running, 0);
  EXPECT_EQ(test_presents, 0);
}

TEST_F(Frame, BackgroundHandlesEventsButDrawsNothing) {
  SDL_AddEventWatch(main_eventwatch, nullptr);
  push_event(SDL_APP_WILLENTERBACKGROUND);
  EXPECT_EQ(main_foreground, 0);  // the watch runs as the event is pushed
  push_key(SDLK_d);
  frame(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"frame", "down 100", "up 100"}));
  EXPECT_EQ(test_presents, 0);
  push_event(SDL_APP_WILLENTERFOREGROUND);
  EXPECT_EQ(main_foreground, 1);
  frame(2);
  EXPECT_EQ(test_presents, 1);
  SDL_DelEventWatch(main_eventwatch, nullptr);
}

TEST_F(Frame, MouseMovesCursorAndItsTimer) {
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
  screen_stepsof(SCREEN_LOGO) = screen_stepsof(SCREEN_TITLE);
  screen_state = SCREEN_LOGO;
  push_mouse_motion(1, 1);
  frame(20);
  EXPECT_EQ(main_cursor_timer, 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(Frame, ControllerHotPlug) {
  {
    test_pad pad;
    ASSERT_GE(pad.index, 0) << SDL_GetError();
    frame(1);
    ASSERT_NE(main_controller, nullptr);
    EXPECT_TRUE(SDL_GameControllerGetAttached(main_controller));
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    frame(2);
    EXPECT_EQ(seen.back(), "render");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "pad 0"), seen.end());
  }
  // Removed while open: closed and forgotten.
  frame(3);
  EXPECT_EQ(main_controller, nullptr);
}

TEST_F(Frame, PreviewCaptureOfALocalGame) {
  // A 256 x 256 picture centred on the window, raised by the view offset,
  // in XBGR1555; the window is smaller, so only its part is read.
  memcpy(world.header.magic, "#!/usr/bin/orvp\n", 16);
  world.header.deltay = 10;
  screen_stepsof(SCREEN_TITLE).render = [] {
    SDL_SetRenderDrawColor(main_renderer, 255, 0, 0, 255);
    SDL_RenderFillRect(main_renderer, nullptr);
    SDL_Rect r{(TEST_WIN_W - 256) / 2, 0, 1, 1};  // top left of the capture inside the window
    SDL_SetRenderDrawColor(main_renderer, 0, 0, 255, 255);
    SDL_RenderFillRect(main_renderer, &r);
  };
  main_capture = 1;
  frame(1);
  EXPECT_EQ(main_capture, 0);
  ASSERT_NE(main_preview, nullptr);
  // The capture starts at y = (240 - 256) / 2 - 10 = -18: its first 18 rows
  // lie above the window and stay clear.
  EXPECT_EQ(main_preview[17 * 256], 0);
  EXPECT_EQ(main_preview[18 * 256] & 0x7FFF, 0x7C00);      // blue
  EXPECT_EQ(main_preview[18 * 256 + 1] & 0x7FFF, 0x001F);  // red
  EXPECT_EQ(test_presents, 1);
}

TEST_F(Frame, NetworkGameCapturesNothing) {
  main_capture = 1;
  frame(1);
  EXPECT_EQ(main_capture, 0);
  EXPECT_EQ(main_preview, nullptr);
}

}  // namespace
