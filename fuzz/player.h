// Shared pieces of the player's harnesses, which link the player's own
// platform layer and so cannot share a program with the core's harnesses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a temporary HOME (removed at exit) and the player's directories in
// it, once; returns the configuration directory.
const std::string &fuzz_player_config();
// Writes the bytes to the named file of the configuration directory.
void fuzz_player_put(const char *name, const uint8_t *data, size_t size);
