#include "gamefile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "tmpdir.h"

namespace {

using gf::bytes;

uint32_t le32(const bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

bytes unzip(const uint8_t *p, size_t n) {
  bytes out(1 << 20);
  uLongf len = out.size();
  if (uncompress(out.data(), &len, p, (uLong)n) != Z_OK) return {};
  out.resize(len);
  return out;
}

// Directory of a built file, checked against its N and CRC on the way.
bytes directory_of(const bytes &f) {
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
  want[24 + 4 + 16 + 8] = (uint8_t)zmap.size();
  EXPECT_EQ(dir, want);

  uint32_t n = le32(f, 64);
  size_t area = 68 + n;
  ASSERT_EQ(f.size(), area + 3 + zmap.size());
  EXPECT_EQ(bytes(f.begin() + (long)area, f.begin() + (long)area + 3), (bytes{'X', 'Y', 'Z'}));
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
  EXPECT_EQ(g.str("two"), 5u);
  EXPECT_EQ(g.str("one"), 1u);
  EXPECT_EQ(g.strings(), (bytes{0, 'o', 'n', 'e', 0, 't', 'w', 'o', 0}));
  g.hdr[33] = 0x11;
  g.set_id("0123456789ABCDEFGH");
  bytes f = g.build();
  EXPECT_EQ(f[33], 0x11);
  EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 32), "0123456789ABCDEF");
}

TEST(GameFileBuilder, CorruptionSwitches) {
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
  EXPECT_EQ(le32(d, 16 + 6 + 8), 1000u);

  g = base();
  g.truncate = 5;
  EXPECT_EQ(g.build().size(), good.size() - 5);
}

}  // namespace
