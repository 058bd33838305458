// Game files for the server tests, built at run time. server_game() is a
// small game with everything registration looks at; its knobs choose the
// start script and the exact size of the game data a player downloads.
#pragma once

#include <string>
#include <vector>

#include "gamefile.h"

using gf::bytes;

// Attributes: str, dex (primaries, pool 4, maximum 5), hp (variable,
// default 5), power (formula str + dex), gold (global). Categories "class"
// (warrior needs str >= 2 and sets hp 9; mage) and "look" (plain, fancy).
// Objects 0-3. Quest "crown" (global). Maps "east", "west", or with grid a
// square of linked maps, the map "big" and the quest "herb" (not global).
enum { SLOT_STR, SLOT_DEX, SLOT_HP, SLOT_POWER };
constexpr int HP_DEFAULT = 5, HP_WARRIOR = 9;

struct server_game_opts {
  std::string start = "END";  // start script source (slot 0, interval 0); empty: none
  uint64_t datasize = 0;      // game data size wanted; 0: whatever it comes to
  size_t padding = 0;         // raw bytes in the game data (pattern), when datasize is 0
  size_t extra_vars = 0;      // variables inserted between the two primaries (long registrations)
  // Maps "m<x><y>" in a grid x grid square, index y * grid + x, each linked
  // to its south, west, north and east neighbours, then "big", linked to
  // nothing, whose asset takes more than 16 pieces; 0: "east" and "west".
  int grid = 0;
};

// Index of quest "herb" in a grid game ("crown" is 0).
constexpr int QUEST_HERB = 1;

gf::builder server_game(const server_game_opts &o = {});
// A game's datasize as a player sees it: the first map's position - 64.
uint64_t game_datasize(gf::builder &g);
// The bytes of a built file from 64 up to its first map.
bytes game_data(gf::builder &g);
// Writes a game file; its path.
std::string write_game(const gf::builder &g, const std::string &path);
