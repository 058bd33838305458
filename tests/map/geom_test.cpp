// Derived geometry, tile/pixel conversions per map kind, and tile offsets
// across the nine slots of a grid.
#include "fixture.h"

namespace {

struct geom_t {
  int kind, tw, th, s;
};

void set_geom(geom_t g) {
  world.mapkind = g.kind;
  world.tilew = g.tw;
  world.tileh = g.th;
  world.mapsize = g.s;
  map_init_geom();
}

using MapGeom = MapTest;

TEST_F(MapGeom, DerivedValues) {
  struct {
    geom_t g;
    map_geom_t want;
  } cases[] = {
      {{0, 32, 16, 32}, {1024, 512, 1024, 256, 8, 16, 16, 512}},
      {{1, 33, 17, 1}, {1, 16, 33, 8, 8, 0, 16, 17}},  // halves taken before multiplying
      {{1, 1023, 1023, 1024}, {1048576, 523264, 1047552, 523264, 511, 512, 511, 1047552}},
  };
  for (auto &c : cases) {
    set_geom(c.g);
    EXPECT_EQ(map_geom, c.want) << c.g.tw << "x" << c.g.th << " s " << c.g.s;
  }
}

TEST_F(MapGeom, KnownPositions) {
  int x = 0, y = 0, c = 0, r = 0;
  set_geom({MAP_KIND_ORTHO, 32, 16, 16});
  map_to_screen(2, 3, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(80, 63));
  map_from_screen(80, 63, &c, &r);
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(2, 3));
  map_from_screen(-1, 0, &c, &r);  // truncation towards zero
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(0, 0));
  map_from_screen(-33, -17, &c, &r);
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(-1, -1));

  set_geom({MAP_KIND_ISO, 64, 32, 16});
  map_to_screen(0, 0, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(512, 0));
  map_to_screen(1, 0, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(544, 16));
  map_from_screen(544, 16, &c, &r);
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(1, 0));
  map_from_screen(512, 31, &c, &r);  // inside tile (0, 0)'s diamond
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(0, 0));
}

// For every tile the anchor pixel maps back to the tile, and every pixel's
// tile maps back to itself through its anchor.
TEST_F(MapGeom, ConversionsAreInversePairs) {
  const geom_t cases[] = {
      {MAP_KIND_ORTHO, 32, 16, 16}, {MAP_KIND_ORTHO, 1, 1, 4},   {MAP_KIND_ORTHO, 1023, 1023, 8},
      {MAP_KIND_ORTHO, 33, 7, 4},   {MAP_KIND_ISO, 64, 32, 16},  {MAP_KIND_ISO, 2, 2, 1},
      {MAP_KIND_ISO, 1022, 510, 32}, {MAP_KIND_ISO, 33, 16, 8},  // odd sizes map back too
      {MAP_KIND_ISO, 33, 17, 4},
  };
  for (const geom_t &g : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << g.kind << " " << g.tw << "x" << g.th << " s " << g.s);
    set_geom(g);
    // Ortho tiles left of or above the map have their anchor on the map's
    // side of zero, so they truncate to the edge tile: only iso goes there.
    int lo = g.kind == MAP_KIND_ISO ? -2 : 0;
    for (int r = lo; r <= g.s + 1; r++)
      for (int c = lo; c <= g.s + 1; c++) {
        int x = 0, y = 0, c2 = -99, r2 = -99;
        map_to_screen(c, r, &x, &y);
        map_from_screen(x, y, &c2, &r2);
        ASSERT_EQ(std::make_pair(c2, r2), std::make_pair(c, r)) << "pixel " << x << "," << y;
      }
    int w = (g.s + 1) * g.tw, h = (g.s + 1) * g.th;
    for (int y = 0; y < h; y += 1 + h / 61)
      for (int x = 0; x < w; x += 1 + w / 67) {
        int c = 0, r = 0, px = 0, py = 0, c2 = -99, r2 = -99;
        map_from_screen(x, y, &c, &r);
        map_to_screen(c, r, &px, &py);
        map_from_screen(px, py, &c2, &r2);
        ASSERT_EQ(std::make_pair(c2, r2), std::make_pair(c, r)) << "pixel " << x << "," << y;
      }
  }
}

TEST_F(MapGeom, NoTilesNoDivision) {
  // Geometries without a tile to divide by leave the outputs as they were,
  // as do the kinds without conversions.
  const geom_t cases[] = {
      {MAP_KIND_ORTHO, 0, 16, 16}, {MAP_KIND_ORTHO, 16, 0, 16}, {MAP_KIND_ISO, 0, 16, 16},
      {MAP_KIND_ISO, 1, 16, 16},   {MAP_KIND_ISO, 16, 1, 16},   {MAP_KIND_HEXV, 32, 32, 16},
      {MAP_KIND_HEXH, 32, 32, 16},
  };
  for (const geom_t &g : cases) {
    set_geom(g);
    int c = -7, r = -7;
    map_from_screen(100, 100, &c, &r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(-7, -7)) << g.kind << " " << g.tw << "x" << g.th;
  }
  set_geom({MAP_KIND_HEXV, 32, 32, 16});
  int x = -7, y = -7;
  map_to_screen(1, 1, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(-7, -7));
  // Missing outputs are never written.
  set_geom({MAP_KIND_ORTHO, 32, 32, 16});
  map_to_screen(1, 1, &x, nullptr);
  map_from_screen(1, 1, nullptr, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(-7, -7));
  // Extreme pixels saturate instead of overflowing.
  set_geom({MAP_KIND_ISO, 2, 2, 1});
  int c = 0, r = 0;
  map_from_screen(INT32_MAX, INT32_MAX, &c, &r);
  EXPECT_EQ(c, INT32_MAX);
  map_from_screen(INT32_MIN, INT32_MIN, &c, &r);
  EXPECT_EQ(c, INT32_MIN);
}

// A map of its own in each slot, index 10 + slot.
struct DeltaGrid : MapTest {
  void fill(std::initializer_list<int> empty = {}) {
    for (int s = 0; s < 9; s++) {
      grid.slot[s] = new map_t;
      grid.slot[s]->index = 10 + s;
    }
    for (int s : empty) {
      map_free(grid.slot[s]);
      grid.slot[s] = nullptr;
    }
  }
  // a on the centre at tile (3, 4), b on map bmap at tile (5, 7).
  std::pair<int, int> delta(int bmap, int amap = 14) {
    int ax = 0, ay = 0, bx = 0, by = 0;
    map_to_screen(3, 4, &ax, &ay);
    map_to_screen(5, 7, &bx, &by);
    map_pos_t a{amap, ax, ay}, b{bmap, bx, by};
    int dx = 1, dy = 1;
    map_delta(&grid, &a, &b, &dx, &dy);
    return {dx, dy};
  }
};

TEST_F(DeltaGrid, OffsetsOfTheNineSlotsPerKind) {
  fill();
  const int S = 32, H = 16;
  struct {
    geom_t g;
    std::pair<int, int> off[9];
  } cases[] = {
      {{MAP_KIND_ORTHO, 32, 32, S},
       {{-S, -S}, {0, -S}, {S, -S}, {-S, 0}, {0, 0}, {S, 0}, {-S, S}, {0, S}, {S, S}}},
      {{MAP_KIND_ISO, 64, 32, S},
       {{-S, -S}, {0, -S}, {S, -S}, {-S, 0}, {0, 0}, {S, 0}, {-S, S}, {0, S}, {S, S}}},
      {{MAP_KIND_HEXV, 32, 32, S},
       {{-H, -S}, {0, -S}, {H, -S}, {-S, 0}, {0, 0}, {S, 0}, {-H, S}, {0, S}, {H, S}}},
      {{MAP_KIND_HEXH, 32, 32, S},
       {{-S, -H}, {0, -S}, {S, -H}, {-S, 0}, {0, 0}, {S, 0}, {-S, H}, {0, S}, {S, H}}},
  };
  for (auto &c : cases) {
    set_geom(c.g);
    // The hexagonal kinds have no conversions: both tiles read as (0, 0).
    std::pair<int, int> plain = c.g.kind <= MAP_KIND_ISO ? std::make_pair(2, 3) : std::make_pair(0, 0);
    for (int s = 0; s < 9; s++)
      EXPECT_EQ(delta(10 + s), std::make_pair(plain.first + c.off[s].first, plain.second + c.off[s].second))
          << "kind " << c.g.kind << " slot " << s;
  }
}

TEST_F(DeltaGrid, FarAndPlainCases) {
  set_geom({MAP_KIND_ORTHO, 32, 32, 32});
  const std::pair<int, int> far{MAP_FAR, MAP_FAR};
  fill({2});
  EXPECT_EQ(delta(14), std::make_pair(2, 3));      // same map
  EXPECT_EQ(delta(99, 99), std::make_pair(2, 3));  // same map, wherever it is
  EXPECT_EQ(delta(14, 15), far);                   // a is not on the centre map
  EXPECT_EQ(delta(12), far);                       // b's slot is empty
  EXPECT_EQ(delta(77), far);                       // b's map is not in the grid
  // The first slot in the search order wins when a map fills two slots.
  grid.slot[8]->index = 13;
  EXPECT_EQ(delta(13), std::make_pair(2 - 32, 3));
  map_free_grid(&grid);
  EXPECT_EQ(delta(15), far);  // no centre
  EXPECT_EQ(delta(14), std::make_pair(2, 3));

  int dx = 5, dy = 5;
  map_pos_t a{14, 0, 0};
  map_delta(nullptr, &a, &a, &dx, &dy);
  EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(0, 0));
  dx = dy = 5;
  map_delta(&grid, &a, nullptr, &dx, &dy);
  EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(0, 0));
  map_delta(&grid, &a, &a, nullptr, &dy);
}

}  // namespace
