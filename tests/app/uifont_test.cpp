// The gzip members of the built-in resources and the advance table.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "main.h"
#include "player/data/embedded.h"
#include "sweep.h"

namespace {

using bytes = std::vector<uint8_t>;

// A gzip member of data with the given flags and their fields.
bytes gzip_member(const std::string &data, uint8_t flags) {
  bytes out = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
  if (flags & 0x04) out.insert(out.end(), {3, 0, 'x', 'y', 'z'});
  if (flags & 0x08) out.insert(out.end(), {'n', 'a', 'm', 'e', 0});
  if (flags & 0x10) out.insert(out.end(), {'c', 0});
  if (flags & 0x02) out.insert(out.end(), {0xAB, 0xCD});
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  bytes raw(deflateBound(&z, data.size()));
  z.next_in = (Bytef *)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = raw.data();
  z.avail_out = (uInt)raw.size();
  deflate(&z, Z_FINISH);
  raw.resize(z.total_out);
  deflateEnd(&z);
  out.insert(out.end(), raw.begin(), raw.end());
  out.insert(out.end(), 8, 0);  // trailer, not read
  return out;
}

TEST(Gunzip, OptionalFieldsAreSkipped) {
  std::string text = "03000000de1000000100000000000000,A Pad,a:b0,platform:Linux,\n";
  for (uint8_t flags : {0x00, 0x02, 0x04, 0x08, 0x10, 0x1E}) {
    bytes out;
    ASSERT_TRUE(main_gunzip(gzip_member(text, flags).data(), gzip_member(text, flags).size(), out, 1 << 20))
        << (int)flags;
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
  }
}

TEST(Gunzip, BadMembersFail) {
  std::string text(5000, 'a');
  bytes good = gzip_member(text, 0x08);
  bytes out;
  bytes bad_magic = good, bad_method = good;
  bad_magic[1] = 0x8C;
  bad_method[2] = 7;
  EXPECT_FALSE(main_gunzip(bad_magic.data(), bad_magic.size(), out, 1 << 20));
  EXPECT_FALSE(main_gunzip(bad_method.data(), bad_method.size(), out, 1 << 20));
  EXPECT_FALSE(main_gunzip(good.data(), 12, out, 1 << 20));        // inside the name
  EXPECT_FALSE(main_gunzip(good.data(), good.size(), out, 4999));  // over the cap
  EXPECT_TRUE(main_gunzip(good.data(), good.size(), out, 5000));
  sweep_mutations(good, [](std::span<const uint8_t> b) {
    bytes o;
    if (main_gunzip(b.data(), b.size(), o, 1 << 20)) {
      EXPECT_LE(o.size(), 1u << 20);
    }
  });
}

// A QGF2 font with a character table only.
bytes font_with_table(const bytes &table) {
  bytes f(32, 0);
  memcpy(f.data(), "QGF2", 4);
  f[11] = 16;
  f[14] = 33;  // fragments right after one empty string
  f.push_back(0);
  uint32_t at = (uint32_t)f.size();
  memcpy(&f[16], &at, 4);
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), {'2', 'F', 'G', 'Q'});
  uint32_t size = (uint32_t)f.size();
  memcpy(&f[4], &size, 4);
  return f;
}

TEST(Advance, CharacterTableRuns) {
  bytes table = {
      0x80 | 63,   0x80 | 0,                                               // skip 64 + 1: U+0041
      0,           0,        8,  16, 8,  0,                                // 'A', no references
      0x40,        1,        16, 16, 16, 0, 0, 0, 0, 0, 0, 0,              // 'B' with one 6-byte reference
      0,           2,        9,  16, 9,  0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0,  // 'C' with two 5-byte references
      0xC0 | 0x01, 0x00,                                                   // skip 0x100 + 1: U+0145
      0,           0,        12, 16, 12, 0,
      0xFF,  // skip 65,536: U+10146
      0,           0,        7,  16, 7,  0,
  };
  for (int i = 0; i < 16; i++) table.push_back(0xFF);
  bytes f = font_with_table(table);
  main_buildadv(f.data(), f.size());
  EXPECT_EQ(main_advance('@'), 0);
  EXPECT_EQ(main_advance('A'), 8);
  EXPECT_EQ(main_advance('B'), 16);
  EXPECT_EQ(main_advance('C'), 9);
  EXPECT_EQ(main_advance('D'), 0);
  EXPECT_EQ(main_advance(0x144), 0);
  EXPECT_EQ(main_advance(0x145), 12);
  EXPECT_EQ(main_advance(0x10146), 7);
  // Code points past U+10FFFF have no advance, and the table is never read
  // there.
  EXPECT_EQ(main_advance(0x110000), 0);
  EXPECT_EQ(main_advance(0x1FFFFF), 0);
  EXPECT_EQ(main_advance(0xFFFFFFFF), 0);
}

TEST(Advance, WalkStopsAtTheEndOfTheFont) {
  // A table whose records run off the font: what was whole counts.
  bytes table = {0x80 | 63, 0x80 | 0, 0, 0, 8, 16, 8, 0, 0, 5, 9, 16};
  bytes f = font_with_table(table);
  main_buildadv(f.data(), f.size());
  EXPECT_EQ(main_advance('A'), 8);
  EXPECT_EQ(main_advance('B'), 0);
  sweep_mutations(f, [](std::span<const uint8_t> b) { main_buildadv(b.data(), b.size()); });
}

TEST(Advance, BuiltInFont) {
  bytes font;
  ASSERT_TRUE(main_gunzip(data_uifont_qgf_gz, data_uifont_qgf_gz_len, font, 64u << 20));
  main_buildadv(font.data(), font.size());
  for (uint32_t cp : {(uint32_t)'A', (uint32_t)'z', 0x2502u}) {
    int a = main_advance(cp);
    EXPECT_TRUE(a == 8 || a == 16) << std::hex << cp;
  }
}

}  // namespace
