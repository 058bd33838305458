// Object definitions and object transitions, both indexed by category-1
// sprite (the object id).
#include "world.h"

namespace {

// Smallest definition the reader takes; a complete empty one is a byte less,
// and such an asset leaves the definition empty.
constexpr size_t OBJECT_MIN = 136;

// Grows a table indexed by category-1 sprite to the sprite count; entries
// already there are kept, only new ones start empty.
template <class T>
void grow(std::vector<T> &table, int32_t &count) {
  if (table.size() < (size_t)world.numspr[1]) table.resize((size_t)world.numspr[1]);
  count = (int32_t)table.size();
}

// The definition after its fixed part; stops at the first piece that runs
// past the end, keeping what was read.
void read_lists(rd_t &r, int f, world_object_t &o, int w, int h, const int (&n)[5]) {
  size_t cells = (size_t)w * (size_t)h;
  if (!r.has(cells)) return;
  // The grid is allocated only once its bytes are known to be there.
  o.gridw = w;
  o.gridh = h;
  const uint8_t *g = r.take(cells);
  if (cells) o.grid.assign(g, g + cells);
  if (!r.has(96)) return;
  for (world_sprref_t &s : o.slot) s = world_ref_sprcat(r, f);
  for (int i = 0; i < n[0] && r.has(3); i++) o.snd.push_back(world_ref_asset(r, f, world.sound));
  if ((int)o.snd.size() < n[0]) return;
  for (int k = 1; k <= 2; k++) {
    std::vector<world_req_t> &list = k == 1 ? o.req : o.mod;
    for (int i = 0; i < n[k]; i++) {
      if (!r.has(8)) return;
      world_req_t q;
      q.op = r.u8();
      q.attr = world_ref_attr(r, f);
      q.value = r.i32();
      list.push_back(q);
    }
  }
  int k = world.header.rowlen;
  for (int i = 0; i < n[3]; i++) {
    if (!r.has(3 + 6 * (size_t)k)) return;
    world_objrow_t row;
    row.num = world_ref_num(r);
    for (world_sprref_t *half : {row.a, row.b})
      for (int j = 0; j < k; j++) {
        world_sprref_t s = world_ref_sprcat(r, f);
        if (j < WORLD_ROWMAX) half[j] = s;
      }
    o.row.push_back(row);
  }
  for (int i = 0; i < n[4]; i++) {
    if (!r.has(7)) return;
    world_event_t e;
    e.event = r.u8();
    e.param = (int32_t)r.u24();
    size_t len = r.u24();
    const uint8_t *code = r.take(len);
    if (!code) return;
    e.code.assign(code, code + len);
    e.file = f;
    o.ev.push_back(std::move(e));
  }
}

void read_definition(rd_t r, int f, world_object_t &o) {
  o.name = world_ref_num(r);
  int w = r.u16(), h = r.u16();
  o.a = r.u8();
  o.icon = world_ref_sprcat(r, f);
  o.sound = world_ref_asset(r, f, world.sound);
  o.price = (int32_t)r.u24();
  o.currency = world_ref_sprite(r, 1, f);
  o.trade = r.u8();
  o.sprb = world_ref_sprcat(r, f);
  o.valc = (int32_t)r.u24();
  o.companion = world_ref_sprcat(r, f);
  o.d = r.u8();
  o.eqmask = r.u32();
  int n[5];
  for (int &c : n) c = r.u8();
  read_lists(r, f, o, w, h, n);
}

}  // namespace

world_object_t *world_object(int64_t id) {
  if (id < 0 || id >= world.numobj) return nullptr;
  return world.obj[(size_t)id];
}

namespace {

// The object of id from its asset, read by inflate(asset); 0 for an id
// outside the tables.
template <class Inflate>
int read_object(int f, int64_t id, Inflate &&inflate) {
  if (id < 0 || id >= world.numspr[1] || id >= world.numobj) return 0;
  world_free_object(id);
  world_object_t *o = new world_object_t();
  world.obj[(size_t)id] = o;  // stays, empty, when the asset cannot be read
  std::vector<uint8_t> asset;
  if (inflate(asset) && asset.size() >= OBJECT_MIN) read_definition(rd_t(asset.data(), asset.size()), f, *o);
  return 1;
}

}  // namespace

int world_read_object(int f, uint64_t position, uint32_t size, int64_t id) {
  return read_object(f, id, [&](std::vector<uint8_t> &asset) { return world_inflate_asset(f, position, size, asset); });
}

void world_free_object(int64_t id) {
  if (id < 0 || id >= (int64_t)world.obj.size()) return;
  delete world.obj[(size_t)id];
  world.obj[(size_t)id] = nullptr;
}

void world_read_objects(int f, uint32_t n_dir, rd_t body) {
  if (world.numspr[1] <= 0 || f < 0 || f >= world.numfiles) return;
  grow(world.obj, world.numobj);
  int64_t base = world.files[(size_t)f].base[1];
  world_area_t area;
  for (size_t i = body.size / 16; i > 0; i--) {
    uint64_t pos = body.u64() + 68 + n_dir;
    uint32_t size = body.u32();
    int64_t id = (int64_t)body.u32() + base;
    read_object(f, id, [&](std::vector<uint8_t> &asset) {
      return world_inflate_listed(area, f, n_dir, pos, size, body, asset);
    });
  }
}

void world_read_objtrn(int f, rd_t body) {
  int numtrn = world.header.numtrn;
  if (numtrn == 0 || world.numspr[1] <= 0 || f < 0 || f >= world.numfiles) return;
  grow(world.objtrn, world.numobjtrn);
  int64_t base = world.files[(size_t)f].base[1];
  for (size_t i = body.size / (2 + 5 * (size_t)numtrn); i > 0; i--) {
    int64_t id = body.u16() + base;
    if (id >= world.numobjtrn) return;
    // A repeated id replaces the pairs it had.
    std::vector<world_trnpair_t> &pairs = world.objtrn[(size_t)id];
    pairs.assign((size_t)numtrn, world_trnpair_t{});
    for (world_trnpair_t &p : pairs) {
      p.value = body.u16();
      p.sound = world_ref_asset(body, f, world.sound);
    }
  }
}
