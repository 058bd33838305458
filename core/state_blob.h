// The pieces of the world-state blob that the saved-game files share with
// state_serialize and state_deserialize. Internal to the state code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The uncompressed chunk sequence of the current state; the caller holds
// state_lock. False for nothing to write or a count the format cannot hold.
bool state_snapshot(int mode, int32_t user, std::vector<uint8_t> &chunks);
// Compressed chunks followed by the CRC-32 of the compressed bytes.
bool state_pack(const std::vector<uint8_t> &chunks, std::vector<uint8_t> &blob);
// Reads a blob in full before it changes anything; then, when it read,
// replaces the state (replace) or adds to it. 1 or 0. Locks.
int state_read_blob(const uint8_t *blob, size_t length, bool replace);
