// Assembled scripts packaged into every section that carries them, read back
// by the game-file loader byte for byte.
#include "script_pack.h"

#include <gtest/gtest.h>

#include "../world/fixture.h"
#include "script_asm.h"

namespace {

using ScriptPack = WorldTest;
namespace d = gf::defs;

TEST_F(ScriptPack, EverySectionKeepsItsScript) {
  // One builder collects every section and later assembles the expected code. Strings are stored
  // once, so assembling a script again gives the same offsets that went into the file.
  gf::builder g;
  const std::string formula = "PUSHA str\nPUSH8 2\nMUL", handler = "PUSHA hp\nPOPA str", start = "PUSHMUS theme\nEND";
  g.named_list(3, {{g.add_asset(bytes(2, 1), false), "theme"}});
  g.attrs(0, 0, {},
          {sa::attr(g, 0, "str"), sa::attr(g, 1, "hp", handler, 10), sa::attr(g, 2, "pow", formula),
           sa::attr(g, 3, "count", "PUSH8 1", -4), sa::attr(g, 4, "gpow", formula)});
  sa::timers(g, {{0, start}, {500, "CALL exit"}});
  sa::actions(g, {{"hp", "PUSH8 1\nPOPA hp"}});
  // Gives sprite category 1 two entries, so that the index in "PUSHSPR 1 1" exists.
  g.sprites(1, std::vector<std::vector<gf::descriptor>>(2));
  gf::object o;
  o.events = {sa::object_event(g, 0, "PUSHSPR 1 1\nCALL event", 7), sa::object_event(g, 17, "PUSH a")};
  g.objects({{1, o}});
  d::npctype n;
  n.events = {sa::npc_event(g, 18, "PUSH b\nEND", 3)};
  d::definitions(g, 28, {{"wolf", d::npctype_asset(n)}});
  d::definitions(g, 23, {{"intro", sa::cutscene(g, "PUSH8 1\nCALL delay")}});
  d::definitions(g, 34, {{"find", sa::quest(g, "PUSHQST find\nEND", {.global = 1})}});
  // Fatal on failure, because the checks below index into what the loader has filled.
  ASSERT_EQ(load_main(g), 1);

  // Uses g by reference, so names resolve against the very table that was packed; a new builder
  // would give other offsets.
  auto code = [&](const std::string &text) { return sa::assemble(text, &g); };
  ASSERT_EQ(world.numattr, 5);
  // An attribute given without code must load with an empty script.
  EXPECT_TRUE(world.attr[0].script.empty());
  EXPECT_EQ(world.attr[1].script, code(handler));
  EXPECT_EQ(world.attr[1].def, 10);
  EXPECT_EQ(world.attr[2].script, code(formula));
  EXPECT_EQ(world.attr[3].script, code("PUSH8 1"));
  EXPECT_EQ(world.attr[3].def, -4);
  EXPECT_EQ(world.attr[4].script, code(formula));
  EXPECT_EQ(world.timer[0].interval, 0);
  EXPECT_EQ(world.timer[0].script, code(start));
  EXPECT_EQ(world.timer[1].interval, 500);
  EXPECT_EQ(world.timer[1].script, code("CALL exit"));
  // The action was given by name, "hp", and is read back as that attribute's position in the list,
  // 1.
  EXPECT_EQ(world.action[0].attr, 1);
  EXPECT_EQ(world.action[0].script, code("PUSH8 1\nPOPA hp"));
  const world_object_t *obj = world_object(1);
  ASSERT_NE(obj, nullptr);
  // Two events must arrive in the order they were given before either is indexed: event 0 with its
  // parameter 7, then event 17.
  ASSERT_EQ(obj->ev.size(), 2u);
  EXPECT_EQ(obj->ev[0].event, 0);
  EXPECT_EQ(obj->ev[0].param, 7);
  EXPECT_EQ(obj->ev[0].code, code("PUSHSPR 1 1\nCALL event"));
  EXPECT_EQ(obj->ev[1].event, 17);
  ASSERT_EQ(world.npc.size(), 1u);
  ASSERT_EQ(world.npc[0].ev.size(), 1u);
  EXPECT_EQ(world.npc[0].ev[0].event, 18);
  EXPECT_EQ(world.npc[0].ev[0].param, 3);
  EXPECT_EQ(world.npc[0].ev[0].code, code("PUSH b\nEND"));
  ASSERT_EQ(world.cut.size(), 1u);
  EXPECT_EQ(world.cut[0].script, code("PUSH8 1\nCALL delay"));
  ASSERT_EQ(world.qst.size(), 1u);
  EXPECT_EQ(world.qst[0].global, 1);
  EXPECT_EQ(world.qst[0].script, code("PUSHQST find\nEND"));
  // Names in the scripts are offsets into the file's own string table.
  EXPECT_STREQ(world_str(0, world.qst[0].script[1]), "find");
}

}  // namespace
