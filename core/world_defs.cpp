// Named definitions, one compressed asset each: choosers, cutscenes, NPC
// types, spawners, dialogs, crafting dialogs and quests. One reader skeleton
// serves all seven; each kind only decodes its own body.
#include <algorithm>

#include "world.h"

namespace {

// Entries a list gets: its declared count, but no more than the bytes left
// could begin, so a short asset cannot ask for a huge allocation.
size_t fit(const rd_t &r, size_t declared, size_t each) { return std::min(declared, (r.left() + each - 1) / each); }

// Reads a list of fixed-size entries in file order. An entry the asset cuts
// short is not read, stays zero and ends the asset for every later list.
template <class E, class Fn>
void read_list(rd_t &r, std::vector<E> &list, size_t declared, size_t each, Fn &&read) {
  list.assign(fit(r, declared, each), E{});
  for (E &e : list) {
    if (!r.has(each)) {
      r.skip(each);
      return;
    }
    read(e);
  }
}

// Script bytes of a declared length, cut to what the asset holds: the
// script machine trusts the stored length.
std::vector<uint8_t> read_script(rd_t &r, size_t declared) {
  size_t n = std::min(declared, r.left());
  const uint8_t *p = r.take(n);
  return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
}

// Speech names keep their text; the slot follows the current language.
void read_speech(rd_t &r, int f, int32_t &slot, const char *&name) {
  name = world_str(f, r.u24());
  slot = world_find_name(world.speech, name);
}

world_cond_t read_cond(rd_t &r, int f) {
  world_cond_t c;
  c.code = r.u8();
  c.attr = world_ref_attr(r, f);
  c.value = r.i32();
  return c;
}

// The four u24 times in file order (start, fully shown, fade-out, end).
void read_times(rd_t &r, int32_t &start, int32_t &end, int32_t &full, int32_t &fadeout) {
  start = (int32_t)r.u24();
  full = (int32_t)r.u24();
  fadeout = (int32_t)r.u24();
  end = (int32_t)r.u24();
}

void parse(rd_t &r, int f, world_chooser_t &c) {
  c.a = r.u16();
  c.b = r.u16();
  c.c = r.u16();
  c.d = r.u16();
  read_list(r, c.opt, r.u16(), 31, [&](world_chropt_t &o) {
    uint8_t b = r.u8();
    o.kind = b & 0x7F;
    o.flag = b >> 7;
    if (o.kind == 13) {
      o.p = r.u8();
      o.q = r.u8();
      o.r = r.u8();
      o.s = r.u8();
      r.skip(2);
    } else {
      for (world_sprref_t &s : o.spr) s = world_ref_sprite(r, 0, f);
    }
    for (world_cond_t &c3 : o.cond) c3 = read_cond(r, f);
  });
}

void parse(rd_t &r, int f, world_cutscene_t &c) {
  c.movie_intro = world_ref_asset(r, f, world.movie);
  c.music_intro = world_ref_asset(r, f, world.music);
  c.movie_loop = world_ref_asset(r, f, world.movie);
  c.music_loop = world_ref_asset(r, f, world.music);
  size_t slides = r.u16(), speech = r.u16(), subs = r.u16(), script = r.u24();
  read_list(r, c.slide, slides, 19, [&](world_slide_t &s) {
    read_times(r, s.start, s.end, s.full, s.fadeout);
    s.colour = r.u32();
    s.image = world_ref_sprcat(r, f);
  });
  read_list(r, c.speech, speech, 6, [&](world_tspeech_t &s) {
    s.time = (int32_t)r.u24();
    read_speech(r, f, s.speech, s.speechname);
  });
  read_list(r, c.sub, subs, 27, [&](world_subtitle_t &s) {
    read_times(r, s.start, s.end, s.full, s.fadeout);
    s.colour = r.u32();
    s.x = r.u8();
    s.y = r.u8();
    s.align = r.u8();
    s.font = world_ref_font(r, f);
    s.text = world_ref_num(r);
  });
  c.script = read_script(r, script);
  c.file = f;
}

void parse(rd_t &r, int f, world_npctype_t &n) {
  n.text = world_ref_num(r);
  n.a = r.u8();
  n.b = r.u16();
  n.c = r.u16();
  n.d = r.u8();
  size_t attrs = r.u8(), inv = r.u8(), sprs = r.u8(), events = r.u8();
  read_list(r, n.attr, attrs, 8, [&](world_cond_t &c) { c = read_cond(r, f); });
  read_list(r, n.inv, inv, 10, [&](world_npcitem_t &e) {
    e.e = r.u8();
    e.f = (int32_t)r.u24();
    e.g = (int32_t)r.u24();
    e.spr = world_ref_sprcat(r, f);
  });
  read_list(r, n.spr, sprs, 3, [&](world_sprref_t &s) { s = world_ref_sprcat(r, f); });
  // Events vary in size: the list is bounded by the smallest, code by the
  // bytes left.
  read_list(r, n.ev, events, 7, [&](world_event_t &e) {
    e.event = r.u8();
    e.param = (int32_t)r.u24();
    e.code = read_script(r, r.u24());
    e.file = f;
  });
}

void parse(rd_t &r, int f, world_spawner_t &s) {
  s.a = r.u8();
  s.b = (int32_t)r.u24();
  read_list(r, s.ent, r.u16(), 21, [&](world_spawnent_t &e) {
    e.code = r.u8();
    e.attr1 = world_ref_attr(r, f);
    e.value1 = r.i32();
    e.attr2 = world_ref_attr(r, f);
    e.value2 = r.i32();
    e.spr1 = world_ref_sprcat(r, f);
    e.spr2 = world_ref_sprcat(r, f);
  });
}

void parse(rd_t &r, int f, world_dialog_t &d) {
  d.texta = world_ref_num(r);
  d.textb = world_ref_num(r);
  read_speech(r, f, d.speech, d.speechname);
  d.spr = world_ref_sprcat(r, f);
  d.flags = r.u8();
  read_list(r, d.ans, r.u8(), 21, [&](world_answer_t &a) {
    a.code = r.u8();
    a.attr1 = world_ref_attr(r, f);
    a.value1 = r.i32();
    a.attr2 = world_ref_attr(r, f);
    a.value2 = r.i32();
    read_speech(r, f, a.speech, a.speechname);
    a.text = world_ref_num(r);
  });
}

void parse(rd_t &r, int f, world_craft_t &c) {
  c.texta = world_ref_num(r);
  c.textb = world_ref_num(r);
  c.sound = world_ref_asset(r, f, world.sound);
  c.spr = world_ref_sprcat(r, f);
  c.flags = r.u8();
  read_list(r, c.recipe, r.u8(), 68, [&](world_recipe_t &e) {
    e.qty = r.u16();
    e.product = world_ref_sprite(r, 1, f);
    for (world_ingr_t &i : e.ingr) {
      i.qty = r.u16();
      i.obj = world_ref_sprite(r, 1, f);
    }
  });
}

void parse(rd_t &r, int f, world_quest_t &q) {
  q.global = r.u8();
  q.title = world_ref_num(r);
  q.desc = world_ref_num(r);
  q.script = read_script(r, r.u24());
  q.file = f;
}

// What a new record holds as soon as its asset inflated, even a short one.
template <class T>
void inflated(T &, int) {}
void inflated(world_quest_t &q, int f) { q.file = f; }

// The reader skeleton. The record found by name changes only once the new
// asset has inflated and parsed, so a failed replacement keeps the old one
// whole; a replaced record takes the new file's name, as assets do.
template <class T, std::vector<T> world_t::*TABLE, int32_t world_t::*COUNT>
int read_def(int f, uint64_t position, uint32_t size, const char *name, size_t min) {
  std::vector<T> &table = world.*TABLE;
  int32_t &count = world.*COUNT;
  if (!name) return 0;
  int i = world_lookup(table, name);
  bool fresh = i < 0;
  if (fresh) {
    table.emplace_back();
    table.back().name = name;
    count = (int32_t)table.size();
    i = count - 1;
  }
  std::vector<uint8_t> asset;
  if (!world_inflate_asset(f, position, size, asset)) return 1;
  if (fresh) inflated(table[(size_t)i], f);
  if (asset.size() < min) return 1;
  // Fields not in the file (a spawner's live count, a quest's holder) carry over.
  T rec = table[(size_t)i];
  rd_t r(asset.data(), asset.size());
  parse(r, f, rec);
  rec.name = name;
  table[(size_t)i] = std::move(rec);
  return 1;
}

// The smallest inflated asset of each kind that holds its fixed part; a
// shorter one keeps only the name.
constexpr size_t CHOOSER_MIN = 11, CUTSCENE_MIN = 21, NPCTYPE_MIN = 13, SPAWNER_MIN = 7, DIALOG_MIN = 14,
                 CRAFT_MIN = 14, QUEST_MIN = 10;

const world_defsec_t DEFSECS[] = {
    {WORLD_SEC_CHOOSER, read_def<world_chooser_t, &world_t::chr, &world_t::numchr>, CHOOSER_MIN},
    {WORLD_SEC_CUTSCENE, read_def<world_cutscene_t, &world_t::cut, &world_t::numcut>, CUTSCENE_MIN},
    {WORLD_SEC_NPC, read_def<world_npctype_t, &world_t::npc, &world_t::numnpc>, NPCTYPE_MIN},
    {WORLD_SEC_SPAWNER, read_def<world_spawner_t, &world_t::swr, &world_t::numswr>, SPAWNER_MIN},
    {WORLD_SEC_DIALOG, read_def<world_dialog_t, &world_t::dlg, &world_t::numdlg>, DIALOG_MIN},
    {WORLD_SEC_CRAFT, read_def<world_craft_t, &world_t::cft, &world_t::numcft>, CRAFT_MIN},
    {WORLD_SEC_QUEST, read_def<world_quest_t, &world_t::qst, &world_t::numqst>, QUEST_MIN},
};

}  // namespace

const world_defsec_t *world_defsec(int kind) {
  for (const world_defsec_t &d : DEFSECS)
    if (d.kind == kind) return &d;
  return nullptr;
}

int world_read_def(int kind, int f, uint64_t position, uint32_t size, const char *name) {
  const world_defsec_t *d = world_defsec(kind);
  return d ? d->read(f, position, size, name, d->min) : 0;
}
