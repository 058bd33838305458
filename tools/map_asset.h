// Test-only encoder of map assets, written from the map asset layout: a
// 34-byte head, 10-byte parallax layers, paths, then run-length coded tile
// data. Switches write counts that disagree with what follows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gamefile.h"

namespace gf {

struct map_layer {
  uint8_t pass = 0;
  int8_t speedx = 0, camx = 0, speedy = 0, camy = 0;
  uint16_t period = 0;
  sprref image;
};

struct map_path {
  uint8_t kind = 0;
  std::vector<std::pair<int16_t, int16_t>> points;
  std::optional<uint16_t> count;  // point count written instead of points.size()
};

struct map_def {
  uint32_t title = NONE;
  uint32_t nbr[6] = {};  // string-table offsets of neighbour names, 0 none
  uint16_t property = 0;
  sprref sprite;
  uint32_t music = NONE;  // string-table offset of a music name
  std::vector<map_layer> layers;
  std::vector<map_path> paths;
  std::vector<uint16_t> tiles;  // layer after layer; none writes L = 0
  std::optional<uint8_t> layer_count, path_count;  // P and Q written instead
  uint32_t extra_l = 0;  // added to L: tile data announced past the end
};

// Run-length packets of values: runs of three or more become run packets,
// everything else literal packets of up to 128 values.
bytes map_rle(std::span<const uint16_t> values);
// The inflated asset.
bytes map_asset(const map_def &m);
// A map list section of zlib-compressed assets, (name, inflated asset) in
// map index order.
body &map_list(builder &g, const std::vector<std::pair<std::string, bytes>> &maps);

}  // namespace gf
