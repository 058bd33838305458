// Shared pieces of the libFuzzer harnesses: each harness is one reader fed
// whatever the fuzzer makes, under ASan and UBSan; it may only fail cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gamefile.h"

using gf::bytes;

// The demo game, built once.
const gf::builder &fuzz_game();
// Loads the demo game into the world (header first, as the programs do):
// false when it does not load.
bool fuzz_load(const gf::builder &g);
// Reads every asset of the loaded world and decodes every map.
void fuzz_read_assets();
// A path that reads as exactly these bytes (an in-memory file, rewritten
// each call).
std::string fuzz_file(const uint8_t *data, size_t size);
