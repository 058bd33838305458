#include "cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scramble.h"

namespace {

using bytes = std::vector<uint8_t>;

// Golden digests from an outside tool: printf %s 'ADDRESS' | sha256sum
TEST(Cache, FileNameIsAddressDigest) {
  EXPECT_EQ(net_cache_name("orv://127.0.0.1:4433"),
            "b2/f2b193a9a02b4a6943053a7278c517ae9017e6469badff8513d320f91a9bf6");
  EXPECT_EQ(net_cache_path("/home/u/.cache/Orvalind", "orv://[::1]:5000"),
            "/home/u/.cache/Orvalind/c2/849bc8b2597e28de59def80c0dda084ccf61dd273983da334204c5a0ca581f");
}

TEST(Cache, CurrentOnlyWhenHeaderAndSizeAgree) {
  std::array<uint8_t, 64> game{};
  for (int i = 0; i < 64; i++) game[(size_t)i] = (uint8_t)i;
  net_hello_reply_t reply = net_hello_reply(game, 1000);
  EXPECT_EQ(net_cache_header(reply, 64 + 1000), reply);
  EXPECT_NE(net_cache_header(reply, 64 + 999), reply);  // one byte short
  // A reply that differs only in bytes 56..63 is stale.
  EXPECT_NE(net_cache_header(reply, 64 + 1000), net_hello_reply(game, 1001));
  net_hello_reply_t changed = reply;
  changed[20] ^= 1;
  EXPECT_NE(net_cache_header(changed, 64 + 1000), reply);
  // Missing file: zeros, and a size of 0 - 64.
  net_hello_reply_t none = net_cache_header({}, 0);
  net_hello_reply_t want{};
  memset(want.data() + 56, 0xFF, 8);
  want[56] = 0xC0;
  EXPECT_EQ(none, want);
  // A short file keeps what it has.
  EXPECT_EQ(net_cache_header(std::span<const uint8_t>(reply.data(), 10), 10)[9], reply[9]);
}

TEST(Scramble, XorWithRepeatingKey) {
  uint8_t key[256];
  for (int i = 0; i < 256; i++) key[i] = (uint8_t)(i * 3 + 1);
  bytes d(1280);
  for (size_t i = 0; i < d.size(); i++) d[i] = (uint8_t)(i * 7);
  bytes orig = d;
  net_scramble(d.data(), d.size(), key);
  EXPECT_EQ(d[0], (uint8_t)(0 ^ 1));
  EXPECT_EQ(d[5], (uint8_t)(35 ^ 16));
  EXPECT_EQ(d[256], (uint8_t)((256 * 7) ^ 1));  // the key starts over
  EXPECT_EQ(d[1279], (uint8_t)((1279 * 7) ^ (255 * 3 + 1)));
  net_scramble(d.data(), d.size(), key);
  EXPECT_EQ(d, orig);
}

}  // namespace
