// The neighbourhood: centre loads with their neighbours and corners, moves
// in all eight directions on a 4 x 4 world, and the network game's requests.
#include "fixture.h"

namespace {

constexpr int N = 4;      // the world is N x N maps
constexpr int SELF = 16;  // a map that is its own neighbour on every side
constexpr int BAD = 17;   // a map whose asset does not inflate

constexpr int id(int x, int y) { return x >= 0 && x < N && y >= 0 && y < N ? y * N + x : -1; }
std::string name(int x, int y) { return "m" + std::to_string(x) + std::to_string(y); }

// Map y * N + x is "mXY", linked to its four neighbours by name.
gf::builder world_4x4() {
  gf::builder g;
  std::vector<std::pair<std::string, bytes>> maps;
  auto link = [&](int x, int y) { return id(x, y) < 0 ? 0u : g.str(name(x, y)); };
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      gf::map_def m{.title = (uint32_t)id(x, y)};
      m.nbr[MAP_SOUTH] = link(x, y + 1);
      m.nbr[MAP_WEST] = link(x - 1, y);
      m.nbr[MAP_NORTH] = link(x, y - 1);
      m.nbr[MAP_EAST] = link(x + 1, y);
      maps.emplace_back(name(x, y), gf::map_asset(m));
    }
  gf::map_def self;
  for (int i = 0; i < 4; i++) self.nbr[i] = g.str("self");
  maps.emplace_back("self", gf::map_asset(self));
  gf::map_list(g, maps);
  g.named_list(35, {{g.add_asset(bytes{1, 2, 3}, false, true), "bad"}});
  return g;
}

struct MapGrid : MapTest {
  void SetUp() override {
    MapTest::SetUp();
    open(world_4x4());
    ASSERT_EQ(world.nummap, N * N + 2);
  }
  // The slots a centre at (x, y) has, every neighbour present.
  static std::array<int, 9> around(int x, int y) {
    std::array<int, 9> out;
    for (int s = 0; s < 9; s++) out[(size_t)s] = id(x + s % 3 - 1, y + s / 3 - 1);
    return out;
  }
};

using Slots = std::array<int, 9>;

TEST_F(MapGrid, CentreLoadsItsNeighbourhood) {
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      map_load(&grid, 4, id(x, y));
      EXPECT_EQ(slots(), around(x, y)) << name(x, y);  // missing neighbours leave their slots empty
    }
  // A new centre starts from an empty grid, even when it fails.
  std::string out = output_of(1, [&] { map_load(&grid, 4, BAD); });
  EXPECT_EQ(out, "orvp: unable to load map id 17 pos 4\r\n");
  EXPECT_EQ(slots(), (Slots{-1, -1, -1, -1, -1, -1, -1, -1, -1}));
  out = output_of(0, [&] { map_load(&grid, 4, BAD); });
  EXPECT_EQ(out, "");
}

TEST_F(MapGrid, LoadOrder) {
  // Centre, south, south-west, south-east, west, north, north-west,
  // north-east, east: seen through the maps that fail, in order.
  gf::builder g;
  gf::map_def c, s, n;
  c.nbr[MAP_SOUTH] = g.str("s");
  c.nbr[MAP_WEST] = g.str("w");
  c.nbr[MAP_NORTH] = g.str("n");
  c.nbr[MAP_EAST] = g.str("e");
  s.nbr[MAP_WEST] = g.str("sw");
  s.nbr[MAP_EAST] = g.str("se");
  n.nbr[MAP_WEST] = g.str("nw");
  n.nbr[MAP_EAST] = g.str("ne");
  gf::map_list(g, {{"c", gf::map_asset(c)}, {"s", gf::map_asset(s)}, {"n", gf::map_asset(n)}});
  std::vector<std::pair<int, std::string>> bad;
  for (const char *b : {"w", "e", "sw", "se", "nw", "ne"}) bad.emplace_back(g.add_asset(bytes{9}, false, true), b);
  g.named_list(35, bad);  // maps 3-8
  world_free();
  open(g);
  std::string out = output_of(1, [&] { map_load(&grid, 4, 0); });
  EXPECT_EQ(out,
            "orvp: unable to load map id 5 pos 6\r\n"
            "orvp: unable to load map id 6 pos 8\r\n"
            "orvp: unable to load map id 3 pos 3\r\n"
            "orvp: unable to load map id 7 pos 0\r\n"
            "orvp: unable to load map id 8 pos 2\r\n"
            "orvp: unable to load map id 4 pos 5\r\n");
  EXPECT_EQ(slots(), (Slots{-1, 2, -1, -1, 0, -1, -1, 1, -1}));
}

TEST_F(MapGrid, LoadingWhatASlotHoldsDoesNothing) {
  map_load(&grid, 4, id(1, 1));
  map_t *before[9];
  std::copy(grid.slot, grid.slot + 9, before);
  map_free(grid.slot[0]);
  grid.slot[0] = nullptr;
  map_load(&grid, 1, id(1, 0));  // not even its corners
  map_load(&grid, 4, id(1, 1));  // nor the centre's neighbourhood
  EXPECT_EQ(grid.slot[0], nullptr);
  for (int s = 1; s < 9; s++) EXPECT_EQ(grid.slot[s], before[s]) << s;
  // Arguments that name no slot or no map.
  for (auto [slot, m] : std::initializer_list<std::pair<int, int>>{{9, 0}, {-1, 0}, {0, -1}, {0, N * N + 2}})
    map_load(&grid, slot, m);
  map_load(nullptr, 4, 0);
  EXPECT_EQ(grid.slot[0], nullptr);
  // Another map replaces the slot's own.
  map_load(&grid, 0, id(3, 3));
  EXPECT_EQ(slots()[0], id(3, 3));
}

TEST_F(MapGrid, OwnNeighbourDecodesAFreshCopyPerSlot) {
  map_load(&grid, 4, SELF);
  EXPECT_EQ(slots(), (Slots{SELF, SELF, SELF, SELF, SELF, SELF, SELF, SELF, SELF}));
  for (int a = 0; a < 9; a++)
    for (int b = a + 1; b < 9; b++) EXPECT_NE(grid.slot[a], grid.slot[b]);
}

TEST_F(MapGrid, ShiftMovesMapsAndLoadsTheExposedEdges) {
  // East from (1, 1): the western column is freed, the rest move west, only
  // slot 5 is loaded; the new eastern corners stay empty.
  map_load(&grid, 4, id(1, 1));
  map_t *old[9];
  std::copy(grid.slot, grid.slot + 9, old);
  map_shift(&grid, 1, 0);
  EXPECT_EQ(slots(), (Slots{id(1, 0), id(2, 0), -1, id(1, 1), id(2, 1), id(3, 1), id(1, 2), id(2, 2), -1}));
  EXPECT_EQ(grid.slot[0], old[1]);
  EXPECT_EQ(grid.slot[4], old[5]);
  EXPECT_EQ(grid.slot[7], old[8]);

  // South-west from (2, 1): old centre to slot 2, old 3 to 1, old 6 to 4,
  // old 7 to 5; then slot 7 with its corners and slot 3.
  map_load(&grid, 4, id(2, 1));
  std::copy(grid.slot, grid.slot + 9, old);
  map_shift(&grid, -5, 3);  // only the signs count
  EXPECT_EQ(slots(), (Slots{-1, id(1, 1), id(2, 1), id(0, 2), id(1, 2), id(2, 2), id(0, 3), id(1, 3), id(2, 3)}));
  EXPECT_EQ(grid.slot[2], old[4]);
  EXPECT_EQ(grid.slot[1], old[3]);
  EXPECT_EQ(grid.slot[4], old[6]);
  EXPECT_EQ(grid.slot[5], old[7]);

  std::copy(grid.slot, grid.slot + 9, old);
  map_shift(&grid, 0, 0);
  EXPECT_TRUE(std::equal(grid.slot, grid.slot + 9, old));
  map_shift(nullptr, 1, 1);
}

// Where the grid should be, tracked in world coordinates: a move keeps what
// stays inside, then loads the exposed edges from the new centre, slots 1
// and 7 with their corners.
struct model_t {
  int x = 0, y = 0;
  Slots s{};
  void shift(int sx, int sy) {
    Slots moved;
    moved.fill(-1);
    for (int i = 0; i < 9; i++) {
      int c = i % 3 - sx, r = i / 3 - sy;
      if (c >= 0 && c < 3 && r >= 0 && r < 3) moved[(size_t)(c + 3 * r)] = s[(size_t)i];
    }
    s = moved;
    if (s[4] < 0) return;
    x += sx, y += sy;
    auto load = [&](int slot) {
      s[(size_t)slot] = id(x + slot % 3 - 1, y + slot / 3 - 1);
      if ((slot == 1 || slot == 7) && s[(size_t)slot] >= 0)
        for (int corner : {slot - 1, slot + 1}) s[(size_t)corner] = id(x + corner % 3 - 1, y + corner / 3 - 1);
    };
    if (sy > 0) load(7);
    if (sx < 0) load(3);
    if (sy < 0) load(1);
    if (sx > 0) load(5);
  }
};

TEST_F(MapGrid, WalkInAllEightDirections) {
  map_load(&grid, 4, id(1, 1));
  model_t want{1, 1, around(1, 1)};
  ASSERT_EQ(slots(), want.s);
  // East, south, north, north-west, south-east, south-west, north-east,
  // west; each diagonal step goes into a corner that is loaded.
  const std::pair<int, int> steps[] = {{1, 0}, {0, 1}, {0, -1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, 0}};
  for (auto [sx, sy] : steps) {
    map_shift(&grid, sx, sy);
    want.shift(sx, sy);
    ASSERT_NE(grid.slot[4], nullptr) << sx << "," << sy;
    EXPECT_EQ(slots(), want.s) << "after " << sx << "," << sy;
  }
  EXPECT_EQ(slots()[4], id(1, 1));
  // Off the world's north edge: the empty slot becomes the centre and
  // nothing is loaded.
  map_load(&grid, 4, id(1, 0));
  map_shift(&grid, 0, -1);
  EXPECT_EQ(slots(), (Slots{-1, -1, -1, -1, -1, -1, id(0, 0), id(1, 0), id(2, 0)}));
}

TEST_F(MapGrid, NetworkGameRequestsMaps) {
  map_load(&grid, 4, id(1, 1));
  world.header.magic[0] = 0;  // a server's hello reply heads the world
  map_shift(&grid, 1, 1);     // new centre (2, 2): asks for south and east
  EXPECT_EQ(test_effects, (std::vector<std::string>{"client_send(10,1,4)", "client_send(10,1,4)"}));
  EXPECT_EQ(test_client_bodies, (std::vector<bytes>{{id(2, 3), 0, 0, 0}, {id(3, 2), 0, 0, 0}}));  // i32 map index
  EXPECT_EQ(slots(), (Slots{id(1, 1), id(2, 1), -1, id(1, 2), id(2, 2), -1, -1, -1, -1}));
  test_platform_reset();
  map_load(&grid, 4, SELF);
  EXPECT_EQ(test_effects, (std::vector<std::string>{"client_send(10,1,4)"}));
  EXPECT_EQ(test_client_bodies, (std::vector<bytes>{{SELF, 0, 0, 0}}));
  EXPECT_EQ(slots(), (Slots{-1, -1, -1, -1, -1, -1, -1, -1, -1}));
}

}  // namespace
