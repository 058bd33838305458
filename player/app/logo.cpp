// The engine logo with the badge of a local game, and its fade-out.
#include "main.h"
#include "screen.h"
#include "world.h"

namespace {

// Regions of the built-in UI image.
constexpr SDL_Rect LOGO{0, 0, 440, 158};
constexpr SDL_Rect BADGE_A{0, 158, 120, 42};  // a game named on the command line
constexpr SDL_Rect BADGE_B{120, 158, 100, 42};  // the default game beside the program
constexpr int LOGO_AREA_H = 196;

}  // namespace

void screen_logo() {
  if (!main_uitex) return;
  SDL_Rect at{(main_win_w - LOGO.w) / 2, (main_win_h - LOGO_AREA_H) / 2, LOGO.w, LOGO.h};
  SDL_RenderCopy(main_renderer, main_uitex, &LOGO, &at);
  if (world.header.magic[0] != '#') return;
  // The badge does not fade with the logo.
  if (screen_state == SCREEN_LOGOFADE) SDL_SetTextureAlphaMod(main_uitex, 255);
  const SDL_Rect &badge = world.deflt ? BADGE_B : BADGE_A;
  SDL_Rect to{0, main_win_h - badge.h, badge.w, badge.h};
  SDL_RenderCopy(main_renderer, main_uitex, &badge, &to);
}

void logo_fadeenter() {
  int fps = world.header.fps;
  screen_fade_len = fps >= 10 && fps <= 120 ? fps / 2 : 5;
  screen_fade = screen_fade_len;
}

void logo_faderender() {
  if (screen_fade_len <= 0) logo_fadeenter();
  if (main_uitex) SDL_SetTextureAlphaMod(main_uitex, (uint8_t)((screen_fade * 255 / screen_fade_len) & 0xFF));
  screen_logo();
  if (main_uitex) SDL_SetTextureAlphaMod(main_uitex, 255);
  if (screen_fade == 0) {
    screen_set(SCREEN_INTRO);
    return;
  }
  screen_fade--;
}
