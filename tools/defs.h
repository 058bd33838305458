// Test-only encoders of the named definition assets (choosers, cutscenes,
// NPC types, spawners, dialogs, crafting dialogs, quests), written from their
// inflated layouts. Names and texts are file values: string-table offsets
// (gf::builder::str) or NONE, text numbers or -1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gamefile.h"

namespace gf::defs {

struct font {
  uint8_t style = 0, size = 16;
  uint32_t name = NONE;
};

// u8 code, attribute name, i32 value.
struct cond {
  uint8_t code = 0;
  uint32_t attr = NONE;
  int32_t value = 0;
};

struct chooser_opt {
  uint8_t kind = 0;  // 7 bits
  bool flag = false;
  uint8_t pqrs[4] = {};  // kind 13
  uint16_t spr[3] = {0xFFFF, 0xFFFF, 0xFFFF};  // other kinds
  cond conds[3];
};
struct chooser {
  uint16_t a = 0, b = 0, c = 0, d = 0;
  std::vector<chooser_opt> opts;
  std::optional<uint16_t> count;  // written instead of opts.size()
};
bytes chooser_asset(const chooser &c);

// Times as the file holds them: in time order.
struct slide {
  uint32_t start = 0, full = 0, fadeout = 0, end = 0;
  uint32_t colour = 0;
  sprref image;
};
struct tspeech {
  uint32_t time = 0;
  uint32_t name = NONE;
};
struct subtitle {
  uint32_t start = 0, full = 0, fadeout = 0, end = 0;
  uint32_t colour = 0;
  uint8_t x = 0, y = 0, align = 0;
  font fnt;
  int32_t text = -1;
};
struct cutscene {
  uint32_t movie_intro = NONE, music_intro = NONE, movie_loop = NONE, music_loop = NONE;
  std::vector<slide> slides;
  std::vector<tspeech> speech;
  std::vector<subtitle> subs;
  bytes script;
  std::optional<uint16_t> nslides, nspeech, nsubs;  // written instead of the sizes
  std::optional<uint32_t> script_len;
};
bytes cutscene_asset(const cutscene &c);

struct npc_item {
  uint8_t e = 0;
  uint32_t f = 0, g = 0;  // first and second u24
  sprref spr;
};
struct npc_event {
  uint8_t event = 0;
  uint32_t param = 0;
  bytes code;
  std::optional<uint32_t> len;
};
struct npctype {
  int32_t text = -1;
  uint8_t a = 0;
  uint16_t b = 0, c = 0;
  uint8_t d = 0;
  std::vector<cond> attrs;
  std::vector<npc_item> inv;
  std::vector<sprref> sprites;
  std::vector<npc_event> events;
};
bytes npctype_asset(const npctype &n);

struct spawn_entry {
  uint8_t code = 0;
  uint32_t attr1 = NONE;
  int32_t value1 = 0;
  uint32_t attr2 = NONE;
  int32_t value2 = 0;
  sprref spr1, spr2;
};
struct spawner {
  uint8_t a = 0;
  uint32_t b = 0;
  std::vector<spawn_entry> entries;
  std::optional<uint16_t> count;
};
bytes spawner_asset(const spawner &s);

struct answer {
  uint8_t code = 0;
  uint32_t attr1 = NONE;
  int32_t value1 = 0;
  uint32_t attr2 = NONE;
  int32_t value2 = 0;
  uint32_t speech = NONE;
  int32_t text = -1;
};
struct dialog {
  int32_t text_a = -1, text_b = -1;
  uint32_t speech = NONE;
  sprref spr;
  uint8_t flags = 0;
  std::vector<answer> answers;
};
bytes dialog_asset(const dialog &d);

struct recipe {
  uint16_t qty = 0;
  uint16_t product = 0xFFFF;  // category 1, local to the file
  std::pair<uint16_t, uint16_t> ingr[16];  // (quantity, category-1 sprite)
};
struct craft {
  int32_t text_a = -1, text_b = -1;
  uint32_t sound = NONE;
  sprref spr;
  uint8_t flags = 0;
  std::vector<recipe> recipes;
};
bytes craft_asset(const craft &c);

struct quest {
  uint8_t global = 0;
  int32_t title = -1, desc = -1;
  bytes script;
  std::optional<uint32_t> script_len;
};
bytes quest_asset(const quest &q);

// A definition section of a kind (22, 23, 28, 29, 30, 32 or 34): one zlib
// asset per (name, inflated bytes) entry.
body &definitions(builder &g, uint8_t kind, const std::vector<std::pair<std::string, bytes>> &entries);

}  // namespace gf::defs
