// Face selection: the order of its checks, families and names.
#include <gtest/gtest.h>

#include "fonts.h"

namespace {

// Builds a bitmap font under the given name and files it under the given family, replacing the
// family that bitmap_font set.
qw::bytes named(uint8_t family, const std::string &name) {
  qw::font f = bitmap_font(name);
  f.family = family;
  return f.build();
}

// All rows run on one context, so each result has to hold whatever the row before it selected.
// Rows with two bad values pin the order: style 0x8000 with size 7 reports the style, family 9
// with size 7 reports the size.
TEST(FontSelect, ChecksInOrder) {
  qw::bytes f0 = named(0, "Sans"), f3 = named(3, "Pixel");
  ctx_t ctx;
  ASSERT_EQ(load(ctx, f0), QGF_OK);
  ASSERT_EQ(load(ctx, f3), QGF_OK);
  struct {
    int family;
    const char *name;
    int style, size, result;
  } cases[] = {
      {0, nullptr, 0, 16, QGF_OK},
      {0, nullptr, 0x8000, 16, QGF_ERR_STYLE},
      {0, nullptr, QGF_NOSMOOTH, 16, QGF_ERR_STYLE},
      {0, nullptr, QGF_KEEPALPHA, 16, QGF_OK},
      {0, nullptr, 0x4 | 0x8 | 0x400, 16, QGF_OK},  // accepted, no effect
      {0, nullptr, 0x8000, 7, QGF_ERR_STYLE},        // style before size
      {0, nullptr, 0, 7, QGF_ERR_SIZE},
      {0, nullptr, 0, 193, QGF_ERR_SIZE},
      {0, nullptr, 0, 8, QGF_OK},
      {0, nullptr, 0, 192, QGF_OK},
      {9, nullptr, 0, 7, QGF_ERR_SIZE},  // size before family
      {2, nullptr, 0, 16, QGF_ERR_NOFACE},
      {5, nullptr, 0, 16, QGF_ERR_NOFACE},
      {-1, nullptr, 0, 16, QGF_ERR_NOFACE},
      {253, nullptr, 0, 16, QGF_ERR_NOFACE},
      {3, nullptr, 0, 16, QGF_OK},
      {QGF_FAMILY_ANY, nullptr, 0, 16, QGF_OK},
      {QGF_FAMILY_BYNAME, nullptr, 0, 16, QGF_ERR_INPUT},
      {QGF_FAMILY_BYNAME, "", 0, 16, QGF_ERR_INPUT},
      {QGF_FAMILY_BYNAME, "Pix", 0, 16, QGF_OK},
      {QGF_FAMILY_BYNAME, "Pixels", 0, 16, QGF_ERR_NOFACE},  // longer than the name
      {QGF_FAMILY_BYNAME, "pixel", 0, 16, QGF_ERR_NOFACE},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "family " << c.family << " style " << c.style << " size " << c.size);
    EXPECT_EQ(qgf_select(ctx, c.family, c.name, c.style, c.size), c.result);
  }
  EXPECT_EQ(qgf_select(nullptr, 0, nullptr, 0, 16), QGF_ERR_INPUT);
}

TEST(FontSelect, ByNamePrefersTheLowerFamilyThenTheEarlierLoad) {
  qw::bytes a = named(2, "Gothic Two"), b = named(1, "Gothic One"), c = named(1, "Gothic Uno"),
            d = named(0, "Other");
  ctx_t ctx;
  for (auto *f : {&a, &b, &c, &d}) ASSERT_EQ(load(ctx, *f), QGF_OK);
  // All three Gothic names start with "Got". The family 2 font was loaded first, yet family 1
  // wins, and within it "Gothic One" wins because it was loaded before "Gothic Uno".
  ASSERT_EQ(qgf_select(ctx, QGF_FAMILY_BYNAME, "Got", 0, 16), QGF_OK);
  EXPECT_EQ(ctx->byname_font, ctx->fonts[1][0]);
  // The longer prefix rules out both family 1 names, so the search goes on to family 2.
  ASSERT_EQ(qgf_select(ctx, QGF_FAMILY_BYNAME, "Gothic T", 0, 16), QGF_OK);
  EXPECT_EQ(ctx->byname_font, ctx->fonts[2][0]);
  EXPECT_EQ(ctx->family, QGF_FAMILY_BYNAME);
  // Any other selection forgets the font chosen by name.
  ASSERT_EQ(qgf_select(ctx, 0, nullptr, 0, 16), QGF_OK);
  EXPECT_EQ(ctx->byname_font, nullptr);
}

TEST(FontSelect, AFailedSelectionKeepsThePreviousOneWithAnEmptyCache) {
  qw::bytes f = named(3, "Pixel");
  ctx_t ctx;
  ASSERT_EQ(load(ctx, f), QGF_OK);
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, QGF_BOLD, 24), QGF_OK);
  // Set by hand because nothing is rendered here; a nonzero value lets the checks tell a kept
  // height from a reset one.
  ctx->line_height = 30;
  // A canvas in the cache, as rendering leaves it.
  auto *g = static_cast<qgf_glyph_t *>(calloc(1, sizeof(qgf_glyph_t)));
  // Three levels of 256 entries lead to a glyph, here U+0041 through indexes 0, 0 and 0x41. The
  // tables are zeroed so that every other entry reads as null.
  ctx->cache[0] = static_cast<qgf_glyph_t ***>(calloc(256, sizeof(qgf_glyph_t **)));
  ctx->cache[0][0] = static_cast<qgf_glyph_t **>(calloc(256, sizeof(qgf_glyph_t *)));
  ctx->cache[0][0][(uint8_t)'A'] = g;
  // Shares the cached glyph, so it must be cleared together with the cache or it would dangle.
  ctx->cur_glyph = g;

  // Size 300 is over the limit of 192. Style and size both differ from the earlier selection, so a
  // partial update would show.
  EXPECT_EQ(qgf_select(ctx, 3, nullptr, 0, 300), QGF_ERR_SIZE);
  EXPECT_EQ(ctx->family, 3);
  EXPECT_EQ(ctx->style, QGF_BOLD);
  EXPECT_EQ(ctx->size, 24);
  EXPECT_EQ(ctx->line_height, 30);
  EXPECT_EQ(ctx->cache[0], nullptr);
  EXPECT_EQ(ctx->cur_glyph, nullptr);

  // A successful selection does reset the line height, and a line break then moves by the selected
  // size until a glyph is drawn.
  ASSERT_EQ(qgf_select(ctx, 3, nullptr, 0, 16), QGF_OK);
  EXPECT_EQ(ctx->line_height, 0);
}

// Codes without a message, QGF_OK and the unknown -8, give an empty string and not null, which
// EXPECT_STREQ tells apart.
TEST(FontSelect, ErrorTexts) {
  struct {
    int code;
    const char *text;
  } cases[] = {
      {QGF_ERR_ALLOC, "Memory allocation error"}, {QGF_ERR_FORMAT, "Bad file format"},
      {QGF_ERR_NOFACE, "No font face found"},     {QGF_ERR_INPUT, "Invalid input value"},
      {QGF_ERR_STYLE, "Invalid style"},           {QGF_ERR_SIZE, "Invalid size"},
      {QGF_ERR_NOGLYPH, "Glyph not found"},       {QGF_OK, ""},
      {-8, ""},
  };
  for (auto &c : cases) EXPECT_STREQ(qgf_error_text(c.code), c.text) << c.code;
}

}  // namespace
