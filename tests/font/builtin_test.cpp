// The player's built-in UI font as committed: its properties, the glyphs the
// player relies on, and that its generator reproduces it byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "font_int.h"
#include "fonts.h"
#include "uifont.h"

namespace {

// The fixture reads the gzip file anew for each of its tests and inflates it into a buffer that
// lives until TearDown. Some tests read that buffer as raw bytes or load it into a context. The
// two drawing tests instead lend it to qgf_putc through the globals main_uifont and
// main_uifont_len, and clear them before the buffer is freed. The last test stands apart from the
// fixture and compares compressed files.
const std::string committed = std::string(ORV_SOURCE_DIR) + "/player/data/uifont.qgf.gz";

qw::bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return qw::bytes(std::istreambuf_iterator<char>(in), {});
}

// The top byte is cast before the shift because it would otherwise promote to int, where a value
// of 0x80 or more reaches the sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

struct builtin : testing::Test {
  qw::bytes gz = read_file(committed);
  uint8_t *font = nullptr;
  size_t len = 0;
  void SetUp() override {
    ASSERT_GT(gz.size(), 10u) << committed;
    // Skipping exactly 10 bytes works only while the gzip flags byte is 0, since optional fields
    // would push the deflate data further on.
    font = qgf_inflate(gz.data() + 10, gz.size() - 10, &len);
    ASSERT_NE(font, nullptr);
  }
  // Runs even when SetUp fails an assertion; font is then still null, which free accepts.
  void TearDown() override { free(font); }
};

TEST_F(builtin, HeaderAndStrings) {
  // gzip: deflate, no optional fields, mtime 0.
  EXPECT_EQ(gz[0], 0x1F);
  EXPECT_EQ(gz[1], 0x8B);
  EXPECT_EQ(gz[2], 8);
  EXPECT_EQ(gz[3], 0);
  EXPECT_EQ(le32(&gz[4]), 0u);
  // A gzip file ends with its uncompressed length, low byte first.
  EXPECT_EQ(le32(&gz[gz.size() - 4]), len);

  ASSERT_EQ(le32(font + 4), len);
  EXPECT_EQ(font[8], 3);    // family 3, neither bold nor italic
  EXPECT_EQ(font[11], 16);  // height
  EXPECT_EQ(font[12], 14);  // baseline
  EXPECT_EQ(font[13], 14);  // underline
  uint32_t frags = font[14] | font[15] << 8;
  EXPECT_EQ(le32(font + 20), 0u);  // no ligatures, kerning or colour map
  EXPECT_EQ(le32(font + 24), 0u);
  EXPECT_EQ(le32(font + 28), 0u);
  std::vector<std::string> strings;
  // Strings lie end to end from byte 32 up to frags, and the + 1 steps over the terminating NUL:
  // "Orvalind UI" has 11 characters, so the next string starts at 44.
  for (uint32_t at = 32; at < frags; at += (uint32_t)strings.back().size() + 1)
    strings.emplace_back(reinterpret_cast<const char *>(font + at));
  ASSERT_EQ(strings.size(), 6u);
  EXPECT_EQ(strings[0], "Orvalind UI");
  EXPECT_NE(strings[5].find("SIL Open Font License version 1.1"), std::string::npos);
  EXPECT_NE(strings[5].find("GNU Font Embedding Exception"), std::string::npos);

  ctx_t ctx;
  ASSERT_EQ(qgf_load(ctx, gz.data(), gz.size()), QGF_OK);
  EXPECT_EQ(ctx->nfonts[3], 1);
  EXPECT_EQ(qgf_select(ctx, QGF_FAMILY_BYNAME, "Orvalind UI", 0, 16), QGF_OK);
}

TEST_F(builtin, EveryRecordIsAStackOfBitmapsAtXZero) {
  ctx_t ctx;
  ASSERT_EQ(qgf_load(ctx, font, len), QGF_OK);
  const qgf_font_t *f = ctx->fonts[3][0];
  int records = 0, stacked = 0;
  for (uint32_t c = 0; c <= 0x10FFFF; c++) {
    const uint8_t *rec = qgf_font_record(f, c);
    if (!rec) continue;
    records++;
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c);
    ASSERT_EQ(rec[0], 0);  // left 0, 24-bit references
    ASSERT_TRUE(rec[2] == 8 || rec[2] == 16);
    ASSERT_EQ(rec[3], 16);
    ASSERT_EQ(rec[4], rec[2]);  // advance = box width
    ASSERT_EQ(rec[5], 0);
    stacked += rec[1] > 1;
    for (int i = 0; i < rec[1]; i++) {
      // References follow the 6-byte record header, 5 bytes apiece, so the second starts at byte
      // 11.
      const uint8_t *r = rec + 6 + 5 * i;
      uint32_t off = qgf_ref_offset(rec, i);
      ASSERT_EQ(r[0], 0);
      ASSERT_LT(off, len);
      ASSERT_EQ(font[off], 0x80 | (rec[2] / 8 - 1));  // a bitmap as wide as the box
      // The bitmap's second byte is its row count less one: starting at row 4 with a stored 9, it
      // ends at 14, within the 16-row box.
      ASSERT_LE(r[1] + font[off + 1] + 1, 16);
    }
  }
  EXPECT_GT(records, 50000);
  EXPECT_GT(stacked, 10000);
}

TEST_F(builtin, HasTheGlyphsThePlayerDrawsWith) {
  main_uifont = font;
  main_uifont_len = len;
  std::vector<uint32_t> need = {0, 1, 2, 3, 4, 0x2502, 0xFFFD, '*', '?'};
  for (uint32_t c = 0x20; c < 0x7F; c++) need.push_back(c);
  for (uint32_t c = 0xA0; c <= 0x17F; c++) need.push_back(c);
  uint32_t px[16 * 16];
  for (uint32_t c : need) {
    // A new destination per character puts the pen back at 0, so pen_x afterwards is that glyph's
    // advance alone.
    qgf_dst = qgf_buf_t{px, 16, 16, 64, 0, 0, 0xFFFFFFFF, 0};
    EXPECT_EQ(qgf_putc(c), QGF_OK) << std::hex << c;
    EXPECT_TRUE(qgf_dst.pen_x == 8 || qgf_dst.pen_x == 16) << std::hex << c;
  }
  main_uifont = nullptr;
  main_uifont_len = 0;
}

TEST_F(builtin, PutcOfAMatchesTheSourceBitmap) {
  // unifont.hex: 0041:0000000018242442427E424242420000
  const uint8_t rows[16] = {0, 0, 0, 0, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0, 0};
  main_uifont = font;
  main_uifont_len = len;
  uint32_t px[8 * 16] = {};
  // The opaque black background differs from the zeroed pixels, so the test also proves that clear
  // bits are painted.
  qgf_dst = qgf_buf_t{px, 8, 16, 32, 0, 0, 0xFFFFFFFF, 0xFF000000};
  ASSERT_EQ(qgf_putc('A'), QGF_OK);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(px[y * 8 + x], (rows[y] >> (7 - x) & 1) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
  main_uifont = nullptr;
  main_uifont_len = 0;
}

TEST(BuiltinFont, RegeneratesToTheCommittedBytes) {
  if (!std::filesystem::exists(uifont::SOURCE)) GTEST_SKIP() << uifont::SOURCE << " is not installed";
  std::string err;
  qw::bytes f = uifont::font(uifont::SOURCE, &err);
  ASSERT_FALSE(f.empty()) << err;
  // Comparing compressed bytes means the compressor's output must match too, not just the font
  // inside.
  EXPECT_TRUE(uifont::member(f) == read_file(committed))
      << "run orv_uifont " << committed << " and commit the result";
}

}  // namespace
