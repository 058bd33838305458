/*
 * Runs the player inside the test process: one environment starts SDL for the whole program, and
 * the fixture resets main_ globals and opens a window for each test. The key, mouse and finger
 * helpers only queue events, stamped with the ID of main_window, so they need the window that
 * SetUp opens. read_pixels returns what the renderer holds as packed ABGR8888, the layout
 * load_image also yields, so expect_golden can compare the two pixel by pixel.
 */
#include "player_test.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "main.h"
#include "screen.h"
#include "sprite.h"
#include "stb_image.h"
#include "stb_image_write.h"
#include "theme.h"
#include "world.h"

namespace {

// SDL once per test program, on the headless drivers unless the
// environment (CTest's) names others.
struct sdl_env : testing::Environment {
  void SetUp() override {
    // Set before SDL_Init, which picks the video and audio drivers from the environment; the last
    // argument 0 keeps a value that is already there.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    // The dummy window never has the focus that pads' input otherwise needs.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0)
        << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};
// Registered during static initialisation, before the tests run; GoogleTest owns the object and
// deletes it.
[[maybe_unused]] testing::Environment *const env = testing::AddGlobalTestEnvironment(new sdl_env);

}  // namespace

void player_test::SetUp() {
  // Replaces the real HOME before files_init runs, so that paths taken from HOME lie in the
  // temporary directory.
  setenv("HOME", home.path.c_str(), 1);
  files_init();
  screen_state = SCREEN_ERROR;
  main_verbose = main_touch = main_trace = main_mediatrace = 0;
  main_running = 0;
  main_foreground = 1;
  main_cursor = main_cursor_saved = main_cursor_timer = 0;
  main_capture = 0;
  main_lang_forced = 0;
  main_pickrow("en");
  SDL_DisplayMode mode{};
  SDL_GetDesktopDisplayMode(0, &mode);
  main_desk_w = mode.w;
  main_desk_h = mode.h;
  // Emptied before the window opens: events left by an earlier test go, while those the new window
  // raises stay queued.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // Assigning 0 gives the optional a value, so main_clock stores 0 instead of SDL's counter until
  // frame() sets another time.
  test_ticks = 0;
  test_presents = 0;
  main_openwindow(TEST_WIN_W, TEST_WIN_H);
  ASSERT_TRUE(main_window && main_renderer) << SDL_GetError();
}

void player_test::TearDown() {
  // The screen is left in order, as the shutdown leaves it, and the game
  // with its audio device goes.
  screen_set(SCREEN_ERROR);
  world_free();
  Mix_CloseAudio();
  // What the game loaded with this window's renderer goes before it does.
  spr_free();
  ui_freefonts();
  if (main_controller) SDL_GameControllerClose(main_controller);
  main_controller = nullptr;
  main_closewindow();
  free(main_preview);
  main_preview = nullptr;
  test_ticks.reset();
  files_free();
}

void player_test::frame(uint32_t ticks) {
  test_ticks = ticks;
  main_frame();
}

void push_event(uint32_t type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

void push_key(SDL_Keycode key, const char *text, uint16_t mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  e.key.windowID = SDL_GetWindowID(main_window);
  SDL_PushEvent(&e);
  if (text && *text) {
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = e.key.windowID;
    // t is zeroed and the copy stops one byte short of the field, so the text stays
    // NUL-terminated; longer text is cut.
    strncpy(t.text.text, text, sizeof t.text.text - 1);
    SDL_PushEvent(&t);
  }
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void push_mouse_motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(main_window);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

void push_mouse_button(int x, int y, bool down, uint8_t button) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDL_GetWindowID(main_window);
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  // Pushed events bypass SDL's own click counting, so two quick presses both arrive as single
  // clicks.
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

// touchId and fingerId stay 0, so every call describes the same finger.
void push_finger(float x, float y, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_FINGERDOWN : SDL_FINGERUP;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = down ? 1.0f : 0.0f;
  e.tfinger.windowID = SDL_GetWindowID(main_window);
  SDL_PushEvent(&e);
}

test_pad::test_pad() {
  index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                    SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index >= 0) joy = SDL_JoystickOpen(index);
}

test_pad::~test_pad() { detach(); }

void test_pad::button(SDL_GameControllerButton b, bool down) {
  SDL_JoystickSetVirtualButton(joy, b, down ? SDL_PRESSED : SDL_RELEASED);
  // Setting the button only stores its state in the virtual device; the update turns the change
  // into events.
  SDL_JoystickUpdate();
}

void test_pad::axis(SDL_GameControllerAxis a, int16_t value) {
  SDL_JoystickSetVirtualAxis(joy, a, value);
  SDL_JoystickUpdate();
}

// Clearing joy and index makes a second call do nothing, so a test may detach the pad itself
// before the destructor does.
void test_pad::detach() {
  if (joy) SDL_JoystickClose(joy);
  joy = nullptr;
  if (index >= 0) SDL_JoystickDetachVirtual(index);
  index = -1;
}

std::vector<uint32_t> read_pixels(const SDL_Rect *r) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(main_renderer, &w, &h);
  if (r) {
    w = r->w;
    h = r->h;
  }
  std::vector<uint32_t> px((size_t)w * (size_t)h);
  SDL_RenderReadPixels(main_renderer, r, SDL_PIXELFORMAT_ABGR8888, px.data(), w * 4);
  return px;
}

std::vector<uint32_t> load_image(const std::string &path, int *w, int *h) {
  std::vector<uint32_t> px;
  *w = *h = 0;
  if (path.ends_with(".bmp")) {
    SDL_Surface *s = SDL_LoadBMP(path.c_str());
    SDL_Surface *c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
    if (c) {
      *w = c->w;
      *h = c->h;
      px.resize((size_t)c->w * (size_t)c->h);
      // A surface's rows lie pitch bytes apart, which may be more than the pixels need, so each is
      // copied on its own into the packed vector.
      for (int y = 0; y < c->h; y++) memcpy(&px[(size_t)y * c->w], (uint8_t *)c->pixels + y * c->pitch, c->w * 4u);
    }
    SDL_FreeSurface(c);
    SDL_FreeSurface(s);
    return px;
  }
  int n = 0;
  stbi_uc *d = stbi_load(path.c_str(), w, h, &n, 4);
  if (!d) return px;
  px.resize((size_t)*w * (size_t)*h);
  memcpy(px.data(), d, px.size() * 4);
  stbi_image_free(d);
  return px;
}

void expect_golden(const std::string &name, const std::vector<uint32_t> &px, int w, int h) {
  std::string path = std::string(ORV_SOURCE_DIR) + "/tests/golden/" + name + ".png";
  const char *update = getenv("UPDATE_GOLDEN");
  if (update && !strcmp(update, "1")) {
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4)) << path;
    return;
  }
  int gw = 0, gh = 0;
  std::vector<uint32_t> golden = load_image(path, &gw, &gh);
  ASSERT_FALSE(golden.empty()) << "missing golden " << path << " (UPDATE_GOLDEN=1 makes it)";
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  size_t differ = 0, first = 0;
  // px must hold w * h pixels. differ is still 0 at the first mismatch, so first keeps that index:
  // with w = 320, index 650 is reported as (10, 2).
  for (size_t i = 0; i < px.size(); i++)
    if (px[i] != golden[i] && !differ++) first = i;
  EXPECT_EQ(differ, 0u) << name << ": first difference at (" << first % w << ", " << first / w << "): 0x" << std::hex
                        << px[first] << " instead of 0x" << golden[first];
}
