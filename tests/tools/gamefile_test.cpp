/*
 * Checks the game-file builder and its encoders against bytes worked out by hand. A built file is
 * a 64-byte header, a 32-bit length, the compressed directory, its CRC and then the assets; the
 * helpers take it apart with zlib itself instead of the builder's code. The directory opens with a
 * table of 8-byte entries, an offset followed by a 24-bit size with the kind in the top byte, and
 * body_of follows one such entry to its section. List records are 16 bytes, with the asset's
 * position at 0, its stored size at 8 and a name or number at 12.
 */
#include "gamefile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "stb_image.h"
#include "tmpdir.h"

namespace {

using gf::bytes;

// The top byte is cast before the shift because it would otherwise be shifted as a signed int,
// which 0x80 and above do not fit. The caller must make sure that four bytes exist from at
// onwards.
uint32_t le32(const bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Output is limited to 1 MiB. A failed inflate and a stream that holds nothing both come back
// empty.
bytes unzip(const uint8_t *p, size_t n) {
  bytes out(1 << 20);
  uLongf len = out.size();
  if (uncompress(out.data(), &len, p, (uLong)n) != Z_OK) return {};
  out.resize(len);
  return out;
}

// Directory of a built file, checked against its N and CRC on the way.
bytes directory_of(const bytes &f) {
  // N counts its own four bytes and the compressed stream, but not the CRC. The stream is
  // therefore n - 4 bytes from 68, the CRC lies at 64 + n and the assets start at 68 + n.
  uint32_t n = le32(f, 64);
  EXPECT_EQ(le32(f, 64 + n), (uint32_t)crc32(0, f.data() + 68, n - 4));
  return unzip(f.data() + 68, n - 4);
}

TEST(GameFileBuilder, HandComputedLayout) {
  gf::builder g;
  bytes map = {1, 2, 3, 4, 5};
  int m = g.add_asset(map, true, true);  // added first, placed last
  int x = g.add_asset(bytes{'X', 'Y', 'Z'}, false);
  g.named_list(2, {{x, "ab"}});
  g.named_list(35, {{m, "ab"}});
  bytes f = g.build();

  const uint8_t want_hdr[64] = {'#', '!', '/', 'u', 's', 'r', '/', 'b', 'i', 'n', '/', 'o', 'r', 'v', 'p', '\n',
                                'T', 'E', 'S', 'T', 'G', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 32, 32, 4, 10, 0, 30, 0, 11, 2, 42, 0, 2};
  // 64 bytes of header, 4 of length and 4 of CRC are the least a file can have; the comparison
  // below reads within them.
  ASSERT_GE(f.size(), 72u);
  EXPECT_EQ(memcmp(f.data(), want_hdr, 64), 0);

  const bytes want_dir = {
      // table: strings at 24 (4 bytes), font list at 28 (16), map list at 44 (16)
      24, 0, 0, 0, 4, 0, 0, 0,      //
      28, 0, 0, 0, 16, 0, 0, 2,     //
      44, 0, 0, 0, 16, 0, 0, 35,    //
      0, 'a', 'b', 0,               // string table: dummy at 0, "ab" at 1
      0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0,  // XYZ at 0, 3 bytes, name 1
      3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // map at 3, size patched below
  };
  bytes dir = directory_of(f);
  bytes zmap = gf::zlib(map);
  bytes want = want_dir;
  // The compressed size depends on zlib, so it is filled in here: 24 bytes of table, 4 of strings,
  // 16 of font list and 8 into the map's record make byte 52. One byte is enough, as five input
  // bytes compress to far less than 256.
  want[24 + 4 + 16 + 8] = (uint8_t)zmap.size();
  EXPECT_EQ(dir, want);

  uint32_t n = le32(f, 64);
  size_t area = 68 + n;
  ASSERT_EQ(f.size(), area + 3 + zmap.size());
  EXPECT_EQ(bytes(f.begin() + (long)area, f.begin() + (long)area + 3), (bytes{'X', 'Y', 'Z'}));
  // XYZ was added with false and lies in the file as it is, while the map was added with true and
  // has to be inflated.
  EXPECT_EQ(unzip(f.data() + area + 3, zmap.size()), map);
  EXPECT_EQ(g.asset_pos(m), 3u);

  tmpdir t;
  ASSERT_TRUE(g.write(t / "game.orv"));
  std::ifstream in(t / "game.orv", std::ios::binary);
  EXPECT_EQ(bytes(std::istreambuf_iterator<char>(in), {}), f);
}

TEST(GameFileBuilder, InternsAndHeaderBytes) {
  gf::builder g;
  EXPECT_EQ(g.str(""), 0u);
  EXPECT_EQ(g.str("one"), 1u);
  // Each string takes its length plus a NUL, so "one" fills 1 to 4 and "two" starts at 5. Asking
  // for "one" again gives 1 and adds nothing.
  EXPECT_EQ(g.str("two"), 5u);
  EXPECT_EQ(g.str("one"), 1u);
  EXPECT_EQ(g.strings(), (bytes{0, 'o', 'n', 'e', 0, 't', 'w', 'o', 0}));
  g.hdr[33] = 0x11;
  // The id field is bytes 16 to 31, so of these 18 characters the last two are dropped.
  g.set_id("0123456789ABCDEFGH");
  bytes f = g.build();
  EXPECT_EQ(f[33], 0x11);
  EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 32), "0123456789ABCDEF");
}

TEST(GameFileBuilder, CorruptionSwitches) {
  // Gives each case a fresh builder, because a switch stays set on the one it was set on. Its
  // directory has a 16-byte table, the 6 string bytes "\0song\0" and one list at 22.
  auto base = [] {
    gf::builder g;
    int a = g.add_asset(bytes(100, 7), true);
    g.named_list(3, {{a, "song"}});
    return g;
  };
  bytes good = base().build();
  uint32_t n = le32(good, 64);

  gf::builder g = base();
  g.n_override = 7;
  EXPECT_EQ(le32(g.build(), 64), 7u);

  g = base();
  g.flip_crc = true;
  bytes f = g.build();
  // Only the lowest bit of the CRC differs, so turning it back must give the true checksum. The
  // directory is unchanged, which is why n from the good file still applies.
  EXPECT_EQ(le32(f, 64 + n) ^ 1, (uint32_t)crc32(0, f.data() + 68, n - 4));

  g = base();
  g.bad_zlib = true;
  f = g.build();
  uint32_t bn = le32(f, 64);
  EXPECT_EQ(le32(f, 64 + bn), (uint32_t)crc32(0, f.data() + 68, bn - 4));  // reaches the inflater
  EXPECT_TRUE(unzip(f.data() + 68, bn - 4).empty());

  g = base();
  g.no_strings = true;
  bytes d = directory_of(g.build());
  // Without strings the table has a single entry, so the list's body follows at 8 and its kind is
  // at byte 7.
  EXPECT_EQ(le32(d, 0), 8u);
  EXPECT_EQ(d[7], 3);

  g = base();
  g.strings_no_nul = true;
  d = directory_of(g.build());
  EXPECT_EQ(le32(d, 4), 5u);  // "\0song" without its final NUL
  EXPECT_EQ(d[16 + 4], 'g');

  g = base();
  g.raw_directory = bytes{};
  d = directory_of(g.build());
  EXPECT_TRUE(d.empty());

  g = base();
  // The third table entry, at 16, gets the false offset and size, while the body itself stays one
  // byte. The kind 4 keeps the top byte, which leaves 24 bits for the size.
  gf::body &b = g.section(4);
  b.u8(1);
  b.offset_override = 0xFFFFF0;
  b.size_override = 0x7FFFFF;
  d = directory_of(g.build());
  EXPECT_EQ(le32(d, 16), 0xFFFFF0u);
  EXPECT_EQ(le32(d, 20), (4u << 24) | 0x7FFFFF);

  g = base();
  g.asset_at(0).size_override = 1000;
  d = directory_of(g.build());
  // 16 bytes of table, 6 of strings and 8 into the record reach the size field, at 30.
  EXPECT_EQ(le32(d, 16 + 6 + 8), 1000u);

  g = base();
  g.truncate = 5;
  EXPECT_EQ(g.build().size(), good.size() - 5);
}

// Body i of a built file's directory.
bytes body_of(const gf::builder &g, size_t i) {
  // Uses the directory before compression. Entry 0 is the string table when there is one, so the
  // first list is index 1; the mask strips the kind from the size.
  bytes d = g.directory();
  uint32_t off = le32(d, 8 * i), size = le32(d, 8 * i + 4) & 0xFFFFFF;
  return bytes(d.begin() + off, d.begin() + off + size);
}

TEST(GameFileEncoders, SpriteDescriptors) {
  gf::descriptor d{.w = 0x0102, .h = 3, .dir = 5, .anim = 2,
                   .frames = {{.atlas = 0x123, .transform = 0xA, .x = 1, .y = 2, .w = 3, .h = 4, .dx = 5, .dy = 6}}};
  gf::descriptor empty{.w = 7, .h = 8, .dir = 1, .count = 3};
  // The fifth byte packs anim above dir: 2 << 6 | 5 is 0x85. A frame starts with the transform in
  // the top four bits over the atlas, 0xA123 stored as 23 A1. The second descriptor has a count of
  // 3 without frames, so the 3 is written and nothing follows it.
  EXPECT_EQ(gf::sprite_asset({d, empty}), (bytes{0x02, 0x01, 0x03, 0x00, 0x85, 0x01,  //
                                                 0x23, 0xA1, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0,  //
                                                 7, 0, 8, 0, 0x01, 0x03}));
  gf::builder g;
  int a = g.sprite({d});
  g.sprite_list(2, {{a, 8}});
  bytes f = g.build();
  bytes dir = directory_of(f);
  EXPECT_EQ(dir[8 + 7], 9);  // kind 7 + category 2
  bytes body = body_of(g, 1);
  ASSERT_EQ(body.size(), 16u);
  EXPECT_EQ(le32(body, 12), 8u << 24);
  uint32_t n = le32(f, 64);
  EXPECT_EQ(unzip(f.data() + 68 + n + le32(body, 0), le32(body, 8)), gf::sprite_asset({d}));
}

TEST(GameFileEncoders, AttributesWithScripts) {
  gf::builder g;
  // The first number of an attribute decides its layout. Kinds 1 and 3 carry a 32-bit value and a
  // 24-bit script length, even when the script is empty; kind 2 has a 16-bit length and no value,
  // and kind 0 ends after its second 24-bit number.
  gf::body &b = g.attrs(0x0102, 5, {7}, {{1, 3, -1, -2, {0xAA}}, {2, 4, 9, 0, {0xBB, 0xCC}}, {0, 5, 1}, {3, 6, 2, 1, {}}});
  EXPECT_EQ(b.kind, 25);
  EXPECT_EQ(b.data, (bytes{0x02, 0x01, 0x05, 0x00, 0x01, 0x07, 0x00, 0x00, 0x04, 0x00,            //
                           0x01, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0xAA,  //
                           0x02, 0x04, 0, 0, 0x09, 0, 0, 0x02, 0x00, 0xBB, 0xCC,                      //
                           0x00, 0x05, 0, 0, 0x01, 0, 0,                                              //
                           0x03, 0x06, 0, 0, 0x02, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(GameFileEncoders, CharacterOptionCategory) {
  gf::category c{1, {4, 2}, {{.name = 2, .req = {{255, 6, 10}}, .obj = {{3, {1, 7}}}, .spr = {{0, 0xFFFF}}}}};
  // The option's three list counts come before the lists. Its requirement is then a byte, a 24-bit
  // 6 and a 32-bit 10, and its sprite a byte and a 16-bit number.
  EXPECT_EQ(gf::category_asset(c), (bytes{1, 0, 0, 4, 2, 0, 1,                  //
                                          2, 0, 0, 0xFF, 0xFF, 0xFF, 1, 1, 1,   //
                                          0xFF, 6, 0, 0, 10, 0, 0, 0,           //
                                          3, 1, 7, 0,                           //
                                          0, 0xFF, 0xFF}));
  gf::builder g;
  g.charopts({{"race", c}});
  bytes body = body_of(g, 1);
  EXPECT_EQ(g.directory()[8 + 7], 27);
  // str returns the offset of a string already stored, so asking here does not change the table.
  EXPECT_EQ(le32(body, 12), g.str("race"));
}

TEST(GameFileEncoders, ObjectDefinitionHonoursTheRowLength) {
  gf::object o;
  o.name = -1;
  o.gridw = 2;
  o.gridh = 1;
  o.grid = {0xA, 0xB};
  o.a = 0x11;
  o.icon = {1, 0x0203};
  o.sound = 0x040506;
  o.price = 0x070809;
  o.currency = 0x0A0B;
  o.trade = 0x0C;
  o.sprb = {2, 0x0D0E};
  o.valc = 0x0F1011;
  o.companion = {1, 0x1213};
  o.d = 0x14;
  o.eqmask = 0x15161718;
  o.slot[31] = {3, 0x1920};
  o.sounds = {0x212223};
  o.req = {{1, 0x242526, -1}};
  o.mod = {{2, 0x272829, 0x2A}};
  o.rows = {{.num = 5, .a = {{1, 1}, {1, 2}}, .b = {}}};
  o.events = {{4, 0x2B2C2D, {0x2E, 0x2F}}};
  bytes want = {0xFF, 0xFF, 0xFF, 2, 0, 1, 0, 0x11, 1, 0x03, 0x02, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0x0B, 0x0A,
                0x0C, 2, 0x0E, 0x0D, 0x11, 0x10, 0x0F, 1, 0x13, 0x12, 0x14, 0x18, 0x17, 0x16, 0x15,
                1, 1, 1, 1, 1,  // counts a-e
                0xA, 0xB};
  // All 32 slots are written, the unset ones as 0 and 0xFFFF, so a slot's place alone tells its
  // number.
  for (int s = 0; s < 31; s++) want.insert(want.end(), {0, 0xFF, 0xFF});
  want.insert(want.end(), {3, 0x20, 0x19});
  want.insert(want.end(), {0x23, 0x22, 0x21});
  want.insert(want.end(), {1, 0x26, 0x25, 0x24, 0xFF, 0xFF, 0xFF, 0xFF});
  want.insert(want.end(), {2, 0x29, 0x28, 0x27, 0x2A, 0, 0, 0});
  want.insert(want.end(), {5, 0, 0, 1, 1, 0, 0, 0xFF, 0xFF});  // k = 1: the second a sprite is cut, b padded
  want.insert(want.end(), {4, 0x2D, 0x2C, 0x2B, 2, 0, 0, 0x2E, 0x2F});
  EXPECT_EQ(gf::object_asset(o, 1), want);
  // A row length of 3 adds two sprites to a and two to b, each of three bytes: 2 * 2 * 3 = 12.
  EXPECT_EQ(gf::object_asset(o, 3).size(), want.size() + 12);

  gf::builder g;
  // Header byte 45 is the row length that objects uses; its default is 2, so the k = 1 bytes would
  // not match without this.
  g.hdr[45] = 1;
  g.objects({{7, o}});
  bytes f = g.build();
  bytes body = body_of(g, 1);
  EXPECT_EQ(le32(body, 12), 7u);
  EXPECT_EQ(unzip(f.data() + 68 + le32(f, 64) + le32(body, 0), le32(body, 8)), want);
}

TEST(GameFileEncoders, TransitionsHonourTheirCount) {
  gf::builder g;
  // Byte 42 sets how many pairs each row holds. With 2, a row is 2 + 2 * 5 = 12 bytes: the first
  // row's missing pair is filled with 0 and 0xFFFFFF, and the second row's third pair is dropped.
  g.hdr[42] = 2;
  gf::body &b = g.objtrn({{5, {{1, 0x10}}}, {0x0102, {{2, 3}, {4, 5}, {6, 7}}}});
  EXPECT_EQ(b.data, (bytes{5, 0, 1, 0, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,  //
                           2, 1, 2, 0, 3, 0, 0, 4, 0, 5, 0, 0}));
  EXPECT_EQ(b.kind, 33);
}

TEST(GameFileEncoders, LanguageAndScriptLists) {
  gf::builder g;
  int text = g.add_asset(bytes{'a', 0}, true);
  int speech = g.add_asset(bytes{9, 9, 9}, false);
  g.lang("hu", text, "Magyar", {{speech, "hello"}});
  g.script_list(24, {{0x80000001u, {0x61, 0x62}}});
  bytes f = g.build();
  uint32_t n = le32(f, 64);
  bytes lang = body_of(g, 1);
  // Two letters of language code, then a 16-byte record for the text and one for the speech, which
  // starts at 18.
  ASSERT_EQ(lang.size(), 2u + 16 + 16);
  EXPECT_EQ(lang[0], 'h');
  EXPECT_EQ(lang[1], 'u');
  EXPECT_EQ(le32(lang, 2 + 8), (uint32_t)g.asset_at(text).stored.size());
  EXPECT_EQ(le32(lang, 2 + 12), g.str("Magyar"));
  EXPECT_EQ(le32(lang, 18), (uint32_t)g.asset_pos(speech));
  EXPECT_EQ(le32(lang, 18 + 8), 3u);
  EXPECT_EQ(le32(lang, 18 + 12), g.str("hello"));
  bytes timers = body_of(g, 2);
  EXPECT_EQ(le32(timers, 12), 0x80000001u);
  EXPECT_EQ(unzip(f.data() + 68 + n + le32(timers, 0), le32(timers, 8)), (bytes{0x61, 0x62}));
}

TEST(GameFileEncoders, RealPng) {
  std::vector<uint32_t> px = {0xFF0000FF, 0x8000FF00, 0x00FF0000, 0xFFFFFFFF, 0x12345678, 0};
  bytes p = gf::png(3, 2, px);
  ASSERT_GT(p.size(), 8u);
  EXPECT_EQ(bytes(p.begin(), p.begin() + 8), (bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  int w = 0, h = 0, comp = 0;
  uint8_t *img = stbi_load_from_memory(p.data(), (int)p.size(), &w, &h, &comp, 4);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Six pixels of four bytes. The third has colour but alpha 0, so the comparison also shows that
  // encoding keeps the colour of transparent pixels.
  EXPECT_EQ(memcmp(img, px.data(), 24), 0);
  stbi_image_free(img);
}

}  // namespace
