// What a small game file can make the loader do is bounded by the file:
// sprite records per category and file, list entries counted once however
// many directory entries share their body, and the bytes inflated in all.
// Each case guards its time generously: a hang, not a benchmark.
#include <chrono>

#include "fixture.h"

namespace {

using WorldBounds = WorldTest;
using clock_type = std::chrono::steady_clock;

constexpr int CATEGORY = 1;

int64_t seconds_since(clock_type::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - t).count();
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at++) n++;
  return n;
}

// Eight sprite sections whose directory entries all name one body of empty
// list entries, more than the file's indices can address: the body counts
// once, and only as far as the indices go.
TEST_F(WorldBounds, SharedSpriteBodiesCountOnceAndUpToTheIndices) {
  constexpr size_t ENTRIES = 131072;
  gf::builder g;
  gf::body &first = g.section((uint8_t)(WORLD_SEC_SPRITE0 + CATEGORY));
  first.data.assign(ENTRIES * 16, 0);
  // The string table comes first, then the sections in order.
  uint32_t at = (uint32_t)(8 * (1 + 8) + g.strings().size());
  for (int i = 1; i < 8; i++) {
    gf::body &b = g.section((uint8_t)(WORLD_SEC_SPRITE0 + CATEGORY));
    b.offset_override = at;
    b.size_override = (uint32_t)(ENTRIES * 16);
  }
  auto t = clock_type::now();
  ASSERT_EQ(load_main(g), 1);
  EXPECT_LT(seconds_since(t), 60);
  EXPECT_EQ(world.numspr[CATEGORY], WORLD_SPRITES_PER_FILE);
  EXPECT_EQ(world.spr[CATEGORY].size(), (size_t)WORLD_SPRITES_PER_FILE * 8);
}

// Sections of one category add up to the file's share; the next file has
// a share of its own, its local indices starting at its base.
TEST_F(WorldBounds, SpritesPerCategoryAndFile) {
  gf::builder g;
  int spr = g.sprite({{.w = 4, .h = 4, .dir = 0, .frames = {{.w = 4, .h = 4}}}});
  std::vector<std::pair<int, uint8_t>> many(40000, {spr, 1});
  g.sprite_list(CATEGORY, many);
  g.sprite_list(CATEGORY, many);
  ASSERT_EQ(load_main(g), 1);
  EXPECT_EQ(world.numspr[CATEGORY], WORLD_SPRITES_PER_FILE);
  EXPECT_EQ(world.spr[CATEGORY][(size_t)(WORLD_SPRITES_PER_FILE - 1) * 8].w, 4);
  gf::builder ext;
  memcpy(ext.hdr, g.hdr, 64);
  int e = ext.sprite({{.w = 6, .h = 6, .dir = 0, .frames = {{.w = 6, .h = 6}}}});
  ext.sprite_list(CATEGORY, {{e, 1}, {e, 1}});
  ASSERT_EQ(world_load(put(ext, "ext.orv").c_str()), 1);
  EXPECT_EQ(world.numspr[CATEGORY], WORLD_SPRITES_PER_FILE + 2);
  EXPECT_EQ(world.spr[CATEGORY][(size_t)(WORLD_SPRITES_PER_FILE + 1) * 8].w, 6);
}

// Many definitions naming one asset that inflates large: past the budget
// the remaining assets are skipped, said once per load, and the next load
// has a budget of its own.
TEST_F(WorldBounds, InflateBudgetOfOneLoad) {
  constexpr size_t BIG = 8u << 20;
  world_inflate_floor = 4 * BIG;
  gf::builder g;
  int big = g.add_asset(bytes(BIG, 0), true);
  std::vector<std::pair<int, std::string>> cuts;
  for (int i = 0; i < 40; i++) cuts.push_back({big, "cut" + std::to_string(i)});
  g.named_list(WORLD_SEC_CUTSCENE, cuts);
  std::string path = put(g, "game.orv");
  const std::string line = "inflate budget of the game spent, skipping its remaining assets";
  for (int round = 0; round < 2; round++) {
    world_free();
    take_header(g);
    auto t = clock_type::now();
    std::string out = output_of(0, [&] { ASSERT_EQ(world_load(path.c_str()), 1); });
    EXPECT_LT(seconds_since(t), 60);
    EXPECT_EQ(count_of(out, line), 1u) << out;
    EXPECT_EQ(world.numcut, 40);
  }
  world_inflate_floor = WORLD_INFLATE_FLOOR;
}

}  // namespace
