/*
 * Encodes game-file parts as little-endian bytes and joins them into a file. Callers add assets,
 * which return handles, and sections whose list entries hold a handle as a fix-up over zeroed
 * bytes. build() has directory() lay out the section bodies and patch copies of them with
 * positions from positions(), then writes header, packed directory, CRC and assets. build() and
 * positions() must walk the assets in the same order, or entries would point at the wrong data.
 * Building leaves the builder unchanged, so more can be added afterwards.
 */
#include "gamefile.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "stb_image_write.h"

namespace gf {

bytes zlib(std::span<const uint8_t> data) {
  // compressBound gives the worst-case size; compress2 then sets n to the bytes used. Empty input
  // still yields a short stream, so an empty result means failure.
  uLongf n = compressBound((uLong)data.size());
  bytes out(n);
  if (compress2(out.data(), &n, data.data(), (uLong)data.size(), 9) != Z_OK) return {};
  out.resize(n);
  return out;
}

void put(bytes &b, uint64_t v, int n) {
  // Bytes of v above the n written are dropped: 0x12345 in 2 bytes becomes 45 23.
  for (int i = 0; i < n; i++, v >>= 8) b.push_back((uint8_t)v);
}

void put_num(bytes &b, int32_t v) { put(b, v < 0 ? NONE : (uint32_t)v, 3); }

void put_sprref(bytes &b, sprref s) {
  put(b, s.cat, 1);
  put(b, s.idx, 2);
}

void put_fontref(bytes &b, uint8_t style, uint8_t size, uint32_t name) {
  put(b, style, 1);
  put(b, size, 1);
  put(b, name, 3);
}

bytes sprite_asset(const std::vector<descriptor> &descs) {
  bytes b;
  for (const descriptor &d : descs) {
    put(b, d.w, 2);
    put(b, d.h, 2);
    // dir takes bits 0-2 and anim bits 6-7: dir 3 with anim 2 gives 0x83.
    put(b, (uint32_t)(d.dir & 7) | (uint32_t)(d.anim & 3) << 6, 1);
    put(b, d.count.value_or((uint8_t)d.frames.size()), 1);
    for (const frame &f : d.frames) {
      put(b, (uint32_t)(f.transform & 15) << 12 | (f.atlas & 0x0FFF), 2);
      for (uint16_t v : {f.x, f.y, f.w, f.h, f.dx, f.dy}) put(b, v, 2);
    }
  }
  return b;
}

bytes category_asset(const category &c) {
  bytes b;
  put_num(b, c.label);
  put_sprref(b, c.palette);
  put(b, c.opts.size(), 1);
  for (const option &o : c.opts) {
    put_num(b, o.name);
    put_num(b, o.desc);
    put(b, o.req.size(), 1);
    put(b, o.obj.size(), 1);
    put(b, o.spr.size(), 1);
    for (const requirement &r : o.req) {
      put(b, r.op, 1);
      put(b, r.attr, 3);
      put(b, (uint32_t)r.value, 4);
    }
    for (const startobj &s : o.obj) {
      put(b, s.qty, 1);
      put_sprref(b, s.obj);
    }
    for (sprref s : o.spr) put_sprref(b, s);
  }
  return b;
}

bytes object_asset(const object &o, uint8_t k) {
  bytes b;
  put_num(b, o.name);
  put(b, o.gridw, 2);
  put(b, o.gridh, 2);
  put(b, o.a, 1);
  put_sprref(b, o.icon);
  put(b, o.sound, 3);
  put(b, o.price, 3);
  put(b, o.currency, 2);
  put(b, o.trade, 1);
  put_sprref(b, o.sprb);
  put(b, o.valc, 3);
  put_sprref(b, o.companion);
  put(b, o.d, 1);
  put(b, o.eqmask, 4);
  // These counts have one byte each, so a list may hold at most 255 entries. The grid's length is
  // not among them.
  for (size_t n : {o.sounds.size(), o.req.size(), o.mod.size(), o.rows.size(), o.events.size()}) put(b, n, 1);
  b.insert(b.end(), o.grid.begin(), o.grid.end());
  for (sprref s : o.slot) put_sprref(b, s);
  for (uint32_t s : o.sounds) put(b, s, 3);
  for (const auto *list : {&o.req, &o.mod})
    for (const requirement &r : *list) {
      put(b, r.op, 1);
      put(b, r.attr, 3);
      put(b, (uint32_t)r.value, 4);
    }
  for (const objrow &r : o.rows) {
    put_num(b, r.num);
    // Rows have a fixed size of 3 + 6k bytes, 15 for k = 2, whatever the lengths of a and b.
    for (const auto *half : {&r.a, &r.b})
      for (size_t j = 0; j < k; j++) put_sprref(b, j < half->size() ? (*half)[j] : sprref{});
  }
  for (const objevent &e : o.events) {
    put(b, e.event, 1);
    put(b, e.param, 3);
    put(b, e.code.size(), 3);
    b.insert(b.end(), e.code.begin(), e.code.end());
  }
  return b;
}

bytes png(int w, int h, const std::vector<uint32_t> &rgba) {
  bytes out;
  // rgba must hold w * h pixels. The callback appends what the encoder hands it; the call's result
  // is not checked, so a failure shows as an empty vector.
  stbi_write_png_to_func(
      [](void *ctx, void *data, int size) {
        auto *o = static_cast<bytes *>(ctx);
        o->insert(o->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
      },
      &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

body &body::listent(int asset, uint32_t word) {
  // Records where the entry starts, so this must run before the zeros are appended.
  fixups.emplace_back(data.size(), asset);
  return u64(0).u32(0).u32(word);
}

builder::builder() {
  interned.emplace("", 0);
  memset(hdr, 0, sizeof hdr);
  // The text is exactly 16 bytes, so no NUL is copied and the ID starts right after it.
  memcpy(hdr, "#!/usr/bin/orvp\n", 16);
  set_id("TESTGAME");
  hdr[34] = 32;  // tile width
  hdr[35] = 32;  // tile height
  hdr[36] = 4;   // 16 x 16 tiles
  hdr[37] = 10;  // 1024-pixel atlas pages
  hdr[39] = 30;  // fps
  hdr[41] = 11;  // tile layers
  hdr[42] = 2;   // transport kinds
  hdr[43] = 42;  // maxbc
  hdr[45] = 2;   // object row length
}

void builder::set_id(std::string_view id) {
  memset(hdr + 16, 0, 16);
  // A longer ID is cut and one of 16 bytes has no NUL; the clearing above removes the tail of a
  // longer earlier ID.
  memcpy(hdr + 16, id.data(), id.size() < 16 ? id.size() : 16);
}

uint32_t builder::str(std::string_view s) {
  auto it = interned.find(s);
  if (it != interned.end()) return it->second;
  // On a new builder "ab" gets offset 1 and the next new string 4, since a NUL follows each.
  uint32_t off = (uint32_t)strtab.size();
  strtab.insert(strtab.end(), s.begin(), s.end());
  strtab.push_back(0);
  interned.emplace(std::string(s), off);
  return off;
}

int builder::add_asset(std::span<const uint8_t> data, bool compress, bool map) {
  asset a;
  a.stored = compress ? zlib(data) : bytes(data.begin(), data.end());
  a.compressed = compress;
  a.map = map;
  assets.push_back(std::move(a));
  return (int)assets.size() - 1;
}

body &builder::section(uint8_t kind) {
  // A deque keeps references to its elements valid when it grows at the end; a vector could leave
  // earlier callers with dangling ones.
  sections.emplace_back();
  sections.back().kind = kind;
  return sections.back();
}

body &builder::named_list(uint8_t kind, const std::vector<std::pair<int, std::string>> &entries) {
  body &b = section(kind);
  for (auto &[h, name] : entries) b.listent(h, str(name));
  return b;
}

body &builder::unnamed_list(uint8_t kind, const std::vector<int> &entries) {
  body &b = section(kind);
  for (int h : entries) b.listent(h, 0);
  return b;
}

body &builder::lang(std::string_view code, int text_asset, std::string_view name,
                    const std::vector<std::pair<int, std::string>> &speech) {
  body &b = section(1);
  b.u8(code.size() > 0 ? (uint8_t)code[0] : 0).u8(code.size() > 1 ? (uint8_t)code[1] : 0);
  b.listent(text_asset, str(name));
  for (auto &[h, n] : speech) b.listent(h, str(n));
  return b;
}

int builder::sprite(const std::vector<descriptor> &descs) { return add_asset(sprite_asset(descs), true); }

body &builder::sprite_list(uint8_t cat, const std::vector<std::pair<int, uint8_t>> &entries) {
  body &b = section((uint8_t)(7 + cat));
  for (auto [h, d] : entries) b.listent(h, (uint32_t)d << 24);
  return b;
}

body &builder::sprites(uint8_t cat, const std::vector<std::vector<descriptor>> &list) {
  std::vector<std::pair<int, uint8_t>> entries;
  for (const auto &descs : list) entries.emplace_back(sprite(descs), (uint8_t)descs.size());
  return sprite_list(cat, entries);
}

body &builder::attrs(uint16_t pool, uint16_t max, const std::vector<uint32_t> &specials,
                     const std::vector<attr> &list) {
  body &b = section(25);
  b.u16(pool).u16(max).u8((uint8_t)specials.size());
  for (uint32_t s : specials) b.u24(s);
  b.u16((uint16_t)list.size());
  for (const attr &a : list) {
    b.u8(a.kind).u24(a.name);
    put_num(b.data, a.text);
    // The script length is 3 bytes here and 2 below, where the script must stay under 65536 bytes.
    if (a.kind == 1 || a.kind == 3)
      b.u32((uint32_t)a.def).u24((uint32_t)a.script.size()).raw(a.script);
    else if (a.kind == 2 || a.kind == 4)
      b.u16((uint16_t)a.script.size()).raw(a.script);
  }
  return b;
}

body &builder::script_list(uint8_t kind, const std::vector<std::pair<uint32_t, bytes>> &entries) {
  body &b = section(kind);
  for (auto &[word, script] : entries) b.listent(add_asset(script, true), word);
  return b;
}

body &builder::charopts(const std::vector<std::pair<std::string, category>> &cats) {
  body &b = section(27);
  for (auto &[name, c] : cats) b.listent(add_asset(category_asset(c), true), str(name));
  return b;
}

body &builder::objects(const std::vector<std::pair<uint32_t, object>> &objs) {
  body &b = section(31);
  // hdr[45] is read now, so it must be set before this call; changing it later would leave the
  // rows at the old length.
  for (auto &[id, o] : objs) b.listent(add_asset(object_asset(o, hdr[45]), true), id);
  return b;
}

body &builder::objtrn(const std::vector<transition> &recs) {
  body &b = section(33);
  for (const transition &t : recs) {
    b.u16(t.id);
    // As with object rows, hdr[42] must already be final: 2 gives records of 2 + 2 * 5 = 12 bytes.
    for (size_t i = 0; i < hdr[42]; i++) {
      auto p = i < t.pairs.size() ? t.pairs[i] : std::pair<uint16_t, uint32_t>{0, NONE};
      b.u16(p.first).u24(p.second);
    }
  }
  return b;
}

std::vector<uint64_t> builder::positions() const {
  // Non-map assets in the order added, then map assets in the order added.
  std::vector<uint64_t> at(assets.size());
  uint64_t pos = 0;
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < assets.size(); i++) {
      // Handles 0 (map, 10 bytes), 1 (4 bytes) and 2 (6 bytes) get positions 10, 0 and 4.
      if (assets[i].map != (pass == 1)) continue;
      at[i] = pos;
      pos += assets[i].stored.size();
    }
  return at;
}

uint64_t builder::asset_pos(int handle) const { return positions()[(size_t)handle]; }

bytes builder::strings() const {
  bytes s = strtab;
  if (strings_no_nul && !s.empty()) s.pop_back();
  return s;
}

bytes builder::directory() const {
  if (raw_directory) return *raw_directory;
  std::vector<const body *> all;
  body strsec;
  if (!no_strings) {
    strsec.kind = 0;
    strsec.data = strings();
    all.push_back(&strsec);
  }
  for (const body &b : sections) all.push_back(&b);
  bytes dir;
  // Offsets count from the start of this block, so with 3 sections the first body is at 24.
  uint32_t off = (uint32_t)(8 * all.size());
  for (const body *b : all) {
    // Overrides change the written numbers only; off still advances by the real size, so later
    // sections keep their true offsets.
    put(dir, b->offset_override.value_or(off), 4);
    put(dir, ((uint32_t)b->kind << 24) | (b->size_override.value_or((uint32_t)b->data.size()) & 0xFFFFFF), 4);
    off += (uint32_t)b->data.size();
  }
  std::vector<uint64_t> at_pos = positions();
  for (const body *b : all) {
    size_t at = dir.size();
    dir.insert(dir.end(), b->data.begin(), b->data.end());
    for (auto [o, h] : b->fixups) {
      const asset &a = assets[(size_t)h];
      bytes pos;
      put(pos, at_pos[(size_t)h], 8);
      put(pos, a.size_override.value_or((uint32_t)a.stored.size()), 4);
      // Fills in the entry's position and size, leaving its last 4 bytes, the word, as they were.
      memcpy(dir.data() + at + o, pos.data(), 12);
    }
  }
  return dir;
}

bytes builder::build() const {
  bytes out(hdr, hdr + 64);
  bytes z = bad_zlib ? bytes{0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01} : zlib(directory());
  // The count covers the packed directory and its 4-byte CRC, so assets start at byte 68 + n.
  uint32_t n = (uint32_t)z.size() + 4;
  put(out, n_override.value_or(n), 4);
  out.insert(out.end(), z.begin(), z.end());
  uint32_t crc = (uint32_t)crc32(0, z.data(), (uInt)z.size());
  if (flip_crc) crc ^= 1;
  put(out, crc, 4);
  for (int pass = 0; pass < 2; pass++)
    for (const asset &a : assets)
      if (a.map == (pass == 1)) out.insert(out.end(), a.stored.begin(), a.stored.end());
  out.resize(out.size() > truncate ? out.size() - truncate : 0);
  return out;
}

bool builder::write(const std::string &path) const {
  bytes b = build();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered data may fail only then.
  return (fclose(f) == 0) && ok;
}

}  // namespace gf
