// Server world services on a 4 x 4 grid of linked maps: the neighbour
// table, the slot of one map around another, the reach of two entities
// across edges and corners, the map asset sent with and without a ground
// override, and the packed inventory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "capture.h"
#include "gamefile.h"
#include "inflate.h"
#include "map.h"
#include "map_asset.h"
#include "platform.h"
#include "services.h"
#include "state.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "world.h"

using gf::bytes;

namespace {

constexpr int N = 4;       // maps N x N, map y * N + x
constexpr int BROKEN = 16; // links to a name no map has
constexpr int BAD = 17;    // its asset does not inflate
constexpr int S = 16;      // tiles a side

constexpr int id(int x, int y) { return x >= 0 && x < N && y >= 0 && y < N ? y * N + x : -1; }
std::string name(int x, int y) { return "m" + std::to_string(x) + std::to_string(y); }

// A map with a bit of everything, so that a re-encoding has fields to lose.
gf::map_def rich(gf::builder &g, int x, int y) {
  auto link = [&](int cx, int cy) { return id(cx, cy) < 0 ? 0u : g.str(name(cx, cy)); };
  gf::map_def m{.title = (uint32_t)id(x, y), .property = 0x1234};
  m.nbr[MAP_SOUTH] = link(x, y + 1);
  m.nbr[MAP_WEST] = link(x - 1, y);
  m.nbr[MAP_NORTH] = link(x, y - 1);
  m.nbr[MAP_EAST] = link(x + 1, y);
  m.layers.push_back({.pass = 1, .speedx = -2, .camx = 3, .speedy = 4, .camy = -5, .period = 7});
  m.paths.push_back({.kind = 2, .points = {{1, 2}, {-3, 400}}});
  m.tiles.assign(MAP_LAYERS * S * S, MAP_EMPTY);
  for (size_t i = 0; i < m.tiles.size(); i += 7) m.tiles[i] = (uint16_t)(i % 5);
  return m;
}

struct ServerWorld : ::testing::Test {
  tmpdir dir;
  std::vector<bytes> assets;  // inflated, by map index
  void SetUp() override {
    world_free();
    test_platform_reset();
    gf::builder g;
    std::vector<std::pair<std::string, bytes>> maps;
    for (int y = 0; y < N; y++)
      for (int x = 0; x < N; x++) maps.emplace_back(name(x, y), gf::map_asset(rich(g, x, y)));
    gf::map_def broken;
    broken.nbr[MAP_SOUTH] = g.str("nowhere");
    broken.nbr[MAP_EAST] = g.str("m00");
    maps.emplace_back("broken", gf::map_asset(broken));
    for (auto &m : maps) assets.push_back(m.second);
    gf::map_list(g, maps);
    g.named_list(35, {{g.add_asset(bytes{1, 2, 3}, false, true), "bad"}});
    ASSERT_TRUE(g.write(dir / "game.orv"));
    memcpy(&world.header, g.hdr, 64);
    ASSERT_EQ(world_open((dir / "game.orv").c_str()), 1);
    ASSERT_EQ(world.nummap, N * N + 2);
    ASSERT_EQ(world.mapsize, S);
    map_init_geom();
    std::string out = output_of(2, [] { server_neighbours(); });
    EXPECT_EQ(out, std::string(main_progname) + ": uncompression error, map 17\r\n");
  }
  void TearDown() override { world_free(); }
  static std::vector<int> row(int m) {
    return {world.mapnbr.begin() + m * world.numnbr, world.mapnbr.begin() + (m + 1) * world.numnbr};
  }
};

// An entity standing in the middle of tile (col, row) of map m.
entity_t at(int m, int col, int row) {
  entity_t e;
  e.map = m;
  e.x = col * world.tilew + world.tilew / 2;
  e.y = row * world.tileh + world.tileh / 2;
  return e;
}

TEST_F(ServerWorld, NeighbourTableByName) {
  ASSERT_EQ(world.mapnbr.size(), (size_t)(N * N + 2) * 4);
  EXPECT_EQ(row(id(1, 1)), (std::vector<int>{id(1, 2), id(0, 1), id(1, 0), id(2, 1)}));
  EXPECT_EQ(row(id(0, 0)), (std::vector<int>{id(0, 1), -1, -1, id(1, 0)}));
  EXPECT_EQ(row(BROKEN), (std::vector<int>{-1, -1, -1, id(0, 0)}));  // an unknown name links nothing
  EXPECT_EQ(row(BAD), (std::vector<int>{-1, -1, -1, -1}));
}

TEST_F(ServerWorld, MapDirOverEveryPair) {
  for (int a = 0; a < N * N; a++)
    for (int b = 0; b < N * N; b++) {
      int want = -1;
      for (int s = 0; s < 9; s++)
        if (s != 4 && id(a % N + s % 3 - 1, a / N + s / 3 - 1) == b) want = s;
      EXPECT_EQ(server_map_dir(a, b), want) << a << " " << b;
    }
  // South then west is the south-west corner; a map is not around itself.
  EXPECT_EQ(server_map_dir(id(1, 1), id(0, 2)), 6);
  EXPECT_EQ(server_map_dir(id(1, 1), id(1, 2)), 7);
  EXPECT_EQ(server_map_dir(id(1, 1), id(1, 1)), -1);
  for (auto [a, b] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {N * N + 2, 0}, {0, 0xFFFFFF}, {BAD, 0}})
    EXPECT_EQ(server_map_dir(a, b), -1) << a << " " << b;
}

TEST_F(ServerWorld, MapAroundIsTheMapAndWhatLiesAroundIt) {
  // The relays of a move go to the users listed on these maps: the same set
  // as the map itself and every map server_map_dir places around it.
  for (int a = -1; a < N * N + 3; a++) {
    int out[9];
    int n = server_map_around(a, out);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 9);
    std::vector<int> got(out, out + n), want = {a};
    for (int b = 0; b < N * N + 2; b++)
      if (b != a && server_map_dir(a, b) >= 0) want.push_back(b);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << a;  // each once
  }
  int out[9];
  EXPECT_EQ(server_map_around(id(1, 1), out), 9);
  EXPECT_EQ(server_map_around(id(0, 0), out), 4);
}

TEST_F(ServerWorld, InRangeAcrossEdgesAndCorners) {
  const int c = id(1, 1), L = S - 1;
  struct {
    entity_t a, b;
    int want;
  } cases[] = {
      {at(c, 5, 5), at(c, 7, 7), 1},              // distance squared 8
      {at(c, 5, 5), at(c, 8, 5), 0},              // (3, 0)
      {at(c, 5, 5), at(c, 5, 5), 1},
      {at(c, L, 5), at(id(2, 1), 0, 5), 1},       // east edge
      {at(c, 0, 5), at(id(0, 1), L, 5), 1},       // west edge
      {at(c, 5, 0), at(id(1, 0), 5, L), 1},       // north edge
      {at(c, 5, L), at(id(1, 2), 5, 0), 1},       // south edge
      {at(c, 5, L), at(id(1, 2), 5, 2), 0},       // (0, 3) across the edge
      {at(c, L, L), at(id(2, 2), 0, 0), 1},       // corners through the south map
      {at(c, 0, L), at(id(0, 2), L, 0), 1},
      {at(c, 0, 0), at(id(0, 0), L, L), 1},       // and through the north map
      {at(c, L, 0), at(id(2, 0), 0, L), 1},
      {at(c, L, L), at(id(2, 2), 1, 1), 1},       // (2, 2) across a corner
      {at(c, L, L), at(id(2, 2), 2, 0), 0},       // (3, 1)
      {at(c, 5, 5), at(id(3, 3), 5, 5), 0},       // not near
      {at(c, 5, 5), at(-1, 5, 5), 0},
      {at(0xFFFFFF, 5, 5), at(0xFFFFFF, 5, 5), 0},  // a map index no map has
  };
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(server_in_range(&cases[i].a, &cases[i].b), cases[i].want) << i;
  EXPECT_EQ(server_in_range(nullptr, &cases[0].b), 0);
}

TEST_F(ServerWorld, MapReadWithoutOverrideIsTheStoredAsset) {
  std::vector<uint8_t> z = server_map_read(id(2, 3));
  const world_asset_t &a = world.map[(size_t)id(2, 3)];
  std::vector<uint8_t> stored(a.size);
  ASSERT_EQ(world_pread(a.file, a.pos, stored.data(), a.size), (int64_t)a.size);
  EXPECT_EQ(z, stored);
  std::vector<uint8_t> raw;
  ASSERT_TRUE(core_inflate(z.data(), z.size(), raw));
  EXPECT_EQ(raw, assets[(size_t)id(2, 3)]);
  for (int m : {-1, N * N + 2, 0xFFFFFF}) EXPECT_TRUE(server_map_read(m).empty()) << m;
}

TEST_F(ServerWorld, EncodeRoundTripsAndOverrideReplacesLayerFour) {
  const int m = id(1, 2);
  map_t *orig = map_read(m);
  ASSERT_TRUE(orig);
  std::vector<uint8_t> z = server_map_encode(*orig);
  map_t *back = map_decode(z.data(), z.size(), m);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *orig);
  map_free(back);

  world.ground.assign((size_t)world.nummap, {});
  std::vector<uint16_t> g(S * S);
  for (size_t i = 0; i < g.size(); i++) g[i] = i % 3 ? (uint16_t)(100 + i) : MAP_EMPTY;
  world.ground[(size_t)m] = g;
  std::vector<uint8_t> sent = server_map_read(m);
  map_t *over = map_decode(sent.data(), sent.size(), m);
  ASSERT_TRUE(over);
  const size_t layer = S * S;
  EXPECT_EQ(std::vector<uint16_t>(over->tiles.begin() + 4 * layer, over->tiles.begin() + 5 * layer), g);
  std::copy(g.begin(), g.end(), orig->tiles.begin() + 4 * layer);
  EXPECT_EQ(*over, *orig);  // every other field and layer as stored
  map_free(over);
  map_free(orig);
  // Other maps are still served as stored.
  EXPECT_EQ(server_map_read(id(0, 0)).size(), world.map[(size_t)id(0, 0)].size);
}

TEST_F(ServerWorld, PackItems) {
  world.user.push_back(new user_t);
  world.user[0]->ent.inv = {{7, 1, 2}, {99999, 1, 0x1234}, {1, 1, 0}};
  uint8_t out[1200];
  int n = server_pack_items(0, out, sizeof out);
  ASSERT_GT(n, 0);
  uint8_t raw[64];
  uLongf len = sizeof raw;
  ASSERT_EQ(uncompress(raw, &len, out, (uLong)n), Z_OK);
  const uint8_t want[20] = {3, 0, 7, 0, 0, 0, 2, 0, 0x9F, 0x86, 0x01, 0, 0x34, 0x12, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + len), std::vector<uint8_t>(want, want + 20));
  EXPECT_EQ(server_pack_items(0, out, 4), 0);  // does not fit
  EXPECT_EQ(server_pack_items(1, out, sizeof out), 0);
  EXPECT_EQ(server_pack_items(-1, out, sizeof out), 0);
  world.user[0]->ent.inv.clear();
  EXPECT_EQ(server_pack_items(0, out, sizeof out), 0);
}

}  // namespace
