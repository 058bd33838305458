// Loading fonts, collections and gzip members; the inflater's output rule.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>

#include "fonts.h"

namespace {

using qw::bytes;

// Assembles a little-endian value, so bytes 24 00 00 00 give 36. The top byte is cast before its
// shift because a value of 0x80 or more would not fit a signed int. There is no bounds check: at +
// 3 must lie inside the buffer.
uint32_t le32(const bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Fonts are counted per family, so the sum tells how many were registered whatever family each
// went to.
int total_fonts(qgf_t *c) {
  int n = 0;
  for (int f = 0; f < QGF_NFAMILIES; f++) n += c->nfonts[f];
  return n;
}

// Takes its buffer by value: the caller's font or member stays intact for the other rows that
// share it.
bytes with_byte(bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

// A raw deflate stream: the given blocks, as a gzip member around content.
bytes gz_blocks(const bytes &blocks) { return qw::gzip_stream(blocks, {}); }

// One row of the table: the input is built by a callable, so only when its row runs, and fonts is
// the total expected in a fresh context after the load.
struct load_case {
  const char *what;
  std::function<bytes()> make;
  int result;
  int fonts;
};

TEST(FontLoad, TableOfInputs) {
  const bytes font = bitmap_font().build();
  qw::gz_opts all;
  // A length of 300 is 0x012C, so both bytes of the extra field's length matter; reading only the
  // low one would give 44.
  all.extra = bytes(300, 0xAB);
  all.name = "font.qgf";
  all.comment = "a comment";
  all.hcrc = true;
  qw::gz_opts stored, fixed;
  // Level 0 makes zlib emit stored blocks and Z_FIXED makes it use the fixed Huffman codes, so
  // together with the default member all three deflate block types can be reached.
  stored.level = 0;
  fixed.strategy = Z_FIXED;
  const bytes member = qw::gzip(font);

  // The lambdas capture the locals above by reference, which holds because the rows are run before
  // this function returns.
  const load_case cases[] = {
      {"plain font", [&] { return font; }, QGF_OK, 1},
      {"gzip member", [&] { return member; }, QGF_OK, 1},
      {"gzip with extra (XLEN 300), name, comment and header CRC", [&] { return qw::gzip(font, all); }, QGF_OK, 1},
      {"gzip of stored blocks", [&] { return qw::gzip(font, stored); }, QGF_OK, 1},
      {"gzip of fixed codes", [&] { return qw::gzip(font, fixed); }, QGF_OK, 1},
      {"gzip of a collection", [&] { return qw::gzip(qw::collection({font, font})); }, QGF_OK, 2},
      {"gzip method 7", [&] { return with_byte(member, 2, 7); }, QGF_ERR_FORMAT, 0},
      {"gzip extra field past the end", [&] {
         bytes b = qw::gzip(font, all);
         // Keeps the 10 fixed header bytes, the 2 length bytes and 100 of the 300 extra bytes, so
         // the declared length runs past the data.
         b.resize(10 + 2 + 100);
         return b;
       }, QGF_ERR_FORMAT, 0},
      {"gzip name without its NUL", [&] {
         qw::gz_opts o;
         o.name = "name";
         bytes b = qw::gzip(font, o);
         // Keeps the fixed header and the four letters of the name, dropping the terminator and
         // all that follows.
         b.resize(10 + 4);
         return b;
       }, QGF_ERR_FORMAT, 0},
      {"gzip header alone", [&] { return bytes(member.begin(), member.begin() + 10); }, QGF_ERR_FORMAT, 0},
      {"inflated larger than declared", [&] {
         // The extra byte goes after the built font, whose header still declares the old size, so
         // the content is one byte too long.
         bytes b = font;
         b.push_back(0);
         return qw::gzip(b);
       }, QGF_ERR_FORMAT, 0},
      {"inflated not starting with QGF", [&] { return qw::gzip(with_byte(font, 0, 'X')); }, QGF_ERR_FORMAT, 0},
      {"stored block with a bad NLEN", [&] { return gz_blocks(qw::stored_block(font, true, true)); },
       QGF_ERR_FORMAT, 0},
      {"stored block, good NLEN", [&] { return gz_blocks(qw::stored_block(font, true)); }, QGF_OK, 1},
      {"block type 3", [] { return gz_blocks({0x07, 0, 0, 0}); }, QGF_ERR_FORMAT, 0},
      {"distance before the start", [] { return gz_blocks(qw::fixed_block({'Q', 'G', 'F'}, 4, 5)); },
       QGF_ERR_FORMAT, 0},
      {"deflate stream cut short", [&] {
         bytes d = qw::deflate_raw(font);
         // Half of the compressed bytes leave the decoder without input before the final block
         // ends.
         d.resize(d.size() / 2);
         return gz_blocks(d);
       }, QGF_ERR_FORMAT, 0},
      {"size below 36", [] {
         qw::font f;
         f.size = 35;
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"size past the data", [&] {
         // The header still declares the full size, now one more than the bytes given.
         bytes b = font;
         b.pop_back();
         return b;
       }, QGF_ERR_FORMAT, 0},
      {"bad magic", [] {
         qw::font f = bitmap_font();
         f.magic = "QGF3";
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"bad end magic", [] {
         qw::font f = bitmap_font();
         f.end_magic = "2FGX";
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"family 5", [] {
         qw::font f = bitmap_font();
         f.type = 5;
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"family 4 with bits 6-7 set", [] {
         qw::font f = bitmap_font();
         // 0xC4 is 4 with bits 6 and 7 added. It loads while 5 is refused, so those two bits must
         // not take part in the family check.
         f.type = 0xC4;
         return f.build();
       }, QGF_OK, 1},
      {"ligature offset equal to the size", [&] {
         qw::font f = bitmap_font();
         // An offset equal to the size is the first one outside the font, which tests the exact
         // edge of the range check.
         f.ligs_off = (uint32_t)font.size();
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"kerning offset past the size", [&] {
         qw::font f = bitmap_font();
         f.kern_off = 0xFFFFFFFF;
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"colour map offset equal to the size", [&] {
         qw::font f = bitmap_font();
         f.cmap_off = (uint32_t)font.size();
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"character table at the size", [&] {
         qw::font f = bitmap_font();
         f.chars_off = (uint32_t)font.size();
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"fragments not below the character table", [&] {
         qw::font f = bitmap_font();
         // Bytes 16 to 19 of the built font hold the character table's offset. Giving the
         // fragments the same offset shows that equality is already refused. The offset must fit
         // 16 bits for the cast to keep it.
         f.frags_off = (uint16_t)le32(font, 16);
         return f.build();
       }, QGF_ERR_FORMAT, 0},
      {"nothing recognisable", [] { return bytes{'A', 'B', 'C', 'D', 'E'}; }, QGF_ERR_FORMAT, 0},
  };
  for (const load_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the context so that it is destroyed after it: a loaded plain font is read
    // from the caller's bytes.
    bytes b = c.make();
    ctx_t ctx;
    EXPECT_EQ(load(ctx, b), c.result);
    EXPECT_EQ(total_fonts(ctx), c.fonts);
  }
}

TEST(FontLoad, NullArgumentsAreInputErrors) {
  bytes font = bitmap_font().build();
  ctx_t ctx;
  EXPECT_EQ(qgf_load(nullptr, font.data(), font.size()), QGF_ERR_INPUT);
  EXPECT_EQ(qgf_load(ctx, nullptr, 10), QGF_ERR_INPUT);
  // A valid pointer with no bytes counts as malformed data, not as a bad argument.
  EXPECT_EQ(qgf_load(ctx, font.data(), 0), QGF_ERR_FORMAT);
}

TEST(FontLoad, CollectionStopsAtItsFirstBadMember) {
  qw::font bad = bitmap_font("second");
  bad.end_magic = "XXXX";
  bytes c = qw::collection({bitmap_font("first").build(), bad.build(), bitmap_font("third").build()});
  ctx_t ctx;
  // The bad member does not fail the whole load, and fonts registered ahead of it stay usable.
  EXPECT_EQ(load(ctx, c), QGF_OK);
  ASSERT_EQ(ctx->nfonts[3], 1);
  EXPECT_EQ(qgf_select(ctx, QGF_FAMILY_BYNAME, "first", 0, 16), QGF_OK);
  // The third font is well formed; it is absent only because reading ends at the member before it.
  EXPECT_EQ(qgf_select(ctx, QGF_FAMILY_BYNAME, "third", 0, 16), QGF_ERR_NOFACE);
}

TEST(FontLoad, CollectionMemberSizesAreBounded) {
  bytes font = bitmap_font().build();
  // Bytes 4 to 7 hold the size, and all four are rewritten so that it reads as exactly 7.
  bytes small = font;
  small[4] = 7, small[5] = small[6] = small[7] = 0;  // below 8: ends the collection
  // The second argument of collection replaces its declared size. With 8 + font size + 20, the
  // header and first font fit but only 20 bytes of the second do, so one font loads. A size beyond
  // the data or below the 8-byte header gives none.
  struct {
    const char *what;
    bytes data;
    int fonts;
  } cases[] = {
      {"member size below 8", qw::collection({font, small, font}), 1},
      {"member past the collection's end", qw::collection({font, font}, (uint32_t)(8 + font.size() + 20)), 1},
      {"collection size past the data", qw::collection({font}, 1000000), 0},
      {"collection size below 8", qw::collection({font}, 4), 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ctx_t ctx;
    load(ctx, c.data);
    EXPECT_EQ(total_fonts(ctx), c.fonts);
  }
}

TEST(FontLoad, NestingIsBoundedAtEightLevels) {
  // A collection may hold collections eight levels deep.
  bytes inner = bitmap_font().build();
  for (int levels = 1; levels <= QGF_MAXDEPTH + 2; levels++) {
    // Wraps the result of the previous pass, so the pass number equals the number of collections
    // around the font.
    inner = qw::collection({inner});
    ctx_t ctx;
    EXPECT_EQ(load(ctx, inner), QGF_OK);
    // The outermost collection does not use up a level, hence the + 1. One wrapper more and the
    // font is silently left out, with the load still returning QGF_OK.
    EXPECT_EQ(total_fonts(ctx), levels <= QGF_MAXDEPTH + 1 ? 1 : 0) << levels << " collections";
  }
  // Deep nesting in little space fails without recursing through it.
  bytes deep(8 * 100000);
  // Every 8-byte header declares all the bytes that remain, so each collection contains all the
  // later ones: the first says 800,000 and the last 8.
  for (size_t i = 0; i < deep.size(); i += 8) {
    memcpy(&deep[i], "QGFC", 4);
    uint32_t left = (uint32_t)(deep.size() - i);
    memcpy(&deep[i + 4], &left, 4);
  }
  ctx_t ctx;
  EXPECT_EQ(load(ctx, deep), QGF_OK);
  EXPECT_EQ(total_fonts(ctx), 0);
}

TEST(FontLoad, BadGzipContentStaysOwnedUntilFree) {
  qw::font bad = bitmap_font();
  // The gzip layer is sound and only the font inside is refused, so the failure comes after the
  // inflated buffer exists.
  bad.type = 9;
  ctx_t ctx;
  EXPECT_EQ(load(ctx, qw::gzip(bad.build())), QGF_ERR_FORMAT);
  // The buffer is kept by the context even though no font came of it.
  EXPECT_EQ(ctx->ninflated, 1);
  EXPECT_EQ(load(ctx, qw::gzip(bitmap_font().build())), QGF_OK);
  EXPECT_EQ(ctx->ninflated, 2);
  qgf_free(ctx);
  // Freeing resets the counts and the list pointer but leaves the context's fields readable.
  EXPECT_EQ(ctx->ninflated, 0);
  EXPECT_EQ(total_fonts(ctx), 0);
  EXPECT_EQ(ctx->inflated, nullptr);
}

TEST(FontInflate, GrowsOnceToTheDeclaredSize) {
  // A declared size and fewer bytes: the rest of the buffer is zero.
  bytes head = {'Q', 'G', 'F', '2', 0, 0, 1, 0, 'x', 'y'};  // declares 64 KiB
  bytes d = qw::deflate_raw(head);
  size_t n = 0;
  uint8_t *out = qgf_inflate(d.data(), d.size(), &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(n, 65536u);
  EXPECT_EQ(out[8], 'x');
  EXPECT_EQ(out[9], 'y');
  bool zero = true;
  // Folds 65,526 bytes into one result, so a failure is reported once.
  for (size_t i = 10; i < n; i++) zero = zero && out[i] == 0;
  EXPECT_TRUE(zero);
  // The caller owns the returned buffer and releases it with free.
  free(out);

  // In the first row the top size byte 0x10 declares 268,435,456 bytes. In the last, 8 header
  // bytes and 29 more make 37 against a declared 36.
  struct {
    const char *what;
    bytes content;
  } refused[] = {
      {"declared above the cap", {'Q', 'G', 'F', 'C', 0, 0, 0, 0x10, 1, 2, 3}},
      {"declared below 36", {'Q', 'G', 'F', 'C', 20, 0, 0, 0, 1, 2, 3}},
      {"no magic", {'X', 'G', 'F', 'C', 20, 0, 0, 0, 1, 2, 3}},
      {"more than declared", {'Q', 'G', 'F', 'C', 36, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
  };
  for (auto &c : refused) {
    SCOPED_TRACE(c.what);
    bytes s = qw::deflate_raw(c.content);
    // A refusal returns null, so there is nothing to free here.
    EXPECT_EQ(qgf_inflate(s.data(), s.size(), &n), nullptr);
  }
  // Exactly the declared size is fine.
  bytes exact(36, 7);
  // The length is given because the text has NULs inside: four magic letters, then 0x24, which is
  // 36, in little-endian order.
  memcpy(exact.data(), "QGFC\x24\0\0\0", 8);
  bytes s = qw::deflate_raw(exact);
  out = qgf_inflate(s.data(), s.size(), &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(n, 36u);
  // The last byte still has the fill value 7, so the output was written right to its end.
  EXPECT_EQ(out[35], 7);
  free(out);
}

}  // namespace
