// Mutation sweep over map assets: every truncation and seeded bit flips of
// a fully populated asset, both as stored (through the inflater) and as
// inflated bytes. A map either decodes within its bounds or is none.
#include "fixture.h"
#include "sweep.h"

namespace {

using MapSweep = MapTest;

// A null map passes, since refusing a mutated asset is a valid outcome. A failed ASSERT returns
// from this helper alone, so the caller still goes on to free the map.
void expect_sound(const map_t *m) {
  if (!m) return;
  size_t s = (size_t)world.mapsize;
  ASSERT_TRUE(m->tiles.empty() || m->tiles.size() == MAP_LAYERS * s * s);
  ASSERT_EQ(m->flags.size(), s * s);
  for (int n : m->nbr) ASSERT_TRUE(n >= -1 && n < world.nummap);
  ASSERT_TRUE(m->music >= -1 && m->music < world.nummusic);
  ASSERT_LE(m->parallax.size(), 255u);
  ASSERT_LE(m->path.size(), 255u);
  for (const map_path_t &p : m->path) ASSERT_LE(p.xy.size(), 2u * 65535);
  auto sprite_ok = [](world_sprref_t r) {
    if (r.idx == WORLD_NOSPR) return true;
    // Categories below 4 each have their own sprite count; from 4 up the index refers to the image
    // list.
    return r.cat < 4 ? r.idx < world.numspr[r.cat] : r.idx < world.numimg;
  };
  ASSERT_TRUE(sprite_ok(m->sprite));
  for (const map_parallax_t &p : m->parallax) ASSERT_TRUE(sprite_ok(p.image));
}

TEST_F(MapSweep, MutatedAssetsDecodeSoundlyOrNotAtAll) {
  gf::builder g;
  g.named_list(3, {{g.add_asset(bytes{1}, false), "tune"}});
  g.sprites(1, {{gf::descriptor{.w = 1, .h = 1}}});
  gf::map_def def{.title = 3, .property = 9, .sprite = {1, 0}, .music = g.str("tune")};
  for (int i = 0; i < 6; i++) def.nbr[i] = g.str(i % 2 ? "a" : "b");
  def.layers = {{1, 2, 3, 4, 5, 6, {1, 0}}, {0, -1, -1, -1, -1, 7, {4, 0}}};
  def.paths = {{1, {{1, 2}, {3, 4}, {5, 6}}}, {2, {{-7, 8}}}};
  def.tiles.assign((size_t)(MAP_LAYERS * 16 * 16), MAP_EMPTY);
  // Every third tile gets a value from 0 to 6 (0, 3, 6, 2, 5, 1, 4, then again) and the others
  // stay MAP_EMPTY.
  for (size_t i = 0; i < def.tiles.size(); i += 3) def.tiles[i] = (uint16_t)(i % 7);
  bytes asset = gf::map_asset(def);
  gf::map_list(g, {{"a", asset}, {"b", gf::map_asset({})}});
  open(g);

  // The unmutated asset has to decode with both its paths, or the sweep might exercise nothing but
  // rejections.
  map_t *whole = map_decode(stored(asset).data(), stored(asset).size(), 0);
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(whole->path.size(), 2u);
  map_free(whole);

  auto decode = [](std::span<const uint8_t> data) {
    map_t *m = map_decode(data.data(), data.size(), 0);
    expect_sound(m);
    map_free(m);
  };
  sweep_mutations(stored(asset), decode, 1, 1500);
  // Compressing again after each mutation gives the inflater a valid stream, so the damage reaches
  // the map decoder itself.
  sweep_mutations(asset, [&](std::span<const uint8_t> inflated) { decode(stored(bytes(inflated.begin(), inflated.end()))); }, 2,
                  3000);
}

}  // namespace
