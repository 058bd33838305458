// The widget toolkit and the on-screen keyboard on SDL's dummy driver with
// the software renderer: ms for ui_tabwindow with 800 x 600 of content, ms
// for 20 widgets painted into a locked 1024 x 768 texture with the glyph
// cache cold (flushed first) and warm, and ms per osk_draw at 1024 x 768
// and 1920 x 1080, repainting every frame (the caret blinks each time) and
// unchanged (the overlay is only copied).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "osk.h"
#include "theme_game.h"
#include "tmpdir.h"
#include "widgets.h"

namespace {

constexpr int ROUNDS = 20;

// Writes a small game into dir, loads it back through world_load and then readies the sprites and
// fonts. The header goes into world.header first, from the builder's own copy. It needs
// main_renderer, since the atlas textures belong to the renderer.
bool load_theme(const tmpdir &dir) {
  gf::builder g;
  add_theme(g);
  add_texts(g, {"", "Items", "Map", "Quest", "Skills"});
  std::string path = dir / "game.orv";
  if (!g.write(path)) return false;
  memcpy(&world.header, g.hdr, 64);
  if (world_load(path.c_str()) != 1) return false;
  world_set_lang(0);
  spr_load();
  ui_loadfonts();
  return true;
}

void window_figures() {
  // The numbers 1 to 4 are the places of "Items" to "Skills" in the list given to add_texts; 0 is
  // the place of the empty string.
  const int tabs[] = {1, 2, 3, 4, 0};
  ui_tabx_t x{};
  SDL_Rect r;
  // Each round destroys the texture it was given, so rounds do not pile up textures, and the
  // figure includes freeing as well as painting.
  double ms = best_ms(ROUNDS, [&] { SDL_DestroyTexture(ui_tabwindow(800, 600, tabs, 1, nullptr, &r, &x, 0, 0)); });
  printf("ui_tabwindow, 800 x 600 content (%d x %d texture): %.3f ms\n", r.w, r.h, ms);
  ms = best_ms(ROUNDS, [&] { SDL_DestroyTexture(ui_window(800, 600, "Chest", &r)); });
  printf("ui_window, 800 x 600 content: %.3f ms\n", ms);
}

void widget_figures() {
  // SDL_LockTexture works only on textures with streaming access.
  SDL_Texture *tex = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, 1024, 768);
  const char *items[] = {"Bow", "Sword", "Shield", nullptr};
  // Four rows of five widgets make the 20. The row number also varies the state: i % 3 picks
  // options 0, 1, 2, 0, and i & 1 alternates between 0 and 1.
  auto paint = [&] {
    void *px;
    int pitch;
    SDL_LockTexture(tex, nullptr, &px, &pitch);
    auto *p = static_cast<uint32_t *>(px);
    for (int i = 0; i < 4; i++) {
      int y = 40 * i;
      ui_button(p, 1024, 768, pitch, 0, y, 160, i, "Continue");
      ui_number(p, 1024, 768, pitch, 200, y, 160, i & 1, 1234 * i);
      ui_option(p, 1024, 768, pitch, 400, y, 160, i & 1, items, i % 3);
      ui_slider(p, 1024, 768, pitch, 600, y, 160, i, 3);
      ui_input(p, 1024, 768, pitch, 800, y, 200, i & 3, "Player name");
    }
    SDL_UnlockTexture(tex);
  };
  double cold = best_ms(ROUNDS, [&] {
    // Flushing inside the timed part makes every round start cold; its own cost is counted too.
    for (qgf_t &f : ui_fonts) qgf_flush(&f);
    paint();
  });
  // This untimed paint keeps the filling of the glyph cache out of the warm figure.
  paint();
  double warm = best_ms(ROUNDS, paint);
  printf("20 widgets into a locked 1024 x 768 texture: %.3f ms cold glyph cache, %.3f ms warm\n", cold, warm);
  SDL_DestroyTexture(tex);
}

void keyboard_figures() {
  osk_enabled = 3;
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{1920, 1080}}) {
    // The window itself stays at 1920 x 1080; only these sizes change, before osk_start.
    main_win_w = w;
    main_win_h = h;
    char buf[64] = "Ann";
    osk_start(0, 0, 100, 16, "Name", buf, sizeof buf, OSK_MODE_NAME);
    uint32_t t = 0;
    double repaint = best_ms(ROUNDS, [&] {
      // The clock moves 333 ticks a round: 333, 666, 999. The unchanged run below leaves it
      // standing.
      ticks_set(t += 333);
      osk_draw();
    });
    double copy = best_ms(ROUNDS, osk_draw);
    printf("osk_draw at %d x %d: %.3f ms repainted, %.3f ms unchanged\n", w, h, repaint, copy);
    // buf lives for one pass only, so the keyboard stops before it goes out of scope.
    osk_stop();
  }
}

}  // namespace

int main() {
  // The final 0 keeps a value already in the environment, so another driver can be chosen from
  // outside. SDL reads these during setup, so they come before SDL_Init.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  main_window = SDL_CreateWindow("bench", 0, 0, 1920, 1080, SDL_WINDOW_HIDDEN);
  main_renderer = main_window ? SDL_CreateRenderer(main_window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!main_renderer) return 1;
  use_builtin_font();
  main_pickrow("en");
  osk_init();
  tmpdir dir;
  if (!load_theme(dir)) return 1;
  window_figures();
  widget_figures();
  keyboard_figures();
  // Fonts and sprites go before the renderer, because destroying an SDL renderer also frees its
  // textures.
  ui_freefonts();
  spr_free();
  world_free();
  SDL_DestroyRenderer(main_renderer);
  SDL_DestroyWindow(main_window);
  SDL_Quit();
  return 0;
}
