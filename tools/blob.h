// Test-only builder of world-state blobs and the files around them, written
// from the format independently of the state code, so that it can also
// write what the state code never would: any tag, any chunk length, counts
// past their payload, names without their NUL, raw or compressed sequences,
// wrong CRCs, and preview heads of any length.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamefile.h"

namespace sb {

using gf::bytes;

struct chunk {
  std::string tag;  // its first 4 bytes, NUL padded: "NPC" gives "NPC\0"
  bytes payload;
  std::optional<int32_t> length;  // written instead of 8 + payload size
};

// The uncompressed chunk sequence.
bytes sequence(const std::vector<chunk> &chunks);
// The blob of a sequence: zlib level 9 (or the bytes as they are), then the
// CRC-32 of those bytes (or its complement).
bytes wrap(const bytes &seq, bool compress = true, bool good_crc = true);
inline bytes blob(const std::vector<chunk> &chunks, bool compress = true, bool good_crc = true) {
  return wrap(sequence(chunks), compress, good_crc);
}

struct item {
  int32_t qty = 1;
  int32_t obj = 0;
};

// An entity record; quests are the stored words (index | done << 31).
struct entity {
  uint32_t map = 0;  // 24 bits are written
  uint8_t dir = 0;
  int32_t x = 0, y = 0;
  uint8_t behaviour = 0, transport = 0;
  std::vector<int32_t> values;
  std::vector<item> inv, skills;
  std::vector<uint32_t> quests;
  std::optional<uint16_t> nv, ni, nk, nq;  // written instead of the sizes
};
bytes entity_record(const entity &e);

struct user {
  uint8_t hash[32] = {};
  uint64_t created = 0, login = 0, logout = 0, lastseen = 0;
  char lang[2] = {'e', 'n'};
  uint8_t banned = 0;
  std::string name = "user";
  bool nul = true;  // false: the name runs to the end of the chunk
  std::vector<int32_t> options;
  std::optional<uint8_t> n;  // written instead of options.size()
  std::array<uint16_t, 32> equip = [] {
    std::array<uint16_t, 32> e;
    e.fill(0xFFFF);
    return e;
  }();
  entity ent;
};
// A "USER" payload; without its NUL the name ends the payload.
bytes user_payload(const user &u);
// A "NPC\0" payload.
bytes npc_payload(int32_t type, int32_t spawner, const entity &e);
// A "MAP\0" payload: the map index, then the values as literal run-length
// packets of up to 128 values.
bytes map_payload(int32_t map, const std::vector<uint16_t> &values);
// "GLBL", "QSTS" and "BELT" payloads.
bytes i32s(const std::vector<int32_t> &values);
// A "DENY" payload of 17-byte entries.
bytes deny_payload(const std::vector<std::array<uint8_t, 17>> &entries);

struct file {
  std::string magic = std::string("ORV Saved Game\n", 16);  // with its NUL
  std::string id;  // NUL padded to 16 bytes
  std::optional<bytes> preview;  // writes a "PRVW" head before it
  std::optional<uint32_t> preview_len;  // written instead of size + 32
  uint32_t playtime = 0;
  bytes blob;
};
bytes file_bytes(const file &f);

}  // namespace sb
