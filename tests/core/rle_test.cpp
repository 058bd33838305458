/*
 * Checks rle_encode and rle_decode, which pack 16-bit values into packets. A control byte holds
 * the count minus one in its low seven bits; with the top bit set one value follows and is
 * repeated, otherwise that many literal values follow, low byte first. The encode and decode
 * helpers size the buffers and trim them to the returned count, and the tests build on them with
 * fixed vectors, random round trips and altered input.
 */
#include "rle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sweep.h"

namespace {

std::vector<uint8_t> encode(const std::vector<uint16_t> &v) {
  // The worst case is a packet per value, one control byte plus two data bytes. v must not be
  // empty: rle_encode would leave n at -1, and the resize would throw.
  std::vector<uint8_t> out(3 * v.size() + 1);
  int n = -1;
  rle_encode(v.data(), (int)v.size(), out.data(), &n);
  out.resize((size_t)n);
  return out;
}

std::vector<uint16_t> decode(const std::vector<uint8_t> &d, int cap) {
  std::vector<uint16_t> v((size_t)cap, 0xEEEE);
  // n goes in as the capacity and comes back as the number of values decoded. Input of two bytes
  // or less leaves it alone, so the result would then be all filler.
  int n = cap;
  rle_decode(d.data(), (int)d.size(), v.data(), &n);
  v.resize((size_t)n);
  return v;
}

TEST(Rle, GoldenVectors) {
  using B = std::vector<uint8_t>;
  EXPECT_EQ(encode({7, 7, 7, 1, 2}), (B{0x82, 0x07, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00}));
  // A packet holds at most 128 values: 130 fives split into 128 (0xFF) and 2 (0x81). With 129 the
  // single value left over becomes a literal (0x00).
  EXPECT_EQ(encode(std::vector<uint16_t>(130, 5)), (B{0xFF, 0x05, 0x00, 0x81, 0x05, 0x00}));
  EXPECT_EQ(encode(std::vector<uint16_t>(129, 5)), (B{0xFF, 0x05, 0x00, 0x00, 0x05, 0x00}));
  EXPECT_EQ(encode({1, 2, 3, 3}), (B{0x01, 0x01, 0x00, 0x02, 0x00, 0x81, 0x03, 0x00}));
  EXPECT_EQ(encode({0xFFFF}), (B{0x00, 0xFF, 0xFF}));

  std::vector<uint16_t> distinct(200);
  for (int i = 0; i < 200; i++) distinct[(size_t)i] = (uint16_t)(i * 7 + 1);
  B d = encode(distinct);
  // 200 values split into literals of 128 and 72, taking 257 + 145 = 402 bytes. The second control
  // byte is therefore at offset 257 and holds 71, or 0x47.
  ASSERT_EQ(d.size(), 402u);
  EXPECT_EQ(d[0], 0x7F);
  EXPECT_EQ(d[1 + 256], 0x47);
  EXPECT_EQ(decode(d, 200), distinct);
}

TEST(Rle, EncodeIgnoresBadArguments) {
  uint16_t v[2] = {1, 1};
  uint8_t out[8];
  int n = -5;
  rle_encode(v, 0, out, &n);
  rle_encode(nullptr, 2, out, &n);
  rle_encode(v, 2, nullptr, &n);
  rle_encode(v, -1, out, &n);
  EXPECT_EQ(n, -5);
}

TEST(Rle, DecodeStopsAtCapacityAndInput) {
  std::vector<uint8_t> run5 = {0x84, 0x09, 0x00};
  EXPECT_EQ(decode(run5, 3), (std::vector<uint16_t>{9, 9, 9}));
  // Length 2 or less: nothing decoded and the count left as it was.
  uint16_t v[4] = {};
  int n = 4;
  rle_decode(run5.data(), 2, v, &n);
  EXPECT_EQ(n, 4);
  rle_decode(nullptr, 3, v, &n);
  rle_decode(run5.data(), 3, nullptr, &n);
  EXPECT_EQ(n, 4);
  // A literal of four cut after two whole values; a run without its value.
  EXPECT_EQ(decode({0x03, 1, 0, 2, 0, 3}, 10), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(decode({0x00, 4, 0, 0x85, 6}, 10), (std::vector<uint16_t>{4}));
  // Capacity inside a literal packet; the rest of the input is ignored.
  EXPECT_EQ(decode({0x02, 1, 0, 2, 0, 3, 0, 0x81, 8, 0}, 2), (std::vector<uint16_t>{1, 2}));
}

TEST(Rle, RoundTripProperty) {
  std::mt19937 rng(12345);
  for (int t = 0; t < 500; t++) {
    size_t n = 1 + rng() % 2000;
    std::vector<uint16_t> v(n);
    int alphabet = 1 + (int)(rng() % 6);
    // A small alphabet makes runs likely, down to one value repeated, while about a quarter of the
    // draws use the full 16 bits and break them up.
    for (auto &x : v) x = (rng() % 4 == 0) ? (uint16_t)rng() : (uint16_t)(rng() % (unsigned)alphabet);
    std::vector<uint8_t> d = encode(v);
    ASSERT_LE(d.size(), 3 * n);
    ASSERT_EQ(decode(d, (int)n), v);
    // A literal packet never holds two equal neighbours.
    for (size_t i = 0; i < d.size();) {
      uint8_t c = d[i];
      size_t k = (c & 0x7F) + 1u;
      if (c & 0x80) {
        i += 3;
        continue;
      }
      auto at = [&](size_t j) { return d[i + 1 + 2 * j] | d[i + 2 + 2 * j] << 8; };
      // Neighbours are compared inside one packet only. Equal values may meet across packets, as
      // when 129 fives end in a literal five.
      for (size_t j = 1; j < k; j++) ASSERT_NE(at(j), at(j - 1));
      i += 1 + 2 * k;
    }
  }
}

TEST(Rle, DecodeMutationSweep) {
  std::vector<uint16_t> v;
  for (int i = 0; i < 600; i++) v.push_back((uint16_t)(i % 37 < 10 ? 3 : i));
  std::vector<uint8_t> d = encode(v);
  sweep_mutations(d, [](std::span<const uint8_t> b) {
    std::vector<uint16_t> out(600);
    int n = 600;
    rle_decode(b.data(), (int)b.size(), out.data(), &n);
    ASSERT_LE(n, 600);
  });
}

}  // namespace
