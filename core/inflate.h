// The one inflate wrapper every reader uses: bounded input, capped output,
// and failure (never a fatal exit) for corrupt data or an inflate bomb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t INFLATE_CAP = 256u << 20;

// Inflates a zlib stream (header expected) or, with zlib_header false, raw
// deflate data. Fails when the input exceeds INT_MAX bytes, the data is
// corrupt, or the output would pass cap bytes.
bool core_inflate(const void *in, size_t len, std::vector<uint8_t> &out,
                  size_t cap = INFLATE_CAP, bool zlib_header = true);
