// Map assets: every field of a fully populated map with the index bases of
// its own game file, the counts cut at the end of the asset, and the reads
// that fail.
#include "fixture.h"

namespace {

using MapDecode = MapTest;

constexpr int S = 16;  // the builder's default map size
constexpr int LAYER = S * S;

std::vector<gf::descriptor> one_dir() { return {gf::descriptor{.w = 1, .h = 1}}; }

// Tile data as a game has it: a filled ground layer of few values, sparse
// decoration, empty layers.
std::vector<uint16_t> tile_pattern(int salt) {
  std::vector<uint16_t> t((size_t)(MAP_LAYERS * LAYER), MAP_EMPTY);
  for (int i = 0; i < LAYER; i++) {
    t[(size_t)i] = (uint16_t)(i / 40 % 3);                                   // ground runs
    t[(size_t)(4 * LAYER + i)] = (uint16_t)((i * 7 + salt) % 5);              // literals
    if (i % 9 == 0) t[(size_t)(5 * LAYER + i)] = (uint16_t)(i % 2);           // category 0
    if (i % 13 == 0) t[(size_t)(6 * LAYER + i)] = 1;                          // category 0
    if (i < 10) t[(size_t)(10 * LAYER + i)] = (uint16_t)(salt + i % 2);       // top layer
  }
  return t;
}

// Local tile values of a file with these bases, as the world sees them.
std::vector<uint16_t> with_bases(std::vector<uint16_t> t, int cat0, int cat1) {
  for (size_t i = 0; i < t.size(); i++) {
    size_t k = i / LAYER;
    if (t[i] != MAP_EMPTY) t[i] = (uint16_t)(t[i] + (k == 5 || k == 6 ? cat0 : cat1));
  }
  return t;
}

// Main file: music "town" and "cave", 2 category-0 and 5 category-1
// sprites, one image, maps "alpha" (everything set) and "beta".
gf::builder main_file() {
  gf::builder g;
  g.named_list(3, {{g.add_asset(bytes{1}, false), "town"}, {g.add_asset(bytes{2}, false), "cave"}});
  g.sprites(0, {one_dir(), one_dir()});
  g.sprites(1, {one_dir(), one_dir(), one_dir(), one_dir(), one_dir()});
  g.unnamed_list(11, {g.add_asset(gf::png(1, 1, {0}), false)});
  gf::map_def alpha{.title = 7, .property = 0xBEEF, .sprite = {1, 4}, .music = g.str("cave")};
  alpha.nbr[MAP_SOUTH] = g.str("beta");
  alpha.nbr[MAP_WEST] = g.str("gamma");  // only the extension has it
  alpha.nbr[MAP_NORTH] = g.str("nowhere");
  alpha.nbr[4] = g.str("alpha");
  alpha.layers = {{1, -3, 2, 4, -1, 500, {4, 0}}, {0, 127, -128, 0, 0, 65535, {4, 2}}, {1, 0, 0, 0, 0, 1, {9, 0}}};
  alpha.paths = {{3, {{1, 2}, {3, 4}}}, {0, {{-1, -32768}, {32767, 0}}}, {7, {}}};
  alpha.tiles = tile_pattern(0);
  gf::map_def beta{.sprite = {1, 0}};
  gf::map_list(g, {{"alpha", gf::map_asset(alpha)}, {"beta", gf::map_asset(beta)}});
  return g;
}

// Extension: one category-0 and two category-1 sprites, one image, map
// "gamma" and a replacement "beta".
gf::builder ext_file() {
  gf::builder e;
  e.sprites(0, {one_dir()});
  e.sprites(1, {one_dir(), one_dir()});
  e.unnamed_list(11, {e.add_asset(gf::png(1, 1, {0}), false)});
  gf::map_def gamma{.title = gf::NONE, .sprite = {0, 0}, .music = e.str("town")};
  gamma.nbr[MAP_NORTH] = e.str("alpha");
  gamma.nbr[MAP_SOUTH] = e.str("gamma");
  gamma.layers = {{1, 1, 1, 1, 1, 2, {4, 0}}};
  gamma.tiles = tile_pattern(3);
  gf::map_def beta{.property = 2, .sprite = {1, 0}};
  gf::map_list(e, {{"gamma", gf::map_asset(gamma)}, {"beta", gf::map_asset(beta)}});
  return e;
}

TEST_F(MapDecode, EveryFieldWithTheBasesOfItsFile) {
  gf::builder g = main_file(), e = ext_file();
  open(g, {&e});
  ASSERT_EQ(world.nummap, 3);
  ASSERT_EQ(world.numspr[0], 3);
  ASSERT_EQ(world.numspr[1], 7);
  ASSERT_EQ(world.numimg, 2);

  map_t *a = map_read(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(a->title, 7);
  EXPECT_EQ(std::vector<int>(a->nbr, a->nbr + 6), (std::vector<int>{1, 2, -1, -1, 0, -1}));
  EXPECT_EQ(a->property, 0xBEEF);
  EXPECT_EQ(a->sprite, (world_sprref_t{1, 4}));
  EXPECT_EQ(a->music, 1);
  std::vector<map_parallax_t> layers = {
      {.pass = 1, .speedx = -3, .camx = 2, .speedy = 4, .camy = -1, .period = 500, .image = {4, 0}},
      {.pass = 0, .speedx = 127, .camx = -128, .period = 65535, .image = {4, WORLD_NOSPR}},
      {.pass = 1, .period = 1, .image = {4, 0}},  // category 9 reads as the image list
  };
  EXPECT_EQ(a->parallax, layers);
  std::vector<map_path_t> paths = {{3, {1, 2, 3, 4}}, {0, {-1, -32768, 32767, 0}}, {7, {}}};
  EXPECT_EQ(a->path, paths);
  EXPECT_EQ(a->tiles, tile_pattern(0));  // the main file's bases are 0
  EXPECT_EQ(a->flags, std::vector<uint8_t>(LAYER, 0));
  map_free(a);

  // The extension's map: its own string table, sprite and image bases.
  map_t *c = map_read(2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->title, -1);
  EXPECT_EQ(std::vector<int>(c->nbr, c->nbr + 6), (std::vector<int>{2, -1, 0, -1, -1, -1}));
  EXPECT_EQ(c->sprite, (world_sprref_t{0, 2}));
  EXPECT_EQ(c->music, 0);  // the main file's "town", found by name
  ASSERT_EQ(c->parallax.size(), 1u);
  EXPECT_EQ(c->parallax[0].image, (world_sprref_t{4, 1}));
  EXPECT_EQ(c->tiles, with_bases(tile_pattern(3), 2, 5));
  EXPECT_EQ(c->tiles[4 * LAYER + 5], 3 + 5);   // local 3 in layer 4 gets the category-1 base
  EXPECT_EQ(c->tiles[5 * LAYER + 9], 1 + 2);   // layer 5: the category-0 base
  EXPECT_EQ(c->tiles[0 * LAYER + 40], 1 + 5);
  EXPECT_EQ(c->tiles[3 * LAYER], MAP_EMPTY);   // empty stays empty
  map_free(c);

  // "beta" was replaced in place: index 1 now decodes the extension's asset.
  map_t *b = map_read(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->property, 2);
  EXPECT_EQ(b->sprite, (world_sprref_t{1, 5}));
  EXPECT_TRUE(b->tiles.empty());
  map_free(b);
}

TEST_F(MapDecode, MusicReplacedByAnExtensionStaysTheMapsMusic) {
  gf::builder g;
  g.named_list(3, {{g.add_asset(bytes{1}, false), "town"}, {g.add_asset(bytes{2}, false), "cave"}});
  gf::map_list(g, {{"m", gf::map_asset({.music = g.str("town")})},
                   {"n", gf::map_asset({.music = g.str("inn")})},
                   {"o", gf::map_asset({.music = gf::NONE})}});
  gf::builder e;
  e.named_list(3, {{e.add_asset(bytes{3, 3}, false), "town"}});
  open(g, {&e});
  ASSERT_EQ(world.nummusic, 2);
  ASSERT_EQ(world.music[0].file, 1);  // replaced in place
  std::vector<int> music;
  for (int m = 0; m < 3; m++) {
    map_t *map = map_read(m);
    ASSERT_NE(map, nullptr);
    music.push_back(map->music);
    map_free(map);
  }
  EXPECT_EQ(music, (std::vector<int>{0, -1, -1}));
}

// Assets whose counts disagree with what follows, decoded as map 0.
struct cut_case {
  const char *what;
  gf::map_def def;
  size_t parallax, paths;
  std::vector<size_t> points;
  int decoded;  // tile values from the data; -1 no tile array
};

TEST_F(MapDecode, CountsAreCutAtTheEndOfTheAsset) {
  gf::builder g;
  gf::map_list(g, {{"m", gf::map_asset({})}});
  open(g);
  std::vector<uint16_t> few(100, 4), all = tile_pattern(1);
  std::vector<std::pair<int16_t, int16_t>> many(40000, {5, -5});
  const cut_case cases[] = {
      {"no tile data", {}, 0, 0, {}, -1},
      {"tile data shorter than 11 layers", {.tiles = few}, 0, 0, {}, 100},
      {"L past the end", {.tiles = few, .extra_l = 1000}, 0, 0, {}, 100},
      {"L past the end, nothing there", {.extra_l = 5}, 0, 0, {}, -1},
      {"whole tile data", {.tiles = all}, 0, 0, {}, (int)all.size()},
      {"P past the end", {.layers = {{}, {}}, .layer_count = 5}, 2, 0, {}, -1},
      {"Q past the end", {.paths = {{1, {{1, 1}}}}, .path_count = 4}, 0, 1, {1}, -1},
      {"point count past the end", {.paths = {{1, {{1, 1}, {2, 2}}, 9}}}, 0, 1, {2}, -1},
      {"point count above 32767", {.paths = {{2, many}}, .tiles = few}, 0, 1, {40000}, 100},
  };
  for (const cut_case &c : cases) {
    SCOPED_TRACE(c.what);
    bytes z = stored(gf::map_asset(c.def));
    map_t *m = map_decode(z.data(), z.size(), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parallax.size(), c.parallax);
    std::vector<size_t> points;
    for (const map_path_t &p : m->path) points.push_back(p.xy.size() / 2);
    EXPECT_EQ(m->path.size(), c.paths);
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(m->flags.size(), (size_t)LAYER);
    if (c.decoded < 0) {
      EXPECT_TRUE(m->tiles.empty());
    } else {
      ASSERT_EQ(m->tiles.size(), (size_t)(MAP_LAYERS * LAYER));
      std::vector<uint16_t> want(m->tiles.size(), MAP_EMPTY);
      const std::vector<uint16_t> &src = c.decoded == 100 ? few : all;
      std::copy(src.begin(), src.end(), want.begin());
      EXPECT_EQ(m->tiles, want);
    }
    map_free(m);
  }
}

TEST_F(MapDecode, UnusableAssetsGiveNone) {
  gf::builder g;
  gf::map_list(g, {{"m", gf::map_asset({})}});
  open(g);
  bytes head = gf::map_asset({});
  ASSERT_EQ(head.size(), MAP_HEAD);
  bytes exact = stored(head), short_head = stored(bytes(head.begin(), head.end() - 1)), junk = {1, 2, 3, 4};
  std::string out = output_of(2, [&] {
    map_t *m = map_decode(exact.data(), exact.size(), 0);
    EXPECT_NE(m, nullptr);  // a bare head is a whole map
    map_free(m);
    EXPECT_EQ(map_decode(short_head.data(), short_head.size(), 0), nullptr);
    EXPECT_EQ(map_decode(junk.data(), junk.size(), 0), nullptr);
  });
  EXPECT_EQ(out, "test: uncompression error\r\ntest: uncompression error\r\n");
  // Quietly refused: no data, no bytes, no such map.
  out = output_of(2, [&] {
    EXPECT_EQ(map_decode(nullptr, exact.size(), 0), nullptr);
    EXPECT_EQ(map_decode(exact.data(), 0, 0), nullptr);
    EXPECT_EQ(map_decode(exact.data(), exact.size(), 1), nullptr);
    EXPECT_EQ(map_decode(exact.data(), exact.size(), -1), nullptr);
  });
  EXPECT_EQ(out, "");
  map_free(nullptr);
}

TEST_F(MapDecode, InflatedSizeIsCappedAtTheLargestLayout) {
  gf::builder g;
  gf::map_list(g, {{"m", gf::map_asset({})}});
  open(g);
  // A bare head followed by bytes nothing reads: refused once it passes the
  // largest asset the layout can describe.
  bytes big(MAP_ASSET_MAX + 1, 0);
  bytes z = stored(big);
  EXPECT_EQ(map_decode(z.data(), z.size(), 0), nullptr);
}

TEST_F(MapDecode, ReadsThatFail) {
  gf::builder g;
  gf::map_list(g, {{"ok", gf::map_asset({})}, {"empty", gf::map_asset({})}, {"long", gf::map_asset({})}});
  g.asset_at(1).size_override = 0;
  g.asset_at(2).size_override = 1u << 30;  // past the end of the file
  open(g);
  std::string out = output_of(2, [&] {
    map_t *m = map_read(0);
    EXPECT_NE(m, nullptr);
    map_free(m);
    EXPECT_EQ(map_read(1), nullptr);
    EXPECT_EQ(map_read(3), nullptr);
    EXPECT_EQ(map_read(-1), nullptr);
  });
  EXPECT_EQ(out, "");
  out = output_of(2, [&] { EXPECT_EQ(map_read(2), nullptr); });
  EXPECT_EQ(out, "test: error reading asset\r\n");
}

}  // namespace
