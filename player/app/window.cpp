// The window, its renderer, and the built-in UI image as a texture (for
// drawing) and as decoded pixels (for reading).
#include <cstring>

#include "compose.h"
#include "main.h"
#include "screen.h"
#include "player/data/embedded.h"
#include "stb_image.h"

namespace {

constexpr int ICON_X = 224, ICON_Y = 160, ICON_SIDE = 32;

bool decode_uiimage() {
  main_uipixels.clear();
  main_uipixels_w = main_uipixels_h = 0;
  int w = 0, h = 0, n = 0;
  stbi_uc *px = stbi_load_from_memory(data_uiimage_png, (int)data_uiimage_png_len, &w, &h, &n, 4);
  if (!px) return false;
  main_uipixels.assign((size_t)w * (size_t)h, 0);
  memcpy(main_uipixels.data(), px, main_uipixels.size() * 4);
  stbi_image_free(px);
  main_uipixels_w = w;
  main_uipixels_h = h;
  return true;
}

void make_uitex() {
  main_uitex = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, main_uipixels_w,
                                 main_uipixels_h);
  if (!main_uitex) return;
  SDL_SetTextureBlendMode(main_uitex, SDL_BLENDMODE_BLEND);
  SDL_UpdateTexture(main_uitex, nullptr, main_uipixels.data(), main_uipixels_w * 4);
}

void set_icon() {
  if (main_uipixels_w < ICON_X + ICON_SIDE || main_uipixels_h < ICON_Y + ICON_SIDE) return;
  SDL_Surface *s =
      SDL_CreateRGBSurfaceFrom(&main_uipixels[(size_t)ICON_Y * main_uipixels_w + ICON_X], ICON_SIDE, ICON_SIDE, 32,
                               main_uipixels_w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
  if (!s) return;
  SDL_SetWindowIcon(main_window, s);
  SDL_FreeSurface(s);
}

}  // namespace

void main_closewindow() {
  // The screen texture belongs to the renderer that goes.
  screen_freetex();
  cmp_stop();
  if (main_uitex) SDL_DestroyTexture(main_uitex);
  if (main_renderer) SDL_DestroyRenderer(main_renderer);
  if (main_window) SDL_DestroyWindow(main_window);
  main_uitex = nullptr;
  main_renderer = nullptr;
  main_window = nullptr;
}

void main_openwindow(int w, int h) {
  main_closewindow();
  main_win_w = w;
  main_win_h = h;
  main_window = SDL_CreateWindow("Orvalind", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, 0);
  if (!main_window) return;
  main_renderer = SDL_CreateRenderer(main_window, -1, SDL_RENDERER_ACCELERATED);
  if (!main_renderer) main_renderer = SDL_CreateRenderer(main_window, -1, SDL_RENDERER_SOFTWARE);
  if (!main_renderer) return;
  SDL_Rect clip{0, 0, w, h};
  SDL_RenderSetClipRect(main_renderer, &clip);
  // The image is the program's own, but decoded again with each window, so
  // a failure just leaves the window without it.
  if (!decode_uiimage()) return;
  make_uitex();
  set_icon();
}
