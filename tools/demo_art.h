// The demo game's pictures, drawn by code so that every build makes the same
// bytes: a page of ground and object tiles, a page of characters seen from
// four sides, and a sky picture for the parallax background.
#pragma once

#include <cstdint>

#include "gamefile.h"

namespace demo {

constexpr int TILE = 32;       // tiles are TILE x TILE, trees two tiles tall
constexpr int CHAR_W = 32, CHAR_H = 48;
constexpr int WATER_FRAMES = 4;

// Cells of the tile page, one TILE wide and two TILE tall each: the tile
// stands in the lower half, a tree fills both.
enum {
  ART_GRASS,
  ART_WATER,  // WATER_FRAMES cells, a frame each
  ART_SWORD = ART_WATER + WATER_FRAMES,
  ART_STAFF,
  ART_POTION,
  ART_COIN,
  ART_SKILL,
  ART_SAND,
  ART_PATH,
  ART_FLOWERS,
  ART_ROCK,
  ART_TREE,
  ART_CELLS
};
// Rows of the character page, each CHAR_H tall: the looks of the player
// and the NPC; columns: south, west, north, east, two steps each.
enum { LOOK_PLAIN, LOOK_HOODED, LOOK_FISHER, LOOK_COUNT };

gf::bytes tile_page();
gf::bytes char_page();
// The sky behind the maps, and the clouds drifting in front of them.
gf::bytes sky_picture();
gf::bytes cloud_picture();

}  // namespace demo
