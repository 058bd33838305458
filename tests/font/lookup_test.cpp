// The UTF-8 decoder and the character look-up of one font.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "font_int.h"
#include "fonts.h"

namespace {

TEST(FontUtf8, Sequences) {
  struct {
    const char *text;
    uint32_t cp;
    int advance;
  } cases[] = {
      {"A", 0x41, 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},  // decoded; the tables refuse it
      {"\xFF", 0, 1},
      {"\xF8xyz", 0, 1},
      {"\x80" "A", 0x01, 2},  // a stray continuation byte leads a two-byte sequence
      {"\xE2\x82", 0xFFFD, 2},  // cut short by the NUL: stops on it
      {"\xF0", 0xFFFD, 1},
      {"", 0, 0},
  };
  for (auto &c : cases) {
    const char *p = c.text;
    EXPECT_EQ(qgf_utf8(&p), c.cp) << c.text;
    EXPECT_EQ(p - c.text, c.advance) << c.text;
  }
}

// The record's box width and height bytes name the code point it was
// written for, so a look-up that lands on a wrong record shows.
qw::glyph marker(uint32_t cp) {
  qw::glyph g;
  g.w = (uint8_t)cp;
  g.h = (uint8_t)(cp >> 8);
  g.adv_x = 1;
  g.adv_y = (uint8_t)(cp >> 16);
  return g;
}

std::string utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += (char)c;
  } else if (c < 0x800) {
    s += (char)(0xC0 | c >> 6);
    s += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += (char)(0xE0 | c >> 12);
    s += (char)(0x80 | (c >> 6 & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  } else {
    s += (char)(0xF0 | c >> 18);
    s += (char)(0x80 | (c >> 12 & 0x3F));
    s += (char)(0x80 | (c >> 6 & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(FontLookup, FindsExactlyTheWrittenRecordsOverEveryKindOfGap) {
  // Gaps of one, up to 64, up to 16,128, beyond, and beyond 65,536; then
  // random fonts checked around every record.
  std::vector<std::set<uint32_t>> sets = {
      {0, 1, 2, 66, 130, 131, 16259, 16260, 50000, 0x1F600, 0x10FFFF},
      {0x41},
      {0x10FFFF},
  };
  std::mt19937 rng(7);
  for (int n = 0; n < 4; n++) {
    std::set<uint32_t> s;
    for (int i = 0; i < 300; i++) s.insert(rng() % (n < 2 ? 0x3000 : 0x110000));
    sets.push_back(s);
  }
  for (const auto &cps : sets) {
    qw::font f;
    for (uint32_t c : cps) f.glyphs[c] = marker(c);
    qw::bytes b = f.build();
    ctx_t ctx;
    ASSERT_EQ(load(ctx, b), QGF_OK);
    const qgf_font_t *font = ctx->fonts[0][0];
    std::set<uint32_t> probes = {0, 0xFFFF, 0x10000, 0x10FFFF};
    for (uint32_t c : cps) {
      for (uint32_t d : {c - 1, c, c + 1, c + 16, c - 16, c + 4096})
        if (d <= 0x10FFFF) probes.insert(d);
    }
    for (uint32_t c : probes) {
      std::string t = utf8(c);
      int n = -1;
      uint32_t got = 1;
      const uint8_t *rec = qgf_lookup(font, t.c_str(), &n, &got);
      EXPECT_EQ(got, c);
      EXPECT_EQ(n, c ? (int)t.size() : 0);
      if (!c) continue;  // U+0000 cannot be written as text
      ASSERT_EQ(rec != nullptr, cps.count(c) == 1) << std::hex << c;
      if (rec) {
        EXPECT_EQ(rec[2] | rec[3] << 8 | rec[5] << 16, (int)c);
      }
    }
  }
}

TEST(FontLookup, TheTableEndsAtTheCodeSpaceAndAtTheEndMagic) {
  // Seventeen 0xFF runs reach U+110000: a record there is beyond the code
  // space and absent.
  qw::font beyond;
  qw::bytes t(16, 0xFF);
  t.push_back(0xFE);
  t.push_back(0xFF);                       // 16,128 more: U+103F00
  t.insert(t.end(), {0, 0, 8, 16, 8, 0});  // a record there
  t.push_back(0xFF);                       // U+113F01
  t.insert(t.end(), {0, 0, 8, 16, 8, 0});
  beyond.char_table = t;
  qw::bytes b = beyond.build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  int n;
  uint32_t cp;
  EXPECT_NE(qgf_lookup(ctx->fonts[0][0], utf8(0x103F00).c_str(), &n, &cp), nullptr);
  EXPECT_EQ(qgf_lookup(ctx->fonts[0][0], utf8(0x10FFFF).c_str(), &n, &cp), nullptr);
  EXPECT_EQ(qgf_lookup(ctx->fonts[0][0], utf8(0x113F01).c_str(), &n, &cp), nullptr);
  EXPECT_EQ(cp, 0x113F01u);

  // A record whose references would run into the end magic is not there.
  qw::font cut;
  cut.char_table = qw::bytes{0xBF, 0x80, 0, 3, 8, 16, 8, 0, 1, 2, 3, 4, 5};  // 'A' claims 3 references
  b = cut.build();
  ctx_t ctx2;
  ASSERT_EQ(load(ctx2, b), QGF_OK);
  EXPECT_EQ(qgf_lookup(ctx2->fonts[0][0], "A", &n, &cp), nullptr);
}

TEST(FontLookup, LigaturesComeFirstAndEmptyOnesAreSkipped) {
  qw::font f;
  f.ligatures = {"", "fi", "ffi", "fis"};
  for (uint32_t c : {(uint32_t)'f', (uint32_t)'i', 0xF001u, 0xF002u, 0xF003u}) f.glyphs[c] = marker(c);
  qw::bytes b = f.build();
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  const qgf_font_t *font = ctx->fonts[0][0];
  struct {
    const char *text;
    uint32_t cp;
    int n;
  } cases[] = {
      {"fish", 0xF001, 2},  // "fis" matches too, but later in the table
      {"f", 'f', 1},        {"ffi", 0xF002, 3}, {"if", 'i', 1}, {"", 0, 0},
  };
  for (auto &c : cases) {
    int n = -1;
    uint32_t cp = 1;
    const uint8_t *rec = qgf_lookup(font, c.text, &n, &cp);
    EXPECT_EQ(cp, c.cp) << c.text;
    EXPECT_EQ(n, c.n) << c.text;
    EXPECT_EQ(rec != nullptr, c.n > 0) << c.text;
  }
  int n = -1;
  uint32_t cp = 1;
  EXPECT_EQ(qgf_lookup(nullptr, "f", &n, &cp), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(cp, 0u);
  EXPECT_EQ(qgf_lookup(font, nullptr, &n, &cp), nullptr);
}

TEST(FontLookup, LigatureStringsMustEndInsideTheFont) {
  qw::font f;
  f.ligatures = {"ab"};
  f.glyphs['a'] = marker('a');
  f.glyphs[0xF000] = marker(0xF000);
  qw::bytes b = f.build();
  // Point the first entry at the end magic's last byte: no NUL follows.
  uint32_t ligs = b[20] | b[21] << 8;
  b[ligs] = (uint8_t)(b.size() - 1);
  b[ligs + 1] = (uint8_t)((b.size() - 1) >> 8);
  ctx_t ctx;
  ASSERT_EQ(load(ctx, b), QGF_OK);
  int n;
  uint32_t cp;
  qgf_lookup(ctx->fonts[0][0], "ab", &n, &cp);
  EXPECT_EQ(cp, (uint32_t)'a');
}

}  // namespace
