// script_set_attr and script_get_attr: clamping, the formulas a set
// recomputes, the change handler, and what each refuses.
#include "fixture.h"

namespace {

struct ScriptAttr : ScriptTest {
  // Base attributes plus: bad (a formula that fails), hits (a variable whose
  // handler counts its runs in the global count), and opp (a global formula
  // reading its opponent's str).
  void SetUp() override {
    ScriptTest::SetUp();
    add_base();
    g.attrs(0, 0, {},
            {sa::attr(g, 2, "bad", "PUSH8 1\nPUSH8 0\nDIV\nCALL 0 exit"),
             sa::attr(g, 1, "hits", "PUSHA count\nPUSH8 1\nADD\nPOPA count"),
             sa::attr(g, 4, "opp", "PUSHO str\nPUSH8 1\nADD")});
    load();
    main_verbose = 1;
    out();
  }
};

TEST_F(ScriptAttr, SetClampsRecomputesAndRunsTheHandler) {
  entity_t e = entity();
  value(e, "bad") = 5;
  script_set_attr(&e, attr("str"), 123456);
  EXPECT_EQ(value(e, "str"), 99999);
  EXPECT_EQ(value(e, "pow"), 99999);  // 199998 clamped
  EXPECT_EQ(value(e, "bad"), 0);      // a formula that fails counts as 0
  EXPECT_EQ(script_get_attr(&e, attr("pow")), 99999);
  out();
  // The same value after clamping: nothing recomputed.
  value(e, "pow") = 1;
  script_set_attr(&e, attr("str"), 200000);
  EXPECT_EQ(value(e, "pow"), 1);
  script_set_attr(&e, attr("str"), -200000);
  EXPECT_EQ(value(e, "str"), -99999);
  EXPECT_EQ(value(e, "pow"), -99999);
  // The handler runs once per change, not for the same value.
  script_set_attr(&e, attr("hits"), 3);
  script_set_attr(&e, attr("hits"), 3);
  EXPECT_EQ(global("count"), 1);
  EXPECT_EQ(script_depth, 0);
}

TEST_F(ScriptAttr, GlobalSetRunsGlobalFormulasWithTheEntityAsOpponent) {
  entity_t e = entity();
  value(e, "str") = 6;
  script_set_attr(&e, attr("count"), 4);
  EXPECT_EQ(global("count"), 4);
  EXPECT_EQ(global("gpow"), 12);
  EXPECT_EQ(global("opp"), 7);
  EXPECT_EQ(script_get_attr(nullptr, attr("gpow")), 12);
  EXPECT_EQ(script_depth, 0);
}

// A set recomputes the formulas of the world it runs in: those an extension
// appends after a set, and after a new load those of the new game only, even
// with as many attributes as before.
TEST_F(ScriptAttr, FormulasFollowTheWorldsAttributeList) {
  entity_t e = entity();
  script_set_attr(&e, attr("str"), 2);
  EXPECT_EQ(value(e, "pow"), 4);
  gf::builder ext;
  ext.attrs(0, 0, {}, {sa::attr(ext, 2, "more", "PUSHA str\nPUSH8 5\nADD")});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  world_setup("en");
  e = entity();
  script_set_attr(&e, attr("str"), 3);
  EXPECT_EQ(value(e, "pow"), 6);
  EXPECT_EQ(e.values[(size_t)world.attr.back().slot], 8);

  const int before = world.numattr;
  world_free();
  out();  // the base's failing formula and global reports
  gf::builder h;
  std::vector<gf::attr> list;
  for (int i = 0; i < before - 2; i++) list.push_back(sa::attr(h, 0, "p" + std::to_string(i)));
  list.push_back(sa::attr(h, 0, "str"));
  list.push_back(sa::attr(h, 2, "thrice", "PUSHA str\nPUSH8 3\nMUL"));
  h.attrs(0, 0, {}, list);
  ASSERT_EQ(load_main(h), 1);
  world_setup("en");
  ASSERT_EQ(world.numattr, before);
  e = entity();
  script_set_attr(&e, attr("str"), 4);
  EXPECT_EQ(value(e, "thrice"), 12);
  for (int i = 0; i < before - 2; i++) EXPECT_EQ(e.values[(size_t)i], 0) << i;
  EXPECT_EQ(reports(), "");
}

TEST_F(ScriptAttr, RefusedSetsAndGets) {
  entity_t e = entity();
  struct Case {
    int index;
    entity_t *ent;
    const char *report;
  } sets[] = {
      {attr("pow"), &e, "trying to set calculated attribute"},
      {attr("gpow"), &e, "trying to set calculated attribute"},
      {-1, &e, "trying to set invalid attribute"},
      {world.numattr, &e, "trying to set invalid attribute"},
      {attr("str"), nullptr, "no this reference"},
  };
  // A report outside any run silences the next ones until a run starts.
  for (const Case &k : sets) {
    script_quiet = 0;
    script_set_attr(k.ent, k.index, 5);
    EXPECT_EQ(reports(), k.report) << k.index;
  }
  EXPECT_EQ(value(e, "pow"), 0);
  EXPECT_EQ(global("gpow"), 0);
  script_quiet = 0;
  EXPECT_EQ(script_get_attr(&e, world.numattr), 0);
  EXPECT_EQ(reports(), "invalid attribute reference");
  script_quiet = 0;
  EXPECT_EQ(script_get_attr(nullptr, attr("str")), 0);
  EXPECT_EQ(reports(), "no this reference");
}

}  // namespace
