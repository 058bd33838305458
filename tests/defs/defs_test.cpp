// Choosers, cutscenes, NPC types, spawners, dialogs, crafting dialogs and
// quests: full records, replacement by name, short and cut assets.
#include <chrono>

#include "fixture.h"

namespace {

using Defs = DefsTest;
namespace d = gf::defs;
using gf::NONE;

// Shorthand for an expected reference: category c, sprite index i. A reference that can't be
// resolved still keeps its category and gets NOSPR as its index, so spr(2, NOSPR) and spr(0,
// NOSPR) are different results.
constexpr world_sprref_t spr(int c, int i) { return {c, i}; }
constexpr int NOSPR = WORLD_NOSPR;

// The names are entered in g's string table, so the record must go into a file written from that
// same builder; the other makers that take a builder share this rule. The 65535 in d shows that a
// 16-bit value comes back unsigned.
d::chooser full_chooser(gf::builder &g) {
  d::chooser c{.a = 1, .b = 2, .c = 3, .d = 65535};
  // Kind 13 carries the four numbers of pqrs, while the kind 2 option below carries three sprite
  // indexes. Having both in one chooser lets ChooserFields check that neither layout spills into
  // the fields of the other.
  c.opts.push_back({.kind = 13, .flag = true, .pqrs = {9, 8, 7, 6},
                    .conds = {{1, g.str("hp"), -5}, {2, g.str("mp"), 100}, {3, NONE, 0}}});
  c.opts.push_back({.kind = 2, .spr = {2, 0xFFFF, 7}, .conds = {{4, g.str("mp"), 1}}});
  return c;
}

// movie_loop is left out to get the "no reference" result, and the last speech name matches
// nothing on purpose. The times of a slide or subtitle are written here in the order they occur;
// the loaded record keeps the end time second, so 100, 150, 300, 400 is expected back as 100, 400,
// 150, 300.
d::cutscene full_cutscene(gf::builder &g) {
  d::cutscene c{.movie_intro = g.str("mv1"), .music_intro = g.str("mu0"), .music_loop = g.str("mu1")};
  c.slides = {{100, 150, 300, 400, 0xFF00FF00, {1, 4}}, {1, 2, 3, 4, 0, {4, 1}}};
  c.speech = {{50, g.str("hello")}, {60, g.str("bye")}, {70, g.str("nosuch")}};
  c.subs = {{10, 20, 30, 40, 0x11223344, 50, 100, 2, {3, 0, g.str("fn1")}, 7}};
  c.script = {1, 2, 3};
  return c;
}

// The two 24-bit values of the inventory entry differ so that a swap would show. The second event
// has no code, which tests that an empty block is read as length 0 and doesn't disturb the end of
// the list.
d::npctype full_npctype(gf::builder &g) {
  return {.text = 12, .a = 200, .b = 60000, .c = 3, .d = 4,
          .attrs = {{1, g.str("hp"), 10}, {2, NONE, -1}},
          .inv = {{5, 0x123456, 0xFFFFFF, {1, 2}}},
          .sprites = {{0, 1}, {2, 0}},
          .events = {{17, 0xABCDEF, {1, 2, 3}}, {18, 1, {}}}};
}

d::spawner full_spawner(gf::builder &g) {
  return {.a = 7, .b = 0xFFFFFF, .entries = {{3, g.str("hp"), 5, g.str("mp"), -6, {0, 1}, {1, 9}}}};
}

// text_b is left out and the second answer is entirely default, so the test sees what absent
// references become: -1 for indexes and a null pointer for the speech name.
d::dialog full_dialog(gf::builder &g) {
  return {.text_a = 1, .speech = g.str("bye"), .spr = {4, 0}, .flags = 0x81,
          .answers = {{2, g.str("hp"), 3, g.str("mp"), 4, g.str("hello"), 9}, {}}};
}

// The ingredients cover an ordinary pair, the largest 16-bit quantity, and an index of 0xFFFF,
// which stands for no sprite. The remaining slots and the whole second recipe stay at their
// defaults.
d::craft full_craft(gf::builder &g) {
  d::craft c{.text_a = 3, .text_b = 4, .sound = g.str("sd1"), .spr = {0, 2}, .flags = 5};
  d::recipe r{.qty = 2, .product = 3};
  r.ingr[0] = {1, 0};
  r.ingr[1] = {65535, 4};
  r.ingr[2] = {0, 0xFFFF};
  c.recipes = {r, {}};
  return c;
}

d::quest full_quest() { return {.global = 1, .title = 5, .script = {4, 5, 6, 7}}; }

TEST_F(Defs, ChooserFields) {
  gf::builder g;
  add_base(g);
  // The number is the section a definition kind is stored in: 22 for choosers, 23 cutscenes, 28
  // NPC types, 29 spawners, 30 dialogs, 32 crafting dialogs and 34 quests.
  d::definitions(g, 22, {{"pick", d::chooser_asset(full_chooser(g))}});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numchr, 1);
  const world_chooser_t &c = world.chr[0];
  EXPECT_STREQ(c.name, "pick");
  EXPECT_EQ(std::vector<int32_t>({c.a, c.b, c.c, c.d}), std::vector<int32_t>({1, 2, 3, 65535}));
  ASSERT_EQ(c.opt.size(), 2u);
  const world_chropt_t &k13 = c.opt[0], &k2 = c.opt[1];
  EXPECT_EQ(k13.kind, 13);
  EXPECT_EQ(k13.flag, 1);
  EXPECT_EQ(std::vector<int32_t>({k13.p, k13.q, k13.r, k13.s}), std::vector<int32_t>({9, 8, 7, 6}));
  for (const world_sprref_t &s : k13.spr) EXPECT_EQ(s, spr(0, 0));
  // Attribute names have become positions in the attribute list: hp is 0 and mp is 1. A condition
  // written with NONE gets -1, which can't be confused with the first attribute.
  EXPECT_EQ(k13.cond[0], (world_cond_t{1, 0, -5}));
  EXPECT_EQ(k13.cond[1], (world_cond_t{2, 1, 100}));
  EXPECT_EQ(k13.cond[2], (world_cond_t{3, -1, 0}));
  EXPECT_EQ(k2.kind, 2);
  EXPECT_EQ(k2.flag, 0);
  EXPECT_EQ(k2.p, 0);
  EXPECT_EQ(k2.spr[0], spr(0, 2));
  EXPECT_EQ(k2.spr[1], spr(0, NOSPR));
  EXPECT_EQ(k2.spr[2], spr(0, NOSPR));  // past the category's 3 sprites
  EXPECT_EQ(k2.cond[0], (world_cond_t{4, 1, 1}));
  // A condition slot the option doesn't fill still gets -1 as its attribute, not 0, which would
  // mean hp.
  EXPECT_EQ(k2.cond[1], (world_cond_t{0, -1, 0}));
}

TEST_F(Defs, CutsceneFields) {
  gf::builder g;
  add_base(g);
  d::definitions(g, 23, {{"intro", d::cutscene_asset(full_cutscene(g))}});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numcut, 1);
  const world_cutscene_t &c = world.cut[0];
  // Movies and music are numbered separately, so mv1 and mu1 both give 1. The omitted movie_loop
  // gives -1.
  EXPECT_STREQ(c.name, "intro");
  EXPECT_EQ(std::vector<int32_t>({c.movie_intro, c.music_intro, c.movie_loop, c.music_loop}),
            std::vector<int32_t>({1, 0, -1, 1}));
  ASSERT_EQ(c.slide.size(), 2u);
  // Stored as start, end, fully shown, fade-out start.
  EXPECT_EQ(c.slide[0], (world_slide_t{100, 400, 150, 300, 0xFF00FF00, spr(1, 4)}));
  EXPECT_EQ(c.slide[1], (world_slide_t{1, 4, 2, 3, 0, spr(4, 1)}));
  ASSERT_EQ(c.speech.size(), 3u);
  EXPECT_EQ(c.speech[0].time, 50);
  EXPECT_STREQ(c.speech[0].speechname, "hello");
  EXPECT_STREQ(c.speech[2].speechname, "nosuch");
  for (const world_tspeech_t &s : c.speech) EXPECT_EQ(s.speech, -1);  // no speech list yet
  ASSERT_EQ(c.sub.size(), 1u);
  // The subtitle follows the slide's order of times: 10, 20, 30, 40 are stored as 10, 40, 20, 30,
  // with the colour moved behind the position values. In the font part the written size 0 is read
  // as 8, and fn1 becomes font 1.
  EXPECT_EQ(c.sub[0], (world_subtitle_t{10, 40, 20, 30, 50, 100, 2, 0x11223344, {3, 8, 1}, 7}));
  EXPECT_EQ(c.script, bytes({1, 2, 3}));
  // File 0 is the main game file. The number is kept with the script because its references have
  // to be read against the file it came from.
  EXPECT_EQ(c.file, 0);
}

TEST_F(Defs, NpcTypeFields) {
  gf::builder g;
  add_base(g);
  d::definitions(g, 28, {{"guard", d::npctype_asset(full_npctype(g))}});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numnpc, 1);
  const world_npctype_t &n = world.npc[0];
  EXPECT_STREQ(n.name, "guard");
  EXPECT_EQ(n.text, 12);
  EXPECT_EQ(n.a, 200);
  EXPECT_EQ(n.b, 60000);
  EXPECT_EQ(n.c, 3);
  EXPECT_EQ(n.d, 4);
  EXPECT_EQ(n.attr, (std::vector<world_cond_t>{{1, 0, 10}, {2, -1, -1}}));
  ASSERT_EQ(n.inv.size(), 1u);
  // f is the first u24 of the entry, g the second.
  EXPECT_EQ(n.inv[0], (world_npcitem_t{5, 0xFFFFFF, 0x123456, spr(1, 2)}));
  // The second sprite was written as index 0 of category 2, yet it resolves to NOSPR: even index 0
  // is checked against the number of sprites the category has.
  EXPECT_EQ(n.spr, (std::vector<world_sprref_t>{spr(0, 1), spr(2, NOSPR)}));
  ASSERT_EQ(n.ev.size(), 2u);
  EXPECT_EQ(n.ev[0], (world_event_t{17, 0xABCDEF, {1, 2, 3}, 0}));
  EXPECT_EQ(n.ev[1], (world_event_t{18, 1, {}, 0}));  // code length 0
}

TEST_F(Defs, SpawnerDialogCraftQuestFields) {
  gf::builder g;
  add_base(g);
  d::definitions(g, 29, {{"nest", d::spawner_asset(full_spawner(g))}});
  d::definitions(g, 30, {{"talk", d::dialog_asset(full_dialog(g))}});
  d::definitions(g, 32, {{"forge", d::craft_asset(full_craft(g))}});
  d::definitions(g, 34, {{"hunt", d::quest_asset(full_quest())}});
  ASSERT_EQ(load_main(g), 1);

  ASSERT_EQ(world.numswr, 1);
  const world_spawner_t &s = world.swr[0];
  EXPECT_STREQ(s.name, "nest");
  EXPECT_EQ(s.a, 7);
  EXPECT_EQ(s.b, 0xFFFFFF);  // a u24 taken as is
  EXPECT_EQ(s.live, 0);
  // Both attribute names are resolved, and the second sprite, index 9 of category 1, lies past
  // that category's end, so it becomes NOSPR.
  EXPECT_EQ(s.ent, (std::vector<world_spawnent_t>{{3, 0, 5, 1, -6, spr(0, 1), spr(1, NOSPR)}}));

  ASSERT_EQ(world.numdlg, 1);
  const world_dialog_t &dl = world.dlg[0];
  EXPECT_STREQ(dl.name, "talk");
  EXPECT_EQ(dl.flags, 0x81);
  EXPECT_EQ(dl.texta, 1);
  EXPECT_EQ(dl.textb, -1);
  // The dialog has a speech name but no slot for it, because slots are only assigned when a
  // language becomes current; SpeechResolvesWithTheLanguage covers that step.
  EXPECT_EQ(dl.speech, -1);
  EXPECT_STREQ(dl.speechname, "bye");
  EXPECT_EQ(dl.spr, spr(4, 0));
  ASSERT_EQ(dl.ans.size(), 2u);
  const world_answer_t &a = dl.ans[0];
  EXPECT_EQ(std::vector<int32_t>({a.code, a.attr1, a.value1, a.attr2, a.value2, a.speech, a.text}),
            std::vector<int32_t>({2, 0, 3, 1, 4, -1, 9}));
  EXPECT_STREQ(a.speechname, "hello");
  EXPECT_EQ(dl.ans[1].speechname, nullptr);
  EXPECT_EQ(dl.ans[1].attr1, -1);

  ASSERT_EQ(world.numcft, 1);
  const world_craft_t &c = world.cft[0];
  EXPECT_STREQ(c.name, "forge");
  EXPECT_EQ(c.flags, 5);
  EXPECT_EQ(c.texta, 3);
  EXPECT_EQ(c.textb, 4);
  EXPECT_EQ(c.sound, 1);
  EXPECT_EQ(c.spr, spr(0, 2));
  ASSERT_EQ(c.recipe.size(), 2u);
  const world_recipe_t &r = c.recipe[0];
  EXPECT_EQ(r.qty, 2);
  // Products and ingredients are written as bare indexes and are expected back in category 1, so
  // the written product 3 becomes spr(1, 3).
  EXPECT_EQ(r.product, spr(1, 3));
  EXPECT_EQ(r.ingr[0], (world_ingr_t{1, spr(1, 0)}));
  EXPECT_EQ(r.ingr[1], (world_ingr_t{65535, spr(1, 4)}));
  EXPECT_EQ(r.ingr[2], (world_ingr_t{0, spr(1, NOSPR)}));
  // An unused slot reads as quantity 0 of object 0, not as NOSPR. Only an explicit 0xFFFF gives
  // that, as ingr[2] shows, so the quantity is what marks this slot as empty.
  EXPECT_EQ(r.ingr[15], (world_ingr_t{0, spr(1, 0)}));
  EXPECT_EQ(c.recipe[1].product, spr(1, NOSPR));

  ASSERT_EQ(world.numqst, 1);
  const world_quest_t &q = world.qst[0];
  EXPECT_STREQ(q.name, "hunt");
  EXPECT_EQ(q.global, 1);
  EXPECT_EQ(q.title, 5);
  EXPECT_EQ(q.desc, -1);
  EXPECT_EQ(q.holder, -1);
  EXPECT_EQ(q.script, bytes({4, 5, 6, 7}));
  EXPECT_EQ(q.file, 0);
}

// Speech names are kept and resolve to slots once a language is current.
TEST_F(Defs, SpeechResolvesWithTheLanguage) {
  gf::builder g;
  add_base(g);
  d::definitions(g, 23, {{"intro", d::cutscene_asset(full_cutscene(g))}});
  d::definitions(g, 30, {{"talk", d::dialog_asset(full_dialog(g))}});
  // A second language whose speech list is short: its slot 1 falls back.
  g.lang("hu", g.add_asset(text_asset({"h"}), true), "Magyar", {{g.add_asset(bytes(5, 9), false), "hello"}});
  ASSERT_EQ(load_main(g), 1);
  world_setup("en");
  // Gathers the slots in a fixed order: the three cutscene lines, the dialog's own line, then its
  // two answers. So 0, 1, -1, 1, 0, -1 reads as hello, bye, the unknown name, bye, hello, and an
  // answer without speech.
  auto slots = [] {
    std::vector<int32_t> v;
    for (const world_tspeech_t &s : world.cut[0].speech) v.push_back(s.speech);
    v.push_back(world.dlg[0].speech);
    for (const world_answer_t &a : world.dlg[0].ans) v.push_back(a.speech);
    return v;
  };
  EXPECT_EQ(slots(), (std::vector<int32_t>{0, 1, -1, 1, 0, -1}));
  world_set_lang(1);
  // The five-byte asset proves that slot 0 now comes from the second language, so the unchanged
  // slot numbers below are not simply the result of a switch that did nothing.
  EXPECT_EQ(world.speech[0].size, 5u);
  EXPECT_EQ(slots(), (std::vector<int32_t>{0, 1, -1, 1, 0, -1}));
}

// Fields the generic checks ignore: the name pointer.
template <class T>
T unnamed(T r) {
  // Names are compared as pointers, so equal records under different names would count as
  // different. The record is a copy, which leaves the table's own name alone.
  r.name = nullptr;
  return r;
}

// One definition kind for check_replacement. The bodies must load into different records, or the
// check that a replacement changed anything would fail.
struct kind_case {
  uint8_t kind;
  bytes a, b;  // two different readable bodies without file-bound references
  // Shortest asset length that is still read; one byte less and the body is ignored.
  size_t min;
};

// Loads four records from a main file, then an extension that replaces x, offers unusable bodies
// for y and z, doesn't mention w, and adds one new name twice. The table must end with the old
// four in their places and a single new record behind them.
template <class T>
void check_replacement(Defs &t, const kind_case &k, std::vector<T> &table, int32_t &count) {
  SCOPED_TRACE((int)k.kind);
  // Drops the previous kind's records, since ReplacementByName runs this several times within one
  // test.
  world_free();
  gf::builder main;
  d::definitions(main, k.kind, {{"x", k.a}, {"y", k.a}, {"z", k.a}, {"w", k.b}});
  ASSERT_EQ(t.load_main(main), 1);
  // A real copy, because table refers to the live world and changes with the next load. The copies
  // keep the old name pointers, so comparing against them later also shows that untouched records
  // still use the main file's names.
  const std::vector<T> old = table;

  gf::builder ext;
  gf::body &b = d::definitions(ext, k.kind, {{"x", k.b}, {"z", cut(k.b, k.min - 1)}, {"new", k.b}, {"new", k.b}});
  b.listent(ext.add_asset(bytes{1, 2, 3, 4}, false), ext.str("y"));  // does not inflate
  ASSERT_EQ(t.load_ext(ext, "ext.orv"), 1);

  // Four old names plus one: the two entries called "new" share a record.
  ASSERT_EQ(count, 5);
  ASSERT_EQ(table.size(), 5u);
  // Row 4 was read from the same body in the same file, so it serves as the expected value for the
  // replaced row 0 without spelling out the fields of each kind.
  EXPECT_EQ(unnamed(table[0]), unnamed(table[4]));  // replaced in place
  EXPECT_NE(unnamed(table[0]), unnamed(old[0]));
  // The text is the same in both files, so only the pointer can show that the name now belongs to
  // file 1, the extension.
  EXPECT_EQ(table[0].name, world_str(1, ext.str("x")));
  EXPECT_EQ(table[1], old[1]);  // an unreadable asset keeps the old record whole
  EXPECT_EQ(table[2], old[2]);  // so does one too short to read
  EXPECT_EQ(table[3], old[3]);
  EXPECT_STREQ(table[4].name, "new");
}

TEST_F(Defs, ReplacementByName) {
  d::chooser c1{.a = 1}, c2{.b = 2};
  // Both choosers get options because one without any is ignored, and the two would then load
  // alike.
  c1.opts.resize(1);
  c2.opts.resize(2);
  d::cutscene s1{.script = {1}}, s2{.slides = {{1, 2, 3, 4}}, .script = {2, 2}};
  d::npctype n1{.a = 1}, n2{.events = {{3, 4, {5}}}};
  d::spawner w1{.a = 1, .count = 0}, w2{.entries = {{.code = 9}}};
  w1.entries.resize(1);
  d::dialog g1{.flags = 1}, g2{.answers = {{.code = 4}}};
  d::craft f1{.flags = 1}, f2{.recipes = {{.qty = 3}}};
  d::quest q1{.script = {1}}, q2{.global = 1, .script = {2, 3}};
  // The last number is the kind's shortest readable length, and z is cut to one byte less: 10 for
  // choosers, 20 for cutscenes. If a format's fixed part changes, its number here has to change
  // with it.
  check_replacement(*this, {22, d::chooser_asset(c1), d::chooser_asset(c2), 11}, world.chr, world.numchr);
  check_replacement(*this, {23, d::cutscene_asset(s1), d::cutscene_asset(s2), 21}, world.cut, world.numcut);
  check_replacement(*this, {28, d::npctype_asset(n1), d::npctype_asset(n2), 13}, world.npc, world.numnpc);
  check_replacement(*this, {29, d::spawner_asset(w1), d::spawner_asset(w2), 7}, world.swr, world.numswr);
  check_replacement(*this, {30, d::dialog_asset(g1), d::dialog_asset(g2), 14}, world.dlg, world.numdlg);
  check_replacement(*this, {32, d::craft_asset(f1), d::craft_asset(f2), 14}, world.cft, world.numcft);
  check_replacement(*this, {34, d::quest_asset(q1), d::quest_asset(q2), 10}, world.qst, world.numqst);
}

// live and holder belong to the running game and have no place in the asset. They are set by hand
// between the two loads, and replacing the definition must change the file's fields around them
// without resetting them.
TEST_F(Defs, ReplacementKeepsWhatTheFileDoesNotHold) {
  gf::builder main;
  d::definitions(main, 29, {{"nest", d::spawner_asset({.a = 1, .entries = {{}}})}});
  d::definitions(main, 34, {{"hunt", d::quest_asset({.script = {1}})}});
  ASSERT_EQ(load_main(main), 1);
  world.swr[0].live = 3;
  world.qst[0].holder = 2;
  gf::builder ext;
  d::definitions(ext, 29, {{"nest", d::spawner_asset({.a = 2, .entries = {{}}})}});
  d::definitions(ext, 34, {{"hunt", d::quest_asset({.script = {2}})}});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  EXPECT_EQ(world.swr[0].a, 2);
  EXPECT_EQ(world.swr[0].live, 3);
  EXPECT_EQ(world.qst[0].script, bytes{2});
  EXPECT_EQ(world.qst[0].file, 1);
  EXPECT_EQ(world.qst[0].holder, 2);
}

// The later entry replaces the earlier one completely instead of being merged with it: the slide
// that only the first one has is gone, and the script is the second one's.
TEST_F(Defs, TwoOfOneNameInOneFile) {
  gf::builder g;
  d::cutscene a{.slides = {{1, 2, 3, 4}}, .script = {1}}, b{.speech = {{5}}, .script = {2, 2}};
  d::definitions(g, 23, {{"same", d::cutscene_asset(a)}, {"same", d::cutscene_asset(b)}});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numcut, 1);
  EXPECT_TRUE(world.cut[0].slide.empty());
  EXPECT_EQ(world.cut[0].speech.size(), 1u);
  EXPECT_EQ(world.cut[0].script, bytes({2, 2}));
}

// Unlike a replacement, a new name gets its record even when its body can't be used, so the counts
// below include the unusable entries. Those records must hold initial values, with -1 for the
// references of a cutscene.
TEST_F(Defs, ShortAndUnreadableAssetsOfNewRecords) {
  gf::builder main;
  ASSERT_EQ(load_main(main), 1);
  gf::builder ext;
  d::definitions(ext, 22, {{"ten", cut(d::chooser_asset({.a = 5, .opts = {{}}}), 10)}});
  d::definitions(ext, 23, {{"short", cut(d::cutscene_asset({.script = {1}}), 20)}});
  // Nine bytes would already contain the global flag, but a body below the minimum of 10 is
  // ignored whole, so the flag stays 0.
  d::definitions(ext, 34, {{"short", cut(d::quest_asset({.global = 1, .script = {1}}), 9)}});
  d::definitions(ext, 34, {{"bad", {}}}).listent(ext.add_asset(bytes{9, 9}, false), ext.str("raw"));
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  ASSERT_EQ(world.numchr, 1);
  EXPECT_EQ(world.chr[0].a, 0);  // a chooser without options is ignored
  EXPECT_TRUE(world.chr[0].opt.empty());
  ASSERT_EQ(world.numcut, 1);
  EXPECT_EQ(std::vector<int32_t>({world.cut[0].movie_intro, world.cut[0].music_loop}), std::vector<int32_t>({-1, -1}));
  ASSERT_EQ(world.numqst, 3);
  // A short quest has its file; an unreadable or empty one keeps its initial values.
  EXPECT_EQ(world.qst[0], (world_quest_t{0, world.qst[0].name, 0, 0, -1, {}, 1}));
  for (size_t i : {1, 2}) EXPECT_EQ(world.qst[i], (world_quest_t{0, world.qst[i].name, 0, 0, -1, {}, 0})) << i;
  EXPECT_EQ(world_read_quest(0, 0, 0, nullptr), 0);  // no name, no record
  EXPECT_EQ(world.numqst, 3);
}

// Every cut of a full asset: short ones leave the new record empty; longer
// ones keep what fits, an entry cut short stays zero and ends the asset.
TEST_F(Defs, CutAtEveryLength) {
  gf::builder g;
  add_base(g);
  const bytes full = d::cutscene_asset(full_cutscene(g));
  std::vector<std::pair<std::string, bytes>> cuts;
  // Names are unique and the table keeps file order, so the record at index n is the one cut to n
  // bytes, from 0 up to the complete asset.
  for (size_t n = 0; n <= full.size(); n++) cuts.emplace_back("c" + std::to_string(n), cut(full, n));
  d::definitions(g, 23, cuts);
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numcut, (int)full.size() + 1);
  const world_cutscene_t &whole = world.cut.back();
  size_t prev_slides = 0;
  for (size_t n = 0; n <= full.size(); n++) {
    SCOPED_TRACE(n);
    const world_cutscene_t &c = world.cut[n];
    // 21 is the shortest cutscene that is read. Below it the record must equal a default one
    // except for its name.
    if (n < 21) {
      EXPECT_EQ(unnamed(c), world_cutscene_t{});
      continue;
    }
    EXPECT_EQ(c.movie_intro, 1);
    EXPECT_LE(c.slide.size(), 2u);
    // A longer cut never yields fewer slides than a shorter one.
    EXPECT_GE(c.slide.size(), prev_slides);
    prev_slides = c.slide.size();
    for (size_t i = 0; i < c.slide.size(); i++)
      EXPECT_TRUE(c.slide[i] == whole.slide[i] || (c.slide[i] == world_slide_t{} && i + 1 == c.slide.size()));
    EXPECT_LE(c.script.size(), 3u);
    // Speech lines come before subtitles in the asset, so a complete first subtitle implies that
    // all three speech lines were read.
    if (!c.sub.empty() && c.sub[0] == whole.sub[0]) {
      EXPECT_EQ(c.speech.size(), 3u);
    }
  }
  // Cut in the second slide: it stays zero and nothing after it is read.
  const world_cutscene_t &mid = world.cut[21 + 19 + 5];
  // Length 45 is made up of the 21 bytes before the first slide, 19 for that slide and 5 of the
  // next. The slide that was begun still counts, which is why the size is 2.
  ASSERT_EQ(mid.slide.size(), 2u);
  EXPECT_EQ(mid.slide[1], world_slide_t{});
  EXPECT_TRUE(mid.speech.empty() && mid.sub.empty() && mid.script.empty());
  EXPECT_EQ(unnamed(whole), unnamed(world.cut[full.size()]));
}

TEST_F(Defs, LengthsBeyondTheAssetAreCut) {
  gf::builder g;
  // The explicit lengths override the real ones: each declares more than its body holds, while the
  // bytes that follow stay as given.
  d::cutscene c{.script = {1, 2}, .nslides = 65535, .script_len = 0xFFFFFF};
  d::npctype n{.events = {{1, 2, {7, 7, 7}, 1000}}};
  d::quest q{.script = {5, 6, 7}, .script_len = 4};
  d::definitions(g, 23, {{"c", d::cutscene_asset(c)}});
  d::definitions(g, 28, {{"n", d::npctype_asset(n)}});
  d::definitions(g, 34, {{"q", d::quest_asset(q)}});
  ASSERT_EQ(load_main(g), 1);
  // 65535 declared slides in two bytes: one cut-off slide, no script.
  EXPECT_EQ(world.cut[0].slide.size(), 1u);
  EXPECT_EQ(world.cut[0].slide[0], world_slide_t{});
  // The two script bytes were consumed by the cut-off slide, and that slide ended the asset, so
  // the declared script length never matters.
  EXPECT_TRUE(world.cut[0].script.empty());
  ASSERT_EQ(world.npc[0].ev.size(), 1u);
  // Of the 1000 declared code bytes only the 3 present are kept; the quest's script is clipped
  // from 4 to 3 in the same way.
  EXPECT_EQ(world.npc[0].ev[0].code, bytes({7, 7, 7}));
  EXPECT_EQ(world.qst[0].script, bytes({5, 6, 7}));
}

// An extension numbers its sprites from 0, and loading shifts them past those already in the
// category. Names are looked up among the extension's own lists, and the records and scripts it
// supplies are marked as file 1.
TEST_F(Defs, ExtensionBasesAndNames) {
  gf::builder main;
  add_base(main, 40);
  d::definitions(main, 23, {{"intro", d::cutscene_asset({.script = {1}})}});
  ASSERT_EQ(load_main(main), 1);

  gf::builder ext;
  ext.sprites(0, std::vector<std::vector<gf::descriptor>>(2));
  ext.sprites(1, std::vector<std::vector<gf::descriptor>>(5));
  d::craft c;
  d::recipe r{.qty = 1, .product = 3};
  r.ingr[0] = {2, 4};
  c.recipes = {r};
  d::chooser ch;
  ch.opts.push_back({.kind = 1, .spr = {1, 2, 0}});
  d::definitions(ext, 32, {{"forge", d::craft_asset(c)}});
  d::definitions(ext, 22, {{"pick", d::chooser_asset(ch)}});
  d::definitions(ext, 23, {{"intro", d::cutscene_asset({.music_intro = ext.str("mu0"), .script = {2}})}});
  d::definitions(ext, 28, {{"guard", d::npctype_asset({.events = {{5, 0, {1}}}})}});
  gf::ui::title t{.intro = ext.str("intro")};
  section_of(ext, 17, gf::ui::title_body(t));
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);

  // The main file has 40 sprites in category 1, so the extension's product 3 becomes 43 and its
  // ingredient object 4 becomes 44.
  EXPECT_EQ(world.cft[0].recipe[0].product, spr(1, 43));
  EXPECT_EQ(world.cft[0].recipe[0].ingr[0].obj, spr(1, 44));
  // Category 0 held 3 sprites before this file, so its own 1 becomes 4 and its 0 becomes 3.
  EXPECT_EQ(world.chr[0].opt[0].spr[0], spr(0, 4));
  EXPECT_EQ(world.chr[0].opt[0].spr[2], spr(0, 3));
  ASSERT_EQ(world.numcut, 1);
  EXPECT_EQ(world.cut[0].file, 1);
  EXPECT_EQ(world.cut[0].music_intro, -1);  // the extension lists no music of its own
  EXPECT_EQ(world.npc[0].ev[0].file, 1);
  // The replaced cutscene carries the extension's name, so its title finds it.
  EXPECT_EQ(world.intro, 0);
}

}  // namespace

// Fifty thousand uniquely named definitions, most of them cutscenes, with
// crafts naming the last of five thousand sounds, load in time linear in
// their number: a guard against a search of the table per name (which takes
// several times the bound), the bound generous enough for the sanitizers.
TEST(DefsScale, FiftyThousandNamesLoadInLinearTime) {
  world_free();
  constexpr int N = 50000, SOUNDS = 5000;
  gf::builder g;
  // All the sounds share one small asset, and below all definitions of a kind share one too, so
  // the file stays small and the time measured is mostly spent on names.
  int raw = g.add_asset(bytes(4, 1), false);
  std::vector<std::pair<int, std::string>> sounds;
  for (int i = 0; i < SOUNDS; i++) sounds.emplace_back(raw, "sd" + std::to_string(i));
  g.named_list(4, sounds);
  const std::pair<uint8_t, bytes> kinds[] = {
      {22, d::chooser_asset({.a = 1})},
      {23, d::cutscene_asset({.script = {1}})},
      {28, d::npctype_asset({.text = 1})},
      {29, d::spawner_asset({.a = 1})},
      {30, d::dialog_asset({.flags = 1})},
      {32, d::craft_asset({.sound = g.str("sd" + std::to_string(SOUNDS - 1)), .flags = 1})},
      {34, d::quest_asset({.global = 1})},
  };
  // The pointers are held while further sections and assets are added, so the builder must not
  // move its section bodies. The order matches kinds, where index 1 is the cutscenes.
  std::vector<std::pair<gf::body *, int>> lists;
  for (const auto &[kind, asset] : kinds) lists.emplace_back(&g.section(kind), g.add_asset(asset, true));
  // A thousand of each kind, the rest cutscenes.
  constexpr int EACH = 1000;
  for (int i = 0; i < N; i++) {
    // The first 6000 entries go out in thousands to the six other kinds; adding one from 1000 on
    // skips the cutscenes at index 1. So 999 gives list 0, 1000 gives 2, 5999 gives 6, and
    // everything from 6000 on gives 1.
    auto [list, asset] = lists[i < 6 * EACH ? (size_t)(i / EACH + (i >= EACH)) : 1];
    list->listent(asset, g.str("definition " + std::to_string(i)));
  }
  tmpdir dir;
  std::string path = dir / "game.orv";
  ASSERT_TRUE(g.write(path));
  // The loader is called directly here, so the header has to be in the world before world_load
  // runs. Building and writing the file stay outside the measured time.
  memcpy(&world.header, g.hdr, 64);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(world_load(path.c_str()), 1);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(s, 15.0);
  EXPECT_EQ(world.numcut, N - 6 * EACH);
  for (int32_t n : {world.numchr, world.numnpc, world.numswr, world.numdlg, world.numcft, world.numqst})
    EXPECT_EQ(n, EACH);
  // First and last names show that file order survived: choosers begin at 0, quests end at 5999,
  // and cutscenes run from 6000 to 49999.
  EXPECT_STREQ(world.chr[0].name, "definition 0");
  EXPECT_STREQ(world.cut[0].name, "definition 6000");
  EXPECT_STREQ(world.cut.back().name, "definition 49999");
  EXPECT_STREQ(world.qst.back().name, "definition 5999");
  // Naming the last sound is the worst case for a search from the front of the list, repeated for
  // a thousand crafts; the expected slot is 4999.
  for (const world_craft_t &c : world.cft) ASSERT_EQ(c.sound, SOUNDS - 1);
  world_free();
}
