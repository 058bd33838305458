/*
 * Feeds one input to a parser many times, first cut short and then at full length with bits
 * flipped; the same seed gives the same flips.
 */
#include "sweep.h"

#include <memory>
#include <random>

static void run_copy(const uint8_t *data, size_t n, const sweep_fn &parse) {
  // A fresh allocation of exactly n bytes: one byte past is a heap overflow.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
  std::copy(data, data + n, copy.get());
  parse(std::span<const uint8_t>(copy.get(), n));
}

void sweep_mutations(std::span<const uint8_t> input, const sweep_fn &parse, uint32_t seed, int flips,
                     size_t max_cuts) {
  size_t n = input.size();
  if (n <= max_cuts) {
    for (size_t len = 0; len < n; len++) run_copy(input.data(), len, parse);
  } else {
    // For n = 10000 and max_cuts = 4096 the lengths run 0, 2, 4, 7 and so on up to 9997, always
    // below n.
    for (size_t i = 0; i < max_cuts; i++) run_copy(input.data(), i * n / max_cuts, parse);
  }
  if (n == 0) return;
  std::mt19937 rng(seed);
  std::vector<uint8_t> work(input.begin(), input.end());
  for (int t = 0; t < flips; t++) {
    int bits = 1 + (int)(rng() % 3);
    std::vector<size_t> at;
    for (int b = 0; b < bits; b++) {
      size_t pos = rng() % n;
      work[pos] ^= (uint8_t)(1u << (rng() % 8));
      at.push_back(pos);
    }
    run_copy(work.data(), n, parse);
    // Restored after each run, so flips do not pile up from one round to the next.
    std::copy(input.begin(), input.end(), work.begin());
  }
}
