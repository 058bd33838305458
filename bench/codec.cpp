// Prints throughput figures of the run-length codec, the inflate wrapper and
// the JSON reader on sizes the engine meets: a 1024 x 1024 map's 11 layers,
// a large compressed asset and a 1 MB JSON text.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "gamefile.h"
#include "inflate.h"
#include "json.h"
#include "rle.h"

int main() {
  std::mt19937 rng(1);
  const int tiles = 11 * 1024 * 1024;
  std::vector<uint16_t> v((size_t)tiles);
  for (int i = 0; i < tiles; i++) v[(size_t)i] = (rng() % 8) ? (uint16_t)(i / 64 % 300) : (uint16_t)rng();
  std::vector<uint8_t> enc((size_t)tiles * 3);
  int len = 0;
  double te = seconds([&] { rle_encode(v.data(), tiles, enc.data(), &len); });
  std::vector<uint16_t> dec((size_t)tiles);
  int n = tiles;
  double td = seconds([&] { rle_decode(enc.data(), len, dec.data(), &n); });
  printf("rle: %d values -> %d bytes; encode %.1f Mvalues/s, decode %.1f Mvalues/s\n", tiles, len, tiles / te / 1e6,
         tiles / td / 1e6);

  std::vector<uint8_t> raw(enc.begin(), enc.begin() + len);
  std::vector<uint8_t> z = gf::zlib(raw);
  std::vector<uint8_t> out;
  double ti = seconds([&] { core_inflate(z.data(), z.size(), out); });
  printf("inflate: %zu -> %zu bytes, %.1f MB/s out\n", z.size(), out.size(), out.size() / ti / 1e6);

  std::string json = "{\"items\":[";
  while (json.size() < 1000000) json += "{\"k\":\"value \\\" text\",\"n\":12345},";
  json += "{\"last\":\"here\"}]}";
  std::string got;
  double tj = seconds([&] { got = json_get(json.c_str(), "items.1.k"); got = json_get(json.c_str(), "nothing"); });
  printf("json_get: %zu bytes, two lookups %.2f ms\n", json.size(), tj * 1e3);
  return 0;
}
