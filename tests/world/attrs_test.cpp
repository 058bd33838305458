// Attributes, actions, timers and character-option categories.
#include "fixture.h"

namespace {

using WorldAttrs = WorldTest;

// The second file meets three different merge rules: its attributes are appended, its point pool
// and primary limit overwrite the old ones, and its specials and actions replace slot by slot from
// the first. Names in specials and actions are resolved among the attributes of their own file.
TEST_F(WorldAttrs, AttributesOfTwoFiles) {
  gf::builder main;
  std::vector<uint32_t> specials;
  for (const char *n : {"str", "hp", "atk", "gold", "worth", "odd"}) specials.push_back(main.str(n));
  main.attrs(20, 8, specials,
             {{0, main.str("str"), 5},
              {1, main.str("hp"), -1, 30, {1, 2, 3}},
              {2, main.str("atk"), 6, 0, {9, 9}},
              {3, main.str("gold"), 7, -5, {}},
              {4, main.str("worth"), 8, 0, {4}},
              {7, main.str("odd"), 9}});
  main.script_list(26, {{main.str("hp"), {0xA1}}});
  ASSERT_EQ(load_main(main), 1);
  ASSERT_EQ(world.numattr, 6);
  EXPECT_EQ(world.pointpool, 20);
  EXPECT_EQ(world.maxprimary, 8);
  EXPECT_EQ(world.special[0], 0);
  EXPECT_EQ(world.special[1], 1);
  EXPECT_EQ(world.special[2], 2);
  EXPECT_EQ(world.special[3], 3);  // six names, four kept
  const world_attr_t *a = world.attr.data();
  EXPECT_EQ(a[0], (world_attr_t{0, world_str(0, main.str("str")), 5, 0, 0, {}, 0}));
  EXPECT_EQ(a[1], (world_attr_t{1, world_str(0, main.str("hp")), -1, 30, 0, {1, 2, 3}, 0}));
  EXPECT_EQ(a[2], (world_attr_t{2, world_str(0, main.str("atk")), 6, 0, 0, {9, 9}, 0}));
  EXPECT_EQ(a[3], (world_attr_t{3, world_str(0, main.str("gold")), 7, -5, 0, {}, 0}));
  EXPECT_EQ(a[4], (world_attr_t{4, world_str(0, main.str("worth")), 8, 0, 0, {4}, 0}));
  EXPECT_EQ(a[5], (world_attr_t{7, world_str(0, main.str("odd")), 9, 0, 0, {}, 0}));

  gf::builder ext;
  ext.attrs(3, 4, {ext.str("hp")}, {{1, ext.str("hp"), 2, 50, {7}}});
  ext.script_list(26, {{ext.str("hp"), {0xB1}}, {ext.str("str"), {0xB2}}});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  ASSERT_EQ(world.numattr, 7);  // appended, never matched by name
  EXPECT_STREQ(world.attr[6].name, "hp");
  EXPECT_EQ(world.attr[6].file, 1);
  EXPECT_EQ(world.pointpool, 3);
  EXPECT_EQ(world.maxprimary, 4);
  EXPECT_EQ(world.special[0], 6);  // its own file's "hp"
  EXPECT_EQ(world.special[1], 1);  // beyond its n: kept
  EXPECT_EQ(world.action[0].attr, 6);
  EXPECT_EQ(world.action[0].script, bytes{0xB1});
  EXPECT_EQ(world.action[0].file, 1);
  EXPECT_EQ(world.action[1].attr, -1);  // "str" is only the main file's
}

TEST_F(WorldAttrs, AttributeSectionCutShort) {
  // Header 10 bytes (one special name), then entries ending at 17, 35 and 46.
  auto build = [](gf::builder &g) -> gf::body & {
    return g.attrs(9, 3, {g.str("b")}, {{0, g.str("a")}, {1, g.str("b"), -1, 4, {1, 2, 3, 4}}, {2, g.str("c"), -1, 0, {5, 6}}});
  };
  {
    gf::builder g;
    ASSERT_EQ(build(g).data.size(), 46u);
  }
  struct {
    size_t cut;
    int attrs;
    int pool;
    // The special name is "b", the second entry, so it resolves to 1 only if the cut leaves that
    // entry whole, up to byte 35. From 8 to 34 bytes the name is looked up without a match and
    // gives -1. The 0 at 6 bytes and below is no index found, since no attribute is loaded there.
    int special;
  } cases[] = {{46, 3, 9, 1},  {45, 2, 9, 1},  {35, 2, 9, 1},  {34, 1, 9, -1}, {24, 1, 9, -1}, {17, 1, 9, -1},
               {16, 0, 9, -1}, {10, 0, 9, -1}, {8, 0, 9, -1},  {6, 0, 9, 0},   {4, 0, 0, 0},   {0, 0, 0, 0}};
  for (auto &c : cases) {
    gf::builder g;
    build(g).data.resize(c.cut);
    ASSERT_EQ(load_main(g), 1);
    EXPECT_EQ(world.numattr, c.attrs) << c.cut;
    EXPECT_EQ(world.pointpool, c.pool) << c.cut;
    EXPECT_EQ(world.special[0], c.special) << c.cut;
    expect_counts_consistent();
    world_free();
  }
  // A count above the entries present reads those present.
  gf::builder g;
  gf::body &b = build(g);
  // Offset 8 holds the low byte of the entry count, so the section now claims 200 entries while
  // its body ends after three.
  b.data[8] = 200;
  ASSERT_EQ(load_main(g), 1);
  EXPECT_EQ(world.numattr, 3);
}

bytes script(int i) { return bytes{(uint8_t)i, 0xEE}; }

TEST_F(WorldAttrs, TimersAndActionsFillSlots) {
  gf::builder main;
  std::vector<std::pair<uint32_t, bytes>> timers, actions;
  for (int i = 0; i < 20; i++) timers.emplace_back(i == 0 ? 0 : 100 * i, script(i));
  main.script_list(24, timers);
  main.attrs(0, 0, {}, {{0, main.str("a0")}, {0, main.str("a1")}});
  for (int i = 0; i < 10; i++) actions.emplace_back(main.str(i < 2 ? "a" + std::to_string(i) : "x"), script(50 + i));
  main.script_list(26, actions);
  // A timer whose script does not inflate keeps an empty slot.
  gf::body &t = main.section(24);
  // A second timer section starts again at slot 0 instead of continuing, so this one entry
  // replaces the first timer and slots 1 to 15 keep theirs. The interval has its top bit set and
  // must come back as the lowest int32_t.
  t.listent(main.add_asset(bytes{1, 2, 3}, false), 0x80000000u);
  ASSERT_EQ(load_main(main), 1);
  EXPECT_EQ(world.timer[0].interval, (int32_t)0x80000000u);
  EXPECT_TRUE(world.timer[0].script.empty());
  for (int i = 1; i < 16; i++) {
    EXPECT_EQ(world.timer[i].interval, 100 * i);
    EXPECT_EQ(world.timer[i].script, script(i));
    EXPECT_EQ(world.timer[i].file, 0);
  }
  // Ten actions meet nine slots, so the last one, script(59), is dropped. Only "a0" and "a1" name
  // attributes; the "x" actions get -1 but keep their slot and script.
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(world.action[i].attr, i < 2 ? i : -1) << i;
    EXPECT_EQ(world.action[i].script, script(50 + i));
  }

  gf::builder ext;
  ext.script_list(24, {{7, script(90)}, {8, script(91)}});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  EXPECT_EQ(world.timer[0], (world_timer_t{7, script(90), 1}));
  EXPECT_EQ(world.timer[1], (world_timer_t{8, script(91), 1}));
  EXPECT_EQ(world.timer[2], (world_timer_t{200, script(2), 0}));
  EXPECT_EQ(world.timer[15], (world_timer_t{1500, script(15), 0}));
}

// Mixes references that resolve with ones that do not: no caller defines an attribute "none", and
// object sprite 7 and sprite 5 lie past what the callers register.
gf::option full_option(gf::builder &g) {
  gf::option o;
  o.name = 11;
  o.desc = 12;
  o.req = {{0, g.str("hp"), 5}, {255, g.str("str"), -10}, {3, g.str("none"), 1}};
  o.obj = {{3, {1, 1}}, {99, {1, 7}}};
  o.spr = {{0, 0}, {2, 5}, {4, 0}};
  return o;
}

TEST_F(WorldAttrs, CharacterOptions) {
  gf::builder main;
  main.attrs(0, 0, {}, {{0, main.str("str")}, {1, main.str("hp"), -1, 0, {}}});
  main.unnamed_list(11, {main.add_asset(bytes{1}, false)});
  main.sprites(1, {{}, {}});
  main.sprites(0, {{}});
  gf::category race{7, {4, 0}, {full_option(main), {}}};
  main.charopts({{"race", race}});
  main.section(27).listent(main.add_asset(bytes{1, 2, 3, 4, 5}, true), main.str("class"));
  ASSERT_EQ(load_main(main), 1);
  ASSERT_EQ(world.numcharopt, 2);
  const world_charopt_t &r = world.charopt[0];
  EXPECT_STREQ(r.name, "race");
  EXPECT_EQ(r.text, 7);
  EXPECT_EQ(r.palette, (world_sprref_t{4, 0}));
  ASSERT_EQ(r.opt.size(), 2u);
  world_option_t want;
  want.name = 11;
  want.desc = 12;
  // "str" was registered first and "hp" second, so the three requirements point at attributes 1, 0
  // and -1. An unresolved requirement is kept with its other fields and not removed.
  want.req = {{0, 1, 5}, {255, 0, -10}, {3, -1, 1}};
  want.obj = {{3, {1, 1}}, {99, {1, 0xFFFF}}};
  want.spr = {{0, 0}, {2, 0xFFFF}, {4, 0}};
  EXPECT_EQ(r.opt[0], want);
  EXPECT_EQ(r.opt[1], (world_option_t{-1, -1, {}, {}, {}}));
  // Five bytes are less than the 7-byte category head, so nothing is decoded. The category still
  // holds its name and index, which lets the extension below fill it in place.
  EXPECT_STREQ(world.charopt[1].name, "class");
  EXPECT_TRUE(world.charopt[1].opt.empty());  // a 5-byte asset

  gf::builder ext;
  ext.charopts({{"class", {3, {0, 0}, {{.name = 4}}}}});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  ASSERT_EQ(world.numcharopt, 2);
  EXPECT_EQ(world.charopt[1].text, 3);
  ASSERT_EQ(world.charopt[1].opt.size(), 1u);
  EXPECT_EQ(world.charopt[1].opt[0].name, 4);
  EXPECT_STREQ(world.charopt[1].name, "class");  // the first file's name stays

  world_free_charopt(0);
  EXPECT_TRUE(world.charopt[0].opt.empty());
  // Two categories exist, so 2 and -1 lie just outside on either side, and both calls must return
  // without touching anything.
  world_free_charopt(2);
  world_free_charopt(-1);
}

TEST_F(WorldAttrs, CharacterOptionCutShort) {
  // Category head 7 bytes, option 1 head 9 + 3 requirements, 2 objects,
  // 3 sprites: 9 + 24 + 8 + 9 = 50, option 2 head 9.
  gf::builder probe;
  bytes full = gf::category_asset({1, {0, 0}, {full_option(probe), {.name = 2}}});
  ASSERT_EQ(full.size(), 7u + 50 + 9);
  struct {
    size_t cut;
    // Option 1 starts at byte 7 and its requirements at 16, 8 bytes each, so they end at 24, 32
    // and 40. A cut at 32 leaves two and a cut at 31 leaves one. Option 2's head takes bytes 57 to
    // 65, so dropping the last byte alone loses it.
    size_t reqs_read;  // of option 1's 3
    bool second;
  } cases[] = {{66, 3, true}, {65, 3, false}, {56, 3, false}, {32, 2, false}, {31, 1, false}, {16, 0, false}};
  for (auto &c : cases) {
    gf::builder g;
    g.attrs(0, 0, {}, {{0, g.str("str")}, {0, g.str("hp")}});
    full_option(g);  // same string offsets as the probe
    bytes cut(full.begin(), full.begin() + (long)c.cut);
    g.section(27).listent(g.add_asset(cut, true), g.str("race"));
    ASSERT_EQ(load_main(g), 1);
    const world_charopt_t &cat = world.charopt[0];
    ASSERT_EQ(cat.opt.size(), 2u) << c.cut;
    const world_option_t &o = cat.opt[0];
    ASSERT_EQ(o.req.size(), 3u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(o.req[i] == world_req_t{}, i >= c.reqs_read) << c.cut << " " << i;
    // The category head announced two options, so both records exist even if the second was cut
    // off. Its name is then 0, the default, and not the -1 of an option that was read and has no
    // name.
    EXPECT_EQ(cat.opt[1].name, c.second ? 2 : 0) << c.cut;
    world_free();
  }
}

}  // namespace
