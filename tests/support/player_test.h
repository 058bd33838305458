// The in-process harness of the player's tests: SDL on its headless drivers
// (initialised once per test program), a fixture with a small window and a
// temporary HOME, event helpers, frame read-back and golden images.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player_platform.h"
#include "tmpdir.h"

constexpr int TEST_WIN_W = 320, TEST_WIN_H = 240;

// A window of TEST_WIN_W x TEST_WIN_H with the UI image, HOME in a
// temporary directory with the user directories made, the frame globals
// reset and the test clock at 0; the window is closed afterwards.
struct player_test : testing::Test {
  tmpdir home;
  void SetUp() override;
  void TearDown() override;
  // One main_frame at the given time.
  void frame(uint32_t ticks);
};

// A key press as a keyboard gives it: down, the text it types (if any), up.
void push_key(SDL_Keycode key, const char *text = nullptr, uint16_t mod = KMOD_NONE);
void push_mouse_motion(int x, int y);
void push_mouse_button(int x, int y, bool down, uint8_t button = SDL_BUTTON_LEFT);
// A finger at a position in 0..1 of the window.
void push_finger(float x, float y, bool down);
void push_event(uint32_t type);

// A virtual game controller (6 axes, 15 buttons): attaching it makes SDL
// report SDL_CONTROLLERDEVICEADDED with its device index.
struct test_pad {
  int index = -1;
  SDL_Joystick *joy = nullptr;
  test_pad();
  ~test_pad();
  void button(SDL_GameControllerButton b, bool down);
  void axis(SDL_GameControllerAxis a, int16_t value);
  void detach();
};

// The renderer's current pixels (ABGR8888), the whole target or a part.
std::vector<uint32_t> read_pixels(const SDL_Rect *r = nullptr);
inline uint32_t pixel(const std::vector<uint32_t> &px, int w, int x, int y) { return px[(size_t)y * w + x]; }
// ABGR8888 value of an opaque colour.
constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | b << 16 | g << 8 | r; }

// Compares pixels exactly with tests/golden/<name>.png; with UPDATE_GOLDEN=1
// in the environment it writes the file instead.
void expect_golden(const std::string &name, const std::vector<uint32_t> &px, int w, int h);
// Decoded PNG or BMP file as ABGR8888, empty when it does not load.
std::vector<uint32_t> load_image(const std::string &path, int *w, int *h);
