/*
 * Encodes definition structs into the byte layout their assets have once inflated, then stores
 * them compressed and named in a section. Each encoder writes its fixed fields and counts before
 * the lists they describe, so lists must follow in the order of their counts. Set optionals change
 * the written count or length but not the data after it.
 */
#include "defs.h"

namespace gf::defs {

namespace {

void put_font(bytes &b, const font &f) { put_fontref(b, f.style, f.size, f.name); }

// Takes 8 bytes. The cast keeps the bits of negative values, so -1 is written as four FF bytes.
void put_cond(bytes &b, const cond &c) {
  put(b, c.code, 1);
  put(b, c.attr, 3);
  put(b, (uint32_t)c.value, 4);
}

void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace

bytes chooser_asset(const chooser &c) {
  bytes b;
  for (uint16_t v : {c.a, c.b, c.c, c.d}) put(b, v, 2);
  put(b, c.count.value_or((uint16_t)c.opts.size()), 2);
  for (const chooser_opt &o : c.opts) {
    // The flag is the top bit above a 7-bit kind: kind 13 with the flag set gives 0x8D.
    put(b, (uint32_t)(o.kind & 0x7F) | (o.flag ? 0x80u : 0u), 1);
    if (o.kind == 13) {
      for (uint8_t v : o.pqrs) put(b, v, 1);
      // Two zero bytes bring the four values to the six bytes that three sprites take, so an
      // option is 31 bytes long whatever its kind.
      put(b, 0, 2);
    } else {
      for (uint16_t s : o.spr) put(b, s, 2);
    }
    for (const cond &k : o.conds) put_cond(b, k);
  }
  return b;
}

bytes cutscene_asset(const cutscene &c) {
  bytes b;
  for (uint32_t n : {c.movie_intro, c.music_intro, c.movie_loop, c.music_loop}) put(b, n, 3);
  put(b, c.nslides.value_or((uint16_t)c.slides.size()), 2);
  put(b, c.nspeech.value_or((uint16_t)c.speech.size()), 2);
  put(b, c.nsubs.value_or((uint16_t)c.subs.size()), 2);
  put(b, c.script_len.value_or((uint32_t)c.script.size()), 3);
  for (const slide &s : c.slides) {
    for (uint32_t t : {s.start, s.full, s.fadeout, s.end}) put(b, t, 3);
    put(b, s.colour, 4);
    put_sprref(b, s.image);
  }
  for (const tspeech &s : c.speech) {
    put(b, s.time, 3);
    put(b, s.name, 3);
  }
  for (const subtitle &s : c.subs) {
    for (uint32_t t : {s.start, s.full, s.fadeout, s.end}) put(b, t, 3);
    put(b, s.colour, 4);
    put(b, s.x, 1);
    put(b, s.y, 1);
    put(b, s.align, 1);
    put_font(b, s.fnt);
    put_num(b, s.text);
  }
  // The script has no offset of its own; it begins where the three lists end, so it has to stay
  // last.
  append(b, c.script);
  return b;
}

bytes npctype_asset(const npctype &n) {
  bytes b;
  put_num(b, n.text);
  put(b, n.a, 1);
  put(b, n.b, 2);
  put(b, n.c, 2);
  put(b, n.d, 1);
  // These one-byte counts have no override, so a list can't hold more than 255 entries. Their
  // order matches the loops below.
  for (size_t k : {n.attrs.size(), n.inv.size(), n.sprites.size(), n.events.size()}) put(b, k, 1);
  for (const cond &c : n.attrs) put_cond(b, c);
  for (const npc_item &i : n.inv) {
    put(b, i.e, 1);
    put(b, i.f, 3);
    put(b, i.g, 3);
    put_sprref(b, i.spr);
  }
  for (sprref s : n.sprites) put_sprref(b, s);
  for (const npc_event &e : n.events) {
    put(b, e.event, 1);
    put(b, e.param, 3);
    // The length stands before the code because events vary in size and the next one begins right
    // after it.
    put(b, e.len.value_or((uint32_t)e.code.size()), 3);
    append(b, e.code);
  }
  return b;
}

bytes spawner_asset(const spawner &s) {
  bytes b;
  put(b, s.a, 1);
  put(b, s.b, 3);
  put(b, s.count.value_or((uint16_t)s.entries.size()), 2);
  for (const spawn_entry &e : s.entries) {
    put(b, e.code, 1);
    put(b, e.attr1, 3);
    put(b, (uint32_t)e.value1, 4);
    put(b, e.attr2, 3);
    put(b, (uint32_t)e.value2, 4);
    put_sprref(b, e.spr1);
    put_sprref(b, e.spr2);
  }
  return b;
}

bytes dialog_asset(const dialog &d) {
  bytes b;
  put_num(b, d.text_a);
  put_num(b, d.text_b);
  put(b, d.speech, 3);
  put_sprref(b, d.spr);
  put(b, d.flags, 1);
  // One byte holds the count, which limits a dialog to 255 answers.
  put(b, d.answers.size(), 1);
  for (const answer &a : d.answers) {
    put(b, a.code, 1);
    put(b, a.attr1, 3);
    put(b, (uint32_t)a.value1, 4);
    put(b, a.attr2, 3);
    put(b, (uint32_t)a.value2, 4);
    put(b, a.speech, 3);
    put_num(b, a.text);
  }
  return b;
}

bytes craft_asset(const craft &c) {
  bytes b;
  put_num(b, c.text_a);
  put_num(b, c.text_b);
  put(b, c.sound, 3);
  put_sprref(b, c.spr);
  put(b, c.flags, 1);
  put(b, c.recipes.size(), 1);
  for (const recipe &r : c.recipes) {
    put(b, r.qty, 2);
    put(b, r.product, 2);
    // All 16 ingredient pairs are written, unused ones as zeros, so a recipe always takes 68
    // bytes.
    for (auto [qty, obj] : r.ingr) {
      put(b, qty, 2);
      put(b, obj, 2);
    }
  }
  return b;
}

bytes quest_asset(const quest &q) {
  bytes b;
  put(b, q.global, 1);
  put_num(b, q.title);
  put_num(b, q.desc);
  put(b, q.script_len.value_or((uint32_t)q.script.size()), 3);
  append(b, q.script);
  return b;
}

// Entries are listed in the order given, and a repeated name gets a second entry and not a
// replacement. The section is returned so that a caller can go on adding to it.
body &definitions(builder &g, uint8_t kind, const std::vector<std::pair<std::string, bytes>> &entries) {
  body &b = g.section(kind);
  for (auto &[name, data] : entries) b.listent(g.add_asset(data, true), g.str(name));
  return b;
}

}  // namespace gf::defs
