// Map assets: a stored asset is inflated and its layout read through one
// bounded cursor into a map_t; every count is cut at the end of the asset.
#include <algorithm>
#include <cstdio>

#include "inflate.h"
#include "map.h"
#include "platform.h"
#include "rle.h"

namespace {

void say(const char *msg) {
  if (main_verbose >= 2) printf("%s: %s\r\n", main_progname, msg);
}

// Tiles a side of the world's maps; 0 when the geometry is not one the
// header check lets through, so no size is ever derived from it.
uint64_t map_side() {
  int64_t s = world.mapsize;
  return s >= 1 && s <= (int64_t(1) << WORLD_MAPSIZE_MAX) ? (uint64_t)s : 0;
}

// Neighbours are found by the text of their name, so that a map links to
// whichever game file last provided that map.
int read_neighbour(rd_t &r, int f) {
  uint32_t off = r.u24();
  return off == 0 ? -1 : world_find_name(world.map, world_str(f, off));
}

void read_parallax(rd_t &r, int f, int n, map_t &m) {
  // A layer cut short by the end of the asset is not kept.
  for (int i = 0; i < n && r.has(10); i++) {
    map_parallax_t p;
    p.pass = r.u8();
    p.speedx = r.i8();
    p.camx = r.i8();
    p.speedy = r.i8();
    p.camy = r.i8();
    p.period = r.u16();
    p.image = world_ref_sprcat(r, f);
    m.parallax.push_back(p);
  }
}

void read_paths(rd_t &r, int n, map_t &m) {
  for (int i = 0; i < n && r.has(3); i++) {
    map_path_t p;
    p.kind = r.u8();
    size_t points = std::min<size_t>(r.u16(), r.left() / 4);
    p.xy.resize(points * 2);
    for (int16_t &v : p.xy) v = r.i16();
    m.path.push_back(std::move(p));
  }
}

// Decodes up to len bytes of run-length tile data into 11 layers of s x s
// values and turns the file's local sprite indices into world indices.
void read_tiles(rd_t &r, int f, uint64_t s, uint32_t len, map_t &m) {
  size_t n = std::min<size_t>(len, r.left());
  if (n == 0) return;
  uint64_t layer = s * s;
  m.tiles.assign((size_t)(MAP_LAYERS * layer), MAP_EMPTY);
  int count = (int)m.tiles.size();
  rle_decode(r.take(n), (int)n, m.tiles.data(), &count);
  const int32_t *base = world.files[(size_t)f].base;
  for (int k = 0; k < MAP_LAYERS; k++) {
    // Layers 5 and 6 hold category-0 sprites, the others category 1. Past
    // 65535 sprites of a category the sum wraps: a wrong picture, never a bad
    // access, since drawing checks every index against its table.
    uint16_t b = (uint16_t)base[k == 5 || k == 6 ? 0 : 1];
    uint16_t *v = m.tiles.data() + (size_t)k * layer;
    for (uint64_t i = 0; i < layer; i++)
      if (v[i] != MAP_EMPTY) v[i] = (uint16_t)(v[i] + b);
  }
}

}  // namespace

map_t *map_decode(const void *data, size_t length, int m) {
  if (!data || length == 0 || m < 0 || (size_t)m >= world.map.size()) return nullptr;
  int f = world.map[(size_t)m].file;
  uint64_t s = map_side();
  if (f < 0 || f >= world.numfiles || s == 0) return nullptr;
  std::vector<uint8_t> raw;
  if (!core_inflate(data, length, raw, MAP_ASSET_MAX) || raw.size() < MAP_HEAD) {
    say("uncompression error");
    return nullptr;
  }
  rd_t r(raw.data(), raw.size());
  map_t *map = new map_t;
  map->index = m;
  uint32_t title = r.u24();
  map->title = title == WORLD_NONE24 ? -1 : (int32_t)title;
  for (int32_t &n : map->nbr) n = read_neighbour(r, f);
  map->property = r.u16();
  map->sprite = world_ref_sprcat(r, f);
  // By name, not by identity: an extension that replaces this music by name
  // keeps it playing on the maps of earlier files.
  map->music = world_find_name(world.music, world_str(f, r.u24()));
  int parallax = r.u8(), paths = r.u8();
  uint32_t tiles = r.u24();
  read_parallax(r, f, parallax, *map);
  read_paths(r, paths, *map);
  read_tiles(r, f, s, tiles, *map);
  map->flags.assign((size_t)(s * s), 0);
  return map;
}

map_t *map_read(int m) {
  if (m < 0 || (size_t)m >= world.map.size()) return nullptr;
  const world_asset_t &a = world.map[(size_t)m];
  if (a.pos == 0 || a.size == 0) return nullptr;
  // The stored size is checked against the file before anything is allocated.
  if (a.file < 0 || a.file >= world.numfiles || a.pos > (uint64_t)world.files[(size_t)a.file].size ||
      a.size > (uint64_t)world.files[(size_t)a.file].size - a.pos) {
    say("error reading asset");
    return nullptr;
  }
  std::vector<uint8_t> stored(a.size);
  if (world_pread(a.file, a.pos, stored.data(), a.size) != (int64_t)a.size) {
    say("error reading asset");
    return nullptr;
  }
  return map_decode(stored.data(), stored.size(), m);
}

void map_free(map_t *map) { delete map; }
