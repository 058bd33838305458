/*
 * Writes world-state blobs and saved-game files from plain structs. The payload functions produce
 * the contents of chunks, sequence() frames them with tag and length, wrap() compresses the result
 * and adds a CRC, and file_bytes() puts the head in front. Where an optional count or length is
 * set, it replaces only the number written; the data that follows stays the same.
 */
#include "blob.h"

#include <zlib.h>

#include <algorithm>

namespace sb {

using gf::put;

bytes sequence(const std::vector<chunk> &chunks) {
  bytes b;
  for (const chunk &c : chunks) {
    std::string t = c.tag;
    t.resize(4, '\0');
    b.insert(b.end(), t.begin(), t.end());
    // The length includes the 8 bytes of tag and length, so a 5-byte payload gives 13.
    put(b, (uint32_t)c.length.value_or((int32_t)(8 + c.payload.size())), 4);
    b.insert(b.end(), c.payload.begin(), c.payload.end());
  }
  return b;
}

bytes wrap(const bytes &seq, bool compress, bool good_crc) {
  bytes b = seq;
  if (compress) {
    // compressBound gives the worst case; compress2 then sets n to the real size. The second
    // resize must come before the CRC, which covers only the bytes kept.
    uLongf n = compressBound(seq.size());
    b.resize(n);
    compress2(b.data(), &n, seq.data(), seq.size(), 9);
    b.resize(n);
  }
  uint32_t crc = (uint32_t)crc32(0, b.data(), (uInt)b.size());
  put(b, good_crc ? crc : ~crc, 4);
  return b;
}

bytes entity_record(const entity &e) {
  bytes b;
  // Direction takes the top 8 bits and the map the lower 24: dir 2 on map 5 gives 0x02000005.
  put(b, (uint32_t)e.dir << 24 | (e.map & 0xFFFFFF), 4);
  put(b, (uint32_t)e.x, 4);
  put(b, (uint32_t)e.y, 4);
  put(b, e.behaviour, 1);
  put(b, e.transport, 1);
  put(b, e.nv.value_or((uint16_t)e.values.size()), 2);
  put(b, e.ni.value_or((uint16_t)e.inv.size()), 2);
  put(b, e.nk.value_or((uint16_t)e.skills.size()), 2);
  put(b, e.nq.value_or((uint16_t)e.quests.size()), 2);
  for (int32_t v : e.values) put(b, (uint32_t)v, 4);
  for (const std::vector<item> *list : {&e.inv, &e.skills})
    for (const item &i : *list) {
      put(b, (uint32_t)i.qty, 4);
      put(b, (uint32_t)i.obj, 4);
    }
  for (uint32_t q : e.quests) put(b, q, 4);
  return b;
}

bytes user_payload(const user &u) {
  bytes b(u.hash, u.hash + 32);
  for (uint64_t t : {u.created, u.login, u.logout, u.lastseen}) put(b, t, 8);
  b.push_back((uint8_t)u.lang[0]);
  b.push_back((uint8_t)u.lang[1]);
  put(b, u.banned, 1);
  put(b, u.n.value_or((uint8_t)u.options.size()), 1);
  b.insert(b.end(), u.name.begin(), u.name.end());
  // Options, equipment and entity are left out here, although the option count is already written.
  if (!u.nul) return b;
  b.push_back(0);
  for (int32_t v : u.options) put(b, (uint32_t)v, 4);
  for (uint16_t e : u.equip) put(b, e, 2);
  bytes ent = entity_record(u.ent);
  b.insert(b.end(), ent.begin(), ent.end());
  return b;
}

bytes npc_payload(int32_t type, int32_t spawner, const entity &e) {
  bytes b;
  put(b, (uint32_t)type, 4);
  put(b, (uint32_t)spawner, 4);
  bytes ent = entity_record(e);
  b.insert(b.end(), ent.begin(), ent.end());
  return b;
}

bytes map_payload(int32_t map, const std::vector<uint16_t> &values) {
  bytes b;
  put(b, (uint32_t)map, 4);
  // 300 values become packets of 128, 128 and 44, with head bytes 127, 127 and 43. No values leave
  // just the map index.
  for (size_t i = 0; i < values.size(); i += 128) {
    size_t n = std::min<size_t>(128, values.size() - i);
    put(b, n - 1, 1);
    for (size_t k = 0; k < n; k++) put(b, values[i + k], 2);
  }
  return b;
}

bytes i32s(const std::vector<int32_t> &values) {
  bytes b;
  for (int32_t v : values) put(b, (uint32_t)v, 4);
  return b;
}

bytes deny_payload(const std::vector<std::array<uint8_t, 17>> &entries) {
  bytes b;
  for (const auto &e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}

bytes file_bytes(const file &f) {
  bytes b(f.magic.begin(), f.magic.end());
  std::string id = f.id;
  id.resize(16, '\0');
  b.insert(b.end(), id.begin(), id.end());
  if (f.preview) {
    b.insert(b.end(), {'P', 'R', 'V', 'W'});
    // The 32 covers the head itself: tag, length and playtime take 12 bytes, then come 19 zeros
    // and a 1.
    put(b, f.preview_len.value_or((uint32_t)f.preview->size() + 32), 4);
    put(b, f.playtime, 4);
    b.resize(b.size() + 19, 0);
    b.push_back(1);
    b.insert(b.end(), f.preview->begin(), f.preview->end());
  }
  b.insert(b.end(), f.blob.begin(), f.blob.end());
  return b;
}

}  // namespace sb
