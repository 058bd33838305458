// Sprite lookup, animation frames, image references, the window icon and
// the PNG reader: no video needed.
#include "game.h"
#include "platform.h"
#include "sweep.h"

namespace {

using SprGet = GameTest;

TEST_F(SprGet, DirectionFallback) {
  gf::builder g;
  // Widths mark the directions: sprite 0 has frames in 0 and 2 only, sprite
  // 1 in 0 only, sprite 2 in none.
  gf::frame fr{.w = 1, .h = 1};
  g.sprites(2, {{dir_of(0, 10, 1, {fr}), dir_of(2, 12, 1, {fr})}, {dir_of(0, 20, 1, {fr})}, {dir_of(3, 30, 1, {})}});
  load(g);
  struct {
    int c, n, d, w;  // w 0: none
  } cases[] = {
      {2, 0, 0, 10}, {2, 0, 1, 10}, {2, 0, 2, 12}, {2, 0, 3, 12},  // one step back, then 0
      {2, 0, 4, 10}, {2, 0, 7, 10},                               // two steps back: direction 0
      {2, 1, 5, 20}, {2, 2, 0, 0},  {2, 2, 3, 0},                 // no frames anywhere
      {2, 3, 0, 0},  {2, -1, 0, 0}, {2, 0, 8, 0}, {2, 0, -1, 0},  // outside the table
      {1, 0, 0, 0},  {4, 0, 0, 0},  {-1, 0, 0, 0},                // empty or no category
  };
  for (auto &k : cases) {
    const world_sprite_t *s = spr_get(k.c, k.n, k.d);
    EXPECT_EQ(s ? s->w : 0, k.w) << "category " << k.c << " sprite " << k.n << " direction " << k.d;
  }
}

TEST(SprAnimframe, Table) {
  struct {
    int type, count;
    std::vector<int> want;  // for t = 0, 1, 2, ...
  } cases[] = {
      {SPR_ANIM_ONCE, 4, {0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 1}},
      {SPR_ANIM_BOUNCE, 4, {0, 1, 2, 3, 2, 1, 0, 1, 2}},
      {SPR_ANIM_BOUNCE, 2, {0, 1, 0, 1}},
      {SPR_ANIM_LOOP, 3, {0, 1, 2, 0, 1}},
      {SPR_ANIM_LOOP, 1, {0, 0, 0}},
      {SPR_ANIM_ONCE, 0, {0, 0}},
      {3, 4, {0, 0, 0}},
  };
  for (auto &k : cases)
    for (int t = 0; t < (int)k.want.size(); t++)
      EXPECT_EQ(spr_animframe(k.type, k.count, t), k.want[(size_t)t]) << "type " << k.type << " t " << t;
  // Below 0 the time is now, in tenths of a second.
  uint32_t old = ticks_now();
  ticks_set(12345);  // t = 123
  EXPECT_EQ(spr_animframe(SPR_ANIM_LOOP, 10, -1), 3);
  ticks_set(old);
}

TEST(SprImage, OnlyCategoryFourNamesAnImage) {
  EXPECT_EQ(spr_image({4, 3}), 3);
  EXPECT_EQ(spr_image({4, 0}), 0);
  EXPECT_EQ(spr_image({4, WORLD_NOSPR}), -1);
  EXPECT_EQ(spr_image({1, 3}), -1);
  EXPECT_EQ(spr_image({0, 0}), -1);  // a theme element the section did not set
}

// A 4 x 3 page of distinct opaque pixels.
spr_atlas_t page() {
  spr_atlas_t a;
  a.w = 4;
  a.h = 3;
  for (uint32_t i = 0; i < 12; i++) a.pixels.push_back(0xFF000000 | (i + 1));
  return a;
}

TEST(SprMakeIcon, CopiesOnlyWhatLiesInsideTheAtlasAndTheIcon) {
  spr_atlas_t a = page();
  struct {
    const char *what;
    int w, h;
    world_frame_t fr;
    std::vector<uint32_t> want;  // low bytes; empty: no icon
  } cases[] = {
      {"placed at its offset", 3, 2, {.x = 1, .y = 1, .w = 2, .h = 1, .dx = 1, .dy = 1}, {0, 0, 0, 0, 6, 7}},
      {"cut at the atlas's right and bottom", 3, 3, {.x = 2, .y = 1, .w = 5, .h = 5}, {7, 8, 0, 11, 12, 0, 0, 0, 0}},
      {"cut at the icon's right and bottom", 2, 2, {.x = 0, .y = 0, .w = 4, .h = 3, .dx = 1, .dy = 1}, {0, 0, 0, 1}},
      {"an offset past the icon", 2, 2, {.x = 0, .y = 0, .w = 2, .h = 2, .dx = 60000, .dy = 0}, {0, 0, 0, 0}},
      {"a rectangle past the atlas", 2, 2, {.x = 60000, .y = 60000, .w = 60000, .h = 60000}, {0, 0, 0, 0}},
      {"a box of 256 x 256 is kept", 256, 256, {.x = 0, .y = 0, .w = 1, .h = 1}, {}},
      {"wider than 256", 257, 1, {.x = 0, .y = 0, .w = 1, .h = 1}, {}},
      {"taller than 256", 1, 65535, {.x = 0, .y = 0, .w = 1, .h = 1}, {}},
      {"an empty box", 0, 4, {.x = 0, .y = 0, .w = 1, .h = 1}, {}},
  };
  for (auto &k : cases) {
    world_sprite_t s{k.w, k.h, 0, {k.fr}};
    std::vector<uint32_t> icon = spr_make_icon(&s, a);
    if (k.w == 256) {
      ASSERT_EQ(icon.size(), 256u * 256u) << k.what;
      EXPECT_EQ(icon[0], 0xFF000001u) << k.what;
      continue;
    }
    std::vector<uint32_t> want;
    for (uint32_t v : k.want) want.push_back(v ? 0xFF000000 | v : 0);
    EXPECT_EQ(icon, want) << k.what;
  }
  world_sprite_t s{2, 2, 0, {}};
  EXPECT_TRUE(spr_make_icon(&s, a).empty());  // no frames
  EXPECT_TRUE(spr_make_icon(nullptr, a).empty());
}

TEST(SprDecode, PixelsInMemoryOrderRedFirst) {
  bytes png = gf::png(2, 1, {0x80302010, 0xFF0000FF});
  std::vector<uint32_t> px;
  int w, h;
  ASSERT_TRUE(spr_decode(png.data(), png.size(), px, w, h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(px, (std::vector<uint32_t>{0x80302010, 0xFF0000FF}));
}

// A big-endian u32 of a PNG replaced.
bytes with_be32(bytes png, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) png[at + (size_t)i] = (uint8_t)(v >> (24 - 8 * i));
  return png;
}
// Header fields: width and height at bytes 16 and 20.
bytes with_size(const bytes &png, uint32_t w, uint32_t h) { return with_be32(with_be32(png, 16, w), 20, h); }

// The end chunk replaced by the first 10 bytes of a data chunk whose length
// is far past the file: too short to hold a whole chunk header and CRC.
bytes cut_last_chunk(const bytes &png) {
  bytes cut(png.begin(), png.end() - 12);
  const uint8_t tail[] = {0x63, 0, 0, 0, 'I', 'D', 'A', 'T', 0xAE, 0x42};
  cut.insert(cut.end(), tail, tail + sizeof tail);
  return cut;
}

TEST(SprDecode, RefusesBadAndHugeImages) {
  bytes png = gf::png(4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
  struct {
    const char *what;
    bytes data;
  } cases[] = {
      {"not a PNG", bytes(64, 0x42)},
      {"empty", {}},
      {"a header claiming 16384 x 16384 over 16 pixels", with_size(png, 16384, 16384)},
      {"over the side limit", with_size(png, 16385, 4)},
      {"2^31 a side", with_size(png, 0x80000000u, 0x80000000u)},
      {"0 wide", with_size(png, 0, 4)},
      {"cut short", bytes(png.begin(), png.end() - 20)},
      // The first data chunk (after the 33 bytes of signature and header)
      // claiming 2 GiB: refused before the decoder sizes a buffer by it.
      {"a chunk longer than the file", with_be32(png, 33, 0x7FFFFFF0)},
      {"no end chunk", bytes(png.begin(), png.end() - 12)},
      {"a last chunk header cut short claiming 1.5 GiB", cut_last_chunk(png)},
  };
  for (auto &k : cases) {
    std::vector<uint32_t> px(3, 1);
    int w = 9, h = 9;
    EXPECT_FALSE(spr_decode(k.data.data(), k.data.size(), px, w, h)) << k.what;
    EXPECT_TRUE(px.empty()) << k.what;
    EXPECT_EQ(w, 0) << k.what;
    EXPECT_EQ(h, 0) << k.what;
  }
}

TEST(SprDecode, TruncationAndBitFlipSweep) {
  std::vector<uint32_t> rgba;
  for (uint32_t i = 0; i < 64; i++) rgba.push_back(0xFF000000 | i * 0x030507);
  bytes png = gf::png(8, 8, rgba);
  sweep_mutations(png, [](std::span<const uint8_t> in) {
    std::vector<uint32_t> px;
    int w, h;
    if (spr_decode(in.data(), in.size(), px, w, h)) {
      ASSERT_GT(w, 0);
      ASSERT_EQ(px.size(), (size_t)w * (size_t)h);
    } else {
      ASSERT_TRUE(px.empty());
    }
  });
}

}  // namespace
