// Header check, directory block failures and the directory's own bounds.
#include <zlib.h>

#include <fstream>

#include "fixture.h"

namespace {

struct header_case {
  const char *what;
  std::function<void(uint8_t *)> edit;
  int want;
};

// Each case edits the default header and shows which limits are exact and which are upper bounds:
// the layer count must be 11, while actions, triggers and the like may be lower than the limit.
// The map size byte is an exponent taken from its low five bits, so 33 counts as 1, and 10 is the
// largest accepted.
TEST(WorldHeader, CompatibilityTable) {
  const header_case cases[] = {
      {"defaults", [](uint8_t *) {}, 1},
      {"kind 1", [](uint8_t *h) { h[33] = 1; }, 1},
      {"kind 2", [](uint8_t *h) { h[33] = 2; }, 0},
      {"kind 3", [](uint8_t *h) { h[33] = 3; }, 0},
      {"kind 8", [](uint8_t *h) { h[33] = 8; }, 0},
      {"rev 1", [](uint8_t *h) { h[32] = 1; }, 0},
      {"numact 9", [](uint8_t *h) { h[40] = 9; }, 1},
      {"numact 10", [](uint8_t *h) { h[40] = 10; }, 0},
      {"numlyr 10", [](uint8_t *h) { h[41] = 10; }, 0},
      {"numlyr 12", [](uint8_t *h) { h[41] = 12; }, 0},
      {"numtrn 5", [](uint8_t *h) { h[42] = 5; }, 1},
      {"numtrn 6", [](uint8_t *h) { h[42] = 6; }, 0},
      {"maxbc 42", [](uint8_t *h) { h[43] = 42; }, 1},
      {"maxbc 43", [](uint8_t *h) { h[43] = 43; }, 0},
      {"tile width 300, kind 1", [](uint8_t *h) { h[33] = 0x11, h[34] = 44; }, 1},
      {"map size 2^10", [](uint8_t *h) { h[36] = 10; }, 1},
      {"map size 2^11", [](uint8_t *h) { h[36] = 11; }, 0},
      {"map size 2^16", [](uint8_t *h) { h[36] = 16; }, 0},
      {"map size 2^31", [](uint8_t *h) { h[36] = 31; }, 0},
      {"map size byte 33 masks to 1", [](uint8_t *h) { h[36] = 33; }, 1},
      {"tile width 0", [](uint8_t *h) { h[34] = 0; }, 0},
      {"tile height 0", [](uint8_t *h) { h[35] = 0; }, 0},
      {"tile width 256 from its high bits", [](uint8_t *h) { h[34] = 0, h[33] = 0x10; }, 1},
      {"tile height 512 from its high bits", [](uint8_t *h) { h[35] = 0, h[33] = 0x80; }, 1},
  };
  for (const header_case &c : cases) {
    gf::builder g;
    c.edit(g.hdr);
    world_hdr_t h;
    memcpy(&h, g.hdr, 64);
    EXPECT_EQ(world_check_header(&h), c.want) << c.what;
  }
  EXPECT_EQ(world_check_header(nullptr), 0);
}

TEST(WorldHeader, CheckMessage) {
  gf::builder g;
  g.hdr[33] = 0x21;
  g.hdr[40] = 3;
  g.hdr[41] = 7;
  world_hdr_t h;
  memcpy(&h, g.hdr, 64);
  // The comparison line appears at verbosity 2 and not at 1. Byte 33 is 0x21 but is printed as
  // type 1, without the tile width bits. The check fails on the layer count alone, 7 against 11.
  EXPECT_EQ(output_of(1, [&] { world_check_header(&h); }), "");
  EXPECT_EQ(output_of(2, [&] { EXPECT_EQ(world_check_header(&h), 0); }),
            "test: checking compatibility: rev 0==0, type 1<=1, numact 3<=9, numlyr  7==11, numtrn 2<=5, "
            "maxbc 42<=42\r\n");
}

using WorldContainer = WorldTest;

TEST_F(WorldContainer, GeometryOfTheMainFile) {
  gf::builder g;
  g.hdr[33] = 0x11 | 0x80;  // kind 1, width bit 8, height bit 9
  g.hdr[34] = 44;
  g.hdr[35] = 5;
  g.hdr[36] = 10;
  ASSERT_EQ(load_main(g), 1);
  EXPECT_EQ(world.mapkind, 1);
  // Byte 33 is shared: the low four bits are the kind, the next two extend the tile width and the
  // top two the tile height. That gives 256 + 44 = 300 here and 512 + 5 = 517 below.
  EXPECT_EQ(world.tilew, 300);
  EXPECT_EQ(world.tileh, 517);
  EXPECT_EQ(world.mapsize, 1024);
  EXPECT_EQ(world.numnbr, 4);
  EXPECT_EQ(world.numfiles, 1);
  EXPECT_EQ(world.files[0].pos[0], 64);
}

// The unary plus before each lambda turns it into a plain function pointer. Without it the two
// lambdas have different types and cannot stand in one braced list.
TEST_F(WorldContainer, MainFileOutsideTheLimitsIsNotLoaded) {
  // Loading does not rely on the caller's header check for its geometry.
  for (auto edit : {+[](uint8_t *h) { h[36] = 31; }, +[](uint8_t *h) { h[34] = 0; }}) {
    gf::builder g;
    edit(g.hdr);
    EXPECT_EQ(output_of(2, [&] { EXPECT_EQ(load_main(g), 0); }),
              "test: loading " + dir / "game.orv" + "\r\ntest: bad magic or not compatible with world\r\n");
    EXPECT_EQ(world.numfiles, 0);
    world_free();
  }
}

struct load_case {
  const char *what;
  std::function<bytes()> file;
  const char *message;  // after the "loading" line; none: no line at all
};

void set32(bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

bytes head(bytes b, size_t n) {
  b.resize(n);
  return b;
}

bytes flip(bytes b, size_t at) {
  b[at] ^= 0x10;
  return b;
}

TEST_F(WorldContainer, DirectoryFailuresLeaveTheWorldUnchanged) {
  auto base = [] {
    gf::builder g;
    int a = g.add_asset(bytes(64, 1), true);
    g.named_list(3, {{a, "song"}});
    return g;
  };
  auto with = [&](auto edit) {
    // The returned closure runs after this call has ended, so it must hold copies of base and
    // edit; a reference to the parameter edit would dangle.
    return [=] {
      gf::builder g = base();
      edit(g);
      return g.build();
    };
  };
  // The cases follow the loader through its stages: the length N, reading the block and its CRC,
  // inflating it, and the header. A map size of 2^5 is valid by itself and is refused because it
  // differs from the main file's.
  const load_case cases[] = {
      {"N = 7", with([](gf::builder &g) { g.n_override = 7; }), "compressed section table too big"},
      {"N = 0", with([](gf::builder &g) { g.n_override = 0; }), "compressed section table too big"},
      {"N above INT_MAX", with([](gf::builder &g) { g.n_override = 0x80000000u; }),
       "compressed section table too big"},
      {"N past the end of the file", with([](gf::builder &g) { g.n_override = 1u << 20; }),
       "error reading section table"},
      {"no N at all", [=] { return head(base().build(), 66); },
       "compressed section table too big"},
      {"flipped CRC", with([](gf::builder &g) { g.flip_crc = true; }), "error reading section table"},
      {"flipped directory bit", [=] { return flip(base().build(), 70); }, "error reading section table"},
      {"bad zlib stream", with([](gf::builder &g) { g.bad_zlib = true; }), "uncompression error"},
      {"directory inflating to 0 bytes", with([](gf::builder &g) { g.raw_directory = bytes{}; }),
       "uncompression error"},
      {"directory of 7 bytes", with([](gf::builder &g) { g.raw_directory = bytes(7, 0); }),
       "uncompression error"},
      {"short header", [=] { return head(base().build(), 63); },
       "bad magic or not compatible with world"},
      {"other game id", with([](gf::builder &g) { g.set_id("OTHERGAME"); }),
       "bad magic or not compatible with world"},
      {"other map size", with([](gf::builder &g) { g.hdr[36] = 5; }), "bad magic or not compatible with world"},
  };

  gf::builder good = base();
  ASSERT_EQ(load_main(good), 1);
  // A full copy of the loaded world. Comparing against it after each failure shows that nothing
  // was registered before the loader gave up.
  world_t before = world;
  for (const load_case &c : cases) {
    std::string p = dir / "ext.orv";
    bytes b = c.file();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before world_load opens it.
    std::ofstream(p, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
    std::string out = output_of(2, [&] { EXPECT_EQ(world_load(p.c_str()), 0) << c.what; });
    EXPECT_EQ(out, "test: loading " + p + "\r\ntest: " + c.message + "\r\n") << c.what;
    EXPECT_TRUE(world == before) << c.what;
  }
  // An empty path is refused before the "loading" line is printed, while a missing file is
  // reported after it, with no further message.
  EXPECT_EQ(output_of(2, [] { EXPECT_EQ(world_load(""), 0); }), "");
  EXPECT_EQ(world_load(nullptr), 0);
  std::string missing = dir / "missing.orv";
  EXPECT_EQ(output_of(2, [&] { EXPECT_EQ(world_load(missing.c_str()), 0); }),
            "test: loading " + missing + "\r\n");
  EXPECT_TRUE(world == before);
  // A later differing byte outside the first 38 is fine.
  gf::builder late = base();
  late.hdr[40] = 7;
  EXPECT_EQ(load_ext(late, "late.orv"), 1);
}

// Directory bytes of a built file, with a body replaced and the table rebuilt.
bytes directory_with(const std::vector<std::pair<uint32_t, bytes>> &secs) {
  bytes d;
  // Each table entry takes 8 bytes: the body's offset, then a word with the kind in its top byte
  // and the size in the lower 24 bits. Bodies follow the table, so with three entries the first
  // starts at 24.
  uint32_t off = (uint32_t)(8 * secs.size());
  for (auto &[ks, b] : secs) {
    gf::put(d, off, 4);
    gf::put(d, ks, 4);
    off += (uint32_t)b.size();
  }
  for (auto &[ks, b] : secs) d.insert(d.end(), b.begin(), b.end());
  return d;
}

TEST_F(WorldContainer, DirectoryEntriesAreBoundedByTheBlock) {
  bytes strings = {0, 'a', 0, 'b', 0};
  bytes atlas(16, 0);
  atlas[8] = 4;  // stored size 4
  bytes d = directory_with({{5, strings}, {(6u << 24) | 16, atlas}, {(6u << 24) | 16, atlas}});
  // The third body is moved so that it would run past the block.
  bytes cut = d;
  // The block has 24 + 5 + 16 + 16 = 61 bytes. Byte 16 is the third entry's offset; set to 53, its
  // 16 bytes would end at 69, so that atlas is dropped.
  set32(cut, 16, (uint32_t)cut.size() - 8);
  // A first offset that claims far more entries than the block holds: the
  // count is clamped, and that entry's own body lies outside.
  bytes wide = d;
  // The entry count comes from the first offset divided by 8. 0xFFF8 claims 8191 entries, while 61
  // bytes have room for 7.
  set32(wide, 0, 0xFFF8);
  struct {
    bytes dir;
    int atlases;
    bool strings;
  } cases[] = {{d, 2, true}, {cut, 1, true}, {wide, 2, false}};
  for (auto &c : cases) {
    gf::builder g;
    g.raw_directory = c.dir;
    ASSERT_EQ(load_main(g), 1);
    EXPECT_EQ(world.numatlas, c.atlases);
    EXPECT_EQ(world_str(0, 3) != nullptr, c.strings);
    if (c.strings) {
      EXPECT_STREQ(world_str(0, 3), "b");
    }
    world_free();
  }
}

TEST_F(WorldContainer, IgnoredKindsAndTheStringTable) {
  gf::builder g;
  for (int kind : {12, 13, 14, 15, 36, 37, 200, 255}) g.section((uint8_t)kind).raw(bytes(40, 0xEE));
  int a = g.add_asset(bytes{1, 2, 3}, false);
  g.named_list(4, {{a, "beep"}});
  // The table is then the five bytes of an empty string and "beep" without its end. The loader has
  // to supply the NUL itself, or reading the name would run past the table.
  g.strings_no_nul = true;  // "beep" is the last string
  std::string out = output_of(2, [&] { EXPECT_EQ(load_main(g), 1); });
  EXPECT_EQ(out, "test: loading " + dir / "game.orv" + "\r\n");
  ASSERT_EQ(world.numsound, 1);
  EXPECT_STREQ(world.sound[0].name, "beep");
  EXPECT_EQ(world_str(0, 1), world.sound[0].name);
  EXPECT_EQ(world_str(0, 0xFFFFFF), nullptr);
  EXPECT_EQ(world_str(0, 5), nullptr);  // the table's own size; its added NUL is not a string
  EXPECT_EQ(world_str(1, 1), nullptr);
  EXPECT_EQ(world_str(-1, 1), nullptr);
  expect_counts_consistent();
}

// Without strings each name is null. Named assets are then left out, unnamed ones still load, and
// an attribute is kept with a null name. Neither the special nor the reference below may match
// that null name, so both give -1.
TEST_F(WorldContainer, FileWithoutStringTable) {
  gf::builder g;
  g.no_strings = true;
  int a = g.add_asset(bytes{1, 2, 3}, false);
  g.named_list(3, {{a, "song"}});
  g.unnamed_list(6, {a});
  g.attrs(10, 5, {g.str("hp")}, {{0, g.str("hp")}});
  ASSERT_EQ(load_main(g), 1);
  EXPECT_TRUE(world.files[0].str.empty());
  EXPECT_EQ(world_str(0, 0), nullptr);
  EXPECT_EQ(world.nummusic, 0);  // an entry without a name is not registered
  EXPECT_EQ(world.numatlas, 1);
  ASSERT_EQ(world.numattr, 1);
  EXPECT_EQ(world.attr[0].name, nullptr);
  EXPECT_EQ(world.special[0], -1);
  bytes ref = {1, 0, 0};
  rd_t r = cursor(ref);
  EXPECT_EQ(world_ref_attr(r, 0), -1);
}

TEST_F(WorldContainer, GameDataSizeAndSpeechSlots) {
  gf::builder g;
  int text = g.add_asset(bytes(8, 0), true);
  int m1 = g.add_asset(bytes(100, 1), true, true);
  int m2 = g.add_asset(bytes(100, 2), true, true);
  g.section(35).u32(0);  // too short to hold an entry: ignored
  g.lang("en", text, "English", {});  // k = 0 leaves numspc for the next
  g.named_list(35, {{m2, "second"}});
  g.lang("de", text, "Deutsch", {{text, "a"}, {text, "b"}, {text, "c"}});
  g.lang("fr", text, "Francais", {{text, "a"}});
  g.named_list(35, {{m1, "first"}});  // the last map section wins
  g.section(1).u8('x');               // shorter than a LANG body
  ASSERT_EQ(load_main(g), 1);
  // The language with three speech entries sets the count, and the later one with a single entry
  // does not lower it.
  EXPECT_EQ(world.numspc, 3);
  ASSERT_EQ(world.nummap, 2);
  // The size runs from the end of the 64-byte header to the first map of the last map section.
  // That is "first", which has index 1 because "second" was listed before it.
  EXPECT_EQ(world.datasize, world.map[1].pos - 64);
  EXPECT_EQ(world.map[1].pos, g.asset_pos(m1) + 68 + n_of(g));
  EXPECT_LT(world.map[1].pos, world.map[0].pos);  // maps lie in the order added
}

}  // namespace
