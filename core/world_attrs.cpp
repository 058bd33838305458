// Attributes, default actions, start and timer scripts, and character-option
// categories.
#include <algorithm>

#include "world.h"

namespace {

// One attribute entry; false when it runs past the end of the section.
bool read_attr(rd_t &r, int f, world_attr_t &a) {
  // The fixed part is 7 bytes: one for the kind and three each for the name and text references.
  if (!r.has(7)) return false;
  a.kind = r.u8();
  a.name = world_str(f, r.u24());
  a.text = world_ref_num(r);
  a.file = f;
  size_t len;
  switch (a.kind) {
    case WORLD_ATTR_VAR:
    case WORLD_ATTR_GLOBAL:
      if (!r.has(7)) return false;
      a.def = r.i32();
      len = r.u24();
      break;
    case WORLD_ATTR_CALC:
    case WORLD_ATTR_GLOBALCALC:
      if (!r.has(2)) return false;
      len = r.u16();
      break;
    default:
      return true;
  }
  // A script cut short rejects the whole entry, and world_read_attrs then stops without adding it.
  const uint8_t *p = r.take(len);
  if (!p) return false;
  a.script.assign(p, p + len);
  return true;
}

// The 16-byte entries of a script list, at most cap of them, into slots:
// (slot index, cursor on the word, file position, size).
template <class Fn>
void read_script_list(uint32_t n_dir, rd_t body, size_t cap, Fn &&slot) {
  // A trailing piece shorter than 16 bytes is ignored. The cap keeps the index handed to slot
  // within the caller's table: a body of 170 bytes gives 10 entries, of which a cap of 9 reads 9.
  size_t n = std::min(body.size / 16, cap);
  for (size_t i = 0; i < n; i++) {
    // Stored positions count from the end of the directory block, which starts at byte 68 of the
    // file. With n_dir 100, a stored 0 means file position 168.
    uint64_t pos = body.u64() + 68 + n_dir;
    uint32_t size = body.u32();
    // The word gets its own cursor, so a callback may read three or four bytes of it without
    // shifting the next entry.
    rd_t word = body.sub(4);
    slot(i, word, pos, size);
  }
}

}  // namespace

void world_read_attrs(int f, rd_t body) {
  rd_t r = body;
  if (!r.has(5)) return;
  world.pointpool = r.u16();
  world.maxprimary = r.u16();
  size_t n = r.u8();
  // The special names are set aside here and resolved after the loop, because they may name
  // attributes that this same section adds.
  rd_t specials = r.sub(n * 3);
  size_t m = r.u16();
  for (size_t i = 0; i < m && r.ok; i++) {
    // Attributes of later files are appended, never matched by name.
    world_attr_t a;
    if (!read_attr(r, f, a)) break;
    world.attr.push_back(std::move(a));
    world.numattr = (int32_t)world.attr.size();
  }
  for (size_t i = 0; i < n && i < 4 && specials.has(3); i++) world.special[i] = world_ref_attr(specials, f);
}

void world_read_actions(int f, uint32_t n_dir, rd_t body) {
  read_script_list(n_dir, body, 9, [f](size_t i, rd_t word, uint64_t pos, uint32_t size) {
    // The place in the list is the slot number, so a later file's list overwrites the slots it
    // reaches.
    world_action_t &a = world.action[i];
    a.attr = world_ref_attr(word, f);  // the word's low 3 bytes
    world_inflate_asset(f, pos, size, a.script);
    a.file = f;
  });
}

void world_read_timers(int f, uint32_t n_dir, rd_t body) {
  read_script_list(n_dir, body, 16, [f](size_t i, rd_t word, uint64_t pos, uint32_t size) {
    world_timer_t &t = world.timer[i];
    t.interval = word.i32();
    world_inflate_asset(f, pos, size, t.script);
    t.file = f;
  });
}

namespace {

// One option; false once the asset ends (what was not reached stays zero).
bool read_option(rd_t &r, int f, world_option_t &o) {
  if (!r.has(9)) return false;
  o.name = world_ref_num(r);
  o.desc = world_ref_num(r);
  // All three counts come before the first list, so each list is sized, with zeroed entries,
  // before any of them is read.
  o.req.resize(r.u8());
  o.obj.resize(r.u8());
  o.spr.resize(r.u8());
  for (world_req_t &q : o.req) {
    if (!r.has(8)) return false;
    q.op = r.u8();
    q.attr = world_ref_attr(r, f);
    q.value = r.i32();
  }
  for (world_startobj_t &s : o.obj) {
    if (!r.has(4)) return false;
    s.qty = r.u8();
    s.obj = world_ref_sprcat(r, f);
  }
  for (world_sprref_t &s : o.spr) {
    if (!r.has(3)) return false;
    s = world_ref_sprcat(r, f);
  }
  return true;
}

}  // namespace

void world_read_charopt_list(int f, uint32_t n_dir, rd_t body) {
  for (size_t i = body.size / 16; i > 0; i--) {
    uint64_t pos = body.u64() + 68 + n_dir;
    uint32_t size = body.u32();
    world_read_charopts(f, pos, size, world_str(f, body.u32() & 0xFFFFFF));
  }
}

int world_read_charopts(int f, uint64_t position, uint32_t size, const char *name) {
  if (!name) return 0;
  int c = world_lookup(world.charopt, name);
  if (c >= 0) {
    // The old options go before the new asset is inflated: if that fails, the category has none
    // but keeps its text and palette.
    world_free_charopt(c);
  } else {
    world.charopt.push_back(world_charopt_t{});
    world.charopt.back().name = name;
    world.numcharopt = (int32_t)world.charopt.size();
    c = world.numcharopt - 1;
  }
  std::vector<uint8_t> asset;
  // The result is 1 even here, since the category is registered under its name.
  if (!world_inflate_asset(f, position, size, asset) || asset.size() < 8) return 1;
  rd_t r(asset.data(), asset.size());
  world_charopt_t &cat = world.charopt[(size_t)c];
  cat.text = world_ref_num(r);
  cat.palette = world_ref_sprcat(r, f);
  cat.opt.resize(r.u8());
  for (world_option_t &o : cat.opt)
    if (!read_option(r, f, o)) break;
  return 1;
}

// Only the options are released. The entry stays, so the indices of other categories and the name
// lookup still hold.
void world_free_charopt(int c) {
  if (c < 0 || c >= (int)world.charopt.size()) return;
  world.charopt[(size_t)c].opt = {};
}
