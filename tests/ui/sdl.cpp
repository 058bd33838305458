/*
 * Lends the UI tests one hidden SDL window and software renderer through the globals main_window
 * and main_renderer, and reads drawn pixels back. sdl_up has to succeed first, since the other
 * helpers work on main_renderer. A failed read returns an empty vector, so callers can tell it
 * from black pixels.
 */
#include "sdl.h"

#include <gtest/gtest.h>

#include "compose.h"
#include "main.h"

namespace {

// Tears the window down after the last test, so that leak checks see a
// clean exit.
struct sdl_env : ::testing::Environment {
  void TearDown() override {
    cmp_stop();
    // The renderer goes before the window it draws to, and SDL_Quit comes last.
    if (main_renderer) SDL_DestroyRenderer(main_renderer);
    if (main_window) SDL_DestroyWindow(main_window);
    main_renderer = nullptr;
    main_window = nullptr;
    SDL_Quit();
  }
};
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new sdl_env);

}  // namespace

bool sdl_up() {
  // An existing renderer marks the set-up as done, so every fixture can call this again.
  if (main_renderer) return true;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  main_window = SDL_CreateWindow("ui test", 0, 0, SDL_TEST_W, SDL_TEST_H, SDL_WINDOW_HIDDEN);
  if (!main_window) return false;
  main_renderer = SDL_CreateRenderer(main_window, -1, SDL_RENDERER_SOFTWARE);
  main_win_w = SDL_TEST_W;
  main_win_h = SDL_TEST_H;
  return main_renderer != nullptr;
}

void sdl_clear() {
  SDL_SetRenderDrawBlendMode(main_renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(main_renderer, 0, 0, 0, 0);
  SDL_RenderClear(main_renderer);
}

std::vector<uint32_t> sdl_read(int x, int y, int w, int h) {
  std::vector<uint32_t> px((size_t)w * (size_t)h);
  SDL_Rect r = {x, y, w, h};
  if (SDL_RenderReadPixels(main_renderer, &r, SDL_PIXELFORMAT_ABGR8888, px.data(), w * 4) != 0) px.clear();
  return px;
}

std::vector<uint32_t> sdl_texture_pixels(SDL_Texture *tex, int w, int h) {
  std::vector<uint32_t> px((size_t)w * (size_t)h);
  SDL_Texture *target =
      SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, w, h);
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(tex, &mode);
  // Blending would scale colour by alpha: red 0xFF at alpha 0x80 would land as about 0x80. Plain
  // copying keeps both.
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
  if (!target || SDL_SetRenderTarget(main_renderer, target) != 0) px.clear();
  if (!px.empty()) {
    SDL_SetRenderDrawBlendMode(main_renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(main_renderer, 0, 0, 0, 0);
    SDL_RenderClear(main_renderer);
    SDL_RenderCopy(main_renderer, tex, nullptr, nullptr);
    if (SDL_RenderReadPixels(main_renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, px.data(), w * 4) != 0) px.clear();
  }
  // Later draws must reach the window again, and the target is unbound before it is destroyed.
  SDL_SetRenderTarget(main_renderer, nullptr);
  SDL_SetTextureBlendMode(tex, mode);
  if (target) SDL_DestroyTexture(target);
  return px;
}
