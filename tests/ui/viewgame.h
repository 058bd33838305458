// Game files for the game view and map renderer tests: a cols x rows world
// of linked maps whose ground tiles each have their own colour, square or
// isometric, loaded for a window of the player's test harness.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "copies.h"
#include "defs.h"
#include "gamefile.h"
#include "main.h"
#include "map.h"
#include "map_asset.h"
#include "player_test.h"
#include "script_asm.h"
#include "sprite.h"
#include "state.h"
#include "view.h"
#include "world.h"

using gf::bytes;

// Category-1 sprites: COLOURS ground tiles, then a red tile put in layers 5
// and 6 (never drawn), a white dot in layer 4 and a yellow dot for ground
// overrides, both 8 x 8, and two 8 x 16 people: the player's look and an
// NPC type's.
constexpr int COLOURS = 16, RED = COLOURS, DOT = COLOURS + 1, YELLOW = COLOURS + 2, PERSON = COLOURS + 3,
              NPCMAN = COLOURS + 4, SPRITES = COLOURS + 5;
constexpr uint32_t RED_PX = 0xFF0000FF, DOT_PX = 0xFFFFFFFF, YELLOW_PX = 0xFF00FFFF, PERSON_PX = 0xFFFF00FF,
                   NPCMAN_PX = 0xFFFFFF00;
inline bool small(int k) { return k == DOT || k == YELLOW; }
inline bool person(int k) { return k == PERSON || k == NPCMAN; }

inline uint32_t colour(int k) {
  static const uint32_t c[COLOURS] = {0xFF2F6F2F, 0xFF3F8F3F, 0xFF805020, 0xFFA07030, 0xFF903010, 0xFFB05020,
                                      0xFF206090, 0xFF3080B0, 0xFF602080, 0xFF8040A0, 0xFF207070, 0xFF40A0A0,
                                      0xFF707020, 0xFF9090A0, 0xFF404040, 0xFF606060};
  return c[k % COLOURS];
}

// The ground colour of tile (c, r) of map m.
inline int ground(int m, int c, int r) { return (m * 5 + c + 2 * r) % COLOURS; }

struct view_world {
  int kind = MAP_KIND_ORTHO;
  int exp = 1;  // maps of 2^exp tiles a side
  int tw = 32, th = 32;
  int cols = 2, rows = 1;  // maps, linked to their neighbours
  std::string start;       // start script, assembled
  std::string timer;       // a timer script every 20 ms, assembled
  bool parallax = false;   // the first map gets a picture behind and one in front
  bool title = false;      // a title section: the game has a character world
  bool people = false;     // a look for the player, an NPC type, a yellow dot on tile (1, 0) in layer 7

  int side() const { return 1 << exp; }
  static std::string name(int x, int y) { return "m" + std::to_string(x) + std::to_string(y); }
  int id(int x, int y) const { return x >= 0 && x < cols && y >= 0 && y < rows ? y * cols + x : -1; }
};

// One page: a cell of tw x th for each sprite. Isometric ground tiles are
// diamonds; every ground tile has a one-pixel darker rim so edges show.
inline bytes view_page(const view_world &v) {
  int W = v.tw * SPRITES, H = v.th;
  std::vector<uint32_t> px((size_t)W * H, 0);
  for (int k = 0; k < SPRITES; k++)
    for (int y = 0; y < H; y++)
      for (int x = 0; x < v.tw; x++) {
        uint32_t &p = px[(size_t)y * W + k * v.tw + x];
        if (small(k) || person(k)) {
          if (x < 8 && y < (small(k) ? 8 : 16)) p = k == DOT ? DOT_PX : k == YELLOW ? YELLOW_PX : k == PERSON ? PERSON_PX : NPCMAN_PX;
          continue;
        }
        bool rim = x == 0 || y == 0 || x == v.tw - 1 || y == H - 1;
        if (v.kind == MAP_KIND_ISO) {
          double dx = (x + 0.5 - v.tw / 2.0) / (v.tw / 2.0), dy = (y + 0.5 - H / 2.0) / (H / 2.0);
          double d = std::abs(dx) + std::abs(dy);
          if (d > 1) continue;
          rim = d > 1 - 2.5 / v.tw * 2;
        }
        uint32_t c = k == RED ? RED_PX : colour(k);
        p = rim ? (c & 0xFF000000) | ((c >> 1) & 0x7F7F7F) : c;
      }
  return gf::png(W, H, px);
}

inline gf::builder view_builder(const view_world &v) {
  namespace d = gf::defs;
  gf::builder g;
  g.hdr[33] = (uint8_t)v.kind;
  g.hdr[34] = (uint8_t)v.tw;
  g.hdr[35] = (uint8_t)v.th;
  g.hdr[36] = (uint8_t)v.exp;
  g.lang("en", g.add_asset(bytes{'A', 0, 'B', 0}, true), "English", {});
  g.unnamed_list(6, {g.add_asset(view_page(v), false)});
  std::vector<std::vector<gf::descriptor>> sprites;
  for (int k = 0; k < SPRITES; k++) {
    uint16_t w = small(k) || person(k) ? 8 : (uint16_t)v.tw, h = small(k) ? 8 : person(k) ? 16 : (uint16_t)v.th;
    sprites.push_back({{.w = w, .h = h, .dir = 0, .frames = {{.x = (uint16_t)(k * v.tw), .w = w, .h = h}}}});
  }
  g.sprites(1, sprites);
  if (v.parallax) {
    // Picture 0: 40 x 30, blue, with a white top-left pixel; picture 1: a
    // 16 x 16 half-transparent grey square.
    std::vector<uint32_t> back(40 * 30, 0xFF803010), front(16 * 16, 0x80808080);
    back[0] = 0xFFFFFFFF;
    g.unnamed_list(11, {g.add_asset(gf::png(40, 30, back), false), g.add_asset(gf::png(16, 16, front), false)});
  }
  gf::object thing;
  thing.name = -1;
  thing.gridw = thing.gridh = 1;
  thing.grid = {1};
  g.objects({{DOT, thing}});
  d::definitions(g, 30, {{"talk", d::dialog_asset({})}});
  std::vector<std::pair<uint32_t, bytes>> timers;
  if (!v.start.empty()) timers.push_back({0, sa::assemble(v.start, &g)});
  if (!v.timer.empty()) timers.push_back({20, sa::assemble(v.timer, &g)});
  if (!timers.empty()) g.script_list(24, timers);
  if (v.title) g.section(17).raw(bytes(8, 0));
  if (v.people) {
    g.charopts({{"look", {.opts = {{.spr = {{1, PERSON}}}, {.spr = {{1, RED}}}}}}});
    d::definitions(g, 28, {{"man", d::npctype_asset({.sprites = {{1, NPCMAN}}})}});
  }
  int s = v.side(), cells = s * s;
  std::vector<std::pair<std::string, bytes>> maps;
  for (int y = 0; y < v.rows; y++)
    for (int x = 0; x < v.cols; x++) {
      gf::map_def m;
      m.title = 0;
      auto link = [&](int mx, int my) { return v.id(mx, my) < 0 ? 0u : g.str(view_world::name(mx, my)); };
      m.nbr[MAP_SOUTH] = link(x, y + 1);
      m.nbr[MAP_WEST] = link(x - 1, y);
      m.nbr[MAP_NORTH] = link(x, y - 1);
      m.nbr[MAP_EAST] = link(x + 1, y);
      m.tiles.assign((size_t)MAP_LAYERS * cells, MAP_EMPTY);
      for (int r = 0; r < s; r++)
        for (int c = 0; c < s; c++) {
          size_t at = (size_t)(r * s + c);
          m.tiles[at] = (uint16_t)ground(v.id(x, y), c, r);
          m.tiles[(size_t)5 * cells + at] = m.tiles[(size_t)6 * cells + at] = RED;
        }
      m.tiles[(size_t)4 * cells] = DOT;  // tile (0, 0)
      if (v.people) m.tiles[(size_t)7 * cells + 1] = YELLOW;  // tile (1, 0)
      if (v.parallax && v.id(x, y) == 0)
        m.layers = {{.pass = 1, .speedx = 2, .camx = 0, .period = 5, .image = {4, 0}},
                    {.pass = 0, .camx = 1, .camy = 1, .image = {4, 1}},
                    {.pass = 1, .image = {1, 0}}};  // not a picture reference
      maps.emplace_back(view_world::name(x, y), gf::map_asset(m));
    }
  gf::map_list(g, maps);
  return g;
}

// A player test with a view world loaded as the player loads it, and user 0
// as the local player.
struct ViewTest : player_test {
  view_world v;
  entity_t *me = nullptr;
  void SetUp() override {
    player_test::SetUp();
    world_free();
    view_cull = true;
    copies_reset();
  }
  void TearDown() override {
    view_exit();
    spr_free();
    world_free();
    player_test::TearDown();
  }
  void load() { load(view_builder(v)); }
  void load(const gf::builder &g) {
    std::string p = home / "game.orv";
    ASSERT_TRUE(g.write(p));
    memcpy(&world.header, g.hdr, 64);
    ASSERT_EQ(world_load(p.c_str()), 1);
    spr_load();
    map_init_geom();
    world.user.push_back(new user_t);
    world.user[0]->name = "game";
    me = &world.user[0]->ent;
  }
  // The map index in each slot of the view's grid, -1 where it is empty.
  std::array<int, 9> slots() const {
    std::array<int, 9> out;
    for (int i = 0; i < 9; i++) out[(size_t)i] = view_maps.slot[i] ? view_maps.slot[i]->index : -1;
    return out;
  }
  // Places the player on tile (c, r) of map m, as the location command does.
  void place(int m, int c, int r) {
    map_to_screen(c, r, &me->x, &me->y);
    me->map = m;
    view_teleport(m, me->x, me->y);
  }
  // The window after one view_render of the view's grid, cleared first.
  std::vector<uint32_t> render() {
    SDL_SetRenderDrawColor(main_renderer, 0, 0, 0, 255);
    SDL_RenderClear(main_renderer);
    view_render(&view_maps, 0, 255);
    return read_pixels();
  }
};
