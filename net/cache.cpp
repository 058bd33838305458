/*
 * Names cache files by a hash of the server address and rebuilds from such a file the header that
 * tells whether it is still current.
 */
#include "cache.h"

#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstdio>

#include "reader.h"

std::string net_cache_name(std::string_view address) {
  unsigned char digest[32];
  mbedtls_sha256_ret((const unsigned char *)address.data(), address.size(), digest, 0);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 2) + "/" + std::string(hex + 2, 62);
}

std::string net_cache_path(std::string_view dir, std::string_view address) {
  return std::string(dir) + "/" + net_cache_name(address);
}

net_hello_reply_t net_cache_header(std::span<const uint8_t> first, uint64_t file_size) {
  net_hello_reply_t h{};
  std::copy_n(first.begin(), std::min(first.size(), h.size()), h.begin());
  // A missing file gives 0 - 64, which wraps to 2^64 - 64, far above NET_GAMEDATA_MAX, so no
  // accepted reply equals it.
  wr_le(h.data() + 56, file_size - 64, 8);
  return h;
}
