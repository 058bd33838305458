#include "reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(Reader, LittleEndianAndStickyFailure) {
  const uint8_t b[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  rd_t r(b, sizeof b);
  EXPECT_EQ(r.u8(), 1);
  EXPECT_EQ(r.u16(), 0x0302);
  EXPECT_EQ(r.u24(), 0x060504u);
  EXPECT_EQ(r.u32(), 0x0A090807u);
  EXPECT_EQ(r.u64(), 0x1211100F0E0D0C0Bull);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.left(), 0u);
  EXPECT_EQ(r.u8(), 0);
  EXPECT_FALSE(r.ok);
  r.seek(0);
  EXPECT_FALSE(r.ok);  // failure is sticky
  EXPECT_EQ(r.u8(), 0);
}

TEST(Reader, ShortReadsYieldZero) {
  const uint8_t b[] = {0xFF, 0xFF, 0xFF};
  rd_t r(b, sizeof b);
  EXPECT_EQ(r.u32(), 0u);  // only three bytes: nothing is read
  EXPECT_FALSE(r.ok);
  rd_t s(b, sizeof b);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(s.bytes(out, 4));
  EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
  rd_t t(b, sizeof b);
  EXPECT_EQ(t.i16(), -1);
  EXPECT_FALSE(t.skip(2));
  EXPECT_FALSE(t.has(0));
  rd_t u(b, sizeof b);
  EXPECT_TRUE(u.skip(3));
  EXPECT_TRUE(u.has(0));
  EXPECT_FALSE(u.seek(4));
  rd_t e;
  EXPECT_EQ(e.u8(), 0);
  EXPECT_FALSE(e.ok);
}

TEST(Reader, RestTakesWhatRemains) {
  const uint8_t b[] = {1, 2, 3, 4};
  rd_t r(b, sizeof b);
  r.u8();
  std::span<const uint8_t> s = r.rest();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.data(), b + 1);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.rest().empty());
  EXPECT_TRUE(r.ok);
  r.u8();  // past the end
  EXPECT_TRUE(r.rest().empty());
  EXPECT_TRUE(rd_t().rest().empty());
}

TEST(Reader, SubCursors) {
  const uint8_t b[] = {1, 2, 3, 4, 5};
  struct row {
    size_t skip, n;
    size_t sub_size;  // bytes the sub-cursor holds
    bool parent_ok;
    size_t parent_left;
  } rows[] = {
      {0, 2, 2, true, 3},   // inside
      {1, 4, 4, true, 0},   // exactly to the end
      {3, 0, 0, true, 2},   // empty
      {3, 4, 2, false, 0},  // cut short: keeps what there is, the parent fails
      {5, 1, 0, false, 0},  // nothing left
  };
  for (const row &t : rows) {
    rd_t r(b, sizeof b);
    r.skip(t.skip);
    rd_t s = r.sub(t.n);
    SCOPED_TRACE(testing::Message() << "skip " << t.skip << " n " << t.n);
    EXPECT_EQ(s.size, t.sub_size);
    EXPECT_TRUE(s.ok);
    if (t.sub_size) {
      EXPECT_EQ(s.u8(), b[t.skip]);
    }
    EXPECT_EQ(r.ok, t.parent_ok);
    EXPECT_EQ(r.left(), t.parent_left);
  }
  // The sub-cursor ends where its bytes end, not where the parent's do.
  rd_t r(b, sizeof b);
  rd_t s = r.sub(2);
  EXPECT_EQ(s.u16(), 0x0201);
  EXPECT_EQ(s.u8(), 0);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(r.u8(), 3);
}

TEST(Reader, NulEndedStrings) {
  struct row {
    std::string bytes;
    bool ok;
    std::string_view text;
    size_t left;  // after the read
  } rows[] = {
      {std::string("ab\0cd", 5), true, "ab", 2},
      {std::string("\0", 1), true, "", 0},
      {std::string("ab\0", 3), true, "ab", 0},
      {"abc", false, "", 0},  // no NUL before the end: never read past it
      {"", false, "", 0},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(testing::Message() << "case of " << t.bytes.size() << " bytes");
    rd_t r(t.bytes.data(), t.bytes.size());
    std::string_view got = "x";
    EXPECT_EQ(r.cstr(got), t.ok);
    EXPECT_EQ(got, t.text);
    EXPECT_EQ(r.ok, t.ok);
    EXPECT_EQ(r.left(), t.left);
  }
  // Two strings back to back, then a failed cursor gives none.
  const char two[] = "a\0bc\0";
  rd_t r(two, sizeof two - 1);
  std::string_view a, b;
  ASSERT_TRUE(r.cstr(a) && r.cstr(b));
  EXPECT_EQ(a, "a");
  EXPECT_EQ(b, "bc");
  EXPECT_FALSE(r.cstr(a));
}

}  // namespace
