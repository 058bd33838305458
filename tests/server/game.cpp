/*
 * Builds game files in memory for the server tests and measures the part of them a player
 * downloads. build() turns one set of options into a builder; server_game() returns that directly,
 * or rebuilds with new padding until game_datasize() reports the size asked for. The maps are
 * added after everything else, because the position of the first map marks the end of the
 * download. Failures to reach a size or to write a file are thrown as std::runtime_error.
 */
#include "game.h"

#include <stdexcept>

#include "map_asset.h"
#include "defs.h"
#include "reader.h"
#include "script_asm.h"

namespace {

// The same n gives the same bytes in every build. The i >> 7 term keeps the run from repeating
// every 256 bytes: byte 0 is 3, but byte 256 is 37.
bytes pattern(size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 131 + (i >> 7) * 17 + 3);
  return b;
}

bytes map_of(gf::builder &g, const char *east, const char *west) {
  gf::map_def m;
  m.nbr[3] = east ? g.str(east) : 0;  // east
  m.nbr[1] = west ? g.str(west) : 0;  // west
  m.tiles.assign(11 * 16 * 16, 0);
  return gf::map_asset(m);
}

std::string grid_name(int x, int y) { return "m" + std::to_string(x) + std::to_string(y); }

// The grid maps and "big", in map index order.
std::vector<std::pair<int, std::string>> grid_maps(gf::builder &g, int n) {
  std::vector<std::pair<int, std::string>> maps;
  // A neighbour outside the square gets name 0, meaning no link: with n = 2, link(1, 0) names
  // "m10" and link(2, 0) is 0.
  auto link = [&](int x, int y) { return x >= 0 && x < n && y >= 0 && y < n ? g.str(grid_name(x, y)) : 0u; };
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      gf::map_def m;
      m.nbr[0] = link(x, y + 1);  // south
      m.nbr[1] = link(x - 1, y);  // west
      m.nbr[2] = link(x, y - 1);  // north
      m.nbr[3] = link(x + 1, y);  // east
      // Each map is filled with its own index, so its tiles tell it apart: with n = 3, "m12" holds
      // 7 throughout.
      m.tiles.assign(11 * 16 * 16, (uint16_t)(y * n + x));
      maps.emplace_back(g.add_asset(gf::map_asset(m), true, true), grid_name(x, y));
    }
  // Points that do not compress: the asset stays above 16 pieces of 1262.
  gf::map_def big;
  gf::map_path path{.kind = 1};
  // The fixed seed makes the points identical in every build, and the unsigned arithmetic wraps by
  // definition.
  uint32_t r = 12345;
  for (int i = 0; i < 6000; i++) {
    r = r * 1103515245 + 12345;
    path.points.push_back({(int16_t)(r >> 16), (int16_t)(r >> 3)});
  }
  big.paths.push_back(path);
  big.tiles.assign(11 * 16 * 16, 0);
  maps.emplace_back(g.add_asset(gf::map_asset(big), true, true), "big");
  return maps;
}

gf::builder build(const server_game_opts &o, size_t padding) {
  namespace d = gf::defs;
  gf::builder g;
  g.set_id("SERVERTEST000001");
  g.sprites(1, std::vector<std::vector<gf::descriptor>>(4));
  std::vector<gf::attr> attrs = {{.kind = 0, .name = g.str("str")}};
  // These go in before dex and move it: with extra_vars = 2, dex is attribute 3, so SLOT_DEX and
  // the later slots hold only without extra variables.
  for (size_t i = 0; i < o.extra_vars; i++) attrs.push_back({.kind = 1, .name = g.str("v" + std::to_string(i)), .def = 1});
  attrs.push_back({.kind = 0, .name = g.str("dex")});
  attrs.push_back({.kind = 1, .name = g.str("hp"), .def = HP_DEFAULT});
  attrs.push_back({.kind = 2, .name = g.str("power"), .script = sa::assemble("PUSHA str\nPUSHA dex\nADD\nEND", &g)});
  attrs.push_back({.kind = 3, .name = g.str("gold"), .def = 100});
  g.attrs(o.extra_vars ? 0 : 4, 5, {}, attrs);
  gf::option warrior{.req = {{2, g.str("str"), 2}, {255, g.str("hp"), HP_WARRIOR}}, .obj = {{1, {1, 1}}}};
  gf::option mage{.obj = {{1, {1, 2}}}};
  g.charopts({{"class", {.opts = {warrior, mage}}}, {"look", {.opts = {{}, {}}}}});
  std::vector<std::pair<uint32_t, gf::object>> objs;
  for (uint32_t i = 0; i < 4; i++) objs.push_back({i, {.gridw = 1, .gridh = 1, .grid = {0}, .eqmask = 1}});
  g.objects(objs);
  if (!o.start.empty()) g.script_list(24, {{0, sa::assemble(o.start, &g)}});
  if (o.grid)
    d::definitions(g, 34, {{"crown", d::quest_asset({.global = 1})}, {"herb", d::quest_asset({})}});
  else
    d::definitions(g, 34, {{"crown", d::quest_asset({.global = 1})}});
  // Added before the first map, so that these bytes count towards the download.
  if (padding) g.add_asset(pattern(padding), false);
  if (o.grid) {
    g.named_list(35, grid_maps(g, o.grid));
  } else {
    // Maps refer to each other by name, so east can link to west before west has been added.
    int east = g.add_asset(map_of(g, nullptr, "west"), true, true);
    int west = g.add_asset(map_of(g, "east", nullptr), true, true);
    g.named_list(35, {{east, "east"}, {west, "west"}});
  }
  return g;
}

}  // namespace

// Needs a game with at least one map. Byte 64 holds the length n of a block that follows it, and
// asset positions count from that block's end at 68 + n. With n = 100 and the first map at 5000,
// the result is 68 + 100 + 5000 - 64 = 5104.
uint64_t game_datasize(gf::builder &g) {
  bytes b = g.build();
  rd_t r(b.data(), b.size());
  r.seek(64);
  uint32_t n = r.u32();
  // The map list's first entry is the first map asset: maps come last.
  uint64_t first = UINT64_MAX;
  for (size_t h = 0; h < g.num_assets(); h++)
    if (g.asset_at((int)h).map) first = std::min(first, g.asset_pos((int)h));
  return 68 + n + first - 64;
}

bytes game_data(gf::builder &g) {
  bytes b = g.build();
  uint64_t n = game_datasize(g);
  return bytes(b.begin() + 64, b.begin() + 64 + (long)n);
}

gf::builder server_game(const server_game_opts &o) {
  if (!o.datasize) return build(o, o.padding);
  // The directory's compressed size moves with the padding's: settle.
  size_t padding = 1;
  for (int i = 0; i < 20; i++) {
    gf::builder g = build(o, padding);
    uint64_t have = game_datasize(g);
    if (have == o.datasize) return g;
    // Stops when everything but the padding already fills the wanted size, as the subtraction
    // below would then reach zero or wrap.
    if (have > o.datasize + padding - 1) break;
    // have - padding is the size of the rest. Wanting 10000 and getting 3001 with padding 1, the
    // rest is 3000 and the next try uses 7000; if the directory then grows by 2, the one after
    // uses 6998.
    padding = (size_t)(o.datasize - (have - padding));
  }
  throw std::runtime_error("cannot make game data of the size asked");
}

std::string write_game(const gf::builder &g, const std::string &path) {
  if (!g.write(path)) throw std::runtime_error("cannot write " + path);
  return path;
}
