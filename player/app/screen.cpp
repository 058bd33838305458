// The screen machine: the switch from one screen to another and the steps
// of each screen, dispatched on the screen id, and the screen texture that
// the simple screens share.
#include "screen.h"

#include <algorithm>

#include "launcher.h"
#include "main.h"
#include "view.h"
#include "world.h"

int screen_state = SCREEN_ERROR;
int errscr_msg = 0;
SDL_Texture *screen_tex = nullptr;
int screen_tex_w = 0, screen_tex_h = 0;
uint32_t *screen_pixels = nullptr;
int screen_pitch = 0;
SDL_Rect screen_lockrect{};
int screen_fade_len = 0, screen_fade = 0;

namespace {

// The intro names a cutscene of the game that has not played yet; an index
// the game does not have counts as none.
bool intro_due() { return world.intro >= 0 && world.intro < (int32_t)world.cut.size(); }

void screen_leave(int id, int next) {
  switch (id) {
    case SCREEN_LAUNCHER: launcher_leave(); break;
    // The start script hands its view on to the game.
    case SCREEN_GAMESTART:
      if (next != SCREEN_GAME) view_exit();
      break;
    case SCREEN_GAME: view_exit(); break;
    // The download, credits and title screens leave through their own
    // parts as those come.
    default: break;
  }
}

void screen_enter(int id) {
  switch (id) {
    case SCREEN_ERROR: errscr_enter(); break;
    case SCREEN_LAUNCHER: launcher_enter(); break;
    case SCREEN_LOGOFADE: logo_fadeenter(); break;
    case SCREEN_INTRO: cutscene_play(world.intro, nullptr); break;
    case SCREEN_TITLE:
      // The title menu of a game with characters comes with its own part.
      if (!world.charworld) screen_nochar();
      break;
    case SCREEN_GAME: view_hudinit(); break;
    default: break;
  }
}

}  // namespace

void screen_set(int id) {
  if (id == SCREEN_GAME && !world.charworld) id = SCREEN_CREDITS;
  if (id == SCREEN_INTRO && !intro_due()) id = SCREEN_TITLE;
  screen_leave(screen_state, id);
  screen_state = id;
  screen_enter(id);
}

void screen_frame() {
  switch (screen_state) {
    // The cutscene player adds its per-frame step.
    case SCREEN_GAMESTART:
    case SCREEN_GAME: view_frame(); break;
    default: break;
  }
}

int screen_event() {
  switch (screen_state) {
    case SCREEN_ERROR: return errscr_event();
    case SCREEN_LAUNCHER: return launcher_event();
    case SCREEN_GAMESTART:
    case SCREEN_GAME: return view_event();
    default: return 1;
  }
}

void screen_render() {
  switch (screen_state) {
    case SCREEN_ERROR: errscr_render(); break;
    case SCREEN_LAUNCHER: launcher_render(); break;
    case SCREEN_LOGO:
      screen_logo();
      screen_set(SCREEN_LOADING);
      break;
    case SCREEN_LOADING:
      // The whole game loads inside this one frame, under the logo.
      if (main_loadgame()) {
        screen_logo();
        screen_set(SCREEN_LOGOFADE);
      }
      break;
    case SCREEN_LOGOFADE: logo_faderender(); break;
    case SCREEN_GAMESTART:
    case SCREEN_GAME: view_draw(); break;
    case SCREEN_QUIT: main_running = 0; break;
    default: break;
  }
}

void screen_freetex() {
  if (screen_tex) SDL_DestroyTexture(screen_tex);
  screen_tex = nullptr;
  screen_pixels = nullptr;
  screen_pitch = 0;
  screen_lockrect = {};
}

bool screen_newtex(int w, int h) {
  screen_freetex();
  screen_tex_w = w;
  screen_tex_h = h;
  if (!main_renderer || w <= 0 || h <= 0) return false;
  screen_tex = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (screen_tex) SDL_SetTextureBlendMode(screen_tex, SDL_BLENDMODE_BLEND);
  return screen_tex != nullptr;
}

bool screen_lock(const SDL_Rect *rect) {
  void *px = nullptr;
  int w = 0, h = 0;
  if (!screen_tex || SDL_QueryTexture(screen_tex, nullptr, nullptr, &w, &h) != 0) return false;
  SDL_Rect all{0, 0, w, h}, part = all;
  if (rect && !SDL_IntersectRect(rect, &all, &part)) return false;
  if (SDL_LockTexture(screen_tex, &part, &px, &screen_pitch) != 0) return false;
  screen_pixels = static_cast<uint32_t *>(px);
  screen_lockrect = part;
  return true;
}

void screen_unlock() {
  if (screen_tex && screen_pixels) SDL_UnlockTexture(screen_tex);
  screen_pixels = nullptr;
  screen_lockrect = {};
}

void screen_fill(SDL_Rect rect, uint32_t colour) {
  SDL_Rect r;
  if (!screen_pixels || !SDL_IntersectRect(&rect, &screen_lockrect, &r)) return;
  for (int y = r.y; y < r.y + r.h; y++) {
    uint8_t *row = reinterpret_cast<uint8_t *>(screen_pixels) + (size_t)(y - screen_lockrect.y) * (size_t)screen_pitch;
    uint32_t *px = reinterpret_cast<uint32_t *>(row) + (r.x - screen_lockrect.x);
    std::fill(px, px + r.w, colour);
  }
}
