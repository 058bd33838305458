// Named and unnamed asset lists, sprite sections with their descriptors, and
// the reference decoders.
#include "fixture.h"

namespace {

using WorldAssets = WorldTest;

// A name owns its index. "theme" and "battle" take 0 and 1, an entry that repeats a name
// overwrites the record at that index, and a new name such as "intro" goes to the end. Indices
// handed out before an extension was loaded therefore still mean the same name.
TEST_F(WorldAssets, ReplacementByNameKeepsIndexAndLength) {
  gf::builder main;
  int theme = main.add_asset(bytes(10, 1), false);
  int battle = main.add_asset(bytes(11, 2), false);
  int unnamed = main.add_asset(bytes(12, 3), false);
  gf::body &b = main.named_list(3, {{theme, "theme"}, {battle, "battle"}});
  b.listent(unnamed, 0xFFFFFF);  // no name: not registered
  main.named_list(3, {{unnamed, "battle"}});  // same name in the same file
  ASSERT_EQ(load_main(main), 1);
  ASSERT_EQ(world.nummusic, 2);
  EXPECT_EQ(world.music[1].size, 12u);

  gf::builder ext;
  int theme2 = ext.add_asset(bytes(20, 4), false);
  int intro = ext.add_asset(bytes(21, 5), false);
  ext.named_list(3, {{intro, "intro"}, {theme2, "theme"}});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  ASSERT_EQ(world.nummusic, 3);
  const world_asset_t &t = world.music[0];
  EXPECT_EQ(t.file, 1);
  EXPECT_EQ(t.size, 20u);
  // The builder counts positions from the start of the asset data. The position in the file adds
  // 68, the 64-byte header plus the 4-byte directory length N, and then the N compressed bytes of
  // the directory.
  EXPECT_EQ(t.pos, ext.asset_pos(theme2) + 68 + n_of(ext));
  // This compares pointers, not text: the record has to point into the string table of file 1. A
  // pointer left on the main file's equal string would pass a text comparison, yet name lookups
  // from the extension would miss the record.
  EXPECT_EQ(t.name, world_str(1, ext.str("theme")));
  EXPECT_STREQ(world.music[2].name, "intro");
  EXPECT_EQ(world.music[1].file, 0);
  expect_counts_consistent();

  // The replaced entry's bytes are the extension's.
  bytes got(20);
  EXPECT_EQ(world_pread(t.file, t.pos, got.data(), got.size()), 20);
  EXPECT_EQ(got, bytes(20, 4));

  std::vector<world_asset_t> list;
  int32_t count = 0;
  EXPECT_EQ(world_add_asset(list, count, 0, 1, 2, nullptr), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(world_add_assets(list, count, 0, 8, 0, rd_t()), 0);
}

// One stored asset is listed under several names and in several section kinds. Records are told
// apart by name within their list and not by asset, so the two music entries count as 2. Section
// 11 has no names, and both of its entries are kept although they refer to the same asset.
TEST_F(WorldAssets, NamedListsOfEveryKind) {
  gf::builder g;
  int a = g.add_asset(bytes(5, 1), false);
  int m = g.add_asset(bytes(5, 2), true, true);
  g.named_list(2, {{a, "font"}});
  g.named_list(3, {{a, "music"}, {a, "music2"}});
  g.named_list(4, {{a, "s1"}, {a, "s2"}, {a, "s3"}});
  g.named_list(5, {{a, "movie"}});
  g.named_list(35, {{m, "map"}});
  g.unnamed_list(11, {a, a});
  ASSERT_EQ(load_main(g), 1);
  EXPECT_EQ(world.numfont, 1);
  EXPECT_EQ(world.nummusic, 2);
  EXPECT_EQ(world.numsound, 3);
  EXPECT_EQ(world.nummovie, 1);
  EXPECT_EQ(world.nummap, 1);
  EXPECT_EQ(world.numimg, 2);
  EXPECT_EQ(world.img[1].name, nullptr);
  EXPECT_STREQ(world.movie[0].name, "movie");
  EXPECT_EQ(world.map[0].pos, g.asset_pos(m) + 68 + n_of(g));
  expect_counts_consistent();
}

gf::descriptor desc(uint8_t dir, std::vector<gf::frame> frames, uint16_t w = 32, uint16_t h = 48) {
  gf::descriptor d;
  d.w = w;
  d.h = h;
  d.dir = dir;
  d.frames = std::move(frames);
  return d;
}

// Indices written in a file are local to it, and loading moves them up by what earlier files
// registered. The main file brings three atlases and two sprites of category 1, so the extension's
// bases are 3 and 2. Its local atlas 1 becomes 1 + 3 = 4, and its first sprite lands at index 2.
TEST_F(WorldAssets, AtlasBasesAcrossFiles) {
  gf::builder main;
  int png = main.add_asset(gf::png(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}), false);
  main.unnamed_list(6, {png, png, png});
  main.sprites(1, {{desc(0, {{.atlas = 2, .x = 5}})}, {desc(4, {{.atlas = 0}})}});
  int song = main.add_asset(bytes(7, 1), false);
  main.named_list(3, {{song, "song"}});
  ASSERT_EQ(load_main(main), 1);

  gf::builder ext;
  int png2 = ext.add_asset(gf::png(1, 1, {0xFFFFFFFF}), false);
  ext.unnamed_list(6, {png2, png2});
  ext.sprites(1, {{desc(6, {{.atlas = 1, .transform = 3}, {.atlas = 0}})}});
  int song2 = ext.add_asset(bytes(9, 2), false);
  ext.named_list(3, {{song2, "song"}});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);

  EXPECT_EQ(world.numatlas, 5);
  EXPECT_EQ(world.numspr[1], 3);
  EXPECT_EQ(world.files[1].base[WORLD_BASE_ATLAS], 3);
  EXPECT_EQ(world.files[1].base[1], 2);
  EXPECT_EQ(world.spr[1][0 * 8 + 0].frame[0].atlas, 2);
  EXPECT_EQ(world.spr[1][0 * 8 + 0].frame[0].x, 5);
  EXPECT_EQ(world.spr[1][1 * 8 + 4].frame[0].atlas, 0);
  // A category is one flat array with eight direction slots per sprite, so sprite i in direction d
  // sits at i * 8 + d. Here that is slot 22.
  const world_sprite_t &s = world.spr[1][2 * 8 + 6];
  ASSERT_EQ(s.frame.size(), 2u);
  EXPECT_EQ(s.frame[0].atlas, 4);
  EXPECT_EQ(s.frame[0].transform, 3);
  EXPECT_EQ(s.frame[1].atlas, 3);
  for (int d = 0; d < 8; d++) EXPECT_EQ(world.spr[1][2 * 8 + (size_t)d].frame.empty(), d != 6) << d;
  ASSERT_EQ(world.nummusic, 1);
  EXPECT_EQ(world.music[0].file, 1);
  EXPECT_EQ(world.music[0].pos, ext.asset_pos(song2) + 68 + n_of(ext));
  EXPECT_EQ(world.music[0].size, 9u);
  EXPECT_EQ(world.music[0].name, world_str(1, ext.str("song")));
}

// Writes one 14-byte frame record: a 16-bit word with the atlas index in its low 12 bits and the
// transform in its top 4, then six 16-bit values counting up from v. The rising values make a
// swapped or skipped field visible in a comparison.
bytes frame_bytes(uint16_t first, uint16_t v) {
  bytes b;
  gf::put(b, first, 2);
  for (int i = 0; i < 6; i++) gf::put(b, v + (uint16_t)i, 2);
  return b;
}

// Writes the 6-byte descriptor header. In the bits byte the low three bits are the direction and
// the top two the anim value; n is the number of frame records announced after it.
bytes header_bytes(uint16_t w, uint16_t h, uint8_t bits, uint8_t n) {
  bytes b;
  gf::put(b, w, 2);
  gf::put(b, h, 2);
  gf::put(b, bits, 1);
  gf::put(b, n, 1);
  return b;
}

bytes head5(bytes b) {
  b.resize(5);
  return b;
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct sprite_case {
  const char *what;
  bytes asset;  // inflated descriptor bytes
  uint8_t d;
  std::function<void(const world_sprite_t *)> check;  // the eight directions
};

// Each case loads its bytes as sprite 0 of a second file and inspects the eight directions.
// Parsing ends at the announced count or at the end of the data, whichever comes first. Damaged
// input does not fail the load, which still returns 1; what could not be read stays empty.
TEST_F(WorldAssets, DescriptorCases) {
  const bytes f1 = frame_bytes(0xF123, 10), f2 = frame_bytes(0x0002, 20);
  const sprite_case cases[] = {
      {"8 announced, 3 present", gf::sprite_asset({desc(0, {{}}), desc(2, {{}}), desc(4, {{}, {}})}), 8,
       [](const world_sprite_t *s) {
         for (int d = 0; d < 8; d++) EXPECT_EQ(s[d].frame.size(), d == 4 ? 2u : d % 2 == 0 && d < 4 ? 1u : 0u) << d;
       }},
      {"fewer announced than present", gf::sprite_asset({desc(1, {{}}), desc(3, {{}})}), 1,
       [](const world_sprite_t *s) {
         EXPECT_EQ(s[1].frame.size(), 1u);
         EXPECT_TRUE(s[3].frame.empty());
       }},
      {"fields and bits", cat({header_bytes(300, 200, 0xC0 | 0x38 | 5, 2), f1, f2}), 1,
       [](const world_sprite_t *s) {
         const world_sprite_t &r = s[5];
         EXPECT_EQ(r.w, 300);
         EXPECT_EQ(r.h, 200);
         EXPECT_EQ(r.anim, 3);
         ASSERT_EQ(r.frame.size(), 2u);
         // 0xF123 splits into atlas 0x123 and transform 15. The added 7 is the second file's atlas
         // base, which comes from the seven atlases the loop below puts into the first file.
         EXPECT_EQ(r.frame[0], (world_frame_t{0x123 + 7, 10, 11, 12, 13, 14, 15, 15}));
         EXPECT_EQ(r.frame[1], (world_frame_t{2 + 7, 20, 21, 22, 23, 24, 25, 0}));
       }},
      {"descriptor header cut short", cat({header_bytes(1, 1, 2, 1), f1, head5(header_bytes(9, 9, 3, 1))}), 2,
       [](const world_sprite_t *s) {
         EXPECT_EQ(s[2].frame.size(), 1u);
         EXPECT_TRUE(s[3].frame.empty());
       }},
      {"only a partial header", bytes{1, 2, 3, 4, 5}, 1,
       [](const world_sprite_t *s) {
         for (int d = 0; d < 8; d++) EXPECT_TRUE(s[d].frame.empty());
       }},
      {"frames cut at the end of the asset", cat({header_bytes(1, 1, 0, 3), f1, bytes(f2.begin(), f2.begin() + 10)}),
       2,
       [](const world_sprite_t *s) {
         // The asset has 6 + 14 + 10 bytes, enough for one of its three announced frames. The list
         // keeps the announced length, and frames that could not be read whole stay at their
         // defaults, without even the atlas base added.
         ASSERT_EQ(s[0].frame.size(), 3u);
         EXPECT_EQ(s[0].frame[0].x, 10);
         EXPECT_EQ(s[0].frame[1], world_frame_t{});
         EXPECT_EQ(s[0].frame[2], world_frame_t{});
         for (int d = 1; d < 8; d++) EXPECT_TRUE(s[d].frame.empty());  // the cut bytes are no descriptor
       }},
      {"no frames only advances", cat({header_bytes(7, 7, 1, 0), header_bytes(8, 8, 1, 1), f1}), 2,
       [](const world_sprite_t *s) {
         EXPECT_EQ(s[1].w, 8);
         EXPECT_EQ(s[1].frame.size(), 1u);
       }},
      {"a later descriptor replaces", cat({header_bytes(7, 7, 1, 2), f1, f1, header_bytes(8, 8, 1, 1), f2}), 2,
       [](const world_sprite_t *s) {
         EXPECT_EQ(s[1].w, 8);
         ASSERT_EQ(s[1].frame.size(), 1u);
         EXPECT_EQ(s[1].frame[0].x, 20);
       }},
  };
  for (const sprite_case &c : cases) {
    gf::builder g;
    g.unnamed_list(6, std::vector<int>(7, g.add_asset(bytes{0}, false)));  // atlas base 7 for the second file
    take_header(g);
    ASSERT_EQ(world_load(put(g, "game.orv").c_str()), 1);
    gf::builder e;
    int a = e.add_asset(c.asset, true);
    int junk = e.add_asset(bytes{1, 2, 3, 4}, false);  // does not inflate
    // The second entry announces eight descriptors in an asset that cannot be inflated. It must
    // still take up a sprite index, because references count list entries, and its eight slots
    // must equal fresh records.
    e.sprite_list(2, {{a, c.d}, {junk, 8}});
    ASSERT_EQ(load_ext(e, "e.orv"), 1);
    ASSERT_EQ(world.numspr[2], 2) << c.what;
    SCOPED_TRACE(c.what);
    c.check(&world.spr[2][0]);
    for (int d = 0; d < 8; d++) EXPECT_EQ(world.spr[2][8 + (size_t)d], world_sprite_t{});
    world_free();
  }
}

// A section's assets are read together where they lie together: every
// layout of its entries gives each sprite its own asset, as read alone.
TEST_F(WorldAssets, SpritesReadTogetherOrApart) {
  gf::builder g;
  // Sprite k draws direction k % 8 with one frame at x = k.
  auto tagged = [&g](int k) { return g.sprite({desc((uint8_t)(k % 8), {{.x = (uint16_t)k}})}); };
  int s0 = tagged(0), s1 = tagged(1), s2 = tagged(2);
  g.add_asset(bytes(WORLD_AREA_GAP + 1, 7), false);  // too far apart to share a read
  int s3 = tagged(3), cut = tagged(4), empty = tagged(5);
  // Neither of these two sizes can give a sprite: one runs past the file, the other is empty. Both
  // assets lie between readable ones, so a bad entry must not spoil its neighbours.
  g.asset_at(cut).size_override = 1u << 30;  // past the end of the file
  g.asset_at(empty).size_override = 0;
  // Larger than an area: read on its own. The noise after its descriptor
  // keeps it that large once compressed.
  bytes noise = gf::sprite_asset({desc(6, {{.x = 6}})});
  // A linear congruential generator on uint32_t, where overflow wraps by definition, so the noise
  // is the same on every run. It takes the top byte because the low bits of such a generator
  // repeat after short periods and would compress well.
  uint32_t x = 1;
  while (noise.size() < WORLD_AREA_MAX + 100) noise.push_back((uint8_t)((x = x * 1103515245 + 12345) >> 24));
  int big = g.add_asset(noise, true);
  ASSERT_GT(g.asset_at(big).stored.size(), WORLD_AREA_MAX);
  int s7 = tagged(7), s8 = tagged(8);
  const struct {
    int asset, tag;  // tag -1: the sprite stays empty
  } entries[] = {{s1, 1}, {s0, 0},  {s0, 0},    {s2, 2},   {s3, 3}, {cut, -1},
                 {big, 6}, {s7, 7}, {empty, -1}, {s8, 8},   {s2, 2}, {s8, 8}};
  std::vector<std::pair<int, uint8_t>> list;
  for (const auto &e : entries) list.emplace_back(e.asset, 1);
  g.sprite_list(1, list);
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numspr[1], (int)std::size(entries));
  for (size_t i = 0; i < std::size(entries); i++)
    for (int d = 0; d < 8; d++) {
      const world_sprite_t &r = world.spr[1][i * 8 + (size_t)d];
      int tag = entries[i].tag;
      // The tag is the frame's x and, modulo 8, its direction. Tags 0 and 8 share direction 0, so
      // there x has to tell the assets apart. A sprite given another asset's bytes fails by
      // direction or by x.
      if (tag < 0 || d != tag % 8) {
        EXPECT_TRUE(r.frame.empty()) << i << " " << d;
      } else {
        ASSERT_EQ(r.frame.size(), 1u) << i;
        EXPECT_EQ(r.frame[0].x, tag) << i;
      }
    }
}

using WorldRefs = WorldTest;

TEST_F(WorldRefs, DecodersAgainstTwoFiles) {
  gf::builder main;
  int a = main.add_asset(bytes(3, 1), false);
  main.unnamed_list(11, {a, a, a});
  main.sprites(0, {{}, {}});
  main.named_list(2, {{a, "mono"}});
  uint32_t mono = main.str("mono");
  ASSERT_EQ(load_main(main), 1);
  gf::builder ext;
  ext.unnamed_list(11, {ext.add_asset(bytes(3, 1), false)});
  ext.sprites(0, {{}});
  ext.named_list(2, {{ext.add_asset(bytes(3, 1), false), "sans"}});
  // "mono" enters the extension's strings before that file is built, though no list there uses it.
  // A case below can then look up a name that is valid in file 1 but listed as a font by file 0
  // alone, which must give -1.
  uint32_t sans = ext.str("sans"), mono_ext = ext.str("mono");
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  ASSERT_EQ(world.numimg, 4);
  ASSERT_EQ(world.numspr[0], 3);

  struct ref_case {
    const char *what;
    bytes in;
    int file;
    std::function<void(rd_t &)> check;
    size_t used;
  };
  auto spr = [](int cat, int idx) { return world_sprref_t{cat, idx}; };
  // References are little-endian: two bytes for an index, three for a name offset or number, with
  // all bits set meaning none. A bad sprite reference keeps its category and gets index 0xFFFF,
  // while names and numbers give -1. Font sizes 0 and 255 come out as 8 and 192, and 100 passes
  // unchanged. Casting an offset to one byte works because these string tables are shorter than
  // 256 bytes.
  const ref_case cases[] = {
      {"sprite base", {0, 0}, 1, [&](rd_t &r) { EXPECT_EQ(world_ref_sprite(r, 0, 1), spr(0, 2)); }, 2},
      {"sprite past count", {1, 0}, 1, [&](rd_t &r) { EXPECT_EQ(world_ref_sprite(r, 0, 1), spr(0, 0xFFFF)); }, 2},
      {"sprite none", {0xFF, 0xFF}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_sprite(r, 1, 0), spr(1, 0xFFFF)); }, 2},
      {"category 7 is image", {3, 0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_sprite(r, 7, 0), spr(4, 3)); }, 2},
      {"image past count", {4, 0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_sprite(r, 4, 0), spr(4, 0xFFFF)); }, 2},
      {"image base", {0, 0}, 1, [&](rd_t &r) { EXPECT_EQ(world_ref_sprite(r, 4, 1), spr(4, 3)); }, 2},
      {"sprite cut short", {0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_sprite(r, 0, 0), spr(0, 0xFFFF)); }, 1},
      {"sprref", {7, 1, 0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_sprcat(r, 0), spr(4, 1)); }, 3},
      {"sprref chained", {0, 1, 0, 0, 0, 0}, 0,
       [&](rd_t &r) {
         EXPECT_EQ(world_ref_sprcat(r, 0), spr(0, 1));
         EXPECT_EQ(world_ref_sprcat(r, 1), spr(0, 2));
       },
       6},
      {"font size 0", {3, 0, (uint8_t)mono, 0, 0}, 0,
       [&](rd_t &r) { EXPECT_EQ(world_ref_font(r, 0), (world_fontref_t{3, 8, 0})); }, 5},
      {"font size 255", {0, 255, (uint8_t)sans, 0, 0}, 1,
       [&](rd_t &r) { EXPECT_EQ(world_ref_font(r, 1), (world_fontref_t{0, 192, 1})); }, 5},
      {"font size kept", {0, 100, 0xFF, 0xFF, 0xFF}, 1,
       [&](rd_t &r) { EXPECT_EQ(world_ref_font(r, 1), (world_fontref_t{0, 100, -1})); }, 5},
      {"a name only the main file lists", {(uint8_t)mono_ext, 0, 0}, 1,
       [&](rd_t &r) { EXPECT_EQ(world_ref_asset(r, 1, world.font), -1); }, 3},
      {"the main file's own name", {(uint8_t)mono, 0, 0}, 0,
       [&](rd_t &r) { EXPECT_EQ(world_ref_asset(r, 0, world.font), 0); }, 3},
      {"name past the table", {0, 1, 0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_asset(r, 0, world.font), -1); }, 3},
      {"name none", {0xFF, 0xFF, 0xFF}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_asset(r, 0, world.font), -1); }, 3},
      {"empty list", {(uint8_t)mono, 0, 0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_asset(r, 0, world.sound), -1); },
       3},
      {"name cut short", {(uint8_t)mono, 0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_asset(r, 0, world.font), -1); },
       2},
      {"num", {0x56, 0x34, 0x12}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_num(r), 0x123456); }, 3},
      {"num none", {0xFF, 0xFF, 0xFF}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_num(r), -1); }, 3},
      {"num cut short", {1, 2}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_num(r), -1); }, 2},
      {"attr none matches nothing", {0xFF, 0xFF, 0xFF}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_attr(r, 0), -1); }, 3},
      {"cutscene table empty", {(uint8_t)mono, 0, 0}, 0, [&](rd_t &r) { EXPECT_EQ(world_ref_cutscene(r, 0), -1); },
       3},
  };
  for (const ref_case &c : cases) {
    SCOPED_TRACE(c.what);
    rd_t r = cursor(c.in);
    c.check(r);
    EXPECT_EQ(r.pos, c.used);
    // The expectation is taken from the label: a case needs the words "cut short" in it exactly
    // when its input is too short, so rewording a label changes what is tested. A value merely out
    // of range leaves the cursor ok.
    EXPECT_EQ(r.ok, strstr(c.what, "cut short") == nullptr);
  }
}

}  // namespace

namespace {

// References match the very name of their file: once an extension replaced
// an asset, the main file's name for it no longer matches; attributes of
// two files may share a name and each file finds its own.
TEST_F(WorldRefs, ReplacedNamesAndSharedAttributeNames) {
  gf::builder main;
  int a = main.add_asset(bytes(3, 1), false);
  main.named_list(4, {{a, "a"}, {a, "b"}});
  main.attrs(0, 0, {}, {{.kind = 0, .name = main.str("hp")}});
  ASSERT_EQ(load_main(main), 1);
  gf::builder ext;
  ext.named_list(4, {{ext.add_asset(bytes(3, 2), false), "b"}});
  ext.attrs(0, 0, {}, {{.kind = 0, .name = ext.str("hp")}});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  ASSERT_EQ(world.numsound, 2);
  ASSERT_EQ(world.numattr, 2);
  auto ref = [](int file, uint32_t off, int (*decode)(rd_t &, int)) {
    bytes in = {(uint8_t)off, (uint8_t)(off >> 8), (uint8_t)(off >> 16)};
    rd_t r(in.data(), in.size());
    return decode(r, file);
  };
  // world_ref_asset needs the list as a third argument, which this lambda supplies. It captures
  // nothing, as world is a global, and only a lambda without captures converts to the function
  // pointer that ref takes.
  auto sound = [](rd_t &r, int file) { return world_ref_asset(r, file, world.sound); };
  EXPECT_EQ(ref(0, main.str("a"), sound), 0);
  // Index 1 now holds the extension's name pointer, so the main file's "b" finds nothing although
  // the text is equal.
  EXPECT_EQ(ref(0, main.str("b"), sound), -1);
  EXPECT_EQ(ref(1, ext.str("b"), sound), 1);
  EXPECT_EQ(ref(0, main.str("hp"), world_ref_attr), 0);
  EXPECT_EQ(ref(1, ext.str("hp"), world_ref_attr), 1);
}

}  // namespace
