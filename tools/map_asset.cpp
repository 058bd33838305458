/*
 * Packs a map's tiles into run and literal packets, writes the map's fields, layers, paths and
 * packed tiles in a fixed order, and adds finished maps to a builder as a named section.
 */
#include "map_asset.h"

namespace gf {

bytes map_rle(std::span<const uint16_t> values) {
  bytes out;
  size_t lit = 0, litn = 0;  // the open literal packet: control byte position, values
  auto flush = [&] {
    if (litn) out[lit] = (uint8_t)(litn - 1);
    litn = 0;
  };
  for (size_t i = 0; i < values.size();) {
    size_t run = 1;
    while (i + run < values.size() && run < 128 && values[i + run] == values[i]) run++;
    // Values 5 5 5 5 7 8 become 83 05 00, then 01 07 00 08 00: a count minus one, with the top bit
    // set for runs. A run of two stays literal.
    if (run >= 3) {
      flush();
      out.push_back((uint8_t)(0x80 | (run - 1)));
      put(out, values[i], 2);
      i += run;
      continue;
    }
    if (litn == 0) {
      // Kept as an index because out may move as it grows; flush fills in the count.
      lit = out.size();
      out.push_back(0);
    }
    put(out, values[i++], 2);
    if (++litn == 128) flush();
  }
  flush();
  return out;
}

bytes map_asset(const map_def &m) {
  // Packed first because the length is written ahead of the layers and paths.
  bytes tiles = m.tiles.empty() ? bytes{} : map_rle(m.tiles);
  bytes b;
  put(b, m.title, 3);
  for (uint32_t n : m.nbr) put(b, n, 3);
  put(b, m.property, 2);
  put_sprref(b, m.sprite);
  put(b, m.music, 3);
  put(b, m.layer_count.value_or((uint8_t)m.layers.size()), 1);
  put(b, m.path_count.value_or((uint8_t)m.paths.size()), 1);
  put(b, tiles.size() + m.extra_l, 3);
  for (const map_layer &l : m.layers) {
    for (int v : {(int)l.pass, (int)l.speedx, (int)l.camx, (int)l.speedy, (int)l.camy}) put(b, (uint8_t)v, 1);
    put(b, l.period, 2);
    put_sprref(b, l.image);
  }
  for (const map_path &p : m.paths) {
    put(b, p.kind, 1);
    put(b, p.count.value_or((uint16_t)p.points.size()), 2);
    for (auto [x, y] : p.points) {
      put(b, (uint16_t)x, 2);
      put(b, (uint16_t)y, 2);
    }
  }
  b.insert(b.end(), tiles.begin(), tiles.end());
  return b;
}

body &map_list(builder &g, const std::vector<std::pair<std::string, bytes>> &maps) {
  std::vector<std::pair<int, std::string>> entries;
  // The map flag places these after the other assets.
  for (auto &[name, asset] : maps) entries.emplace_back(g.add_asset(asset, true, true), name);
  return g.named_list(35, entries);
}

}  // namespace gf
