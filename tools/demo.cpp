#include "demo.h"

#include <string>
#include <utility>
#include <vector>

#include "defs.h"
#include "demo_art.h"
#include "map_asset.h"
#include "script_asm.h"

namespace demo {
namespace {

using gf::bytes;

bytes text_table(const std::vector<std::string> &texts) {
  bytes b;
  for (const std::string &t : texts) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  return b;
}

// A tile or object sprite: cell k of the tile page, standing in the cell's
// lower half; a tree fills the cell; water moves through its frames.
std::vector<gf::descriptor> tile_sprite(int k) {
  gf::descriptor d{.w = TILE, .h = TILE, .dir = 0};
  if (k == ART_TREE) d.h = 2 * TILE;
  int frames = k == ART_WATER ? WATER_FRAMES : 1;
  if (frames > 1) d.anim = 2;  // a loop
  for (int f = 0; f < frames; f++)
    d.frames.push_back({.atlas = 0, .x = (uint16_t)((k + f) * TILE), .y = (uint16_t)(k == ART_TREE ? 0 : TILE),
                        .w = (uint16_t)TILE, .h = (uint16_t)d.h});
  return {d};
}

// A character seen from the south, west, north and east (the directions in
// between show the nearest of these), two steps each, on atlas page 1.
std::vector<gf::descriptor> char_sprite(int look) {
  std::vector<gf::descriptor> dirs;
  for (int side = 0; side < 4; side++) {
    gf::descriptor d{.w = CHAR_W, .h = CHAR_H, .dir = (uint8_t)(2 * side), .anim = 2};
    for (int step = 0; step < 2; step++)
      d.frames.push_back({.atlas = 1, .x = (uint16_t)((2 * side + step) * CHAR_W), .y = (uint16_t)(look * CHAR_H),
                          .w = (uint16_t)CHAR_W, .h = (uint16_t)CHAR_H});
    dirs.push_back(d);
  }
  return dirs;
}

// The same number for the same map and tile on every build.
uint32_t scatter(int m, int c, int r) {
  uint32_t v = (uint32_t)(m * 7919 + c * 104729 + r * 1299709);
  v = (v ^ (v >> 15)) * 2246822519u;
  return (v ^ (v >> 13)) % 100;
}

// A 16 x 16 map, linked to its neighbours by name (south, west, north, east;
// none where the grid ends): grass with a band of water between sand, paths
// along row 5 and column 8 that meet the neighbours' paths, flowers, rocks,
// trees (as many in a hundred tiles as trees says), the sky behind and
// clouds drifting in front.
bytes map(gf::builder &g, int index, const char *s, const char *w, const char *n, const char *e, int band,
          int trees) {
  gf::map_def m;
  m.title = (uint32_t)index;
  const char *links[4] = {s, w, n, e};
  for (int i = 0; i < 4; i++) m.nbr[i] = links[i] ? g.str(links[i]) : 0;
  m.music = g.str("theme");
  m.layers = {{.pass = 1, .image = {4, 0}}, {.pass = 0, .speedx = 1, .period = 5, .image = {4, 1}}};
  const int side = 16, cells = side * side;
  m.tiles.assign((size_t)11 * cells, 0xFFFF);
  auto at = [&](int layer, int c, int r) -> uint16_t & { return m.tiles[(size_t)(layer * cells + r * side + c)]; };
  for (int r = 0; r < side; r++)
    for (int c = 0; c < side; c++) {
      bool wet = r == band, shore = r == band - 1 || r == band + 1, path = r == 5 || c == 8;
      at(0, c, r) = (uint16_t)(wet ? OBJ_WATER : shore ? (int)TILE_SAND : OBJ_GRASS);
      uint32_t k = scatter(index, c, r);
      if (path && !wet) at(1, c, r) = TILE_PATH;
      if (path || wet || shore) continue;
      if ((int)k < trees) at(7, c, r) = TILE_TREE;
      else if (k >= 97) at(4, c, r) = TILE_ROCK;
      else if (k >= 85) at(1, c, r) = TILE_FLOWERS;
    }
  return gf::map_asset(m);
}

gf::object item(int id, int32_t name, uint32_t eqmask, uint32_t price) {
  gf::object o;
  o.name = name;
  o.gridw = o.gridh = 1;
  o.grid = {1};
  o.icon = {1, (uint16_t)id};
  o.price = price;
  o.eqmask = eqmask;
  return o;
}

}  // namespace

gf::builder game() {
  namespace d = gf::defs;
  gf::builder g;
  g.set_id(GAME_ID);
  // Texts: 0-3 map titles, 4-9 option names, 10-11 quest titles, 12-13
  // quest descriptions, 14-19 object names, 20-21 the fisher and his words.
  g.lang("en", g.add_asset(text_table({"Harbour", "Market", "Forest", "Mill", "Warrior", "Mage", "Plain", "Hooded",
                                       "Strength", "Agility", "Find the lantern", "Help the miller",
                                       "Someone lost the harbour's lantern.", "The miller needs flour.", "Grass",
                                       "Water", "Sword", "Staff", "Potion", "Coin", "Fisher",
                                       "The fish bite well at the harbour today."}),
                            true),
         "English", {});
  g.named_list(3, {{g.add_asset(bytes(64, 0x55), false), "theme"}});
  // Atlas pages: tiles and objects, then characters; pictures: the sky and
  // the clouds of every map's parallax layers.
  g.unnamed_list(6, {g.add_asset(tile_page(), false), g.add_asset(char_page(), false)});
  g.unnamed_list(11, {g.add_asset(sky_picture(), false), g.add_asset(cloud_picture(), false)});
  const int cells[TILE_COUNT] = {ART_GRASS, ART_WATER, ART_SWORD,   ART_STAFF, ART_POTION, ART_COIN,
                                 ART_SKILL, ART_SAND,  ART_PATH, ART_FLOWERS, ART_ROCK,   ART_TREE};
  std::vector<std::vector<gf::descriptor>> sprites;
  for (int k : cells) sprites.push_back(tile_sprite(k));
  g.sprites(1, sprites);
  std::vector<std::vector<gf::descriptor>> looks;
  for (int l = 0; l < LOOK_COUNT; l++) looks.push_back(char_sprite(l));
  g.sprites(2, looks);

  g.attrs(POOL, MAX_PRIMARY, {},
          {{.kind = 0, .name = g.str("strength"), .text = 8},
           {.kind = 0, .name = g.str("agility"), .text = 9},
           {.kind = 1, .name = g.str("health"), .def = HEALTH_DEFAULT},
           {.kind = 2, .name = g.str("power"), .script = sa::assemble("PUSHA strength\nPUSH8 2\nMUL\nPUSHA agility\nADD\nEND", &g)},
           {.kind = 3, .name = g.str("gold"), .def = 100}});

  gf::option warrior{.name = 4,
                     .req = {{2, g.str("strength"), 3}, {255, g.str("health"), HEALTH_WARRIOR}},
                     .obj = {{1, {1, OBJ_SWORD}}}};
  gf::option mage{.name = 5, .req = {{255, g.str("health"), HEALTH_MAGE}}, .obj = {{1, {1, OBJ_STAFF}}}};
  g.charopts({{"class", {.opts = {warrior, mage}}}, {"look", {.opts = {{.name = 6, .spr = {{2, LOOK_PLAIN}}}, {.name = 7, .spr = {{2, LOOK_HOODED}}}}}}});

  g.objects({{OBJ_SWORD, item(OBJ_SWORD, 16, 1, 40)},
             {OBJ_STAFF, item(OBJ_STAFF, 17, 1, 30)},
             {OBJ_POTION, item(OBJ_POTION, 18, 0, 5)},
             {OBJ_COIN, item(OBJ_COIN, 19, 0, 1)},
             {OBJ_SWIMMING, item(OBJ_SWIMMING, -1, 0xFFFFFFFF, 0)}});

  // The fisher of the harbour greets whoever talks to him.
  d::definitions(g, 30, {{"greeting", d::dialog_asset({.text_a = 21})}});
  d::definitions(g, 28,
                 {{"fisher", d::npctype_asset({.text = 20,
                                               .sprites = {{2, LOOK_FISHER}},
                                               .events = {{.event = 0,
                                                           .code = sa::assemble(
                                                               "PUSHDLG greeting\nPUSH8 0\nCALL dialog\nEND", &g)}}})}});

  // Slot 0 starts every new character with two potions and puts it on the
  // harbour's path; in the player, where the demo has no characters to
  // choose, it then keeps the walk going. Slot 1 ticks once a minute.
  g.script_list(24, {{0, sa::assemble("PUSH8 2\nPUSHSPR 1 4\nCALL give\nPUSH8 0\nPUSHMAP harbour 8 5\n"
                                      "CALL location\nwalk: PUSH8 100\nCALL delay\nJMP walk",
                                      &g)},
                     {60000, sa::assemble("END", &g)}});
  d::definitions(g, 34,
                 {{"lantern", d::quest_asset({.global = 1, .title = 10, .desc = 12})},
                  {"flour", d::quest_asset({.global = 0, .title = 11, .desc = 13})}});

  // Maps last: the game data a player downloads ends where they begin.
  gf::map_list(g, {{"harbour", map(g, MAP_HARBOUR, "forest", nullptr, nullptr, "market", 2, 4)},
                   {"market", map(g, MAP_MARKET, "mill", "harbour", nullptr, nullptr, 12, 6)},
                   {"forest", map(g, MAP_FOREST, nullptr, nullptr, "harbour", "mill", 11, 30)},
                   {"mill", map(g, MAP_MILL, nullptr, "forest", "market", nullptr, 14, 8)}});
  return g;
}

}  // namespace demo
