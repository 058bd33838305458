// Mutation sweep: runs a parser on every truncation of a valid input and on
// seeded bit flips, each on a heap copy of exactly its size so that the
// sanitizers see any read past the end. The parser must only fail cleanly.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

using sweep_fn = std::function<void(std::span<const uint8_t>)>;

// Truncations: every length below the input's for inputs up to max_cuts
// bytes, an even spread of max_cuts lengths for larger ones. Flips: flips
// inputs with one to three random bits changed.
void sweep_mutations(std::span<const uint8_t> input, const sweep_fn &parse, uint32_t seed = 1, int flips = 2000,
                     size_t max_cuts = 4096);
