/*
 * Fills a builder with copies of one generated PNG as atlas pages, plus the given fonts, and
 * returns it unbuilt.
 */
#include "heavy_game.h"

#include <string>

#include "world.h"

namespace gf {

builder heavy_game(int pages, int side, const std::vector<bytes> &fonts, size_t *png_size) {
  std::vector<uint32_t> px((size_t)side * (size_t)side);
  for (uint32_t y = 0; y < (uint32_t)side; y++)
    for (uint32_t x = 0; x < (uint32_t)side; x++)
      px[(size_t)y * side + x] = 0xFF000000 | ((x * 7) ^ (y * 13)) * 0x010203;
  bytes image = png(side, side, px);
  if (png_size) *png_size = image.size();
  builder g;
  std::vector<int> atlas;
  // Each page gets its own stored copy, so the file grows by the image size per page.
  for (int i = 0; i < pages; i++) atlas.push_back(g.add_asset(image, false));
  g.unnamed_list(WORLD_SEC_ATLAS, atlas);
  std::vector<std::pair<int, std::string>> named;
  for (size_t i = 0; i < fonts.size(); i++) named.push_back({g.add_asset(fonts[i], false), "font" + std::to_string(i)});
  // Without fonts the section is left out.
  if (!named.empty()) g.named_list(WORLD_SEC_FONT, named);
  return g;
}

}  // namespace gf
