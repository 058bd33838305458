// The player's software composition and atlas loading: Mpixel/s of
// spr_blit tiling a 32 x 32 sprite over 1024 x 768 with and without a
// palette, beside a plain memcpy of the same bytes as the floor; ns/pixel of
// ui_dye by case and of ui_tileblit on 16 x 16 icons; and the time and peak
// memory of spr_load for 8 atlas pages of 2048 x 2048, measured in a fresh
// process ("--load FILE" runs only that) on SDL's dummy driver with the
// software renderer.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "draw.h"
#include "gamefile.h"
#include "heavy_game.h"
#include "main.h"
#include "sprite.h"
#include "tmpdir.h"
#include "world.h"

namespace {

constexpr int W = 1024, H = 768, ROUNDS = 20;

double mpix_per_s(double pixels, double ms) { return pixels / (ms * 1000.0); }

// A 64 x 64 page whose 32 x 32 frame mixes the eight greys of the palette
// with other colours and alphas, so every branch of the blend runs.
void blit_figures() {
  spr_atlas_t page;
  page.w = page.h = 64;
  for (uint32_t i = 0; i < 64 * 64; i++) {
    uint32_t grey = 0x10 + 0x20 * (i % 8);
    uint32_t rgb = i % 3 ? grey * 0x010101 : (i * 2654435761u) & 0xFFFFFF;
    uint32_t alpha = i % 5 ? 0xFF : 0x80;
    page.pixels.push_back(alpha << 24 | rgb);
  }
  spr_atlases.assign(1, page);
  world_sprite_t spr{32, 32, 0, {world_frame_t{0, 16, 16, 32, 32, 0, 0, 0}}};
  const uint32_t palette[8] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF,
                               0xFFFF00FF, 0xFFFFFF00, 0xFF808080, 0xFF404040};
  std::vector<uint32_t> dst((size_t)W * H), src((size_t)W * H, 0xFF123456);
  const double pixels = (double)W * H;

  double plain = best_ms(ROUNDS, [&] {
    std::fill(dst.begin(), dst.end(), 0xFF000000);
    spr_blit(dst.data(), W, H, W * 4, 0, 0, W, H, &spr, 0, nullptr);
  });
  double dyed = best_ms(ROUNDS, [&] {
    std::fill(dst.begin(), dst.end(), 0xFF000000);
    spr_blit(dst.data(), W, H, W * 4, 0, 0, W, H, &spr, 0, palette);
  });
  double fill = best_ms(ROUNDS, [&] { std::fill(dst.begin(), dst.end(), 0xFF000000); });
  double copy = best_ms(ROUNDS, [&] { memcpy(dst.data(), src.data(), dst.size() * 4); });
  printf("spr_blit 32x32 tiled over %dx%d (best of %d, the buffer's clearing taken off):\n", W, H, ROUNDS);
  printf("  without palette  %8.1f Mpixel/s\n", mpix_per_s(pixels, plain - fill));
  printf("  with palette     %8.1f Mpixel/s\n", mpix_per_s(pixels, dyed - fill));
  printf("  memcpy floor     %8.1f Mpixel/s\n", mpix_per_s(pixels, copy));
  spr_atlases.clear();
}

void dye_figures() {
  const size_t n = 1 << 20;
  const uint32_t palette[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct {
    const char *what;
    uint32_t src;
    const uint32_t *pal;
  } cases[] = {
      {"opaque", 0xFF336699, nullptr},
      {"translucent", 0x80336699, nullptr},
      {"palette hit", 0xFF505050, palette},
      {"palette miss", 0xFF505051, palette},
  };
  std::vector<uint32_t> dst(n);
  printf("ui_dye onto opaque pixels:\n");
  for (auto &c : cases) {
    double ms = best_ms(ROUNDS, [&] {
      std::fill(dst.begin(), dst.end(), 0xFF102030);
      for (uint32_t &d : dst) ui_dye(&d, c.src, c.pal);
    });
    double fill = best_ms(ROUNDS, [&] { std::fill(dst.begin(), dst.end(), 0xFF102030); });
    printf("  %-14s %6.2f ns/pixel\n", c.what, (ms - fill) * 1e6 / (double)n);
  }

  // 16 x 16 icons from a 256 x 256 sheet, every cell of the buffer.
  std::vector<uint32_t> sheet(256 * 256);
  for (size_t i = 0; i < sheet.size(); i++) sheet[i] = (uint32_t)(i * 2654435761u) | 0x80000000;
  std::vector<uint32_t> buf((size_t)W * H, 0xFF000000);
  printf("ui_tileblit of 16x16 icons over %dx%d:\n", W, H);
  for (int flags : {0, UI_TILE_GREY | UI_TILE_ALPHA}) {
    double ms = best_ms(ROUNDS, [&] {
      for (int y = 0; y < H; y += 16)
        for (int x = 0; x < W; x += 16)
          ui_tileblit(buf.data(), W, H, W * 4, x, y, 16, 16, sheet.data(), (x / 16 % 16) * 16, (y / 16 % 16) * 16,
                      16, 16, 256 * 4, flags);
    });
    printf("  flags %d        %6.2f ns/pixel\n", flags, ms * 1e6 / ((double)W * H));
  }
}

// A game of 8 atlas pages of 2048 x 2048 sharing one PNG.
void write_atlas_game(const std::string &path) {
  size_t png = 0;
  gf::heavy_game(8, 2048, {}, &png).write(path);
  printf("spr_load of 8 atlas pages of 2048x2048 (one PNG of %.1f MiB each):\n", (double)png / (1 << 20));
}

// Child: one spr_load of the game at path; prints ms, peak KiB before and after.
int child_load(const char *path) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  gf::builder probe;
  memcpy(&world.header, probe.hdr, 64);
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || world_load(path) != 1) return 1;
  main_window = SDL_CreateWindow("bench", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
  main_renderer = main_window ? SDL_CreateRenderer(main_window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!main_renderer) return 1;
  long before = peak_rss_kb();
  clk::time_point t = clk::now();
  spr_load();
  double ms = ms_since(t);
  int loaded = 0;
  for (const spr_atlas_t &a : spr_atlases) loaded += a.tex != nullptr;
  printf("%d %.1f %ld %ld\n", loaded, ms, before, peak_rss_kb());
  spr_free();
  SDL_Quit();
  return 0;
}

void load_figures(const std::string &self) {
  tmpdir dir;
  std::string path = dir / "atlases.orv";
  write_atlas_game(path);
  std::vector<double> times;
  long before = 0, peak = 0;
  int loaded = 0;
  for (int i = 0; i < 3; i++) {
    FILE *p = popen(("'" + self + "' --load '" + path + "'").c_str(), "r");
    double ms;
    if (!p || fscanf(p, "%d %lf %ld %ld", &loaded, &ms, &before, &peak) != 4) {
      fprintf(stderr, "bench_sprite: the load run failed\n");
      if (p) pclose(p);
      return;
    }
    pclose(p);
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  printf("  %d pages loaded in %.0f ms (median of 3)\n", loaded, times[1]);
  printf("  peak resident set: %ld MiB before, %ld MiB after (%ld MiB for the pages;\n"
         "  each page is held as a texture and a pixel copy, 2 x 16 MiB)\n",
         before / 1024, peak / 1024, (peak - before) / 1024);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--load") == 0) return child_load(argv[2]);
  blit_figures();
  dye_figures();
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  load_figures(self);
  return 0;
}
