// Asset lists, sprite sections and the reference decoders every section
// reader uses.
#include <algorithm>
#include <climits>

#include "world.h"

int world_add_asset(std::vector<world_asset_t> &list, int32_t &count, int file, uint64_t position, uint32_t size,
                    const char *name) {
  // An entry without a name cannot be looked up: it is not registered.
  if (!name) return -1;
  world_asset_t a{file, position, size, name};
  int i = world_lookup(list, name);
  if (i >= 0) {
    list[(size_t)i] = a;
    return i;
  }
  list.push_back(a);
  count = (int32_t)list.size();
  return count - 1;
}

int world_add_assets(std::vector<world_asset_t> &list, int32_t &count, int file, uint32_t n_dir, int n,
                     rd_t entries) {
  if (n <= 0) return 0;
  for (int i = 0; i < n && entries.has(16); i++) {
    uint64_t pos = entries.u64() + 68 + n_dir;
    uint32_t size = entries.u32();
    entries.skip(4);
    list.push_back({file, pos, size, nullptr});
  }
  count = (int32_t)list.size();
  return 1;
}

namespace {

// Direction descriptors of one inflated sprite asset into its eight records.
void read_descriptors(rd_t r, int d, int atlas_base, world_sprite_t *dirs) {
  for (int k = 0; k < d && r.has(6); k++) {
    int w = r.u16(), h = r.u16(), bits = r.u8(), n = r.u8();
    if (n == 0) continue;
    world_sprite_t &rec = dirs[bits & 7];
    rec.w = w;
    rec.h = h;
    rec.anim = bits >> 6;
    rec.frame.assign((size_t)n, world_frame_t{});  // replaces an earlier descriptor's
    for (world_frame_t &fr : rec.frame) {
      // Frames that do not fit stay zero, and nothing after them is read.
      if (!r.has(14)) return;
      int first = r.u16();
      fr.atlas = (first & 0x0FFF) + atlas_base;
      fr.transform = first >> 12;
      fr.x = r.u16();
      fr.y = r.u16();
      fr.w = r.u16();
      fr.h = r.u16();
      fr.dx = r.u16();
      fr.dy = r.u16();
    }
  }
}

}  // namespace

int world_read_sprites(int category, int file, uint32_t n_dir, int n, rd_t entries) {
  if (category < 0 || category > 3 || file < 0 || file >= world.numfiles) return 0;
  std::vector<world_sprite_t> &table = world.spr[category];
  int32_t &count = world.numspr[category];
  // Each entry makes its eight records whether its asset loads or not: the
  // count stops where the file's own indices end.
  int room = WORLD_SPRITES_PER_FILE - (count - world.files[(size_t)file].base[category]);
  n = std::min(n, room);
  if (n <= 0 || count > INT_MAX / 8 - n) return 0;
  size_t first = (size_t)count;
  table.resize((first + (size_t)n) * 8);
  int atlas_base = world.files[(size_t)file].base[WORLD_BASE_ATLAS];
  std::vector<uint8_t> asset;
  world_area_t area;
  for (int i = 0; i < n && entries.has(16); i++) {
    uint64_t pos = entries.u64() + 68 + n_dir;
    uint32_t size = entries.u32();
    int d = (int)(entries.u32() >> 24);
    if (!world_inflate_listed(area, file, n_dir, pos, size, entries, asset)) continue;
    read_descriptors(rd_t(asset.data(), asset.size()), d, atlas_base, &table[(first + (size_t)i) * 8]);
  }
  count += n;
  return 1;
}

void world_read_named(int kind, int f, uint32_t n_dir, rd_t body) {
  std::vector<world_asset_t> *list;
  int32_t *count;
  switch (kind) {
    case WORLD_SEC_FONT: list = &world.font, count = &world.numfont; break;
    case WORLD_SEC_MUSIC: list = &world.music, count = &world.nummusic; break;
    case WORLD_SEC_SOUND: list = &world.sound, count = &world.numsound; break;
    case WORLD_SEC_MOVIE: list = &world.movie, count = &world.nummovie; break;
    case WORLD_SEC_MAP: list = &world.map, count = &world.nummap; break;
    default: return;
  }
  for (size_t i = body.size / 16; i > 0; i--) {
    uint64_t pos = body.u64() + 68 + n_dir;
    uint32_t size = body.u32();
    world_add_asset(*list, *count, f, pos, size, world_str(f, body.u32() & 0xFFFFFF));
  }
}

world_sprref_t world_ref_sprite(rd_t &r, int category, int file) {
  world_sprref_t out;
  out.cat = (category < 0 || category > 4) ? 4 : category;
  out.idx = WORLD_NOSPR;
  if (!r.has(2)) {
    r.skip(2);
    return out;
  }
  uint16_t v = r.u16();
  if (v == 0xFFFF || file < 0 || file >= world.numfiles) return out;
  int64_t idx = (int64_t)v + world.files[(size_t)file].base[out.cat];
  int64_t limit = out.cat < 4 ? world.numspr[out.cat] : world.numimg;
  if (idx < limit) out.idx = (int32_t)idx;
  return out;
}

world_sprref_t world_ref_sprcat(rd_t &r, int file) {
  int c = r.u8();
  return world_ref_sprite(r, c, file);
}

namespace {

// The string of a 3-byte name reference, or none (also when cut short).
const char *ref_name(rd_t &r, int file) {
  if (!r.has(3)) {
    r.skip(3);
    return nullptr;
  }
  return world_str(file, r.u24());
}

// Identity match: the very string of this file's table, not equal text. A
// list of unique names holds it only at the entry of its text.
template <class T>
int find_same(const std::vector<T> &list, const char *name) {
  int i = world_lookup(list, name);
  return i >= 0 && list[(size_t)i].name == name ? i : -1;
}

}  // namespace

int world_ref_asset(rd_t &r, int file, const std::vector<world_asset_t> &list) {
  return find_same(list, ref_name(r, file));
}

int world_ref_cutscene(rd_t &r, int file) { return find_same(world.cut, ref_name(r, file)); }

// Attributes of several files may share a name: the index is by pointer.
int world_ref_attr(rd_t &r, int file) { return world_lookup_same(world.attr, ref_name(r, file)); }

world_fontref_t world_ref_font(rd_t &r, int file) {
  world_fontref_t out;
  out.style = r.u8();
  int size = r.u8();
  out.size = (uint8_t)(size < 8 ? 8 : size > 192 ? 192 : size);
  out.font = world_ref_asset(r, file, world.font);
  return out;
}

int world_ref_num(rd_t &r) {
  if (!r.has(3)) {
    r.skip(3);
    return -1;
  }
  uint32_t v = r.u24();
  return v == WORLD_NONE24 ? -1 : (int)v;
}
