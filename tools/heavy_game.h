// A game that is heavy to load, for the loading benchmarks: atlas pages of
// one size sharing one PNG, and font assets given whole.
#pragma once

#include <cstddef>
#include <vector>

#include "gamefile.h"

namespace gf {

// pages atlas pages of side x side pixels (one PNG of a pattern that does
// not compress to nothing, its size in *png_size), and one font asset
// "font<i>" per entry of fonts, stored as given.
builder heavy_game(int pages, int side, const std::vector<bytes> &fonts, size_t *png_size = nullptr);

}  // namespace gf
