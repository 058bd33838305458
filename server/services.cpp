// World services of the server: the map-neighbour table built once at
// start-up, where one map lies around another, whether two entities are in
// reach of each other, the map asset a player is sent (with the world's
// ground override applied) and a user's packed inventory.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "inflate.h"
#include "map.h"
#include "platform.h"
#include "reader.h"
#include "rle.h"
#include "services.h"
#include "state.h"

namespace {

// Tests the declared count and the vector's real size, so an index that passes can be used on
// world.map directly. The -1 that marks a missing neighbour fails here too.
bool is_map(int m) { return m >= 0 && m < world.nummap && (size_t)m < world.map.size(); }

// Entry i of map m's row, -1 none (also for no map or no table).
int nbr(int m, int i) {
  // The table is flat, one row of numnbr entries per map: with 4 entries a row, entry 3 of map 2
  // is at 11. A negative m wraps to a huge index here, but is_map rejects it before the table is
  // read.
  size_t at = (size_t)m * (size_t)world.numnbr + (size_t)i;
  return is_map(m) && i < world.numnbr && at < world.mapnbr.size() ? world.mapnbr[at] : -1;
}

// The stored asset of map m, read only when it lies inside its file.
bool read_stored(int m, std::vector<uint8_t> &out) {
  out.clear();
  const world_asset_t &a = world.map[(size_t)m];
  if (a.file < 0 || a.file >= world.numfiles) return false;
  const world_file_t &f = world.files[(size_t)a.file];
  // The position is tested first so that the subtraction cannot wrap. In a file of 100 bytes, an
  // asset of 20 at position 90 is refused, as only 10 remain.
  if (a.pos > (uint64_t)f.size || a.size > (uint64_t)f.size - a.pos) return false;
  out.resize(a.size);
  return world_pread(a.file, a.pos, out.data(), a.size) == (int64_t)a.size;
}

void say(const char *fmt, unsigned m) {
  if (main_verbose < 2) return;
  printf(fmt, main_progname, m);
}

// Offset of a name inside file f's string table; 0 (none) when it is not there.
uint32_t str_off(int f, const char *name) {
  if (!name || f < 0 || f >= world.numfiles) return 0;
  const std::vector<char> &t = world.files[(size_t)f].str;
  // The offset is a pointer difference, so name must point into this very table; an equal string
  // stored elsewhere gives 0.
  if (t.empty() || name < t.data() || name >= t.data() + t.size()) return 0;
  return (uint32_t)(name - t.data());
}

// Byte buffer for the packed formats, low byte first: u24 of 0x123456 appends 56 34 12. Bits above
// the written width are dropped.
struct out_t {
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back((uint8_t)v); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u24(uint32_t v) {
    u16(v);
    u8(v >> 16);
  }
  // A sprite reference: category byte and the file's local index.
  void spr(const world_sprref_t &s, int f) {
    u8((uint32_t)s.cat);
    int32_t base = s.cat >= 0 && s.cat < WORLD_NBASE && f >= 0 && f < world.numfiles ? world.files[(size_t)f].base[s.cat] : 0;
    // Sprite indices in memory count across files, so the file's base comes off: index 130 with
    // base 100 is written as 30. An index below the base cannot be expressed in this file and
    // becomes 0xFFFF, like no sprite.
    u16(s.idx == WORLD_NOSPR || s.idx < base ? 0xFFFF : (uint32_t)(s.idx - base));
  }
};

}  // namespace

void server_neighbours() {
  world.mapnbr.clear();
  if (world.nummap <= 0 || world.numnbr <= 0) return;
  // Every entry starts as -1, so a map whose asset cannot be read or unpacked keeps a row without
  // neighbours and the loop goes on.
  world.mapnbr.assign((size_t)world.nummap * (size_t)world.numnbr, -1);
  std::vector<uint8_t> stored, raw;
  for (int m = 0; m < world.nummap && (size_t)m < world.map.size(); m++) {
    if (!read_stored(m, stored) || stored.empty()) {
      say("%s: error reading asset, map %u\r\n", (unsigned)m);
      continue;
    }
    if (!core_inflate(stored.data(), stored.size(), raw, MAP_ASSET_MAX) || raw.size() < MAP_HEAD) {
      say("%s: uncompression error, map %u\r\n", (unsigned)m);
      continue;
    }
    rd_t r(raw.data(), raw.size());
    // Steps over the title, which server_map_encode also writes as the first three bytes; the
    // neighbours' name offsets follow it.
    r.skip(3);
    int f = world.map[(size_t)m].file;
    for (int i = 0; i < world.numnbr; i++) {
      uint32_t off = r.u24();
      world.mapnbr[(size_t)m * (size_t)world.numnbr + (size_t)i] =
          off == 0 ? -1 : world_find_name(world.map, world_str(f, off));
    }
  }
}

// The result is a cell of a 3 by 3 grid counted row by row from the top left, with a in the middle
// (4): 1 is north, 3 west, 5 east, 7 south. It is -1 when b does not lie around a.
int server_map_dir(int a, int b) {
  if (world.mapnbr.empty() || !is_map(a) || !is_map(b)) return -1;
  switch (world.mapkind) {
    case MAP_KIND_ORTHO:
    case MAP_KIND_ISO: {
      static const int edge[4] = {7, 3, 1, 5};
      for (int i = 0; i < 4; i++)
        if (b == nbr(a, i)) return edge[i];
      // Rows hold no diagonals for these kinds, so they are found through the map to the south or
      // north: if a's south is 5 and 5's west is 9, then 9 lies at 6.
      int s = nbr(a, MAP_SOUTH), n = nbr(a, MAP_NORTH);
      if (s != -1 && b == nbr(s, MAP_WEST)) return 6;
      if (s != -1 && b == nbr(s, MAP_EAST)) return 8;
      if (n != -1 && b == nbr(n, MAP_WEST)) return 0;
      if (n != -1 && b == nbr(n, MAP_EAST)) return 2;
      return -1;
    }
    case MAP_KIND_HEXV:
    case MAP_KIND_HEXH: {
      // One row per hex kind, picked by its distance from MAP_KIND_HEXV, so MAP_KIND_HEXH must
      // directly follow it. All six neighbours are direct; the first row leaves out cells 1 and 7,
      // the second 3 and 5.
      static const int slot[2][6] = {{6, 3, 0, 2, 5, 8}, {7, 6, 0, 1, 2, 8}};
      for (int i = 0; i < 6; i++)
        if (b == nbr(a, i)) return slot[world.mapkind - MAP_KIND_HEXV][i];
      return -1;
    }
    default:
      return -1;
  }
}

// Fills out with m itself first, even when m is no map, and returns the count. Four sides and four
// diagonals make 9 at most, which is the array's size.
int server_map_around(int m, int out[9]) {
  int n = 0;
  out[n++] = m;
  auto add = [&](int b) {
    // A map reached by two ways, as in a small world that wraps round, is listed once.
    if (is_map(b) && std::find(out, out + n, b) == out + n) out[n++] = b;
  };
  if (world.mapnbr.empty() || !is_map(m)) return n;
  switch (world.mapkind) {
    case MAP_KIND_ORTHO:
    case MAP_KIND_ISO: {
      for (int i = 0; i < 4; i++) add(nbr(m, i));
      for (int side : {nbr(m, MAP_SOUTH), nbr(m, MAP_NORTH)}) {
        if (side == -1) continue;
        add(nbr(side, MAP_WEST));
        add(nbr(side, MAP_EAST));
      }
      return n;
    }
    case MAP_KIND_HEXV:
    case MAP_KIND_HEXH:
      for (int i = 0; i < 6; i++) add(nbr(m, i));
      return n;
    default:
      return n;
  }
}

int server_in_range(const entity_t *a, const entity_t *b) {
  if (!a || !b || !is_map(a->map) || !is_map(b->map)) return 0;
  int ca = 0, ra = 0, cb = 0, rb = 0;
  map_from_screen(a->x, a->y, &ca, &ra);
  map_from_screen(b->x, b->y, &cb, &rb);
  // Tile distances, widened to 64 bits before the squares are summed.
  int64_t dx = (int64_t)cb - ca, dy = (int64_t)rb - ra, s = world.mapsize;
  if (a->map != b->map) {
    if (world.mapnbr.empty() || world.mapkind > MAP_KIND_ISO) return 0;
    // Offsets of b's map in tiles, in the order the first match wins.
    int m = a->map, south = nbr(m, MAP_SOUTH), north = nbr(m, MAP_NORTH);
    struct {
      int map;
      int64_t ox, oy;
    } const around[] = {
        {south, 0, s},
        {nbr(m, MAP_WEST), -s, 0},
        {north, 0, -s},
        {nbr(m, MAP_EAST), s, 0},
        {south == -1 ? -1 : nbr(south, MAP_WEST), -s, s},
        {south == -1 ? -1 : nbr(south, MAP_EAST), s, s},
        {north == -1 ? -1 : nbr(north, MAP_WEST), -s, -s},
        {north == -1 ? -1 : nbr(north, MAP_EAST), s, -s},
    };
    bool found = false;
    for (const auto &o : around)
      if (o.map != -1 && o.map == b->map) {
        // Moves b into a's tile coordinates. With maps 64 tiles wide, a in column 63 and b in
        // column 1 of the map to the east give 1 - 63 + 64 = 2.
        dx += o.ox;
        dy += o.oy;
        found = true;
        break;
      }
    if (!found) return 0;
  }
  // Closer than 3 tiles in a straight line: 2 and 2 give 8, in reach; 3 and 0 give 9, not.
  return dx * dx + dy * dy < 9;
}

std::vector<uint8_t> server_map_encode(const map_t &map) {
  std::vector<uint8_t> none;
  if (!is_map(map.index)) return none;
  int f = world.map[(size_t)map.index].file;
  out_t o;
  o.u24(map.title < 0 ? WORLD_NONE24 : (uint32_t)map.title & 0xFFFFFF);
  for (int32_t n : map.nbr) o.u24(is_map(n) ? str_off(world.map[(size_t)n].file, world.map[(size_t)n].name) : 0);
  o.u16((uint32_t)map.property);
  o.spr(map.sprite, f);
  bool music = map.music >= 0 && (size_t)map.music < world.music.size();
  o.u24(music ? str_off(world.music[(size_t)map.music].file, world.music[(size_t)map.music].name) : WORLD_NONE24);
  // Each count is stored in one byte, so entries past 255 are left out.
  size_t P = std::min<size_t>(map.parallax.size(), 255), Q = std::min<size_t>(map.path.size(), 255);
  o.u8((uint32_t)P);
  o.u8((uint32_t)Q);
  // Remembers where the tile data's length belongs. It is filled in after encoding, and stays 0
  // when the map has no full set of layers.
  size_t lat = o.b.size();
  o.u24(0);
  for (size_t i = 0; i < P; i++) {
    const map_parallax_t &p = map.parallax[i];
    o.u8(p.pass);
    o.u8((uint8_t)p.speedx);
    o.u8((uint8_t)p.camx);
    o.u8((uint8_t)p.speedy);
    o.u8((uint8_t)p.camy);
    o.u16((uint32_t)p.period);
    o.spr(p.image, f);
  }
  for (size_t i = 0; i < Q; i++) {
    const map_path_t &p = map.path[i];
    // xy holds x and y in turn, so n counts points and twice as many values are written.
    size_t n = std::min<size_t>(p.xy.size() / 2, 65535);
    o.u8(p.kind);
    o.u16((uint32_t)n);
    for (size_t k = 0; k < 2 * n; k++) o.u16((uint16_t)p.xy[k]);
  }
  uint64_t layer = (uint64_t)world.mapsize * (uint64_t)world.mapsize;
  if (!map.tiles.empty() && map.tiles.size() == MAP_LAYERS * layer && f >= 0 && f < world.numfiles) {
    // Back to the file's local sprite indices, as the reader adds the base.
    std::vector<uint16_t> t(map.tiles);
    const int32_t *base = world.files[(size_t)f].base;
    for (int k = 0; k < MAP_LAYERS; k++) {
      // Layers 5 and 6 hold sprites of category 0, the others of category 1, and each has its own
      // base. Empty tiles are markers, not indices, and must stay unchanged.
      uint16_t b = (uint16_t)base[k == 5 || k == 6 ? 0 : 1];
      uint16_t *v = t.data() + (size_t)k * layer;
      for (uint64_t i = 0; i < layer; i++)
        if (v[i] != MAP_EMPTY) v[i] = (uint16_t)(v[i] - b);
    }
    size_t at = o.b.size();
    o.b.resize(at + 3 * t.size());
    int len = 0;
    rle_encode(t.data(), (int)t.size(), o.b.data() + at, &len);
    if (len < 0 || (uint64_t)len > WORLD_NONE24) return none;
    // Cuts the buffer from the three bytes per tile set aside for the encoder to what it wrote.
    o.b.resize(at + (size_t)len);
    o.b[lat] = (uint8_t)len;
    o.b[lat + 1] = (uint8_t)(len >> 8);
    o.b[lat + 2] = (uint8_t)(len >> 16);
  }
  // compressBound gives room for the worst case; compress2 then replaces zlen with the real
  // length.
  uLongf zlen = compressBound((uLong)o.b.size());
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, o.b.data(), (uLong)o.b.size(), 9) != Z_OK) return none;
  z.resize(zlen);
  return z;
}

// Without a ground override the stored, still compressed bytes are returned as they are. With one,
// the map is decoded, changed and encoded again. An empty result means there is nothing to send.
std::vector<uint8_t> server_map_read(int m) {
  std::vector<uint8_t> stored;
  if (!is_map(m) || world.map[(size_t)m].pos == 0 || world.map[(size_t)m].size == 0) return stored;
  if (!read_stored(m, stored)) {
    if (main_verbose >= 2) printf("%s: error reading asset\r\n", main_progname);
    stored.clear();
    return stored;
  }
  if ((size_t)m >= world.ground.size() || world.ground[(size_t)m].empty()) return stored;
  map_t *map = map_decode(stored.data(), stored.size(), m);
  if (!map) return {};
  size_t layer = (size_t)world.mapsize * (size_t)world.mapsize;
  // A map stored without tiles gets all its layers, empty, so that the override has a place to go.
  if (map->tiles.empty()) map->tiles.assign(MAP_LAYERS * layer, MAP_EMPTY);
  const std::vector<uint16_t> &g = world.ground[(size_t)m];
  // Replaces layer 4 only. With a mapsize of 64 it starts at 4 * 4096 = 16384; an override shorter
  // than a layer leaves the remaining tiles as they were.
  std::copy_n(g.begin(), std::min(g.size(), layer), map->tiles.begin() + 4 * (ptrdiff_t)layer);
  std::vector<uint8_t> out = server_map_encode(*map);
  map_free(map);
  return out;
}

// Packs a 16-bit count and then six bytes per item, compressed into out. Returns the compressed
// length, or 0 for no such user, an empty inventory or a capacity that is too small.
int server_pack_items(int u, uint8_t *out, int capacity) {
  if (u < 0 || (size_t)u >= world.user.size() || !world.user[(size_t)u] || !out || capacity <= 0) return 0;
  const std::vector<entity_item_t> &inv = world.user[(size_t)u]->ent.inv;
  if (inv.empty()) return 0;
  size_t n = std::min<size_t>(inv.size(), 65535);
  out_t o;
  o.u16((uint32_t)n);
  for (size_t i = 0; i < n; i++) {
    // The quantity goes out as two 16-bit halves, low first: 70000 becomes 4464 and 1.
    o.u16((uint32_t)inv[i].qty);
    o.u16((uint32_t)inv[i].qty >> 16);
    o.u16((uint32_t)inv[i].obj);
  }
  uLongf zlen = (uLongf)capacity;
  if (compress2(out, &zlen, o.b.data(), (uLong)o.b.size(), 9) != Z_OK) return 0;
  return (int)zlen;
}
