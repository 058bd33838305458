#include "demo.h"

#include <string>
#include <utility>
#include <vector>

#include "defs.h"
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

// One 32 x 32 sprite facing south, its frame on atlas page 0.
std::vector<gf::descriptor> sprite(uint16_t x) {
  return {{.w = 32, .h = 32, .dir = 0, .frames = {{.atlas = 0, .x = x, .w = 32, .h = 32}}}};
}

// A 16 x 16 map: grass with a band of water, linked to its neighbours by
// name (south, west, north, east; none where the grid ends).
bytes map(gf::builder &g, uint32_t title, const char *s, const char *w, const char *n, const char *e, int band) {
  gf::map_def m;
  m.title = title;
  const char *links[4] = {s, w, n, e};
  for (int i = 0; i < 4; i++) m.nbr[i] = links[i] ? g.str(links[i]) : 0;
  m.music = g.str("theme");
  const size_t side = 16, layer = side * side;
  m.tiles.assign(11 * layer, 0xFFFF);
  for (size_t i = 0; i < layer; i++) m.tiles[i] = (i / side == (size_t)band) ? OBJ_WATER : OBJ_GRASS;
  return gf::map_asset(m);
}

gf::object item(int32_t name, uint32_t eqmask, uint32_t price) {
  gf::object o;
  o.name = name;
  o.gridw = o.gridh = 1;
  o.grid = {1};
  o.icon = {1, 0};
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
  // quest descriptions, 14-19 object names.
  g.lang("en", g.add_asset(text_table({"Harbour", "Market", "Forest", "Mill", "Warrior", "Mage", "Plain", "Hooded",
                                       "Strength", "Agility", "Find the lantern", "Help the miller",
                                       "Someone lost the harbour's lantern.", "The miller needs flour.", "Grass",
                                       "Water", "Sword", "Staff", "Potion", "Coin"}),
                            true),
         "English", {});
  g.named_list(3, {{g.add_asset(bytes(64, 0x55), false), "theme"}});
  g.unnamed_list(6, {g.add_asset(gf::png(2, 1, {0xFF2E8B57, 0xFFB48246}), false)});
  std::vector<std::vector<gf::descriptor>> sprites;
  for (int i = 0; i < OBJ_COUNT; i++) sprites.push_back(sprite((uint16_t)(i * 32)));
  g.sprites(1, sprites);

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
  g.charopts({{"class", {.opts = {warrior, mage}}}, {"look", {.opts = {{.name = 6}, {.name = 7}}}}});

  g.objects({{OBJ_SWORD, item(16, 1, 40)},
             {OBJ_STAFF, item(17, 1, 30)},
             {OBJ_POTION, item(18, 0, 5)},
             {OBJ_COIN, item(19, 0, 1)},
             {OBJ_SWIMMING, item(-1, 0xFFFFFFFF, 0)}});

  // Slot 0 starts every new character with two potions; slot 1 ticks once a
  // minute.
  g.script_list(24, {{0, sa::assemble("PUSH8 2\nPUSHSPR 1 4\nCALL give\nEND", &g)},
                     {60000, sa::assemble("END", &g)}});
  d::definitions(g, 34,
                 {{"lantern", d::quest_asset({.global = 1, .title = 10, .desc = 12})},
                  {"flour", d::quest_asset({.global = 0, .title = 11, .desc = 13})}});

  // Maps last: the game data a player downloads ends where they begin.
  gf::map_list(g, {{"harbour", map(g, 0, "forest", nullptr, nullptr, "market", 3)},
                   {"market", map(g, 1, "mill", "harbour", nullptr, nullptr, 7)},
                   {"forest", map(g, 2, nullptr, nullptr, "harbour", "mill", 11)},
                   {"mill", map(g, 3, nullptr, "forest", "market", nullptr, 14)}});
  return g;
}

}  // namespace demo
