// Truncation and bit-flip sweeps over every section and asset of languages,
// definitions and presentation: each reader must only take its failure path.
#include <fcntl.h>
#include <unistd.h>

#include "fixture.h"
#include "sweep.h"

namespace {

namespace d = gf::defs;
namespace ui = gf::ui;
using gf::NONE;

// Room for a mutated asset after compression; place() checks each one against it, because a longer
// one would run past the end of the scratch asset.
constexpr size_t SCRATCH = 1 << 16;

// A loaded game with every list the sections name, and a raw scratch asset
// that the sweep overwrites with each mutated asset, compressed.
struct Sweep : DefsTest {
  gf::builder g;
  int scratch = -1;
  // Stays -1 until the file is open, so TearDown can run after a set-up that stopped early.
  int wfd = -1;
  uint64_t at = 0;
  uint32_t n_dir = 0;
  int calls = 0;

  void SetUp() override {
    DefsTest::SetUp();
    add_base(g);
    // The strings have to be interned before load_main writes the file, since the tests ask for
    // their offsets again later and next_name() looks them up in the loaded table.
    for (const char *s : {"a", "b", "c", "intro", "https://orv.example", "b10", "B2"}) g.str(s);
    d::definitions(g, 23, {{"intro", d::cutscene_asset({.script = {1}})}});
    // Stored raw so that all SCRATCH bytes exist in the file; compressed, the zeros would shrink
    // to very little.
    scratch = g.add_asset(bytes(SCRATCH, 0), false);
    ASSERT_EQ(load_main(g), 1);
    at = abs_pos(g, scratch);
    n_dir = n_of(g);
    // Opened without truncation on the file that is already loaded: place() overwrites the scratch
    // bytes where they lie and the rest stays as it was.
    wfd = open((dir / "game.orv").c_str(), O_WRONLY);
    ASSERT_GE(wfd, 0);
  }
  void TearDown() override {
    if (wfd >= 0) close(wfd);
    DefsTest::TearDown();
  }

  // Stores data compressed in the scratch asset; its stored size.
  uint32_t place(std::span<const uint8_t> data) {
    bytes z = gf::zlib(data);
    EXPECT_LE(z.size(), SCRATCH);
    EXPECT_EQ(pwrite(wfd, z.data(), z.size(), (off_t)at), (ssize_t)z.size());
    // The readers get this size, so the remains of a longer asset stored earlier aren't taken as
    // part of the new one.
    return (uint32_t)z.size();
  }
  // Cycles through three names, so new records and replacements both run.
  const char *next_name() { return world_str(0, g.str(std::string(1, (char)('a' + calls++ % 3)))); }

  // The mutation comes before the compression, so the packed data stay valid and the reader gets
  // as far as parsing the damaged fields.
  void sweep_asset(int (*read)(int, uint64_t, uint32_t, const char *), const bytes &asset) {
    sweep_mutations(asset, [&](std::span<const uint8_t> s) { read(0, at, place(s), next_name()); });
  }
  // Sections need no trip through the file: the reader works on exactly the mutated bytes in
  // memory.
  void sweep_section(void (*read)(int, rd_t), const bytes &body) {
    sweep_mutations(body, [&](std::span<const uint8_t> s) { read(0, rd_t(s.data(), s.size())); });
  }
};

TEST_F(Sweep, DefinitionAssets) {
  // The lists of these assets are filled so that cuts and flips also fall inside entries, counts
  // and name offsets.
  d::cutscene c{.movie_intro = g.str("mv0"), .music_loop = g.str("mu1")};
  c.slides = {{1, 2, 3, 4, 5, {1, 2}}, {6, 7, 8, 9, 0, {4, 1}}};
  c.speech = {{5, g.str("hello")}, {6, g.str("bye")}};
  c.subs = {{1, 2, 3, 4, 5, 6, 7, 1, {0, 20, g.str("fn0")}, 3}};
  c.script = {1, 2, 3, 4};
  d::chooser ch{.a = 1};
  ch.opts = {{.kind = 13, .pqrs = {1, 2, 3, 4}, .conds = {{1, g.str("hp"), 2}}}, {.kind = 3, .spr = {0, 1, 2}}};
  d::npctype n{.text = 1, .attrs = {{1, g.str("mp"), 3}}, .inv = {{1, 2, 3, {1, 1}}}, .sprites = {{0, 1}},
               .events = {{17, 3, {1, 2}}, {18, 0, {}}}};
  d::spawner s{.a = 1, .entries = {{1, g.str("hp"), 2, g.str("mp"), 3, {0, 1}, {1, 2}}}};
  d::dialog dl{.speech = g.str("bye"), .answers = {{1, g.str("hp"), 1, NONE, 0, g.str("hello"), 2}}};
  d::recipe r{.qty = 1, .product = 2};
  r.ingr[3] = {4, 1};
  d::craft cf{.sound = g.str("sd1"), .recipes = {r}};
  d::quest q{.global = 1, .title = 2, .script = {9, 8, 7}};

  sweep_asset(world_read_cutscene, d::cutscene_asset(c));
  sweep_asset(world_read_chooser, d::chooser_asset(ch));
  sweep_asset(world_read_npctype, d::npctype_asset(n));
  sweep_asset(world_read_spawner, d::spawner_asset(s));
  sweep_asset(world_read_dialog, d::dialog_asset(dl));
  sweep_asset(world_read_craft, d::craft_asset(cf));
  sweep_asset(world_read_quest, d::quest_asset(q));
  world_setup("en");  // resolves the speech of whatever the sweeps left
  // Only "intro" and the names "a", "b" and "c" are used, so there are at most four cutscenes if a
  // repeated name replaces its record.
  EXPECT_LE(world.numcut, 4);
  expect_counts_consistent();
}

TEST_F(Sweep, PresentationSections) {
  ui::theme t{.colours = {1, 2}, .fonts = {{{1, 20, g.str("fn1")}, -2}}, .sounds = {g.str("sd0")}};
  // The game has three sprites of category 0, so the indexes 3 to 19 name none.
  for (uint16_t i = 0; i < 20; i++) t.sprites.push_back({0, i});
  ui::title ti{.intro = g.str("intro"), .music = g.str("mu0"), .layers = {{1, -1, 5, {4, 0}}, {2, 2, 2, {0, 1}}},
               .weblink = g.str("https://orv.example"), .buttons = {{1, {0, 1}, {0, 2}, {4, 1}}}};
  ui::hud h;
  h.bytes[0] = 10;
  h.entries = {{1, 2, 3, g.str("hp"), g.str("mp"), {0, 1}, {4, 1}}, {2}};
  ui::alerts a{.fnt = {0, 10, g.str("fn0")}, .list = {{1, g.str("sd1"), 2}, {3, NONE, -1}}};
  ui::credits cr{.music = g.str("mu1"), .background = {4, 1}};
  cr.groups = {{'p', {g.str("b10"), g.str("B2")}}, {0, {g.str("a")}}, {'t', {g.str("c")}}};

  sweep_section(world_read_ui, ui::theme_body(t));
  sweep_section(world_read_title, ui::title_body(ti));
  sweep_section(world_read_hud, ui::hud_body(h));
  sweep_section(world_read_hudval, ui::hudval_body({1, 2, 3, 4, 5}));
  sweep_section(world_read_alert, ui::alerts_body(a));
  sweep_section(world_read_credits, ui::credits_body(cr));
  // HUD entries pile up over the reads of the sweep, as nothing clears the list between them; only
  // the cap keeps it at 32.
  EXPECT_LE(world.hud.size(), 32u);
  EXPECT_LE(world.numalert, 16);
  // One flipped bit can turn the 10 into 42, which has to be cut to 32.
  EXPECT_LE(world.hudbyte[0], 32);
  for (const auto &list : world.credits)
    for (const char *name : list) EXPECT_NE(name, nullptr);
  world_setup(nullptr);
}

TEST_F(Sweep, LanguageSectionAndTexts) {
  // A section naming the game's own assets, so that some mutations still
  // reach real data.
  const world_lang_t en = world.lang[0];
  bytes body{'h', 'u'};
  // A section stores positions without the 68 and the n_dir that abs_pos() adds, so both are taken
  // off again here.
  gf::put(body, en.textpos - 68 - n_dir, 8);
  gf::put(body, en.textsize, 4);
  gf::put(body, g.str("English"), 4);
  for (const world_listent_t &e : en.speech) {
    gf::put(body, e.pos - 68 - n_dir, 8);
    gf::put(body, e.size, 4);
    gf::put(body, e.word, 4);
  }
  sweep_mutations(body, [&](std::span<const uint8_t> s) {
    world_read_lang(0, n_dir, rd_t(s.data(), s.size()));
    // A new code has just filled the last slot; switching to it follows the damaged positions and
    // sizes.
    world_set_lang(world.numlang - 1);
  });
  EXPECT_EQ(world.langnames.size(), (size_t)world.numlang + 1);
  EXPECT_EQ(world.langnames.back(), nullptr);

  // The text asset's bytes, any of them: the table never leaves the buffer.
  sweep_mutations(text_asset({"one", "", "three"}, false), [&](std::span<const uint8_t> s) {
    world.lang[0].textpos = at;
    world.lang[0].textsize = place(s);
    world_set_lang(0);
    // Two outcomes are allowed: an empty table after a failed load, or numtext entries and the
    // closing null.
    ASSERT_EQ(world.text.size(), world.text.empty() ? 0u : (size_t)world.numtext + 1);
    if (!world.text.empty()) {
      EXPECT_EQ(world.text.back(), nullptr);
    }
  });
}

}  // namespace
