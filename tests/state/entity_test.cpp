// Entity changes: items and skills, quest states with their alerts and
// scripts, and text templates.
#include <climits>

#include "fixture.h"

namespace {

using Entities = StateTest;

TEST_F(Entities, AddItem) {
  open_game();
  entity_t e;
  struct step {
    int32_t q, obj;
    int ret;
    std::vector<entity_item_t> inv, skills;
  };
  const std::vector<entity_item_t> none;
  const step steps[] = {
      {5, 1, 1, {{5, 1, 1}}, none},
      {-5, 1, 1, none, none},
      {100000, 1, 1, {{99999, 1, 1}}, none},
      {1, 1, 1, {{99999, 1, 1}}, none},
      {INT_MAX, 1, 1, {{99999, 1, 1}}, none},  // computed in 64 bits: no wrap
      {-1, 2, 1, {{99999, 1, 1}}, none},       // nothing to remove
      {0, 3, 1, {{99999, 1, 1}}, none},
      {2, 5, 1, {{99999, 1, 1}, {2, 1, 5}}, none},  // no definition: an item
      {7, 3, 1, {{99999, 1, 1}, {2, 1, 5}, {7, 1, 3}}, none},
      {3, OBJ_SKILL, 1, {{99999, 1, 1}, {2, 1, 5}, {7, 1, 3}}, {{3, 1, OBJ_SKILL}}},
      {-2, 5, 1, {{99999, 1, 1}, {7, 1, 3}}, {{3, 1, OBJ_SKILL}}},  // later entries move down
      {INT_MIN, 1, 1, {{7, 1, 3}}, {{3, 1, OBJ_SKILL}}},
      {-3, OBJ_SKILL, 1, {{7, 1, 3}}, none},
      {1, OBJ_COUNT, 0, {{7, 1, 3}}, none},
      {1, -1, 0, {{7, 1, 3}}, none},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(testing::Message() << s.q << " x " << s.obj);
    EXPECT_EQ(entity_add_item(&e, s.q, s.obj), s.ret);
    EXPECT_EQ(e.inv, s.inv);
    EXPECT_EQ(e.skills, s.skills);
  }
  EXPECT_EQ(entity_add_item(nullptr, 1, 1), 0);
}

// The completion script of "fetch" adds 1 to this's hp: hp counts its runs.
TEST_F(Entities, SetQuest) {
  open_game();
  entity_t e;
  e.values.assign(4, 0);
  struct step {
    int32_t quest, state, run;
    std::vector<entity_quest_t> list;
    std::vector<std::string> alerts;
    int runs;  // of the fetch script so far
  };
  const step steps[] = {
      {Q_FETCH, 0, 1, {{0, Q_FETCH}}, {"hud_alert(0)"}, 0},
      {Q_FETCH, 1, 1, {{1, Q_FETCH}}, {"hud_alert(1)"}, 1},
      {Q_FETCH, 1, 1, {{1, Q_FETCH}}, {}, 1},  // not higher: nothing, the script runs once
      {Q_FETCH, 0, 1, {{1, Q_FETCH}}, {}, 1},
      {Q_BAKE, 1, 0, {{1, Q_FETCH}, {1, Q_BAKE}}, {"hud_alert(1)"}, 1},
      {Q_CROWN, 0, 1, {{1, Q_FETCH}, {1, Q_BAKE}, {0, Q_CROWN}}, {"hud_alert(0)"}, 1},
      {6, 1, 1, {{1, Q_FETCH}, {1, Q_BAKE}, {0, Q_CROWN}}, {}, 1},
      {-1, 1, 1, {{1, Q_FETCH}, {1, Q_BAKE}, {0, Q_CROWN}}, {}, 1},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(testing::Message() << s.quest << " state " << s.state);
    test_effects.clear();
    entity_set_quest(&e, s.quest, s.state, s.run);
    EXPECT_EQ(e.quests, s.list);
    EXPECT_EQ(test_effects, s.alerts);
    EXPECT_EQ(e.values[SLOT_HP], s.runs);
  }

  // A global quest someone holds cannot be taken.
  world.qst[Q_DRAGON].holder = STATE_HELD_ELSEWHERE;
  entity_set_quest(&e, Q_DRAGON, 0, 0);
  world.qst[Q_DRAGON].holder = 0;
  entity_set_quest(&e, Q_DRAGON, 0, 0);
  EXPECT_EQ(e.quests.size(), 3u);
  entity_set_quest(nullptr, Q_SAIL, 1, 1);
}

// The completion script of "bake" yields and is never resumed: its frame is
// dropped, so completions never run out of frames.
TEST_F(Entities, QuestScriptsThatYield) {
  open_game();
  std::vector<entity_t> es(40);
  for (entity_t &e : es) {
    entity_set_quest(&e, Q_BAKE, 1, 1);
    EXPECT_EQ(script_depth, 0);
  }
}

TEST_F(Entities, Expand) {
  open_game();
  world.global = {250, 3};
  const int32_t v[4] = {6, 4, 7, -12};  // str dex hp power
  struct row {
    const char *tmpl, *name;
    const int32_t *values;
    const char *out;
  };
  const row rows[] = {
      {"Hi {}! HP {3hp}", "Ann", v, "Hi Ann! HP   7"},
      {"{3xx}", "Ann", v, "  0"},
      {"{1hp}", "Ann", v, "0"},     // the 1 is part of the name
      {"a{3hp", "Ann", v, "a  0"},  // no closing brace ends the text
      {"a{2hp}b{", "Ann", v, "a 7b0"},
      {"{9str}|{power}|{2dex}", "Ann", v, "        6|-12| 4"},
      {"{gold}/{5level}", "Ann", v, "250/    3"},
      {"{hp} {gold}", "Ann", nullptr, "0 0"},
      {"[{}]", "", v, "[]"},
      {"[{}]", nullptr, v, "[Username]"},
      {"{}{}", "Bo", v, "BoBo"},
      {"no groups } here", "Ann", v, "no groups } here"},
      {"", "Ann", v, ""},
      {nullptr, "Ann", v, ""},
  };
  for (const row &r : rows) EXPECT_EQ(state_expand(r.tmpl, r.name, r.values), r.out) << (r.tmpl ? r.tmpl : "(none)");
  world_free();
  EXPECT_EQ(state_expand("{} {3hp}", nullptr, v), "   0");  // no game: no text 6, no attributes
}

}  // namespace
