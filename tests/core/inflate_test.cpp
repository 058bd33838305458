/*
 * Checks core_inflate on streams that zlib builds in memory. Data goes through a compressor, with
 * zlib framing or as raw deflate, then back through core_inflate for comparison with its source.
 * Other cases move the output cap around the true size and pass unusable input, while the closing
 * sweep asserts the cap alone.
 */
#include "inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>

#include "gamefile.h"
#include "sweep.h"

namespace {

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t> &in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings given to deflateInit2, so it is taken afterwards; a buffer
  // this large lets one Z_FINISH call complete the stream.
  std::vector<uint8_t> out(deflateBound(&z, (uLong)in.size()));
  z.next_in = const_cast<uint8_t *>(in.data());
  z.avail_in = (uInt)in.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Inflate, ZlibAndRawDeflate) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 100000; i++) data.push_back((uint8_t)((unsigned)i * (unsigned)i % 251));
  std::vector<uint8_t> out;
  ASSERT_TRUE(core_inflate(gf::zlib(data).data(), gf::zlib(data).size(), out));
  EXPECT_EQ(out, data);
  std::vector<uint8_t> raw = raw_deflate(data);
  ASSERT_TRUE(core_inflate(raw.data(), raw.size(), out, INFLATE_CAP, false));
  EXPECT_EQ(out, data);
  // Empty output is a success with no bytes.
  std::vector<uint8_t> none = gf::zlib({});
  EXPECT_TRUE(core_inflate(none.data(), none.size(), out));
  EXPECT_TRUE(out.empty());
}

TEST(Inflate, RefusesBombsAndBadInput) {
  std::vector<uint8_t> zeros(64u << 20, 0);
  std::vector<uint8_t> bomb = gf::zlib(zeros);
  ASSERT_LT(bomb.size(), 100000u);
  std::vector<uint8_t> out;
  // A 1 MiB cap against 64 MiB of output has to fail without leaving partial bytes. The cap of
  // exactly 64 MiB below succeeds, so the limit is inclusive.
  EXPECT_FALSE(core_inflate(bomb.data(), bomb.size(), out, 1u << 20));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(core_inflate(bomb.data(), bomb.size(), out, 64u << 20));
  EXPECT_EQ(out.size(), 64u << 20);
  EXPECT_FALSE(core_inflate(bomb.data(), (size_t)INT_MAX + 1, out));
  EXPECT_FALSE(core_inflate(nullptr, 10, out));
  EXPECT_FALSE(core_inflate(bomb.data(), 0, out));
  // 0x78 0xDA is a valid zlib header; the next byte has block type bits 11, which deflate
  // reserves, so the body is what fails.
  const uint8_t junk[] = {0x78, 0xDA, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(core_inflate(junk, sizeof junk, out));
}

TEST(Inflate, MutationSweep) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 3000; i++) data.push_back((uint8_t)(i % 17 ? i : 0));
  std::vector<uint8_t> z = gf::zlib(data);
  sweep_mutations(z, [](std::span<const uint8_t> b) {
    std::vector<uint8_t> out;
    core_inflate(b.data(), b.size(), out, 1u << 16);
    ASSERT_LE(out.size(), 1u << 16);
  });
}

}  // namespace
