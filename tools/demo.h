// A small demo game built with the game-file builder: four linked maps with
// tile layers, trees and a parallax sky and clouds, drawn tile and character
// atlases (demo_art.h), an NPC type with a dialog, two primary attributes
// with a variable, a formula and a global, two character-option categories,
// objects and a skill, quests, a start script and a timer. The demo program writes it for the README's run command; the
// server tests play it too.
#pragma once

#include "gamefile.h"

namespace demo {

constexpr const char *GAME_ID = "ORVALIND-DEMO-01";

// Objects (category-1 sprites); grass and water are only ground tiles, as
// are the tiles after the objects.
enum { OBJ_GRASS, OBJ_WATER, OBJ_SWORD, OBJ_STAFF, OBJ_POTION, OBJ_COIN, OBJ_SWIMMING, OBJ_COUNT };
enum { TILE_SAND = OBJ_COUNT, TILE_PATH, TILE_FLOWERS, TILE_ROCK, TILE_TREE, TILE_COUNT };
// Attribute value slots: strength and agility are the primaries.
enum { SLOT_STRENGTH, SLOT_AGILITY, SLOT_HEALTH, SLOT_POWER };
// Maps, in map index order: a 2 x 2 grid.
enum { MAP_HARBOUR, MAP_MARKET, MAP_FOREST, MAP_MILL, MAP_COUNT };

constexpr int POOL = 10, MAX_PRIMARY = 6;
// Option "warrior" of category "class" needs strength 3 and sets health 30;
// "mage" sets health 15. Category "look" has "plain" and "hooded".
constexpr int HEALTH_DEFAULT = 20, HEALTH_WARRIOR = 30, HEALTH_MAGE = 15;

gf::builder game();

}  // namespace demo
