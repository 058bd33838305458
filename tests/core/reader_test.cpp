#include "reader.h"

#include <gtest/gtest.h>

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

}  // namespace
