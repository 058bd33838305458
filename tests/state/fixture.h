// Shared helpers of the world-state tests: a game with everything the state
// refers to, a fully populated state over it, and a deep comparison.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../world/fixture.h"
#include "blob.h"
#include "inflate.h"
#include "defs.h"
#include "presentation.h"
#include "script.h"
#include "script_asm.h"
#include "state.h"

// The game: id TESTGAME00000001, maps of 8 x 8 tiles, 3 transport kinds.
// Attributes: str, dex (primaries, pool 10, maximum 6), hp (variable,
// default 5), power (calculated), gold (global, default 100), level
// (calculated global, 2); slots str 0, dex 1, hp 2, power 3, globals gold 0,
// level 1. Objects 0-5 (category 1); 0-3 defined, 4 a skill, 5 without a
// definition. Option categories "class" (warrior needs str >= 4 and starts
// with 3 x object 1, skill 4, 0 x object 2 and a category-0 sprite; mage
// starts with object 1) and "look" (plain, fancy). Quests: fetch (its script
// adds 1 to this's hp), crown (global), bake (its script yields), dragon
// (global), sail, rest. NPC types guard, trader;
// spawners nest, den; maps a, b, c; a belt of 8 slots; UI text 6 "Username".
enum { SLOT_STR, SLOT_DEX, SLOT_HP, SLOT_POWER };
enum { Q_FETCH, Q_CROWN, Q_BAKE, Q_DRAGON, Q_SAIL, Q_REST };
constexpr int32_t OBJ_SKILL = 4;
constexpr int32_t OBJ_COUNT = 6;
constexpr int BELT = 8;

struct game_opts {
  // Extra requirements of option "fancy" of category "look", on the
  // attribute named by attr.
  std::vector<std::pair<std::string, gf::requirement>> fancy_req;
  uint16_t pool = 10, max = 6;
  bool with_options = true;
  std::string power = "PUSH8 0";  // the formula of "power"
};

inline gf::builder state_game(const game_opts &o = {}) {
  namespace d = gf::defs;
  gf::builder g;
  g.set_id("TESTGAME00000001");
  g.hdr[36] = 3;
  g.hdr[42] = 3;
  std::vector<std::string> texts = {"t0", "t1", "t2", "t3", "t4", "t5", "Username"};
  bytes text;
  for (const std::string &t : texts) {
    text.insert(text.end(), t.begin(), t.end());
    text.push_back(0);
  }
  g.lang("en", g.add_asset(text, true), "English", {});
  g.sprites(1, std::vector<std::vector<gf::descriptor>>(OBJ_COUNT));
  g.attrs(o.pool, o.max, {},
          {{.kind = 0, .name = g.str("str")},
           {.kind = 0, .name = g.str("dex")},
           {.kind = 1, .name = g.str("hp"), .def = 5},
           {.kind = 2, .name = g.str("power"), .script = sa::assemble(o.power, &g)},
           {.kind = 3, .name = g.str("gold"), .def = 100},
           {.kind = 4, .name = g.str("level"), .script = sa::assemble("PUSH8 2", &g)}});
  std::vector<std::pair<uint32_t, gf::object>> objs;
  // A one-cell grid: a definition shorter than 136 bytes is read as empty.
  for (uint32_t i = 0; i < 4; i++) objs.push_back({i, {.gridw = 1, .gridh = 1, .grid = {0}, .eqmask = 1u << i}});
  objs.push_back({OBJ_SKILL, {.gridw = 1, .gridh = 1, .grid = {0}, .eqmask = 0xFFFFFFFF}});
  g.objects(objs);
  if (o.with_options) {
    gf::option warrior{.req = {{2, g.str("str"), 4}}, .obj = {{3, {1, 1}}, {1, {1, OBJ_SKILL}}, {0, {1, 2}}, {2, {0, 1}}}};
    gf::option mage{.obj = {{1, {1, 1}}}};
    gf::option fancy;
    for (auto [attr, q] : o.fancy_req) {
      q.attr = g.str(attr);
      fancy.req.push_back(q);
    }
    g.charopts({{"class", {.opts = {warrior, mage}}}, {"look", {.opts = {{}, fancy}}}});
  }
  d::definitions(g, 28, {{"guard", d::npctype_asset({})}, {"trader", d::npctype_asset({})}});
  d::definitions(g, 29, {{"nest", d::spawner_asset({})}, {"den", d::spawner_asset({})}});
  d::definitions(g, 34,
                 {{"fetch", d::quest_asset({.script = sa::assemble("PUSHA hp\nPUSH8 1\nADD\nPOPA hp", &g)})},
                  {"crown", d::quest_asset({.global = 1, .script = sa::assemble("PUSH8 1", &g)})},
                  {"bake", d::quest_asset({.script = sa::assemble("PUSH8 5\nCALL delay\nPUSH8 1", &g)})},
                  {"dragon", d::quest_asset({.global = 1})},
                  {"sail", d::quest_asset({})},
                  {"rest", d::quest_asset({})}});
  gf::ui::hud h;
  h.bytes[0] = BELT;
  g.section(18).raw(gf::ui::hud_body(h));
  int m = g.add_asset(bytes(4, 0), true, true);
  g.named_list(35, {{m, "a"}, {m, "b"}, {m, "c"}});
  return g;
}

// Every test starts and ends with an empty world, an empty state and an
// empty frame stack.
struct StateTest : WorldTest {
  void SetUp() override {
    WorldTest::SetUp();
    script_drop(0);
    state_belt.fill(-1);
  }
  void TearDown() override {
    WorldTest::TearDown();
    script_drop(0);
    state_belt.fill(-1);
  }
  void open_game(const game_opts &o = {}) {
    world_free();
    ASSERT_EQ(load_main(state_game(o)), 1);
    world_setup("en");
  }
};

inline std::vector<int32_t> holders() {
  std::vector<int32_t> h;
  for (const world_quest_t &q : world.qst) h.push_back(q.holder);
  return h;
}

inline user_t &user_at(size_t i) { return *world.user.at(i); }

// A user appended directly, fields as given.
inline user_t &add_user(const std::string &name) {
  world.user.push_back(new user_t);
  user_t &u = *world.user.back();
  u.name = name;
  return u;
}

inline entity_t full_entity(int32_t seed) {
  entity_t e;
  e.map = seed % 3;
  e.x = 100 * seed;
  e.y = -50 * seed;
  e.dir = (uint8_t)(seed % 8);
  e.behaviour = (uint8_t)(seed * 3);
  e.transport = (uint8_t)(seed % 3);
  e.values = {6, 4, 5 + seed, -99999};
  e.inv = {{3 + seed, 1, 1}, {99999, 1, 2}};
  e.skills = {{2, 1, OBJ_SKILL}};
  return e;
}

// Users with options, values, inventory, skills, quests and held global
// quests (Ann holds crown, Bob dragon); NPCs with spawners; two ground
// overrides; two deny entries; globals; the belt.
inline void populate() {
  user_t &ann = add_user("Ann");
  for (int i = 0; i < 32; i++) ann.hash[i] = (uint8_t)(i + 1);
  ann.created = 1700000000;
  ann.login = 1700000100;
  ann.logout = 0;
  ann.lastseen = 0xFFFFFFFFFFFFFFFEull;
  ann.options = {0 << 8 | 3, 1 << 8 | 7};
  std::fill(std::begin(ann.equip), std::end(ann.equip), STATE_NOEQUIP);
  ann.equip[0] = 1;
  ann.equip[31] = 3;
  ann.ent = full_entity(1);
  ann.ent.quests = {{1, Q_FETCH}, {0, Q_CROWN}, {1, Q_REST}};
  ann.lang[0] = 'd';
  ann.lang[1] = 'e';

  user_t &bob = add_user("Bob the Brave");
  bob.hash[0] = 0x42;
  bob.created = 5;
  bob.options = {1 << 8, 0};
  std::fill(std::begin(bob.equip), std::end(bob.equip), STATE_NOEQUIP);
  bob.ent = full_entity(2);
  bob.ent.quests = {{1, Q_DRAGON}, {0, Q_SAIL}};
  bob.banned = 1;
  bob.lang[0] = 'e';
  bob.lang[1] = 'n';

  user_t &cy = add_user("cy");  // no password
  cy.options = {0, 0};
  cy.ent = full_entity(3);
  cy.ent.map = -1;

  world.qst[Q_CROWN].holder = 0;
  world.qst[Q_DRAGON].holder = 1;

  world.npcinst.push_back({0, 1, full_entity(4)});
  world.npcinst.push_back({1, -1, full_entity(5)});
  world.npcinst.push_back({0, 1, full_entity(6)});
  world.swr[1].live = 2;

  std::vector<uint16_t> o0(64, 0xFFFF), o2(64);
  o0[9] = 3;
  for (size_t i = 0; i < 64; i++) o2[i] = (uint16_t)(i < 40 ? 7 : i);
  world.ground[0] = o0;
  world.ground[2] = o2;

  state_deny_t d4{4, {127, 0, 0, 1}}, d6{6, {0x20, 0x01, 0x0d, 0xb8}};
  d6.addr[15] = 1;
  world.deny = {d4, d6};
  world.global = {250, -3};
  state_belt[0] = 0;
  state_belt[2] = 16777215;
  state_belt[7] = 1;
}

// The parts of a user the blob carries.
inline void expect_user_eq(const user_t &a, const user_t &b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(0, memcmp(a.hash, b.hash, 32)) << a.name;
  EXPECT_EQ(a.created, b.created);
  EXPECT_EQ(a.login, b.login);
  EXPECT_EQ(a.logout, b.logout);
  EXPECT_EQ(a.lastseen, b.lastseen);
  EXPECT_EQ(a.options, b.options) << a.name;
  EXPECT_EQ(0, memcmp(a.equip, b.equip, sizeof a.equip)) << a.name;
  EXPECT_EQ(a.ent, b.ent) << a.name;
  EXPECT_EQ(a.banned, b.banned);
  EXPECT_EQ(0, memcmp(a.lang, b.lang, 2)) << a.name;
}

// Everything of the state the blob carries, as one value to compare.
struct state_copy {
  std::vector<user_t *> users;  // not owned: compared field by field
  std::vector<state_npc_t> npcs;
  std::vector<state_deny_t> deny;
  std::vector<std::vector<uint16_t>> ground;
  std::vector<int32_t> global, holder, live;
  std::array<int32_t, 32> belt;
};

inline state_copy copy_state() {
  state_copy c{world.user, world.npcinst, world.deny, world.ground, world.global, holders(), {}, state_belt};
  for (const world_spawner_t &s : world.swr) c.live.push_back(s.live);
  return c;
}

// The same state, users compared by value; what a mode leaves out is
// compared against what loading gives instead.
inline void expect_state_eq(const state_copy &a, const state_copy &b) {
  ASSERT_EQ(a.users.size(), b.users.size());
  for (size_t i = 0; i < a.users.size(); i++) expect_user_eq(*a.users[i], *b.users[i]);
  EXPECT_EQ(a.npcs, b.npcs);
  EXPECT_EQ(a.deny, b.deny);
  EXPECT_EQ(a.ground, b.ground);
  EXPECT_EQ(a.global, b.global);
  EXPECT_EQ(a.holder, b.holder);
  EXPECT_EQ(a.live, b.live);
  EXPECT_EQ(a.belt, b.belt);
}

// Deep copies of the user records, for comparing after the table changed.
struct saved_users {
  std::vector<std::unique_ptr<user_t>> owned;
  std::vector<user_t *> ptrs;
};
inline saved_users save_users() {
  saved_users s;
  for (user_t *u : world.user) {
    auto c = std::make_unique<user_t>();
    c->name = u->name;
    memcpy(c->hash, u->hash, 32);
    c->created = u->created;
    c->login = u->login;
    c->logout = u->logout;
    c->lastseen = u->lastseen;
    c->options = u->options;
    memcpy(c->equip, u->equip, sizeof c->equip);
    c->ent = u->ent;
    c->banned = u->banned;
    memcpy(c->lang, u->lang, 2);
    s.ptrs.push_back(c.get());
    s.owned.push_back(std::move(c));
  }
  return s;
}

// A deep copy of the whole state: the users copied too.
struct state_snapshot_t {
  saved_users users;
  state_copy rest;
};
inline state_snapshot_t snapshot() {
  state_snapshot_t s{save_users(), copy_state()};
  s.rest.users = s.users.ptrs;
  return s;
}

// The uncompressed chunk sequence of a blob.
inline bytes chunks_of(const std::vector<uint8_t> &blob) {
  std::vector<uint8_t> out;
  EXPECT_GE(blob.size(), 4u);
  EXPECT_TRUE(core_inflate(blob.data(), blob.size() - 4, out));
  return out;
}

// (tag, payload) of every chunk of a sequence.
inline std::vector<std::pair<std::string, bytes>> split_chunks(const bytes &seq) {
  std::vector<std::pair<std::string, bytes>> list;
  rd_t r(seq.data(), seq.size());
  while (r.left() >= 8) {
    std::string tag(reinterpret_cast<const char *>(r.take(4)), 4);
    uint32_t len = r.u32();
    const uint8_t *p = r.take(len - 8);
    if (!p) break;
    list.push_back({tag, bytes(p, p + len - 8)});
  }
  return list;
}

inline std::vector<std::string> tags_of_blob(const std::vector<uint8_t> &blob) {
  std::vector<std::string> t;
  for (auto &[tag, payload] : split_chunks(chunks_of(blob))) t.push_back(tag);
  return t;
}
