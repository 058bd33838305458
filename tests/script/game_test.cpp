// Whole games through the real machine: a game built with the builder and
// the assembler, opened and set up, a registered user whose calculated
// attributes and quest scripts run, and its start script.
#include "fixture.h"

namespace {

using ScriptGame = ScriptTest;

const char *const HP_HANDLER =
    "PUSHA count\nPUSH8 1\nADD\nPOPA count\n"
    "PUSHA hp\nPUSH8 100\nGT\nJZ done\nPUSH8 100\nPOPA hp\ndone: END";

const char *const START =
    "PUSHA str\nPUSH8 1\nADD\nPOPA str\n"  // str 5, pow follows
    "PUSHSPR 1 1\nCALL event\nPUSH a\n"     // the sword's onclick: hp + 5, a = 1
    "PUSHMUS theme\nCALL music\n"
    "PUSHI 150\nPOPA hp\n"                  // the handler clamps it to 100
    "CNT1 1\nEND";

TEST_F(ScriptGame, StartScriptAgainstARegisteredUser) {
  g.attrs(0, 0, {},
          {sa::attr(g, 0, "str"), sa::attr(g, 2, "pow", "PUSHA str\nPUSH8 2\nMUL"), sa::attr(g, 1, "hp", HP_HANDLER, 10),
           sa::attr(g, 3, "count")});
  g.named_list(3, {{g.add_asset(bytes(2, 1), false), "theme"}});
  g.sprites(1, std::vector<std::vector<gf::descriptor>>(2));
  gf::object sword;
  sword.events = {sa::object_event(g, 0, "PUSHA hp\nPUSH8 5\nADD\nPOPA hp\nPUSH8 1\nPOP a")};
  g.objects({{1, sword}});
  gf::option knight{.obj = {{2, {1, 1}}}};
  g.charopts({{"class", {.opts = {knight}}}});
  gf::defs::definitions(g, 34, {{"find", sa::quest(g, "PUSHA count\nPUSH8 10\nADD\nPOPA count")}});
  sa::timers(g, {{0, START}});
  std::string path = put(g, "game.orv");
  take_header(g);
  ASSERT_EQ(world_open(path.c_str()), 1);
  world_setup("en");

  EXPECT_EQ(world.numslots, 3);
  EXPECT_EQ(world.attr[(size_t)attr("hp")].slot, 2);
  EXPECT_EQ(world.attr[(size_t)attr("count")].slot, 0);
  uint8_t hash[32];
  user_hash("secret", hash);
  const int32_t values[] = {4, 999, 10}, options[] = {0};
  ASSERT_EQ(user_add("Ann", hash, options, values), 0);
  entity_t &ann = world.user[0]->ent;
  EXPECT_EQ(ann.values, (std::vector<int32_t>{4, 8, 10}));  // pow computed, not taken
  EXPECT_EQ(ann.inv, (std::vector<entity_item_t>{{2, 1, 1}}));
  EXPECT_EQ(script_depth, 0);

  main_trace = 2;
  world_timer_t &t = world.timer[0];
  EXPECT_EQ(script_run(script_context(0, 0, SCRIPT_CTX_TIMER), t.script.data(), (int32_t)t.script.size(), t.file, &ann,
                       nullptr),
            2);
  main_trace = 0;
  EXPECT_EQ(ann.values, (std::vector<int32_t>{5, 10, 100}));
  EXPECT_EQ(global("count"), 3);  // hp changed three times: 15, 150, 100
  EXPECT_EQ(script_depth, 0);
  // Every run of the trace, nested ones included, in order.
  std::string trace = out(), runs;
  for (size_t at = trace.find("script_exec("); at != std::string::npos; at = trace.find("script_exec(", at + 1))
    runs += trace.substr(at + 12, trace.find(")\r\n", at) - at - 12) + "|";
  // Each set of hp recomputes pow before its handler runs.
  EXPECT_EQ(runs,
            "start|attribute pow onchange|event() object #0001 onclick|"
            "attribute pow onchange|attribute hp onchange|"
            "attribute pow onchange|attribute hp onchange|"
            "attribute pow onchange|attribute hp onchange|");
  // Eight byte columns, then two spaces: 26 characters before the mnemonic.
  const std::string gap(3 * 4 + 2, ' ');
  EXPECT_NE(trace.find("test: -- trace -- 000000: 23 " + u24(g.str("str")) + gap + "PUSHA   str\r\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("test: -- trace -- 00000B: 2A 01 01 00 " + gap + "PUSHSPR 1.0001\r\n"), std::string::npos);
  // The names are resolved in the game's own script.
  const bytes &s = t.script;
  EXPECT_EQ(s[0], 163);
  EXPECT_EQ(s[7], 160);
  EXPECT_EQ(bytes(s.begin() + 11, s.begin() + 15), (bytes{39, 1, 1, 0}));
  EXPECT_EQ(bytes(s.begin() + 19, s.begin() + 23), (bytes{39, 0, 0, 0}));

  // Completing the quest alerts and runs its script for Ann.
  test_effects.clear();
  entity_set_quest(&ann, 0, 1, 1);
  EXPECT_EQ(global("count"), 13);
  EXPECT_EQ(test_effects, (std::vector<std::string>{"hud_alert(1)"}));
  EXPECT_EQ(script_depth, 0);
}

// Calculated attributes of a new user: each formula sees what earlier ones
// stored; an error or a yield gives 0 and leaves no frame.
TEST_F(ScriptGame, RegistrationComputesFormulas) {
  g.attrs(0, 0, {},
          {sa::attr(g, 0, "str"), sa::attr(g, 2, "double", "PUSHA str\nPUSH8 2\nMUL"),
           sa::attr(g, 2, "more", "PUSHA double\nPUSH8 1\nADD"), sa::attr(g, 2, "bad", "BYTES FF"),
           sa::attr(g, 2, "slow", "PUSH8 9\nPUSH8 1\nCALL delay\nPUSH8 3"), sa::attr(g, 2, "big", "PUSHI 500000"),
           sa::attr(g, 2, "quit", "PUSH8 4\nCALL exit")});
  load();
  uint8_t hash[32];
  user_hash("pw", hash);
  const int32_t values[] = {7, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(user_add("Bo", hash, nullptr, values), 0);
  EXPECT_EQ(world.user[0]->ent.values, (std::vector<int32_t>{7, 14, 15, 0, 0, 99999, 0}));
  EXPECT_EQ(script_depth, 0);
  ASSERT_EQ(user_add("Cy", hash, nullptr, values), 1);
  EXPECT_EQ(world.user[1]->ent.values, world.user[0]->ent.values);
}

}  // namespace
