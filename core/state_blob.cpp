// The world-state blob: tagged chunks ("DENY", "GLBL", "QSTS", "BELT",
// "USER", "NPC\0", "MAP\0"), each a 4-byte tag, an i32 length counting its
// 8 header bytes and a payload; the whole sequence zlib-compressed and
// followed by the CRC-32 of the compressed bytes.
//
// Quest holders in a blob index the users the blob holds: a blob of one user
// writes that user's holds as 0 and every other hold as STATE_HELD_ELSEWHERE,
// and a reader takes a holder that names none of its loaded users as held
// elsewhere, never as an index.
//
// The reader trusts nothing: every count is cut to its chunk, every index is
// checked against the loaded game, and the whole blob is read into a staging
// record first, so a failing blob changes nothing.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "inflate.h"
#include "platform.h"
#include "rle.h"
#include "state_blob.h"
#include "world.h"

namespace {

constexpr uint32_t tag(const char (&s)[5]) {
  return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
         (uint32_t)(uint8_t)s[3] << 24;
}
constexpr uint32_t TAG_DENY = tag("DENY"), TAG_GLBL = tag("GLBL"), TAG_QSTS = tag("QSTS"), TAG_BELT = tag("BELT"),
                   TAG_USER = tag("USER"), TAG_NPC = tag("NPC\0"), TAG_MAP = tag("MAP\0");
constexpr size_t CHUNK_HEAD = 8;
constexpr size_t DENY_ENTRY = 17;

size_t belt_size() { return std::min<size_t>(world.hudbyte[0], state_belt.size()); }

// Object ids are category-1 sprite indices.
bool valid_object(int64_t id) { return id >= 0 && id < world.numspr[1]; }

// --- Writing ----------------------------------------------------------------

// Writes into the caller's buffer, which is taken at its full capacity
// and cut to what was written at the end: a buffer kept between saves
// keeps its pages, and the snapshot under the state lock never waits for
// memory to grow.
struct writer {
  std::vector<uint8_t> &b;
  size_t len = 0;  // bytes written so far
  bool ok = true;  // false once a count or length did not fit its field

  explicit writer(std::vector<uint8_t> &out) : b(out) { b.resize(b.capacity()); }
  // Where the next n bytes go.
  uint8_t *room(size_t n) {
    if (b.size() - len < n) b.resize(std::max(2 * b.size(), len + n + 4096));
    uint8_t *p = b.data() + len;
    len += n;
    return p;
  }
  void put(uint64_t v, size_t n) { wr_le(room(n), v, n); }
  void bytes(const void *p, size_t n) {
    if (n) memcpy(room(n), p, n);
  }
  // A count of a field n bytes wide: refused, never cut, when it does not fit.
  void count(size_t v, size_t n) {
    if (v >> (8 * n)) ok = false;
    put(v, n);
  }
  size_t open(uint32_t t) {
    size_t at = len;
    put(t, 4);
    put(0, 4);
    return at;
  }
  void close(size_t at) {
    size_t n = len - at;
    if (n > INT32_MAX) ok = false;
    wr_le(b.data() + at + 4, n, 4);
  }
  void end() { b.resize(len); }
};

void put_items(writer &w, const std::vector<entity_item_t> &list) {
  for (const entity_item_t &i : list) {
    w.put((uint32_t)i.qty, 4);
    w.put((uint32_t)i.obj, 4);
  }
}

void put_entity(writer &w, const entity_t &e) {
  w.put((uint32_t)e.dir << 24 | ((uint32_t)e.map & 0xFFFFFF), 4);
  w.put((uint32_t)e.x, 4);
  w.put((uint32_t)e.y, 4);
  w.put(e.behaviour, 1);
  w.put(e.transport, 1);
  size_t nv = (size_t)std::max(world.numslots, 0);
  w.count(nv, 2);
  w.count(e.inv.size(), 2);
  w.count(e.skills.size(), 2);
  w.count(e.quests.size(), 2);
  for (size_t i = 0; i < nv; i++) w.put((uint32_t)(i < e.values.size() ? e.values[i] : 0), 4);
  put_items(w, e.inv);
  put_items(w, e.skills);
  for (const entity_quest_t &q : e.quests) w.put(((uint32_t)q.quest & 0x7FFFFFFF) | (uint32_t)(q.state & 1) << 31, 4);
}

void put_user(writer &w, const user_t &u) {
  size_t at = w.open(TAG_USER);
  w.bytes(u.hash, sizeof u.hash);
  for (uint64_t t : {u.created, u.login, u.logout, u.lastseen}) w.put(t, 8);
  w.bytes(u.lang, 2);
  w.put(u.banned, 1);
  size_t n = world.charopt.size();
  w.count(n, 1);
  w.bytes(u.name.c_str(), strlen(u.name.c_str()) + 1);
  for (size_t i = 0; i < n; i++) w.put((uint32_t)(i < u.options.size() ? u.options[i] : 0), 4);
  for (uint16_t e : u.equip) w.put(e, 2);
  put_entity(w, u.ent);
  w.close(at);
}

// Users [first, last) are written; holders index them from 0.
int32_t holder_out(int32_t h, size_t first, size_t last) {
  if (h == -1) return -1;
  if (h >= 0 && (size_t)h >= first && (size_t)h < last) return (int32_t)((size_t)h - first);
  return STATE_HELD_ELSEWHERE;
}

void put_globals_and_holders(writer &w, size_t first, size_t last) {
  if (!world.global.empty()) {
    size_t at = w.open(TAG_GLBL);
    for (int32_t v : world.global) w.put((uint32_t)v, 4);
    w.close(at);
  }
  if (std::any_of(world.qst.begin(), world.qst.end(), [](const world_quest_t &q) { return q.global; })) {
    size_t at = w.open(TAG_QSTS);
    for (const world_quest_t &q : world.qst)
      if (q.global) w.put((uint32_t)holder_out(q.holder, first, last), 4);
    w.close(at);
  }
}

void put_belt(writer &w) {
  size_t n = belt_size();
  if (n == state_belt.size() && std::all_of(state_belt.begin(), state_belt.end(), [](int32_t s) { return s == -1; }))
    return;
  size_t at = w.open(TAG_BELT);
  for (size_t i = 0; i < n; i++) w.put((uint32_t)state_belt[i], 4);
  w.close(at);
}

void put_grounds(writer &w) {
  size_t cells = (size_t)std::max(world.mapsize, 0) * (size_t)std::max(world.mapsize, 0);
  std::vector<uint8_t> rle;
  for (size_t m = 0; m < world.ground.size(); m++) {
    const std::vector<uint16_t> &o = world.ground[m];
    if (o.empty()) continue;
    int n = (int)std::min(o.size(), cells), len = 0;
    rle.resize(3 * (size_t)n);
    rle_encode(o.data(), n, rle.data(), &len);
    size_t at = w.open(TAG_MAP);
    w.put(m, 4);
    w.bytes(rle.data(), (size_t)len);
    w.close(at);
  }
}

// --- Reading ----------------------------------------------------------------

// Everything a blob holds, read before any of it reaches the world.
struct staged_t {
  size_t base = 0;  // index the first loaded user will have
  bool have_deny = false;
  std::vector<state_deny_t> deny;
  std::vector<int32_t> globals;  // the first of the world's globals
  bool have_holders = false;
  std::vector<int32_t> holder;   // per quest, as stored: -1 or a blob user
  std::vector<int32_t> belt;
  std::vector<int32_t> user_at;  // per "USER" chunk: index into users, -1 dropped
  std::vector<std::unique_ptr<user_t>> users;
  std::vector<state_npc_t> npcs;
  std::vector<std::pair<size_t, std::vector<uint16_t>>> grounds;
};

// Whether quest q is a global quest someone other than the user read as
// blob user k holds.
bool held_by_other(const staged_t &s, size_t q, int32_t k) {
  if (!world.qst[q].global) return false;
  if (s.have_holders) return s.holder[q] != -1 && s.holder[q] != k;
  int32_t h = world.qst[q].holder;
  return h != -1 && (size_t)h != s.base + s.users.size();
}

// Entries of each bytes a declared count can have in what remains.
size_t fit(const rd_t &r, size_t declared, size_t each) { return std::min(declared, r.left() / each); }

void read_items(rd_t &r, size_t declared, std::vector<entity_item_t> &list) {
  for (size_t n = fit(r, declared, 8); n > 0; n--) {
    int32_t q = r.i32(), obj = r.i32();
    if (valid_object(obj)) list.push_back({std::clamp(q, 1, STATE_QTY_MAX), 1, obj});
  }
}

// k is the blob user the entity belongs to, -1 for an NPC (no quests).
void read_entity(rd_t &r, entity_t &e, int32_t k, const staged_t &s) {
  uint32_t w = r.u32();
  uint32_t map = w & 0xFFFFFF, dir = w >> 24;
  e.map = map < (uint32_t)std::max(world.nummap, 0) ? (int32_t)map : -1;
  e.dir = dir < 8 ? (uint8_t)dir : 0;
  e.x = r.i32();
  e.y = r.i32();
  e.behaviour = r.u8();
  uint8_t t = r.u8();
  e.transport = t < world.header.numtrn ? t : 0;
  size_t nv = r.u16(), ni = r.u16(), nk = r.u16(), nq = r.u16();
  if (world.numslots > 0) e.values.assign((size_t)world.numslots, 0);
  for (size_t i = 0, n = fit(r, nv, 4); i < n; i++) {
    int32_t v = r.i32();
    if (i < e.values.size()) e.values[i] = v;
  }
  read_items(r, ni, e.inv);
  read_items(r, nk, e.skills);
  if (k < 0) return;
  for (size_t n = fit(r, nq, 4); n > 0; n--) {
    uint32_t v = r.u32();
    size_t q = v & 0x7FFFFFFF;
    if (q < world.qst.size() && !held_by_other(s, q, k)) e.quests.push_back({(int32_t)(v >> 31), (int32_t)q});
  }
}

void read_user(rd_t r, staged_t &s) {
  int32_t k = (int32_t)s.user_at.size();
  s.user_at.push_back(-1);
  auto u = std::make_unique<user_t>();
  r.bytes(u->hash, sizeof u->hash);
  u->created = r.u64();
  u->login = r.u64();
  u->logout = r.u64();
  u->lastseen = r.u64();
  r.bytes(u->lang, 2);
  u->banned = r.u8();
  size_t n = r.u8();
  // The name ends inside the chunk and obeys the name rule, or the user is
  // dropped: names become file names and are looked up by their bytes.
  std::string_view name;
  if (!r.cstr(name) || !user_name_ok(name)) return;
  u->name = name;
  n = fit(r, n, 4);
  if (n > 0 && !world.charopt.empty()) u->options.assign(world.charopt.size(), 0);
  for (size_t i = 0; i < n; i++) {
    int32_t v = r.i32();
    if (i < u->options.size()) u->options[i] = v;
  }
  for (uint16_t &e : u->equip) {
    uint16_t id = r.has(2) ? r.u16() : STATE_NOEQUIP;
    e = valid_object(id) ? id : STATE_NOEQUIP;
  }
  read_entity(r, u->ent, k, s);
  s.user_at[(size_t)k] = (int32_t)s.users.size();
  s.users.push_back(std::move(u));
}

void read_npc(rd_t r, staged_t &s) {
  if (!r.has(8)) return;
  state_npc_t n;
  n.npctype = r.i32();
  n.spawner = r.i32();
  if (n.npctype < 0 || (size_t)n.npctype >= world.npc.size()) return;
  if (n.spawner < 0 || (size_t)n.spawner >= world.swr.size()) n.spawner = -1;
  read_entity(r, n.ent, -1, s);
  s.npcs.push_back(std::move(n));
}

void read_ground(rd_t r, staged_t &s) {
  int32_t m = r.has(4) ? r.i32() : -1;
  int32_t side = world.mapsize;
  if (m < 0 || m >= world.nummap || side <= 0 || side > 1 << WORLD_MAPSIZE_MAX) return;
  std::vector<uint16_t> v((size_t)side * (size_t)side, 0xFFFF);
  int count = (int)v.size();
  std::span<const uint8_t> runs = r.rest();
  rle_decode(runs.data(), (int)runs.size(), v.data(), &count);
  s.grounds.emplace_back((size_t)m, std::move(v));
}

void read_deny(rd_t r, staged_t &s) {
  s.have_deny = true;
  s.deny.assign(r.left() / DENY_ENTRY, {});
  for (state_deny_t &d : s.deny) {
    d.family = r.u8();
    r.bytes(d.addr, sizeof d.addr);
  }
}

void read_values(rd_t r, std::vector<int32_t> &out, size_t most) {
  out.resize(fit(r, most, 4));
  for (int32_t &v : out) v = r.i32();
}

void read_holders(rd_t r, staged_t &s) {
  s.have_holders = true;
  s.holder.assign(world.qst.size(), -1);
  for (size_t q = 0; q < world.qst.size(); q++)
    if (world.qst[q].global && r.has(4)) s.holder[q] = r.i32();
}

void read_chunk(uint32_t t, rd_t payload, staged_t &s) {
  switch (t) {
    case TAG_DENY:
      read_deny(payload, s);
      break;
    case TAG_GLBL:
      read_values(payload, s.globals, world.global.size());
      break;
    case TAG_QSTS:
      read_holders(payload, s);
      break;
    case TAG_BELT:
      read_values(payload, s.belt, belt_size());
      break;
    case TAG_USER:
      read_user(payload, s);
      break;
    case TAG_NPC:
      read_npc(payload, s);
      break;
    case TAG_MAP:
      read_ground(payload, s);
      break;
    default:  // unknown chunks are skipped
      break;
  }
}

// A chunk whose length is below its header or runs past the end, or bytes
// too few for a header at the end, fail the whole blob: loading the chunks
// before it would pass a part of the state for all of it.
bool read_chunks(const std::vector<uint8_t> &data, staged_t &s) {
  rd_t r(data.data(), data.size());
  while (r.left() >= CHUNK_HEAD) {
    uint32_t t = r.u32();
    int32_t len = r.i32();
    if (len < (int32_t)CHUNK_HEAD || (size_t)len - CHUNK_HEAD > r.left()) return false;
    size_t n = (size_t)len - CHUNK_HEAD;
    read_chunk(t, rd_t(r.take(n), n), s);
  }
  return r.left() == 0;
}

// A stored holder: -1, a loaded user's index, or held elsewhere.
int32_t holder_in(const staged_t &s, int32_t h) {
  if (h == -1) return -1;
  if (h >= 0 && (size_t)h < s.user_at.size() && s.user_at[(size_t)h] >= 0)
    return (int32_t)(s.base + (size_t)s.user_at[(size_t)h]);
  return STATE_HELD_ELSEWHERE;
}

void commit(staged_t &s) {
  if (s.have_deny) world.deny = std::move(s.deny);
  std::copy(s.globals.begin(), s.globals.end(), world.global.begin());
  if (s.have_holders)
    for (size_t q = 0; q < world.qst.size(); q++) world.qst[q].holder = holder_in(s, s.holder[q]);
  state_belt.fill(-1);
  std::copy(s.belt.begin(), s.belt.end(), state_belt.begin());
  for (std::unique_ptr<user_t> &u : s.users) world.user.push_back(u.release());
  for (state_npc_t &n : s.npcs) world.npcinst.push_back(std::move(n));
  // Live counts follow the instances there are.
  for (world_spawner_t &w : world.swr) w.live = 0;
  for (const state_npc_t &n : world.npcinst)
    if (n.spawner >= 0 && (size_t)n.spawner < world.swr.size()) world.swr[(size_t)n.spawner].live++;
  if (!s.grounds.empty() && world.ground.size() < (size_t)world.nummap) world.ground.resize((size_t)world.nummap);
  for (auto &[m, v] : s.grounds) world.ground[m] = std::move(v);
}

bool unpack(const uint8_t *b, size_t n, std::vector<uint8_t> &out) {
  if (!b || n < 8) return false;
  if (crc32_z(0, b, n - 4) != rd_t(b + n - 4, 4).u32()) return false;
  return core_inflate(b, n - 4, out) && !out.empty();
}

}  // namespace

bool state_snapshot(int mode, int32_t user, std::vector<uint8_t> &chunks) {
  chunks.clear();
  if (mode < STATE_LOCAL || mode > STATE_SESSION) return false;
  size_t n = world.user.size();
  size_t first = user < 0 ? 0 : std::min((size_t)user, n);
  size_t last = user < 0 ? n : std::min((size_t)user + 1, n);
  // The fixed part of every user record up front: a first snapshot then
  // grows its buffer once or twice instead of a dozen times.
  size_t per_user = 176 + 4 * ((size_t)std::max(world.numslots, 0) + world.charopt.size());
  chunks.reserve((last - first) * per_user);
  writer w(chunks);
  if (mode == STATE_FULL && !world.deny.empty()) {
    size_t at = w.open(TAG_DENY);
    for (const state_deny_t &d : world.deny) {
      w.put(d.family, 1);
      w.bytes(d.addr, sizeof d.addr);
    }
    w.close(at);
  }
  put_globals_and_holders(w, first, last);
  if (mode == STATE_LOCAL) put_belt(w);
  for (size_t i = first; i < last; i++) put_user(w, *world.user[i]);
  for (const state_npc_t &npc : world.npcinst) {
    size_t at = w.open(TAG_NPC);
    w.put((uint32_t)npc.npctype, 4);
    w.put((uint32_t)npc.spawner, 4);
    put_entity(w, npc.ent);
    w.close(at);
  }
  put_grounds(w);
  w.end();
  if (!w.ok || chunks.empty()) {
    chunks.clear();
    return false;
  }
  return true;
}

bool state_deflate(const std::vector<uint8_t> &in, int level, int strategy, std::vector<uint8_t> &out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return false;
  size_t at = out.size();
  out.resize(at + deflateBound(&z, in.size()));
  // zlib counts in 32 bits: the buffers are handed over in steps.
  constexpr size_t STEP = 1u << 30;
  size_t in_left = in.size(), out_left = out.size() - at;
  z.next_in = const_cast<Bytef *>(in.data());
  z.next_out = out.data() + at;
  int r = Z_OK;
  while (r == Z_OK) {
    if (!z.avail_in) {
      z.avail_in = (uInt)std::min(in_left, STEP);
      in_left -= z.avail_in;
    }
    if (!z.avail_out) {
      z.avail_out = (uInt)std::min(out_left, STEP);
      out_left -= z.avail_out;
    }
    r = deflate(&z, in_left ? Z_NO_FLUSH : Z_FINISH);
  }
  out.resize(r == Z_STREAM_END ? at + z.total_out : at);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

bool state_pack(const std::vector<uint8_t> &chunks, std::vector<uint8_t> &out) {
  if (chunks.empty()) return false;
  size_t at = out.size();
  if (!state_deflate(chunks, STATE_PACK_LEVEL, STATE_PACK_STRATEGY, out) || out.size() == at) return false;
  size_t n = out.size() - at;
  out.resize(at + n + 4);
  wr_le(out.data() + at + n, crc32_z(0, out.data() + at, n), 4);
  return true;
}

int state_read_blob(const uint8_t *blob, size_t length, bool replace) {
  std::vector<uint8_t> data;
  if (!unpack(blob, length, data)) {
    if (main_verbose >= 2) printf("%s: uncompression error\r\n", main_progname);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> g(state_lock);
  staged_t s;
  s.base = replace ? 0 : world.user.size();
  if (!read_chunks(data, s)) {
    if (main_verbose >= 2) printf("%s: damaged world state chunk\r\n", main_progname);
    return 0;
  }
  if (replace) state_reset();
  commit(s);
  return 1;
}

void (*state_pack_step)() = nullptr;

bool state_serialize_snapshot(int mode, int32_t user, std::vector<uint8_t> &chunks) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  return state_snapshot(mode, user, chunks);
}

bool state_serialize_pack(const std::vector<uint8_t> &chunks, std::vector<uint8_t> &out) {
  out.clear();
  if (state_pack_step) state_pack_step();
  return state_pack(chunks, out);
}

bool state_serialize(int mode, int32_t user, std::vector<uint8_t> &out) {
  std::vector<uint8_t> chunks;
  out.clear();
  return state_serialize_snapshot(mode, user, chunks) && state_serialize_pack(chunks, out);
}

int state_deserialize(const uint8_t *blob, size_t length) { return state_read_blob(blob, length, false); }
