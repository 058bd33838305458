// The presentation sections: full, cut at every length, and over their
// limits.
#include <functional>

#include "fixture.h"

namespace {

using Presentation = DefsTest;
namespace ui = gf::ui;
using gf::NONE;
using reader = void (*)(int, rd_t);

// Values are compared as text, so that fields of different types fit in one list and a failure
// prints readably. Small integers come out as numbers, not characters.
std::string show(int64_t v) { return std::to_string(v); }
std::string show(world_sprref_t s) { return show(s.cat) + "/" + show(s.idx); }
std::string show(world_fontref_t f) { return show(f.style) + "/" + show(f.size) + "/" + show(f.font); }
// Makes strings compare by content, not by address, and gives null a text of its own.
std::string show(const char *s) { return s ? s : "(none)"; }

// A name for the failure messages, and a getter that reads the value anew at each call.
struct field {
  std::string name;
  std::function<std::string()> get;
};
// Captures v by reference: the getter shows what the variable holds when it is called, so v must
// outlive the field and can't be a temporary. The tests pass parts of the global world.
template <class T>
field fld(std::string name, const T &v) {
  return {std::move(name), [&v] { return show(v); }};
}

std::vector<std::string> values(const std::vector<field> &fields) {
  std::vector<std::string> out;
  for (const field &f : fields) out.push_back(f.get());
  return out;
}

// Reads `full` cut at every length over the state `sentinel` left. A cut
// section sets a prefix of its fields, in layout order, to the full values
// and leaves every later one as it was. check(n) tests what lies outside
// the prefix rule at length n.
void expect_prefixes(reader read, const bytes &sentinel, const bytes &full, const std::vector<field> &fields,
                     const std::function<void(size_t)> &check = nullptr) {
  // The sentinel is read whole first, so that each field starts at a known value that differs from
  // the expected one.
  read(0, rd_t(sentinel.data(), sentinel.size()));
  const world_t before = world;
  const std::vector<std::string> old = values(fields);
  read(0, rd_t(full.data(), full.size()));
  const std::vector<std::string> all = values(fields);
  // A field whose old and new values are equal couldn't show whether it was set, so this guards
  // the choice of the test data.
  for (size_t i = 0; i < fields.size(); i++) ASSERT_NE(old[i], all[i]) << "fixture: " << fields[i].name;
  size_t prev = 0;
  for (size_t n = 0; n <= full.size(); n++) {
    SCOPED_TRACE("length " + std::to_string(n));
    // Each length starts from the same state; otherwise values from the length before would stay
    // and hide a field that wasn't read.
    world = before;
    // A reader that goes one byte too far then leaves the allocation instead of finding the rest
    // of `full` there.
    bytes copy(full.begin(), full.begin() + (ptrdiff_t)n);  // exactly n bytes on the heap
    read(0, rd_t(copy.data(), copy.size()));
    std::vector<std::string> now = values(fields);
    // Counts the leading fields that already have their new value. Those from k on must all be
    // old, so a half-read field, neither old nor new, fails too.
    size_t k = 0;
    while (k < fields.size() && now[k] == all[k]) k++;
    for (size_t i = k; i < fields.size(); i++) EXPECT_EQ(now[i], old[i]) << fields[i].name;
    // One more byte may never set fewer fields.
    EXPECT_GE(k, prev);
    prev = k;
    if (check) check(n);
  }
  EXPECT_EQ(prev, fields.size());
  // Leaves the sentinel's state, not the full one, so a caller that checks full values has to read
  // the section again.
  world = before;
}

// Loads the game of add_base with one cutscene, "intro", at index 0. The tests then call the
// section readers directly on bodies built with the same g, whose string offsets are those of the
// loaded file.
struct PresentationGame : Presentation {
  gf::builder g;
  void SetUp() override {
    Presentation::SetUp();
    add_base(g);
    // Strings the tests name, interned before the file is written.
    for (const char *s : {"https://orv.example/game", "http://old.example", "nosuch", "b10", "B2", "b9", "Zed", "Ann",
                          "cut", "nul", "xa", "xb", "n"})
      g.str(s);
    gf::defs::definitions(g, 23, {{"intro", gf::defs::cutscene_asset({.script = {1}})}});
    ASSERT_EQ(load_main(g), 1);
  }
};

// Builds a theme whose values follow from the seed. An odd seed gives "fn1", the offsets -1 - i
// and sprites of category 4; an even one gives "fn0", 1 + i and category 0. The sounds don't
// depend on the seed.
ui::theme theme_of(gf::builder &g, uint32_t seed, size_t nsounds) {
  ui::theme t;
  for (uint32_t i = 0; i < 10; i++) t.colours.push_back(seed + i);
  for (uint8_t i = 0; i < 6; i++)
    t.fonts.push_back({{(uint8_t)(seed + i), (uint8_t)(10 + i + seed % 7), g.str(seed % 2 ? "fn1" : "fn0")},
                       (int16_t)(seed % 2 ? -1 - i : 1 + i)});
  for (size_t i = 0; i < nsounds; i++) t.sounds.push_back(g.str(i % 2 ? "sd0" : "sd1"));
  for (uint16_t i = 0; i < 69; i++)
    t.sprites.push_back(seed % 2 ? gf::sprref{4, (uint16_t)(i % 2)} : gf::sprref{0, (uint16_t)(i % 3)});
  return t;
}

TEST_F(PresentationGame, ThemeCutAtEveryLength) {
  std::vector<field> fields;
  // The list follows the order of the section, since the prefix rule counts fields from the front;
  // that is why each font is followed by its offset.
  for (int i = 0; i < 10; i++) fields.push_back(fld("colour " + show(i), world.colour[i]));
  for (int i = 0; i < 6; i++) {
    fields.push_back(fld("font " + show(i), world.uifont[i]));
    fields.push_back(fld("offset " + show(i), world.fontoff[i]));
  }
  for (int i = 0; i < 3; i++) fields.push_back(fld("sound " + show(i), world.uisound[i]));
  for (int i = 0; i < 69; i++) fields.push_back(fld("element " + show(i), world.theme[i]));
  // The sentinel has no sounds, because theme_of() would give it the same ones as the full theme
  // and the fixture check would fail.
  expect_prefixes(world_read_ui, ui::theme_body(theme_of(g, 0x1001, 0)), ui::theme_body(theme_of(g, 0x2000, 3)),
                  fields);
  world_read_ui(0, cursor(ui::theme_body(theme_of(g, 0x2000, 3))));
  EXPECT_EQ(world.colour[9], 0x2009u);
  // With seed 0x2000 the style is the low byte of 0x2005, which is 5, and the size is 10 + 5 + 2 =
  // 17.
  EXPECT_EQ(world.uifont[5], (world_fontref_t{5, 15 + 0x2000 % 7, 0}));
  EXPECT_EQ(world.fontoff[5], 6);
  EXPECT_EQ(std::vector<int32_t>(world.uisound, world.uisound + 3), std::vector<int32_t>({1, 0, 1}));
  EXPECT_EQ(world.theme[68], (world_sprref_t{0, 68 % 3}));
}

TEST_F(PresentationGame, ThemeOverItsLimits) {
  ui::theme t;
  // Each list is longer than its table: 12 colours for 10, 8 fonts for 6, 5 sounds for 3 and 75
  // sprites for 69. The surplus has to be read past, or the list after it would start at the wrong
  // byte.
  for (uint32_t i = 0; i < 12; i++) t.colours.push_back(100 + i);
  for (uint8_t i = 0; i < 8; i++) t.fonts.push_back({{i, 20, g.str("fn1")}, (int16_t)-i});
  t.sounds = {g.str("sd1"), NONE, g.str("nosuch"), g.str("sd0"), g.str("sd0")};
  // The surplus sprites have index 2, so that one stored in place of a proper one shows in the
  // last check.
  for (uint16_t i = 0; i < 75; i++) t.sprites.push_back({0, (uint16_t)(i < 69 ? 1 : 2)});
  // These two entries lie right behind the theme's own and are set by the title section, so they
  // reveal a write past the limit.
  world.colour[10] = 7;
  world.uifont[6] = {9, 9, 9};
  world_read_ui(0, cursor(ui::theme_body(t)));
  EXPECT_EQ(world.colour[9], 109u);
  EXPECT_EQ(world.colour[10], 7u);  // colours past 10 are skipped, not stored
  EXPECT_EQ(world.uifont[0], (world_fontref_t{0, 20, 1}));  // read after the twelfth colour
  EXPECT_EQ(world.uifont[5].style, 5);
  EXPECT_EQ(world.fontoff[5], -5);
  EXPECT_EQ(world.uifont[6], (world_fontref_t{9, 9, 9}));
  // The absent name and the unknown "nosuch" both give -1, and the two names after them are beyond
  // the limit.
  EXPECT_EQ(std::vector<int32_t>(world.uisound, world.uisound + 3), std::vector<int32_t>({1, -1, -1}));
  for (const world_sprref_t &s : world.theme) EXPECT_EQ(s, (world_sprref_t{0, 1}));
}

// The numbers follow the seed, while `sentinel` picks the other value for names and sprites. Two
// titles with different seeds and flags thus differ in every field that TitleCutAtEveryLength
// lists.
ui::title title_of(gf::builder &g, uint16_t seed, size_t layers, bool sentinel) {
  ui::title t{.intro = sentinel ? NONE : g.str("intro"),
              .music = g.str(sentinel ? "mu0" : "mu1"),
              .movie = g.str(sentinel ? "mv1" : "mv0"),
              .background = {4, (uint16_t)(sentinel ? 0 : 1)}};
  for (uint16_t i = 0; i < layers; i++)
    t.layers.push_back({(int16_t)(seed + i), (int16_t)-(seed + i), (uint16_t)(seed * 2 + i),
                        sentinel ? gf::sprref{2, 0xFFFF} : gf::sprref{0, (uint16_t)(i % 3)}});
  t.logo = {0, (uint16_t)(sentinel ? 2 : 1)};
  t.flags = (uint8_t)seed;
  // World colour n gets seed + n: 10 and 11 here, 12 to 16 from the buttons, 17 and 18 from the
  // radar colours.
  t.text_colour = seed + 10u;
  t.shadow_colour = seed + 11u;
  t.gametitle = {(uint8_t)seed, 30, g.str(sentinel ? "fn0" : "fn1")};
  t.weblink = g.str(sentinel ? "http://old.example" : "https://orv.example/game");
  t.gametitle_offset = (int16_t)(sentinel ? 3 : -3);
  t.menu = {(uint8_t)(seed + 1), 40, g.str(sentinel ? "fn1" : "fn0")};
  for (uint32_t i = 0; i < 5; i++)
    t.buttons.push_back({seed + 12 + i, {0, (uint16_t)(sentinel ? 0 : 1)}, {4, (uint16_t)(sentinel ? 0 : 1)},
                         {0, (uint16_t)(sentinel ? 2 : i % 2)}});
  t.radar_outline = seed + 17u;
  t.radar_spoke = seed + 18u;
  return t;
}

TEST_F(PresentationGame, TitleCutAtEveryLength) {
  std::vector<field> fields = {fld("music", world.titlemusic), fld("movie", world.titlemovie),
                               fld("background", world.titlebg)};
  // Only two layers are listed, as the full title has two; the sentinel's sixteen show what
  // becomes of the rest.
  for (int i = 0; i < 2; i++) {
    fields.push_back(fld("dx " + show(i), world.layer[i].dx));
    fields.push_back(fld("dy " + show(i), world.layer[i].dy));
    fields.push_back(fld("interval " + show(i), world.layer[i].interval));
    fields.push_back(fld("image " + show(i), world.layer[i].image));
  }
  fields.push_back(fld("logo", world.titlelogo));
  fields.push_back(fld("flags", world.titleflags));
  fields.push_back(fld("colour 10", world.colour[10]));
  fields.push_back(fld("colour 11", world.colour[11]));
  fields.push_back(fld("font 6", world.uifont[6]));
  fields.push_back(fld("web link", world.weblink));
  fields.push_back(fld("offset 6", world.fontoff[6]));
  fields.push_back(fld("font 7", world.uifont[7]));
  for (int i = 0; i < 5; i++) {
    fields.push_back(fld("colour " + show(12 + i), world.colour[12 + i]));
    for (int j = 0; j < 3; j++) fields.push_back(fld("button " + show(i) + show(j), world.button[i][j]));
  }
  fields.push_back(fld("colour 17", world.colour[17]));
  fields.push_back(fld("colour 18", world.colour[18]));

  expect_prefixes(world_read_title, ui::title_body(title_of(g, 100, 16, true)),
                  ui::title_body(title_of(g, 200, 2, false)), fields, [](size_t n) {
                    // The intro and charworld don't keep their old values in a short section:
                    // below 3 bytes the intro is -1, and charworld is 1 only from 4 bytes on.
                    EXPECT_EQ(world.intro, n < 3 ? -1 : 0);
                    EXPECT_EQ(world.charworld, n < 4 ? 0 : 1);
                    // Once the layer count is read, unset layers have no image.
                    for (int i = 2; i < 16; i++) EXPECT_EQ(world.layer[i].image.idx, WORLD_NOSPR);
                    // This is 100 + 15 from the sentinel: an unset layer loses its image but keeps
                    // its dx.
                    EXPECT_EQ(world.layer[15].dx, 115);
                  });
}

TEST_F(PresentationGame, TitleOverItsLimitsAndShortForms) {
  // Twenty layers for sixteen places and, with the two added below, seven button states for five.
  ui::title t = title_of(g, 1, 20, false);
  for (int i = 0; i < 2; i++) t.buttons.push_back({0xDEAD, {0, 2}, {0, 2}, {0, 2}});
  t.intro = g.str("nosuch");
  world.charworld = 1;
  world_read_title(0, cursor(ui::title_body(t)));
  // "nosuch" is in the string table but names no cutscene.
  EXPECT_EQ(world.intro, -1);
  // Layer 15 has dx 1 + 15 and interval 2 + 15, so the first sixteen layers were kept and the last
  // four dropped.
  EXPECT_EQ(world.layer[15].dx, 16);
  EXPECT_EQ(world.layer[15].interval, 17);
  EXPECT_EQ(world.titlelogo, (world_sprref_t{0, 1}));  // read after the twentieth layer
  EXPECT_EQ(world.colour[16], 17u);
  EXPECT_EQ(world.colour[17], 18u);  // read after the seventh button state
  EXPECT_STREQ(world.weblink, "https://orv.example/game");

  t = title_of(g, 1, 0, false);
  t.weblink = 0x7FFFFF;  // outside the string table
  world_read_title(0, cursor(ui::title_body(t)));
  EXPECT_EQ(world.weblink, nullptr);

  // Exactly 3 bytes: the intro is set, the game has no character world and
  // the rest of the title stays.
  int32_t music = world.titlemusic;
  world_read_title(0, cursor(cut(ui::title_body(title_of(g, 1, 1, false)), 3)));
  EXPECT_EQ(world.intro, 0);
  EXPECT_EQ(world.charworld, 0);
  EXPECT_EQ(world.titlemusic, music);
  world_read_title(0, rd_t());
  EXPECT_EQ(world.intro, -1);
}

// Byte i is seed + i. An odd and an even seed also differ in the sprite category and the font.
ui::hud hud_of(gf::builder &g, uint8_t seed) {
  ui::hud h;
  for (int i = 0; i < 11; i++) h.sprites[i] = {(uint8_t)(seed % 2 ? 4 : 0), (uint16_t)(i % 2)};
  for (int i = 0; i < 12; i++) h.bytes[i] = (uint8_t)(seed + i);
  h.fnt = {seed, 12, g.str(seed % 2 ? "fn0" : "fn1")};
  return h;
}

TEST_F(PresentationGame, HudCutAtEveryLength) {
  // Sprites and bytes take turns in the section: sprites 0 to 3, bytes 0 to 7, sprites 4 to 7,
  // bytes 8 to 11, the font, then sprites 8 to 10. The list has to keep that order.
  std::vector<field> fields;
  for (int i = 0; i < 4; i++) fields.push_back(fld("sprite " + show(i), world.hudspr[i]));
  for (int i = 0; i < 8; i++) fields.push_back(fld("byte " + show(i), world.hudbyte[i]));
  for (int i = 4; i < 8; i++) fields.push_back(fld("sprite " + show(i), world.hudspr[i]));
  for (int i = 8; i < 12; i++) fields.push_back(fld("byte " + show(i), world.hudbyte[i]));
  fields.push_back(fld("font 8", world.uifont[8]));
  for (int i = 8; i < 11; i++) fields.push_back(fld("sprite " + show(i), world.hudspr[i]));
  ui::hud full = hud_of(g, 20);
  full.entries = {{1, 300, 400, g.str("hp"), g.str("mp"), {0, 1}, {4, 0}}, {3, 1, 2, NONE, g.str("nosuch")}};
  // A sprite takes 3 bytes and a font 5, so the part before the entries is 51 bytes long. At 17
  // bytes an entry, 67 bytes give none, 68 give one and 85 give two.
  const size_t fixed = 12 + 8 + 12 + 4 + 5 + 9 + 1;
  expect_prefixes(world_read_hud, ui::hud_body(hud_of(g, 1)), ui::hud_body(full), fields, [&](size_t n) {
    // Only whole entries are taken.
    size_t whole = n < fixed ? 0 : std::min<size_t>(2, (n - fixed) / 17);
    EXPECT_EQ(world.hud.size(), whole);
  });
  // The sentinel state that expect_prefixes put back has no entries, so the two read here are the
  // only ones.
  world_read_hud(0, cursor(ui::hud_body(full)));
  ASSERT_EQ(world.hud.size(), 2u);
  EXPECT_EQ(world.hud[0], (world_hudent_t{1, 300, 400, 0, 1, {0, 1}, {4, 0}, {}}));
  // An absent attribute and an unknown one both give -1, and the sprites left out have no image.
  EXPECT_EQ(world.hud[1], (world_hudent_t{3, 1, 2, -1, -1, {0, WORLD_NOSPR}, {0, WORLD_NOSPR}, {}}));
}

TEST_F(PresentationGame, HudOverItsLimits) {
  ui::hud h = hud_of(g, 2);
  h.bytes[0] = 40;
  for (uint16_t i = 0; i < 40; i++) h.entries.push_back({0, i});
  world_read_hud(0, cursor(ui::hud_body(h)));
  EXPECT_EQ(world.hudbyte[0], 32);
  // Forty entries were given with x equal to their index, so x 31 at the end shows that the first
  // 32 were kept.
  ASSERT_EQ(world.hud.size(), 32u);
  EXPECT_EQ(world.hud[31].x, 31);

  // Entries of every file add up to 32 at most.
  world.hud.clear();
  h.entries.resize(10);
  for (int file = 0; file < 2; file++) world_read_hud(0, cursor(ui::hud_body(h)));
  EXPECT_EQ(world.hud.size(), 20u);
  // resize keeps the ten entries and adds blank ones. Only 12 of the 32 still fit behind the 20
  // already there, so HUD entries 20 to 29 repeat x 0 to 9.
  h.entries.resize(32);
  world_read_hud(0, cursor(ui::hud_body(h)));
  EXPECT_EQ(world.hud.size(), 32u);
  EXPECT_EQ(world.hud[20].x, 0);
  EXPECT_EQ(world.hud[29].x, 9);
}

TEST_F(PresentationGame, HudValues) {
  std::vector<uint16_t> v;
  for (uint16_t i = 0; i < 100; i++) v.push_back((uint16_t)(1000 + i));
  world_read_hudval(0, cursor(ui::hudval_body(v)));
  for (int i = 0; i < 64; i++) EXPECT_EQ(world.hudval[i], 1000 + i);
  world_read_hudval(0, cursor(cut(ui::hudval_body({1, 2, 3, 4, 5, 6}), 11)));  // 5 values and a half
  for (int i = 0; i < 5; i++) EXPECT_EQ(world.hudval[i], i + 1);
  // The half value isn't stored: 1005 is left from the first read.
  EXPECT_EQ(world.hudval[5], 1005);
}

TEST_F(PresentationGame, Alerts) {
  ui::alerts a{.fnt = {1, 20, g.str("fn1")}, .duration = 300, .grow = 20, .fadeout = 250};
  // Odd alerts name sound 1; even ones name a sound the game lacks and get -1.
  for (uint32_t i = 0; i < 20; i++) a.list.push_back({0xFF000000 + i, g.str(i % 2 ? "sd1" : "nosuch"), (int32_t)i});
  const bytes full = ui::alerts_body(a);
  world_read_alert(0, cursor(full));
  EXPECT_EQ(world.uifont[9], (world_fontref_t{1, 20, 1}));
  EXPECT_EQ(std::vector<int32_t>(world.alerttime, world.alerttime + 3), std::vector<int32_t>({300, 20, 250}));
  EXPECT_EQ(world.numalert, 16);
  EXPECT_EQ(world.alert[0], (world_alert_t{0xFF000000, -1, 0}));
  EXPECT_EQ(world.alert[15], (world_alert_t{0xFF00000F, 1, 15}));

  // Only the alerts the body holds whole count; the times before them stay.
  for (size_t n : {size_t(0), size_t(11), size_t(12), size_t(12 + 10 * 3 + 9)}) {
    SCOPED_TRACE(n);
    // No read can give 99, as the limit is 16, so it shows whether the count was set at all. The
    // fixed part takes 12 bytes and an alert 10: the longest cut, 51 bytes, holds three alerts and
    // 9 bytes of a fourth.
    world.numalert = 99;
    world_read_alert(0, cursor(cut(full, n)));
    EXPECT_EQ(world.numalert, n < 12 ? 99 : n == 12 ? 0 : 3);
  }
  a.list.clear();
  world_read_alert(0, cursor(ui::alerts_body(a)));
  EXPECT_EQ(world.numalert, 0);
}

TEST_F(PresentationGame, Credits) {
  // Names whose offsets name nothing are skipped; the letters name the
  // categories "gcdafmsvtp", and NUL or another letter names none.
  ui::credits c{.music = g.str("mu1"), .background = {4, 1}, .heading_colour = 0xAA, .heading = {1, 30, g.str("fn0")},
                .name_colour = 0xBB, .name = {2, 14, g.str("fn1")}};
  // 'p' comes twice to show that groups of one letter are merged, and the last group claims 1000
  // names but holds one.
  c.groups = {{'p', {g.str("b10")}},
              {0, {g.str("nul")}},
              {'x', {g.str("xa"), g.str("xb")}},
              {'p', {g.str("B2"), NONE, 0x7FFFFF, g.str("b9")}},
              {'g', {g.str("Zed"), g.str("Ann")}},
              {'t', {g.str("cut")}, 1000}};
  world_read_credits(0, cursor(ui::credits_body(c)));
  EXPECT_EQ(world.credmusic, 1);
  EXPECT_EQ(world.credbg, (world_sprref_t{4, 1}));
  EXPECT_EQ(world.colour[19], 0xAAu);
  EXPECT_EQ(world.uifont[10], (world_fontref_t{1, 30, 0}));
  EXPECT_EQ(world.colour[20], 0xBBu);
  EXPECT_EQ(world.uifont[11], (world_fontref_t{2, 14, 1}));
  auto names = [](int k) {
    std::vector<std::string> v;
    for (const char *s : world.credits[k]) v.push_back(s);
    return v;
  };
  // The order ignores case and takes numbers by value. Plain byte order would put "b10" before
  // "b9".
  EXPECT_EQ(names(9), (std::vector<std::string>{"B2", "b9", "b10"}));
  EXPECT_EQ(names(0), (std::vector<std::string>{"Ann", "Zed"}));
  EXPECT_EQ(names(8), (std::vector<std::string>{"cut"}));  // n cut to the body
  for (int k : {1, 2, 3, 4, 5, 6, 7}) EXPECT_TRUE(world.credits[k].empty()) << k;

  // A section without names clears the music and the background.
  ui::credits none{.music = g.str("mu0"), .background = {4, 0}};
  // Neither group yields a name: 'x' has no category and NONE names nothing.
  none.groups = {{'x', {g.str("xa")}}, {'d', {NONE}}};
  world_read_credits(0, cursor(ui::credits_body(none)));
  EXPECT_EQ(world.credmusic, -1);
  EXPECT_EQ(world.credbg, (world_sprref_t{4, WORLD_NOSPR}));
  // The names of the section before stay, as credits add up over sections.
  EXPECT_EQ(world.credits[9].size(), 3u);
}

TEST_F(PresentationGame, CreditsFixedPartCut) {
  ui::credits c{.music = g.str("mu1"), .background = {4, 1}, .heading_colour = 0xAA, .heading = {1, 30, g.str("fn0")},
                .name_colour = 0xBB, .name = {2, 14, g.str("fn1")}};
  c.groups = {{'c', {g.str("n")}}};
  const bytes full = ui::credits_body(c);
  for (size_t n = 0; n <= full.size(); n++) {
    SCOPED_TRACE(n);
    // Both are reset for each length, since the colour would keep the value of an earlier read and
    // names add up.
    world.colour[20] = 5;
    world.credits[1].clear();
    world_read_credits(0, cursor(cut(full, n)));
    // Music 3, background 3, heading colour 4, heading font 5 and name colour 4 make 19 bytes: 18
    // leave the colour at 5 and 19 set it.
    EXPECT_EQ(world.colour[20], n < 3 + 3 + 4 + 5 + 4 ? 5u : 0xBBu);
    EXPECT_EQ(world.credits[1].size(), n == full.size() ? 1u : 0u);
    // The single name is whole only with the last byte; until then the section has no names and so
    // its music is cleared.
    EXPECT_EQ(world.credmusic, n == full.size() ? 1 : -1);
  }
}

// A main file with every section, an extension that overrides the title and
// adds HUD entries and credits, and the set-up's names merged in.
TEST_F(Presentation, AcrossFiles) {
  gf::builder main;
  add_base(main);
  gf::defs::definitions(main, 23, {{"intro", gf::defs::cutscene_asset({})}, {"other", gf::defs::cutscene_asset({})}});
  section_of(main, 16, ui::theme_body(theme_of(main, 0x10, 3)));
  section_of(main, 17, ui::title_body(title_of(main, 5, 3, false)));
  ui::hud h = hud_of(main, 4);
  h.entries = {{1, 10, 20, main.str("hp"), main.str("mp")}};
  section_of(main, 18, ui::hud_body(h));
  section_of(main, 19, ui::hudval_body({7, 8}));
  section_of(main, 20, ui::alerts_body({.duration = 9, .list = {{1, main.str("sd0"), 4}}}));
  section_of(main, 21, ui::credits_body({.music = main.str("mu0"), .groups = {{'c', {main.str("Main")}}}}));
  ASSERT_EQ(load_main(main), 1);

  gf::builder ext;
  // The extension's own "hp" becomes attribute 2, behind hp and mp of the main file.
  ext.attrs(0, 0, {}, {{.kind = 1, .name = ext.str("hp")}});
  ui::title t{.intro = ext.str("other")};
  // Three bytes hold the intro alone, so the rest of the main file's title has to survive.
  section_of(ext, 17, cut(ui::title_body(t), 3));
  ui::hud eh;
  // The extension doesn't define "mp", so the second entry finds no attribute even though the main
  // file has one of that name.
  eh.entries = {{2, 1, 1, ext.str("hp"), NONE}, {0, 2, 2, ext.str("mp"), NONE}};
  section_of(ext, 18, ui::hud_body(eh));
  section_of(ext, 21, ui::credits_body({.groups = {{'c', {ext.str("Ext")}}}}));
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  world_setup(nullptr);

  EXPECT_EQ(world.colour[0], 0x10u);
  EXPECT_EQ(world.intro, -1);  // the extension names a cutscene of the main file: no match
  EXPECT_EQ(world.charworld, 0);
  EXPECT_EQ(world.titlemusic, 1);  // kept from the main file's title
  // The main title has three layers built from seed 5, so layer 2 has dx 5 + 2 and layer 3 has no
  // image.
  EXPECT_EQ(world.layer[2].dx, 7);
  EXPECT_EQ(world.layer[3].image.idx, WORLD_NOSPR);
  ASSERT_EQ(world.hud.size(), 3u);
  EXPECT_EQ(world.hud[0].valattr, 0);
  EXPECT_EQ(world.hud[1].valattr, 2);  // the extension's own hp
  EXPECT_EQ(world.hud[2].valattr, -1);
  EXPECT_EQ(world.hudbyte[0], 0);  // the extension's HUD replaces the settings
  EXPECT_EQ(world.hudval[1], 8);
  EXPECT_EQ(world.numalert, 1);
  EXPECT_EQ(world.alert[0].sound, 0);
  EXPECT_EQ(world.alerttime[0], 9);
  ASSERT_EQ(world.credits[1].size(), 2u);
  // The names of both files share one sorted list, so the extension's comes first although it was
  // read later.
  EXPECT_STREQ(world.credits[1][0], "Ext");
  EXPECT_STREQ(world.credits[1][1], "Main");
  EXPECT_EQ(world.credmusic, -1);  // the extension's credits name no music
  EXPECT_EQ(world.credits[2].size(), 1u);  // the built-in developer line
}

}  // namespace
