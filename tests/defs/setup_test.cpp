// The world set-up after loading: value slots, calculated globals, the point
// pool, the ground-override table and the built-in credits.
#include <climits>

#include "files.h"
#include "fixture.h"
#include "script_asm.h"

namespace {

using WorldSetup = DefsTest;

gf::attr attr(uint8_t kind, const std::string &name, gf::builder &g, int32_t def = 0, const std::string &script = "") {
  return {.kind = kind, .name = g.str(name), .def = def, .script = sa::assemble(script, &g)};
}

TEST_F(WorldSetup, SlotsForEveryKind) {
  gf::builder g;
  g.attrs(0, 0, {},
          {attr(0, "str", g), attr(1, "var", g, 5), attr(3, "glob", g, 42), attr(2, "calc", g, 0, "PUSH8 1"),
           attr(4, "gcalc", g, 0, "PUSH8 7"), attr(9, "odd", g)});
  ASSERT_EQ(load_main(g), 1);
  world_setup(nullptr);
  const int32_t slots[] = {0, 1, 0, 2, 1, 2};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(world.attr[i].slot, slots[i]) << i;
  EXPECT_EQ(world.numprimary, 1);
  EXPECT_EQ(world.numslots, 3);
  EXPECT_EQ(world.numglobal, 3);  // kinds 3 and up are globals
  EXPECT_EQ(world.global, (std::vector<int32_t>{42, 7, 0}));
}

// Calculated globals run through the machine in attribute order, with no
// entity; what is not an ordinary value counts as 0, the rest is clamped.
TEST_F(WorldSetup, CalculatedGlobals) {
  struct row {
    const char *script;
    int32_t stored;
  };
  const row rows[] = {
      {"BYTES FF", 0},                  // an error
      {"CALL exit", 0},                 // an exit
      {"PUSH8 5\nCALL delay\nPUSH8 3", 0},  // a yield: the frame is dropped
      {"PUSHI -2147483648", 0},
      {"PUSHI 123456", 99999},
      {"PUSHI -123456", -99999},
      {"PUSHI 99999", 99999},
      {"PUSHI -99999", -99999},
      {"PUSH8 77", 77},
      {"PUSHI -5", -5},
      {"PUSHI -2147483644", -99999},    // 0x80000004, just above the codes
      {"PUSHA first\nPUSH8 1\nADD", 4},  // sees the earlier global
      {"CNT0\nPUSH8 1", 1},           // no entity: nothing counted
      {"", 0},                          // no code at all
  };
  gf::builder g;
  std::vector<gf::attr> list{attr(1, "pad", g), attr(3, "first", g, 3)};
  for (size_t i = 0; i < std::size(rows); i++) list.push_back(attr(4, "g" + std::to_string(i), g, 3, rows[i].script));
  g.attrs(0, 0, {}, list);
  gf::builder ext;
  ext.attrs(0, 0, {}, {attr(3, "first", ext, 40), attr(4, "ext", ext, 0, "PUSHA first\nPUSH8 2\nMUL")});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  world_setup(nullptr);
  EXPECT_EQ(script_depth, 0);
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].script);
    EXPECT_EQ(world.global[(size_t)world.attr[i + 2].slot], rows[i].stored);
  }
  // The extension's formula names its own file's "first".
  EXPECT_EQ(world.global.back(), 80);
}

// Two primaries, pool 50, maximum 10: the product 20 lowers the pool; an
// option that sets a primary attribute raises the maximum first.
TEST_F(WorldSetup, PointPool) {
  struct row {
    const char *what;
    std::vector<gf::requirement> reqs;  // attr: 0 str, 1 dex, 2 var, other none
    int32_t pool, max;
  };
  const row rows[] = {
      {"no options", {}, 20, 10},
      {"sets a primary to 15", {{255, 0, 15}}, 30, 15},
      {"sets a primary lower", {{255, 1, 4}}, 20, 10},
      {"sets a variable", {{255, 2, 40}}, 20, 10},
      {"only requires", {{2, 0, 40}}, 20, 10},
      {"no attribute", {{255, 3, 40}}, 20, 10},
      {"product above the pool", {{255, 0, 30}}, 50, 30},
      {"product beyond 32 bits", {{255, 1, 2000000000}}, 50, 2000000000},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    world_free();
    gf::builder g;
    g.attrs(50, 10, {}, {attr(0, "str", g), attr(0, "dex", g), attr(1, "var", g)});
    uint32_t names[] = {g.str("str"), g.str("dex"), g.str("var"), gf::NONE};
    gf::option o;
    for (gf::requirement q : r.reqs) {
      q.attr = names[q.attr];
      o.req.push_back(q);
    }
    g.charopts({{"class", {.opts = {o}}}});
    ASSERT_EQ(load_main(g), 1);
    world_setup(nullptr);
    EXPECT_EQ(world.maxprimary, r.max);
    EXPECT_EQ(world.pointpool, r.pool);
  }
}

TEST_F(WorldSetup, GroundOverrideTable) {
  gf::builder g;
  int m = g.add_asset(bytes(4, 0), true, true);
  g.named_list(35, {{m, "a"}, {m, "b"}, {m, "c"}});
  ASSERT_EQ(load_main(g), 1);
  world_setup(nullptr);
  ASSERT_EQ(world.ground.size(), 3u);
  for (const auto &o : world.ground) EXPECT_TRUE(o.empty());

  world_free();
  ASSERT_EQ(load_main(gf::builder()), 1);
  world_setup(nullptr);
  EXPECT_TRUE(world.ground.empty());
}

TEST_F(WorldSetup, BuiltInCreditsMergeSorted) {
  gf::builder g;
  gf::ui::credits c;
  c.groups = {{'p', {g.str("b10"), g.str("zz top")}}, {'d', {g.str("Ada")}}, {'g', {g.str("Game")}}};
  section_of(g, 21, gf::ui::credits_body(c));
  ASSERT_EQ(load_main(g), 1);
  world_setup(nullptr);

  const char letters[] = "gcdafmsvtp";
  const size_t builtin[] = {0, 0, 1, 0, 3, 0, 0, 0, 0, 6};
  const size_t game[] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 2};
  for (size_t k = 0; k < 10; k++) {
    SCOPED_TRACE(letters[k]);
    const std::vector<const char *> &list = world.credits[k];
    ASSERT_EQ(list.size(), builtin[k] + game[k]);
    for (size_t i = 1; i < list.size(); i++) EXPECT_LE(files_cmp(list[i - 1], list[i]), 0) << list[i];
    for (const char *name : list) EXPECT_GT(strlen(name), 0u);
  }
  EXPECT_STREQ(world.credits[0][0], "Game");
  auto has = [](const std::vector<const char *> &l, const char *s) {
    for (const char *n : l)
      if (strcmp(n, s) == 0) return true;
    return false;
  };
  // A line that begins with the name of what the engine builds on.
  auto names = [](const std::vector<const char *> &l, const char *s) {
    for (const char *n : l)
      if (strncmp(n, s, strlen(s)) == 0 && n[strlen(s)] == ' ') return true;
    return false;
  };
  EXPECT_TRUE(has(world.credits[2], "Ada"));
  EXPECT_TRUE(has(world.credits[2], "The orv developers"));
  EXPECT_TRUE(has(world.credits[9], "The orv contributors"));
  for (const char *lib : {"libogg", "libtheora", "zlib", "stb", "GNU Unifont"})
    EXPECT_TRUE(names(world.credits[9], lib)) << lib;
  for (const char *lib : {"SDL2", "SDL2_mixer", "Mbed TLS"}) EXPECT_TRUE(names(world.credits[4], lib)) << lib;
  EXPECT_STREQ(world.credits[9].back(), "zz top");
}

TEST_F(WorldSetup, ServerSetUpLoadsNoTranslation) {
  gf::builder g;
  g.lang("en", g.add_asset(text_asset({"a"}), true), "English", {{g.add_asset(bytes(2, 1), false), "s"}});
  g.attrs(9, 3, {}, {attr(0, "str", g)});
  ASSERT_EQ(load_main(g), 1);
  EXPECT_EQ(output_of(2, [] { world_setup(nullptr); }), "");
  EXPECT_EQ(world.numtext, 0);
  EXPECT_TRUE(world.speech.empty());
  EXPECT_EQ(world.pointpool, 3);
  EXPECT_EQ(world.numslots, 1);
}

}  // namespace
