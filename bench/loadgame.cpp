// Loading a game behind the logo: the time main_loadgame takes and the peak
// memory it leaves, for a game of 8 atlas pages of 2048 x 2048 and 12 fonts
// (the built-in UI font's gzip member each, about 0.8 MB). Measured in a
// fresh process each time ("--load FILE" runs only that) on SDL's dummy
// drivers with the software renderer, as the player would load it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "heavy_game.h"
#include "main.h"
#include "player/data/embedded.h"
#include "screen.h"
#include "sprite.h"
#include "theme.h"
#include "tmpdir.h"
#include "world.h"

namespace {

constexpr int PAGES = 8, SIDE = 2048, FONTS = 12, RUNS = 3;

// Child: opens and loads the game; prints ms, peak KiB before and after,
// pages and fonts loaded.
int child_load(const char *path) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return 1;
  main_openwindow(320, 240);
  if (!main_renderer) return 1;
  main_loaduifont();
  if (main_opengame(path, nullptr) != 1) return 1;
  long before = peak_rss_kb();
  clk::time_point t = clk::now();
  int ok = main_loadgame();
  double ms = ms_since(t);
  long after = peak_rss_kb();
  int pages = 0;
  for (const spr_atlas_t &a : spr_atlases) pages += a.tex != nullptr;
  int fonts = 0;
  for (const std::vector<uint8_t> &f : ui_fontdata) fonts += !f.empty();
  printf("%d %.1f %ld %ld %d %d\n", ok, ms, before, after, pages, fonts);
  ui_freefonts();
  spr_free();
  world_free();
  main_closewindow();
  SDL_Quit();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--load") == 0) return child_load(argv[2]);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  tmpdir dir;
  std::string path = dir / "game.orv";
  size_t png = 0;
  gf::bytes font(data_uifont_qgf_gz, data_uifont_qgf_gz + data_uifont_qgf_gz_len);
  if (!gf::heavy_game(PAGES, SIDE, std::vector<gf::bytes>(FONTS, font), &png).write(path)) return 1;
  printf("main_loadgame of %d atlas pages of %dx%d (one PNG of %.1f MiB each) and %d fonts of %.2f MiB:\n", PAGES,
         SIDE, SIDE, (double)png / (1 << 20), FONTS, (double)font.size() / (1 << 20));
  std::vector<double> times;
  long before = 0, after = 0;
  int ok = 0, pages = 0, fonts = 0;
  for (int i = 0; i < RUNS; i++) {
    FILE *p = popen(("'" + std::string(self) + "' --load '" + path + "'").c_str(), "r");
    double ms = 0;
    if (!p || fscanf(p, "%d %lf %ld %ld %d %d", &ok, &ms, &before, &after, &pages, &fonts) != 6 || !ok) {
      fprintf(stderr, "bench_loadgame: the load run failed\n");
      if (p) pclose(p);
      return 1;
    }
    pclose(p);
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  printf("  %d pages and %d fonts loaded in %.0f ms (median of %d; %.0f to %.0f)\n", pages, fonts, times[RUNS / 2],
         RUNS, times.front(), times.back());
  printf("  peak resident set: %ld MiB before, %ld MiB after (%ld MiB for the load)\n", before / 1024, after / 1024,
         (after - before) / 1024);
  return 0;
}
