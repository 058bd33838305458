#include "gamefile.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace gf {

bytes zlib(std::span<const uint8_t> data) {
  uLongf n = compressBound((uLong)data.size());
  bytes out(n);
  if (compress2(out.data(), &n, data.data(), (uLong)data.size(), 9) != Z_OK) return {};
  out.resize(n);
  return out;
}

void put(bytes &b, uint64_t v, int n) {
  for (int i = 0; i < n; i++, v >>= 8) b.push_back((uint8_t)v);
}

body &body::listent(int asset, uint32_t word) {
  fixups.emplace_back(data.size(), asset);
  return u64(0).u32(0).u32(word);
}

builder::builder() {
  interned.emplace("", 0);
  memset(hdr, 0, sizeof hdr);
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
  memcpy(hdr + 16, id.data(), id.size() < 16 ? id.size() : 16);
}

uint32_t builder::str(std::string_view s) {
  auto it = interned.find(s);
  if (it != interned.end()) return it->second;
  uint32_t off = (uint32_t)strtab.size();
  strtab.insert(strtab.end(), s.begin(), s.end());
  strtab.push_back(0);
  interned.emplace(std::string(s), off);
  return off;
}

int builder::add_asset(std::span<const uint8_t> data, bool compress, bool map) {
  asset a;
  a.stored = compress ? zlib(data) : bytes(data.begin(), data.end());
  a.map = map;
  assets.push_back(std::move(a));
  return (int)assets.size() - 1;
}

body &builder::section(uint8_t kind) {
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

uint64_t builder::asset_pos(int handle) const {
  // Non-map assets in the order added, then map assets in the order added.
  const asset &want = assets[(size_t)handle];
  uint64_t pos = 0;
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < assets.size(); i++) {
      if (assets[i].map != (pass == 1)) continue;
      if (&assets[i] == &want) return pos;
      pos += assets[i].stored.size();
    }
  return pos;
}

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
  uint32_t off = (uint32_t)(8 * all.size());
  for (const body *b : all) {
    put(dir, b->offset_override.value_or(off), 4);
    put(dir, ((uint32_t)b->kind << 24) | (b->size_override.value_or((uint32_t)b->data.size()) & 0xFFFFFF), 4);
    off += (uint32_t)b->data.size();
  }
  for (const body *b : all) {
    size_t at = dir.size();
    dir.insert(dir.end(), b->data.begin(), b->data.end());
    for (auto [o, h] : b->fixups) {
      const asset &a = assets[(size_t)h];
      bytes pos;
      put(pos, asset_pos(h), 8);
      put(pos, a.size_override.value_or((uint32_t)a.stored.size()), 4);
      memcpy(dir.data() + at + o, pos.data(), 12);
    }
  }
  return dir;
}

bytes builder::build() const {
  bytes out(hdr, hdr + 64);
  bytes z = bad_zlib ? bytes{0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01} : zlib(directory());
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
  return (fclose(f) == 0) && ok;
}

}  // namespace gf
