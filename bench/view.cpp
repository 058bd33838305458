// The map renderer's frame: ms per view_render of a full 3 x 3 grid of maps
// with the tile layers filled three ways (fill_t), a parallax picture behind and one in
// front, for map sides 16, 64 and 128, square and isometric, in windows of
// 1024 x 768 and 1920 x 1080, on SDL's software renderer (flushed inside the
// timing; once with every tile drawn and every copy blended, once with
// opaque pictures copied plainly, once with what opaque tiles hide left out
// as well, and once composed by the program's compositor on its threads)
// and on a null renderer that only counts the copies (the tests'
// copy wrapper); with the tiles looked at, left out and the copies issued. Then the
// same without culling, and the frame that walks across a map edge, which
// loads up to three maps.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "compose.h"
#include "copies.h"
#include "gamefile.h"
#include "main.h"
#include "map_asset.h"
#include "sprite.h"
#include "state.h"
#include "tmpdir.h"
#include "view.h"
#include "world.h"

namespace {

constexpr int FRAMES = 15;

// Four tile sprites on one page: opaque ground, a half-transparent one, a
// sprite with holes and a tall one, so blending and the reach both show.
gf::bytes page(int tw, int th) {
  int W = 4 * tw, H = 2 * th;
  std::vector<uint32_t> px((size_t)W * H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int k = x / tw;
      uint32_t c = 0xFF000000u | (uint32_t)(40 + 50 * k) << 8 | (uint32_t)(x * 7 + y * 3) % 256;
      if (k == 1) c = (c & 0xFFFFFF) | 0x80000000u;
      if (k == 2 && (x + y) % 3) c = 0;
      px[(size_t)y * W + x] = c;
    }
  return gf::png(W, H, px);
}

// How the tile layers are filled: every cell of every drawn layer; the
// ground and a quarter of the cells of each other drawn layer; the ground
// and one tile in ten of layers 1 and 7 (a map as games draw them).
enum fill_t { FILL_ALL, FILL_QUARTER, FILL_USUAL };

bool filled(fill_t fill, int L, int i) {
  switch (fill) {
    case FILL_ALL: return true;
    case FILL_QUARTER: return L == 0 || (((uint32_t)i * 2654435761u + (uint32_t)L * 40503u) >> 13 & 3) == 0;
    case FILL_USUAL: return L == 0 || ((L == 1 || L == 7) && (i * 7 + L) % 10 == 0);
  }
  return false;
}

gf::builder game(int kind, int exp, fill_t fill) {
  int tw = 32, th = kind == MAP_KIND_ISO ? 16 : 32, s = 1 << exp, cells = s * s;
  gf::builder g;
  g.hdr[33] = (uint8_t)kind;
  g.hdr[35] = (uint8_t)th;
  g.hdr[36] = (uint8_t)exp;
  g.unnamed_list(6, {g.add_asset(page(tw, th), false)});
  std::vector<std::vector<gf::descriptor>> sprites;
  for (int k = 0; k < 4; k++) {
    uint16_t h = (uint16_t)(k == 3 ? 2 * th : th);
    sprites.push_back({{.w = (uint16_t)tw, .h = h, .frames = {{.x = (uint16_t)(k * tw), .y = (uint16_t)(k == 3 ? 0 : th),
                                                                .w = (uint16_t)tw, .h = h}}}});
  }
  g.sprites(1, sprites);
  std::vector<uint32_t> back(256 * 256, 0xFF603010), front(256 * 256, 0x40FFFFFF);
  g.unnamed_list(11, {g.add_asset(gf::png(256, 256, back), false), g.add_asset(gf::png(256, 256, front), false)});
  std::vector<std::pair<std::string, gf::bytes>> maps;
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) {
      gf::map_def m;
      auto name = [](int mx, int my) { return "m" + std::to_string(mx) + std::to_string(my); };
      auto link = [&](int mx, int my) { return mx < 0 || mx > 2 || my < 0 || my > 2 ? 0u : g.str(name(mx, my)); };
      m.nbr[0] = link(x, y + 1), m.nbr[1] = link(x - 1, y), m.nbr[2] = link(x, y - 1), m.nbr[3] = link(x + 1, y);
      m.layers = {{.pass = 1, .speedx = 1, .period = 1, .image = {4, 0}}, {.pass = 0, .image = {4, 1}}};
      m.tiles.assign((size_t)11 * cells, 0xFFFF);
      for (int L = 0; L < 11; L++)
        for (int i = 0; i < cells; i++) {
          uint16_t &v = m.tiles[(size_t)(L * cells + i)];
          if (L == 0) v = 0;
          else if (filled(fill, L, i)) v = (uint16_t)((i * 7 + L) % 4);
        }
      maps.emplace_back(name(x, y), gf::map_asset(m));
    }
  gf::map_list(g, maps);
  return g;
}

bool open_game(int kind, int exp, const tmpdir &dir, fill_t fill = FILL_ALL) {
  view_exit();
  spr_free();
  world_free();
  gf::builder g = game(kind, exp, fill);
  std::string p = dir / "game.orv";
  if (!g.write(p)) return false;
  memcpy(&world.header, g.hdr, 64);
  if (world_load(p.c_str()) != 1) return false;
  spr_load();
  map_init_geom();
  world.user.push_back(new user_t);
  return true;
}

// Places the player on the middle of the centre map (m11).
void place(int col, int row) {
  entity_t &e = world.user[0]->ent;
  map_to_screen(col, row, &e.x, &e.y);
  e.map = 4;
  view_teleport(4, e.x, e.y);
}

struct figure_t {
  double ms;
  int64_t visited, hidden;
  long copies;
};

figure_t frame_ms(bool null) {
  std::vector<double> t;
  figure_t f{};
  for (int i = 0; i < FRAMES; i++) {
    SDL_RenderClear(main_renderer);
    copies_reset();
    copies.null = null;
    clk::time_point t0 = clk::now();
    view_render(&view_maps, 0, 255);
    SDL_RenderFlush(main_renderer);
    t.push_back(ms_since(t0));
    f = {0, view_stats.visited, view_stats.hidden, copies.count};
  }
  copies.null = false;
  std::sort(t.begin(), t.end());
  f.ms = t[t.size() / 2];
  return f;
}

bool window(int w, int h) {
  view_exit();  // its pictures belong to the renderer
  if (main_renderer) SDL_DestroyRenderer(main_renderer);
  if (main_window) SDL_DestroyWindow(main_window);
  main_window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_HIDDEN);
  main_renderer = main_window ? SDL_CreateRenderer(main_window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  main_win_w = w, main_win_h = h;
  return main_renderer;
}

// One table of frame times, every kind and side in both windows.
bool table(fill_t fill, const tmpdir &dir) {
  const int sizes[][2] = {{1024, 768}, {1920, 1080}};
  const char *what[] = {"9 drawn layers filled", "the ground and a quarter of each other drawn layer",
                        "the ground and a tenth of layers 1 and 7"};
  printf("%sview_render, full 3 x 3 grid, %s, parallax behind and in front; median of %d\n", fill ? "\n" : "",
         what[fill], FRAMES);
  printf("%-6s %5s %10s | %9s %9s %9s %11s | %9s %8s %8s | %9s %8s\n", "kind", "side", "window", "blend ms",
         "plain ms", "soft ms", "composed ms", "visited", "hidden", "copies", "null ms", "copies");
  for (int kind : {MAP_KIND_ORTHO, MAP_KIND_ISO})
    for (int exp : {4, 6, 7}) {
      if (!open_game(kind, exp, dir, fill)) return false;
      for (const auto &wh : sizes) {
        if (!window(wh[0], wh[1])) return false;
        spr_load();  // the atlas textures belong to the renderer
        place(world.mapsize / 2, world.mapsize / 2);
        // Every tile drawn and every copy blended; then opaque pictures
        // copied plainly; then (soft) with what opaque tiles hide left out.
        // Then composed by the program's own compositor.
        view_occlude = false;
        spr_solid_copy = false;
        figure_t blended = frame_ms(false);
        spr_solid_copy = true;
        figure_t plain = frame_ms(false);
        view_occlude = true;
        cmp_on = false;
        figure_t soft = frame_ms(false);
        cmp_on = true;
        figure_t composed = frame_ms(false), null = frame_ms(true);
        printf("%-6s %5d %4dx%-5d | %9.2f %9.2f %9.2f %11.2f | %9lld %8lld %8ld | %9.3f %8ld\n",
               kind ? "iso" : "square", world.mapsize, wh[0], wh[1], blended.ms, plain.ms, soft.ms, composed.ms,
               (long long)soft.visited, (long long)soft.hidden, soft.copies, null.ms, null.copies);
      }
    }
  return true;
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "bench_view: %s\n", SDL_GetError());
    return 1;
  }
  tmpdir dir;
  printf("compositor threads: %d\n", cmp_threads());
  for (fill_t fill : {FILL_ALL, FILL_QUARTER, FILL_USUAL})
    if (!table(fill, dir)) return 1;
  // Without culling, for comparison: every tile of the neighbourhood.
  printf("\nwithout culling (null renderer, 1024 x 768):\n");
  view_cull = false;
  for (int exp : {4, 6, 7}) {
    if (!open_game(MAP_KIND_ORTHO, exp, dir) || !window(1024, 768)) return 1;
    spr_load();
    place(world.mapsize / 2, world.mapsize / 2);
    figure_t null = frame_ms(true);
    printf("square %5d: %9.3f ms, %9lld visited, %8ld copies\n", world.mapsize, null.ms, (long long)null.visited,
           null.copies);
  }
  view_cull = true;
  // The frame that crosses an edge loads the maps of the new row or column.
  printf("\ncrossing an edge (view_move of one step, maps loaded from the file):\n");
  for (int kind : {MAP_KIND_ORTHO, MAP_KIND_ISO})
    for (int exp : {6, 7}) {
      if (!open_game(kind, exp, dir) || !window(1024, 768)) return 1;
      spr_load();
      int s = world.mapsize;
      place(s - 1, s / 2);
      entity_t &e = world.user[0]->ent;
      // One tile east: along the row on screen, or down-right from the
      // middle of an isometric tile.
      int dx = world.tilew, dy = 0;
      if (kind == MAP_KIND_ISO) e.y += world.tileh / 2, dx = world.tilew / 2, dy = world.tileh / 2;
      fflush(stdout);
      clk::time_point t0 = clk::now();
      view_move(dx, dy);
      double ms = ms_since(t0);
      clk::time_point t1 = clk::now();
      view_move(1, 0);
      double plain = ms_since(t1);
      printf("%-6s %5d: %8.2f ms crossing, %.4f ms a plain step, on map %d\n", kind ? "iso" : "square", s, ms, plain,
             e.map);
    }
  view_exit();
  spr_free();
  world_free();
  SDL_Quit();
  return 0;
}
