// The pieces of the world-state blob that the saved-game files share with
// state_serialize and state_deserialize. Internal to the state code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How every blob is compressed. Readers take any zlib stream; this one
// (runs only, no search for longer matches) packs a 10,000-user server
// state in some 45 ms for a twentieth more bytes than level 1, which takes
// a tenth to a third longer; level 9 took seconds (bench_state prints them
// all).
constexpr int STATE_PACK_LEVEL = 1;
constexpr int STATE_PACK_STRATEGY = 3;  // Z_RLE

// Appends one zlib stream of in to out: false, out as it was, when zlib
// fails.
bool state_deflate(const std::vector<uint8_t> &in, int level, int strategy, std::vector<uint8_t> &out);
// The uncompressed chunk sequence of the current state, in chunks (its
// capacity is kept); the caller holds state_lock. False, chunks empty, for
// nothing to write or a count the format cannot hold.
bool state_snapshot(int mode, int32_t user, std::vector<uint8_t> &chunks);
// Appends the compressed chunks and the CRC-32 of the compressed bytes to
// out: false, out as it was, when they do not compress.
bool state_pack(const std::vector<uint8_t> &chunks, std::vector<uint8_t> &out);
// Reads a blob in full before it changes anything; then, when it read,
// replaces the state (replace) or adds to it. 1 or 0. Locks.
int state_read_blob(const uint8_t *blob, size_t length, bool replace);
