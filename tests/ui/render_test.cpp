// The map renderer: square and isometric neighbourhoods read back against
// goldens and asserted tile positions, the draw order, layers 5 and 6, the
// ground overrides, parallax pictures, and culling proved by counting the
// renderer's copies.
#include <algorithm>

#include "compose.h"
#include "golden.h"
#include "viewgame.h"

namespace {

// A tile's sprite box on the window: bottom-centred on its anchor.
struct box_t {
  int x, y, w, h;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

box_t ortho_box(int64_t ox, int64_t oy, int c, int r) {
  int s = world.mapsize, tw = world.tilew, th = world.tileh;
  int x = (int)((c - s) * tw + ox), y = (int)((r - s + 1) * th + oy);
  return {x - tw / 2, y - th, tw, th};
}

box_t iso_box(int64_t ox, int64_t oy, int c, int r) {
  int s = world.mapsize, hw = world.tilew / 2, hh = world.tileh / 2;
  int x = (int)((c - r) * hw + s * hw + ox), y = (int)((c + r - 2 * s) * hh + world.tileh + oy);
  return {x - world.tilew / 2, y - world.tileh, world.tilew, world.tileh};
}

uint32_t at(const std::vector<uint32_t> &px, int x, int y) { return pixel(px, TEST_WIN_W, x, y); }

int count_of(const std::vector<uint32_t> &px, uint32_t v) { return (int)std::count(px.begin(), px.end(), v); }

struct Render : ViewTest {
  // Camera on pixel (x, y) of the centre map.
  void look_at(int x, int y) {
    view_maps.target_x = x;
    view_maps.target_y = y;
  }
  int64_t ox() const { return TEST_WIN_W / 2 - view_maps.target_x; }
  int64_t oy() const { return TEST_WIN_H / 2 - view_maps.target_y; }
};

TEST_F(Render, SquareNeighbourhood) {
  v.exp = 1;
  load();
  place(0, 0, 0);
  ASSERT_EQ(slots(), (std::array<int, 9>{-1, -1, -1, -1, 0, 1, -1, -1, -1}));
  look_at(32, 32);
  std::vector<uint32_t> px = render();
  EXPECT_EQ(view_maps.cam_x, 32);
  EXPECT_EQ(view_maps.cam_y, 32);
  // Map 0 in the centre slot, map 1 east of it: every tile in its colour at
  // the place the formula gives, tile (0, 0) of each with its layer-4 dot.
  for (int m = 0; m < 2; m++)
    for (int r = 0; r < 2; r++)
      for (int c = 0; c < 2; c++) {
        box_t b = ortho_box(ox(), oy(), 2 + 2 * m + c, 2 + r);
        EXPECT_EQ(at(px, b.cx(), b.cy()), colour(ground(m, c, r))) << m << " " << c << " " << r;
        EXPECT_NE(at(px, b.x, b.y), colour(ground(m, c, r)));  // the rim
        if (c == 0 && r == 0) {
          EXPECT_EQ(at(px, b.cx(), b.y + b.h - 2), DOT_PX);
        }
      }
  EXPECT_EQ(ortho_box(ox(), oy(), 2, 2).x, 112);
  EXPECT_EQ(count_of(px, RED_PX), 0);  // layers 5 and 6 are full of red tiles
  EXPECT_EQ(at(px, 100, 100), 0xFF000000u);  // west of the centre map: no map
  EXPECT_TRUE(golden_match("view_square_2x2", TEST_WIN_W, TEST_WIN_H, px.data()));
}

TEST_F(Render, SquareTileStandsOnItsAnchorInALargeWindow) {
  v.exp = 4;
  v.cols = 1;
  load();
  place(0, 0, 0);
  look_at(0, 0);
  main_win_w = 800, main_win_h = 600;
  copies_reset(true);
  view_render(&view_maps, 0, 255);
  main_win_w = TEST_WIN_W, main_win_h = TEST_WIN_H;
  // Tile (0, 0) of the centre map stands bottom-centred on (400, 332).
  SDL_Rect want{400 - 16, 332 - 32, 32, 32};
  bool found = std::any_of(copies.dst.begin(), copies.dst.end(), [&](const SDL_Rect &d) {
    return d.x == want.x && d.y == want.y && d.w == want.w && d.h == want.h;
  });
  EXPECT_TRUE(found);
}

TEST_F(Render, IsometricNeighbourhoodInDiagonalOrder) {
  v.kind = MAP_KIND_ISO;
  v.exp = 1;
  v.tw = 32, v.th = 16;
  load();
  place(0, 0, 0);
  int cx, cy;
  map_to_screen(1, 1, &cx, &cy);
  look_at(cx, cy);
  copies_reset(true);
  std::vector<uint32_t> px = render();
  // The camera's point, the top corner of tile (1, 1) as map_to_screen puts
  // it, is the middle of the window: entities and tiles agree.
  box_t t11 = iso_box(ox(), oy(), 3, 3);
  EXPECT_EQ(t11.cx(), TEST_WIN_W / 2);
  EXPECT_EQ(t11.y, TEST_WIN_H / 2);
  for (int m = 0; m < 2; m++)
    for (int r = 0; r < 2; r++)
      for (int c = 0; c < 2; c++) {
        box_t b = iso_box(ox(), oy(), 2 + 2 * m + c, 2 + r);
        // Above the layer-4 dot of tile (0, 0).
        EXPECT_EQ(at(px, b.cx(), b.y + 4), colour(ground(m, c, r))) << m << " " << c << " " << r;
      }
  EXPECT_EQ(count_of(px, RED_PX), 0);
  // Layer 0 first: diagonal after diagonal, each from left to right.
  std::vector<SDL_Rect> want;
  for (int d = 0; d < 12; d++)
    for (int c = 0; c < 6; c++) {
      int r = d - c;
      if (r < 2 || r > 3 || c < 2 || c > 5) continue;  // slots 4 and 5 hold maps
      box_t b = iso_box(ox(), oy(), c, r);
      want.push_back({b.x, b.y, b.w, b.h});
    }
  ASSERT_GE(copies.dst.size(), want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_TRUE(copies.dst[i].x == want[i].x && copies.dst[i].y == want[i].y) << i;
  EXPECT_TRUE(golden_match("view_iso_2x2", TEST_WIN_W, TEST_WIN_H, px.data()));
}

// The player and the NPCs stand on their tiles' anchors, between layer 4
// and layer 7, in any map of the grid; a user without options wears each
// category's first look.
TEST_F(Render, PeopleStandBetweenTheGroundAndTheUpperLayers) {
  v.people = true;
  load();
  place(0, 1, 0);
  world.npcinst.push_back({.npctype = 0, .ent = {.map = 1}});
  map_to_screen(0, 1, &world.npcinst[0].ent.x, &world.npcinst[0].ent.y);
  look_at(32, 32);
  std::vector<uint32_t> px = render();
  box_t me_box = ortho_box(ox(), oy(), 3, 2), npc_box = ortho_box(ox(), oy(), 4, 3);
  int feet = me_box.y + me_box.h;
  EXPECT_EQ(at(px, me_box.cx(), feet - 2), YELLOW_PX);  // layer 7 covers the feet
  EXPECT_EQ(at(px, me_box.cx(), feet - 12), PERSON_PX);
  EXPECT_EQ(at(px, me_box.cx(), feet - 17), colour(ground(0, 1, 0)));  // 16 tall
  EXPECT_EQ(at(px, npc_box.cx(), npc_box.y + npc_box.h - 2), NPCMAN_PX);
  EXPECT_EQ(count_of(px, RED_PX), 0);  // the second look is not worn
  // A saved position at the end of the range, seen from the other end, is
  // not wrapped into the window.
  world.npcinst[0].ent.x = INT32_MAX;
  look_at(INT32_MIN, 32);
  EXPECT_EQ(count_of(render(), NPCMAN_PX), 0);
  // Walking turns the player.
  view_move(-1, 0);
  EXPECT_EQ(me->dir, 2);
  view_move(1, 1);
  EXPECT_EQ(me->dir, 7);
}

// Isometric: the camera follows the player to the middle of the window,
// where the player stands on the middle of the diamond it is on.
TEST_F(Render, IsometricPlayerStandsOnItsTileInTheMiddle) {
  v = {.kind = MAP_KIND_ISO, .exp = 1, .tw = 32, .th = 16, .cols = 1, .people = true};
  load();
  place(0, 1, 1);
  view_move(0, 0);
  std::vector<uint32_t> px = render();
  int feet = TEST_WIN_H / 2 + 8;
  EXPECT_EQ(at(px, TEST_WIN_W / 2, feet - 2), PERSON_PX);
  EXPECT_EQ(at(px, TEST_WIN_W / 2 - 8, feet), colour(ground(0, 1, 1)));
  EXPECT_EQ(at(px, TEST_WIN_W / 2 + 8, feet), colour(ground(0, 1, 1)));
}

TEST_F(Render, GroundOverrideReplacesLayerFour) {
  load();
  place(0, 0, 0);
  look_at(32, 32);
  world.ground.assign((size_t)world.nummap, {});
  world.ground[0].assign(4, MAP_EMPTY);
  world.ground[0][3] = YELLOW;  // tile (1, 1)
  std::vector<uint32_t> px = render();
  box_t dot = ortho_box(ox(), oy(), 2, 2), yellow = ortho_box(ox(), oy(), 3, 3), east = ortho_box(ox(), oy(), 4, 2);
  EXPECT_EQ(at(px, dot.cx(), dot.y + dot.h - 2), colour(ground(0, 0, 0)));  // the map's own dot is replaced
  EXPECT_EQ(at(px, yellow.cx(), yellow.y + yellow.h - 2), YELLOW_PX);
  EXPECT_EQ(at(px, east.cx(), east.y + east.h - 2), DOT_PX);  // map 1 has no override
  // An override of the wrong size is not used.
  world.ground[0].assign(3, YELLOW);
  px = render();
  EXPECT_EQ(at(px, dot.cx(), dot.y + dot.h - 2), DOT_PX);
}

TEST_F(Render, ParallaxStepsWithItsPeriodAndFollowsItsCameraFactor) {
  v.parallax = true;
  v.cols = 1;
  load();
  place(0, 0, 0);
  // Only picture references load: the third layer names a tile sprite.
  ASSERT_EQ(view_maps.bg_count, 3);
  EXPECT_NE(view_maps.bg_tex[0], nullptr);
  EXPECT_NE(view_maps.bg_tex[1], nullptr);
  EXPECT_EQ(view_maps.bg_tex[2], nullptr);
  EXPECT_EQ(view_maps.bg_size, (std::vector<int32_t>{40, 30, 16, 16, 0, 0}));
  map_parallax_t &back = view_maps.slot[4]->parallax[0];
  // Speed 2 every 50 ms: a step in each frame more than 50 ms after the last.
  const std::pair<uint32_t, int> steps[] = {{0, 0}, {50, 0}, {51, 2}, {100, 2}, {102, 4}, {200, 6}};
  for (auto [t, offx] : steps) {
    ticks_set(t);
    render();
    EXPECT_EQ(back.offx, offx) << t;
  }
  // Behind the tiles with camera factor 0: the white corner pixel stays
  // where the offset puts it, wherever the camera looks; outside the map
  // it shows (tinted by the half-transparent grey picture in front).
  int64_t x0 = back.offx % 40 - 40;
  for (int cam : {0, 7, 33}) {
    look_at(cam, 0);
    std::vector<uint32_t> px = render();
    for (int64_t x = x0; x < TEST_WIN_W; x += 40) {
      if (x < 0) continue;
      uint32_t p = at(px, (int)x, 0);
      EXPECT_NE(p, 0xFF000000u);
      EXPECT_GT(p & 0xFF, 0x70u) << "white under grey at " << x;
    }
    box_t t = ortho_box(ox(), oy(), 2, 2);
    EXPECT_NE(at(px, t.cx(), t.cy()), colour(ground(0, 0, 0)));  // the tiles are tinted too
  }
  // A layer whose offset has drifted far (faster than its picture wraps)
  // is folded back by whole pictures instead of overflowing.
  back.offx = INT32_MAX - 1;
  ticks_set(300);
  render();
  EXPECT_GT(back.offx, -80);
  EXPECT_LT(back.offx, 80);
  EXPECT_EQ(((int64_t)INT32_MAX - 1 + 2 - back.offx) % 40, 0);  // the same tiling
  ticks_set(0);
}

TEST_F(Render, NothingWithoutACentreMap) {
  v.parallax = true;
  v.cols = 1;
  load();
  place(0, 0, 0);
  ASSERT_EQ(view_maps.bg_count, 3);
  map_free(view_maps.slot[4]);
  view_maps.slot[4] = nullptr;
  copies_reset();
  std::vector<uint32_t> px = render();
  EXPECT_EQ(copies.count, 0);
  EXPECT_EQ(count_of(px, 0xFF000000u), TEST_WIN_W * TEST_WIN_H);
}

// Against a pass over the whole neighbourhood: the same picture from far
// fewer tiles and copies, at the middle, the edges and the corners of a
// large centre map, for both kinds.
TEST_F(Render, CullingDrawsTheSamePictureFromTheVisibleTilesOnly) {
  for (int kind : {MAP_KIND_ORTHO, MAP_KIND_ISO}) {
    SCOPED_TRACE(kind);
    view_exit();
    spr_free();
    world_free();
    v = {.kind = kind, .exp = 5, .tw = 32, .th = kind == MAP_KIND_ISO ? 16 : 32, .cols = 3, .rows = 3};
    load();
    place(4, 0, 0);
    ASSERT_EQ(slots(), (std::array<int, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const int s = world.mapsize;
    for (auto [c, r] : {std::pair{s / 2, s / 2}, {0, 0}, {s - 1, 0}, {0, s - 1}, {s - 1, s - 1}, {3, s / 2}}) {
      int x, y;
      map_to_screen(c, r, &x, &y);
      view_maps.target_x = x + 5;
      view_maps.target_y = y - 3;
      view_cull = false;
      copies_reset();
      std::vector<uint32_t> all = render();
      int64_t all_visited = view_stats.visited;
      int all_copies = copies.count;
      view_cull = true;
      copies_reset();
      std::vector<uint32_t> some = render();
      EXPECT_EQ(all_visited, 9 * 9 * (int64_t)s * s);
      // The window holds about 11 x 9 square or 22 x 32 half-overlapping
      // diamond tiles; the visited set is that with a tile's reach around
      // it, in 9 layers.
      EXPECT_LT(view_stats.visited, 9 * 600);
      EXPECT_LE(copies.count, all_copies);
      EXPECT_LT(copies.count, 2 * 20 * 32);
      EXPECT_TRUE(some == all) << c << " " << r;
    }
  }
}

}  // namespace

namespace {

// Opaque tiles and pictures are copied without blending when drawn unfaded:
// the window must come out byte for byte as with every copy blended, for
// square (opaque ground) and isometric (see-through diamond corners) maps,
// with people, dots, an opaque picture behind and a see-through one in front,
// unfaded and half faded.
TEST_F(Render, OpaqueCopiesShowWhatBlendedCopiesShow) {
  for (int kind : {MAP_KIND_ORTHO, MAP_KIND_ISO}) {
    SCOPED_TRACE(kind);
    view_exit();
    spr_free();
    world_free();
    v = {.kind = kind, .exp = 2, .tw = 32, .th = kind == MAP_KIND_ISO ? 16 : 32, .cols = 2, .rows = 2};
    v.parallax = v.people = true;
    load();
    place(0, 1, 1);
    // What was found at load: the square ground and the dots are opaque, the
    // diamonds are not; the picture behind is, the one in front is not.
    EXPECT_EQ(spr_solid(spr_get(1, 0, 0), 0), kind == MAP_KIND_ORTHO);
    EXPECT_TRUE(spr_solid(spr_get(1, DOT, 0), 0));
    EXPECT_EQ(view_maps.bg_opaque, (std::vector<uint8_t>{1, 0, 0}));
    world_sprite_t copy = *spr_get(1, 0, 0);
    EXPECT_FALSE(spr_solid(&copy, 0));  // not a record of the game's tables
    EXPECT_FALSE(spr_solid(spr_get(1, DOT, 0), 1));
    std::vector<uint32_t> px[2][2];  // [faded][plain]
    for (int faded : {0, 1})
      for (bool plain : {false, true}) {
        spr_solid_copy = plain;
        SDL_SetRenderDrawColor(main_renderer, 20, 40, 60, 255);
        SDL_RenderClear(main_renderer);
        view_render(&view_maps, 0, faded ? 128 : 255);
        px[faded][plain] = read_pixels();
      }
    spr_solid_copy = true;
    EXPECT_TRUE(px[0][0] == px[0][1]);
    EXPECT_TRUE(px[1][0] == px[1][1]);
    EXPECT_FALSE(px[0][1] == px[1][1]);  // the fade shows: something was drawn
  }
}

}  // namespace

namespace {

// Tiles for the hiding test, each tw x th unless said: opaque, half
// transparent, with holes, opaque and two cells tall, an opaque 8 x 8 dot
// inside the cell, opaque but turned a quarter, opaque but mirrored, two
// frames (opaque, then see-through), opaque but reaching past its page
// (drawn cut), opaque but 2 px narrower and shifted right.
enum { OPAQUE, HALF, HOLES, TALL, SPOT, TURNED, FLIPPED, BLINK, CUT, NARROW, KINDS };

// turns: false puts opaque tiles where turned and mirrored ones would be.
gf::builder hiding_game(int kind, int tw, int th, bool turns = true) {
  int W = 9 * tw + tw / 2, H = 2 * th;
  std::vector<uint32_t> px((size_t)W * H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int k = x / tw;
      uint32_t c = 0xFF000000u | (uint32_t)(30 + 25 * k) << 8 | (uint32_t)(x * 7 + y * 3) % 256 | (uint32_t)y << 17;
      if (k == 1) c = (c & 0xFFFFFF) | 0x80000000u;
      if (k == 2 && (x + y) % 3) c = 0;
      if (k == 8 && y >= th) c &= 0x60FFFFFF;  // the see-through frame
      px[(size_t)y * W + x] = c;
    }
  gf::builder g;
  g.hdr[33] = (uint8_t)kind;
  g.hdr[34] = (uint8_t)tw;
  g.hdr[35] = (uint8_t)th;
  g.hdr[36] = 3;
  g.unnamed_list(6, {g.add_asset(gf::png(W, H, px), false)});
  auto cell = [&](int k, uint8_t transform = 0) {
    return gf::frame{.transform = transform, .x = (uint16_t)(k * tw), .w = (uint16_t)tw, .h = (uint16_t)th};
  };
  uint16_t w = (uint16_t)tw, h = (uint16_t)th;
  std::vector<std::vector<gf::descriptor>> spr(KINDS);
  spr[OPAQUE] = {{.w = w, .h = h, .frames = {cell(0)}}};
  spr[HALF] = {{.w = w, .h = h, .frames = {cell(1)}}};
  spr[HOLES] = {{.w = w, .h = h, .frames = {cell(2)}}};
  spr[TALL] = {{.w = w, .h = (uint16_t)(2 * th), .frames = {{.x = (uint16_t)(3 * tw), .w = w, .h = (uint16_t)(2 * th)}}}};
  spr[SPOT] = {{.w = w, .h = h, .frames = {{.x = (uint16_t)(4 * tw), .w = 8, .h = 8, .dx = 4, .dy = 4}}}};
  spr[TURNED] = {{.w = w, .h = h, .frames = {cell(5, SPR_ROT90)}}};
  spr[FLIPPED] = {{.w = w, .h = h, .frames = {cell(6, SPR_FLIPH)}}};
  spr[BLINK] = {{.w = w, .h = h, .anim = SPR_ANIM_LOOP, .frames = {cell(7), {.x = (uint16_t)(8 * tw), .y = h, .w = w, .h = h}}}};
  spr[CUT] = {{.w = w, .h = h, .frames = {cell(9)}}};
  spr[NARROW] = {{.w = w, .h = h, .frames = {{.x = 0, .w = (uint16_t)(tw - 2), .h = h, .dx = 2}}}};
  g.sprites(1, spr);
  std::vector<uint32_t> back(24 * 20, 0xFF603010), front(20 * 16, 0x40FFFFFF);
  back[0] = 0xFFFFFFFF;
  g.unnamed_list(11, {g.add_asset(gf::png(24, 20, back), false), g.add_asset(gf::png(20, 16, front), false)});
  // A 3 x 2 world of 8 x 8 maps; the ground is opaque but for the last
  // column's cells of map m11 (empty, half transparent, narrower) and one of
  // m10 (narrower), the other layers random.
  uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  std::vector<std::pair<std::string, bytes>> maps;
  auto name = [](int x, int y) { return "m" + std::to_string(x) + std::to_string(y); };
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      gf::map_def m;
      auto link = [&](int mx, int my) { return mx < 0 || mx > 2 || my < 0 || my > 1 ? 0u : g.str(name(mx, my)); };
      m.nbr[MAP_SOUTH] = link(x, y + 1), m.nbr[MAP_WEST] = link(x - 1, y);
      m.nbr[MAP_NORTH] = link(x, y - 1), m.nbr[MAP_EAST] = link(x + 1, y);
      m.layers = {{.pass = 1, .image = {4, 0}}, {.pass = 0, .camx = 1, .image = {4, 1}}};
      m.tiles.assign((size_t)MAP_LAYERS * 64, MAP_EMPTY);
      for (int L = 0; L < MAP_LAYERS; L++)
        for (int i = 0; i < 64; i++) {
          uint32_t roll = next() % (3 * KINDS);
          if (!turns && (roll == TURNED || roll == FLIPPED)) roll = OPAQUE;
          m.tiles[(size_t)(L * 64 + i)] = L == 0 ? (uint16_t)OPAQUE : roll < KINDS ? (uint16_t)roll : MAP_EMPTY;
        }
      if (x == 1 && y == 1) m.tiles[47] = MAP_EMPTY, m.tiles[55] = HALF, m.tiles[63] = NARROW;
      if (x == 1 && y == 0) m.tiles[7] = NARROW;
      maps.emplace_back(name(x, y), gf::map_asset(m));
    }
  gf::map_list(g, maps);
  return g;
}

// Calls f(alpha) with the camera at places over the hiding world and past
// its edges (every dx, dy pixels), both frames of its blinking tile,
// unfaded and faded.
template <class F> void each_view(int dx, int dy, F &&f) {
  for (int cy = -200; cy <= 240; cy += dy)
    for (int cx = -280; cx <= 480; cx += dx)
      for (uint32_t t : {0u, 100u})
        for (int alpha : {255, 128}) {
          SCOPED_TRACE(testing::Message() << cx << " " << cy << " t " << t << " alpha " << alpha);
          main_ticks = t;
          view_maps.target_x = cx;
          view_maps.target_y = cy;
          f(alpha);
        }
}

// The window after one view_render of the view's grid over a blue-grey
// clear.
std::vector<uint32_t> drawn(int alpha) {
  SDL_SetRenderDrawColor(main_renderer, 20, 40, 60, 255);
  SDL_RenderClear(main_renderer);
  view_render(&view_maps, 0, alpha);
  return read_pixels();
}

// What an opaque tile of the same cell above hides, and the picture behind
// a window that square tiles cover, are left out without changing a pixel:
// against drawing everything, at camera places over a world with missing
// neighbours, both frames of the blinking tile, unfaded and faded (where
// nothing may be left out), square and isometric.
TEST_F(Render, HiddenTilesAreLeftOutWithTheSamePicture) {
  for (int kind : {MAP_KIND_ORTHO, MAP_KIND_ISO}) {
    SCOPED_TRACE(kind);
    view_exit();
    spr_free();
    world_free();
    const int tw = 24, th = kind == MAP_KIND_ISO ? 12 : 20;
    load(hiding_game(kind, tw, th));
    ASSERT_EQ(world.mapsize, 8);
    place(4, 1, 1);  // map m11: the bottom row, with no maps below
    EXPECT_TRUE(spr_solid(spr_get(1, CUT, 0), 0));
    int64_t hidden = 0, fewer = 0, behind = 0, places = 0;
    each_view(60, 40, [&](int alpha) {
      std::vector<uint32_t> px[2];
      long n[2];
      for (bool on : {false, true}) {
        view_occlude = on;
        copies_reset();
        px[on] = drawn(alpha);
        n[on] = copies.count;
      }
      view_occlude = true;
      ASSERT_TRUE(px[0] == px[1]);
      if (alpha < 255) {
        EXPECT_EQ(n[1], n[0]);
      }
      hidden += view_stats.hidden;
      fewer += n[1] < n[0];
      behind += n[0] - n[1] > view_stats.hidden;  // the picture behind too
      places++;
    });
    EXPECT_GT(hidden, 0);
    EXPECT_GT(fewer, places / 4);
    if (kind == MAP_KIND_ORTHO) {
      EXPECT_GT(behind, 0);
    } else {
      EXPECT_EQ(behind, 0);
    }
  }
}

}  // namespace

namespace {

// The compositor's blend against the software renderer's, for every alpha
// over every source and window value of each colour channel (the three
// channels carry different pairs), then over random pixels: drawn into a
// texture of the window's layout and read back. The eight-, four- and
// one-pixel paths are checked.
TEST_F(Render, ComposedBlendIsTheRenderersForEveryAlphaAndChannel) {
  constexpr int N = 1024;
  SDL_Texture *target = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, N, N);
  SDL_Texture *src = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, N, N);
  SDL_Texture *under = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, N, N);
  ASSERT_TRUE(target && src && under);
  SDL_SetTextureBlendMode(src, SDL_BLENDMODE_BLEND);
  SDL_SetTextureBlendMode(under, SDL_BLENDMODE_NONE);
  std::vector<uint32_t> s((size_t)N * N), d((size_t)N * N), got((size_t)N * N);
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int64_t wrong = 0, wrong4 = 0, wrong1 = 0;
  for (int round = 0; round < 20; round++) {
    for (int y = 0; y < N; y++)
      for (int x = 0; x < N; x++) {
        size_t i = (size_t)(y * N + x);
        uint32_t a = (uint32_t)(round * 16 + y / 256 * 4 + x / 256), sv = (uint32_t)x % 256, dv = (uint32_t)y % 256;
        if (round < 16) {
          s[i] = a << 24 | sv << 16 | (255 - sv) << 8 | sv;
          d[i] = 0xFF000000u | dv << 16 | dv << 8 | (255 - dv);
        } else {
          s[i] = next(), d[i] = next() | 0xFF000000u;
        }
      }
    SDL_UpdateTexture(src, nullptr, s.data(), N * 4);
    SDL_UpdateTexture(under, nullptr, d.data(), N * 4);
    ASSERT_EQ(SDL_SetRenderTarget(main_renderer, target), 0);
    SDL_RenderCopy(main_renderer, under, nullptr, nullptr);
    SDL_RenderCopy(main_renderer, src, nullptr, nullptr);
    ASSERT_EQ(SDL_RenderReadPixels(main_renderer, nullptr, SDL_PIXELFORMAT_RGB888, got.data(), N * 4), 0);
    SDL_SetRenderTarget(main_renderer, nullptr);
    std::vector<uint32_t> four = d, one = d;
    cmp_blend(d.data(), s.data(), d.size());
    for (size_t i = 0; i < d.size(); i += 4) cmp_blend(&four[i], &s[i], 4);
    for (size_t i = 0; i < d.size(); i++) {
      cmp_blend(&one[i], &s[i], 1);
      wrong += ((d[i] ^ got[i]) & 0xFFFFFF) != 0;
      wrong4 += ((four[i] ^ got[i]) & 0xFFFFFF) != 0;
      wrong1 += ((one[i] ^ got[i]) & 0xFFFFFF) != 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrong4, 0);
  EXPECT_EQ(wrong1, 0);
  for (SDL_Texture *t : {target, src, under}) SDL_DestroyTexture(t);
}

// Runs: a pixel's code is the length of the run it starts << 2 | its kind;
// runs of transparent or opaque pixels shorter than 8 are blended.
TEST(ComposeRuns, RowsSplitIntoSkippedCopiedAndBlendedRuns) {
  auto row = [](const std::string &k) {
    std::vector<uint32_t> px;
    for (char c : k) px.push_back(c == '.' ? 0x00112233u : c == '#' ? 0xFF112233u : 0x80112233u);
    return px;
  };
  // kind and length of the run each pixel starts
  auto code = [](int kind, int len) { return (uint16_t)(len << 2 | kind); };
  struct {
    std::string k;
    std::vector<uint16_t> want;
  } cases[] = {
      {"........", {code(CMP_SKIP, 8), code(CMP_SKIP, 7), code(CMP_SKIP, 6), code(CMP_SKIP, 5), code(CMP_SKIP, 4),
                    code(CMP_SKIP, 3), code(CMP_SKIP, 2), code(CMP_SKIP, 1)}},
      {"##+.", {code(CMP_BLEND, 4), code(CMP_BLEND, 3), code(CMP_BLEND, 2), code(CMP_BLEND, 1)}},
      {"+########", {code(CMP_BLEND, 1), code(CMP_COPY, 8), code(CMP_COPY, 7), code(CMP_COPY, 6), code(CMP_COPY, 5),
                     code(CMP_COPY, 4), code(CMP_COPY, 3), code(CMP_COPY, 2), code(CMP_COPY, 1)}},
  };
  for (const auto &c : cases) {
    std::vector<uint32_t> px = row(c.k);
    EXPECT_EQ(cmp_runs(px.data(), (int)px.size(), 1), c.want) << c.k;
  }
  // Two rows: a run never reaches into the next row; a long run is cut at
  // the longest length a code holds.
  std::vector<uint32_t> two = row("########........");
  std::vector<uint16_t> r = cmp_runs(two.data(), 8, 2);
  EXPECT_EQ(r[0], code(CMP_COPY, 8));
  EXPECT_EQ(r[7], code(CMP_COPY, 1));
  EXPECT_EQ(r[8], code(CMP_SKIP, 8));
  std::vector<uint32_t> wide((size_t)CMP_RUN_MAX + 10, 0xFF000000u);
  r = cmp_runs(wide.data(), (int)wide.size(), 1);
  EXPECT_EQ(r[0], code(CMP_COPY, CMP_RUN_MAX));
  EXPECT_EQ(r[10], code(CMP_COPY, CMP_RUN_MAX));
  EXPECT_EQ(r[11], code(CMP_COPY, CMP_RUN_MAX - 1));
  EXPECT_TRUE(cmp_runs(nullptr, 0, 0).empty());
}

// The composed window against the one drawn copy by copy through the
// renderer, byte for byte: over the hiding test's world without turned and
// mirrored tiles (every unfaded frame composed) and with them (frames
// holding one fall back), and over a world with people, with and without
// pictures (without, what was under the view shows through), square and
// isometric, at many camera places, unfaded and faded. The copies the
// test's wrapper sees are the same either way.
TEST_F(Render, ComposedFramesEqualTheRenderersCopies) {
  struct world_case {
    int kind;
    bool hiding, turns, parallax;
  };
  std::vector<world_case> worlds;
  for (int kind : {MAP_KIND_ORTHO, MAP_KIND_ISO})
    for (world_case w : {world_case{kind, true, false, true}, {kind, true, true, true}, {kind, false, false, true},
                         {kind, false, false, false}})
      worlds.push_back(w);
  for (const world_case &w : worlds) {
    SCOPED_TRACE(testing::Message() << "kind " << w.kind << " hiding " << w.hiding << " turns " << w.turns
                                    << " parallax " << w.parallax);
    view_exit();
    spr_free();
    world_free();
    const int tw = 24, th = w.kind == MAP_KIND_ISO ? 12 : 20;
    if (w.hiding) {
      load(hiding_game(w.kind, tw, th, w.turns));
      place(4, 1, 1);
    } else {
      v = {.kind = w.kind, .exp = 2, .tw = 32, .th = w.kind == MAP_KIND_ISO ? 16 : 32, .cols = 2, .rows = 2};
      v.parallax = w.parallax;
      v.people = true;
      load();
      place(0, 1, 1);
      state_npc_t n;
      n.npctype = 0;
      n.ent.map = 1;
      map_to_screen(2, 1, &n.ent.x, &n.ent.y);
      world.npcinst.push_back(n);
    }
    cmp_stats = {};
    int64_t unfaded = 0;
    each_view(95, 80, [&](int alpha) {
      std::vector<uint32_t> px[2];
      std::vector<SDL_Rect> dst[2];
      for (bool on : {false, true}) {
        cmp_on = on;
        copies_reset(true);
        px[on] = drawn(alpha);
        dst[on] = copies.dst;
      }
      cmp_on = true;
      unfaded += alpha == 255;
      ASSERT_TRUE(px[0] == px[1]);
      ASSERT_EQ(dst[0].size(), dst[1].size());
      for (size_t i = 0; i < dst[0].size(); i++) ASSERT_TRUE(SDL_RectEquals(&dst[0][i], &dst[1][i])) << i;
    });
    // Faded frames are never recorded; unfaded ones are composed unless
    // they hold a turned or mirrored copy.
    EXPECT_EQ(cmp_stats.composed + cmp_stats.replayed, unfaded);
    if (w.turns) {
      EXPECT_GT(cmp_stats.replayed, 0);
    } else {
      EXPECT_EQ(cmp_stats.composed, unfaded);
    }
  }
}

}  // namespace
