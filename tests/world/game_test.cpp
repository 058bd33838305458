// One game of a main file and two extensions: opened and checked end to end,
// read from 8 threads at once, and mutated piece by piece.
#include <zlib.h>

#include <fstream>
#include <random>
#include <thread>

#include "fixture.h"
#include "sweep.h"

namespace {

// Atlas numbers count within the frame's own file, and the loader turns them into world numbers.
// No two frames of the game share an x, so a loaded frame can be traced to the call that made it.
gf::frame fr(uint16_t atlas, uint16_t x) { return gf::frame{.atlas = atlas, .x = x, .w = 16, .h = 16}; }

// One direction of a sprite, without the others. In the world each sprite owns 8 consecutive
// entries of its category's list, so direction d of sprite s lands at s * 8 + d.
gf::descriptor dir(uint8_t d, std::vector<gf::frame> frames, uint8_t anim = 0) {
  return gf::descriptor{.w = 32, .h = 32, .dir = d, .anim = anim, .frames = std::move(frames)};
}

// Bytes that depend on position and seed alone, taken modulo 256. For seed 1, byte 0 is 7, byte 1
// is 38 and byte 8 is 248 + 7 + 1 = 256, stored as 0. The i >> 3 term keeps the data from
// repeating every 256 bytes, so a read that is off by a whole 256 does not match.
bytes pattern(size_t n, int seed) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 31 + (size_t)seed * 7 + (i >> 3));
  return b;
}

// The three builders stay alive beside the files they write: tests compare loaded data with the
// sources kept here, and the mutation sweep copies the builders to derive damaged files. The
// constructor gives the extensions entries that replace, extend or duplicate those of the main
// file, so changing one of them moves the indices expected in EndToEnd.
struct game_t {
  gf::builder main, a, b;
  // Both sources are initialized before the constructor body runs, which stores them as assets.
  // EndToEnd compares what it reads back with these copies.
  bytes map_source = pattern(3000, 1);
  bytes movie_source = pattern(5000, 2);

  game_t() {
    gf::builder &g = main;
    int speech = g.add_asset(pattern(40, 3), false);
    g.lang("en", g.add_asset(bytes{'h', 'i', 0}, true), "English", {{speech, "hello"}, {speech, "bye"}});
    // One asset serves several list entries, so names and list positions are what tell the entries
    // apart.
    int raw = g.add_asset(pattern(60, 4), false);
    g.named_list(2, {{raw, "mono"}});
    g.named_list(3, {{raw, "theme"}, {raw, "battle"}});
    g.named_list(4, {{raw, "ding"}, {raw, "dong"}});
    g.named_list(5, {{g.add_asset(movie_source, false), "intro"}});
    int png = g.add_asset(gf::png(2, 1, {0xFF0000FF, 0xFF00FF00}), false);
    // Three atlases in the main file make 3 the atlas base of the first extension.
    g.unnamed_list(6, {png, png, png});
    g.unnamed_list(11, {png});
    g.sprites(0, {{dir(0, {fr(0, 1)})}});
    // The third sprite has no directions but still takes index 2, so the first extension's sprites
    // start at 3.
    g.sprites(1, {{dir(0, {fr(0, 2), fr(1, 3)}), dir(4, {fr(2, 4)}, 2)}, {dir(2, {fr(1, 5)})}, {}});
    // The four names ahead of the attribute list fill the special slots. Attributes are numbered
    // in list order, str 0, hp 1, gold 2, pts 3 and power 4, and scripts, requirements and
    // modifiers that name them resolve to these numbers.
    g.attrs(10, 5, {g.str("str"), g.str("hp"), g.str("gold"), g.str("pts")},
            {{0, g.str("str"), 1},
             {1, g.str("hp"), 2, 20, {0x01, 0x02}},
             {3, g.str("gold"), 3, 100},
             {1, g.str("pts"), 4},
             {2, g.str("power"), 5, 0, {0x03}}});
    g.script_list(26, {{g.str("str"), {0x30}}, {g.str("power"), {0x31, 0x32}}});
    g.script_list(24, {{0, {0x40}}, {1000, {0x41}}});
    gf::option opt{.name = 7, .desc = 8, .req = {{2, g.str("str"), 3}}, .obj = {{2, {1, 2}}}, .spr = {{1, 0}}};
    // Only "class" survives loading from here, because the first extension has its own "race". The
    // sweep still damages this section's options, requirements and references.
    g.charopts({{"race", {6, {4, 0}, {opt, {}}}}, {"class", {9, {0, 0}, {}}}});
    gf::object sword;
    sword.name = 20;
    sword.gridw = sword.gridh = 1;
    sword.grid = {1};
    sword.icon = {1, 0};
    sword.sound = g.str("dong");
    sword.price = 50;
    sword.currency = 2;
    sword.eqmask = 1;
    sword.sounds = {g.str("ding")};
    sword.req = {{2, g.str("str"), 4}};
    sword.mod = {{0, g.str("power"), 2}};
    // One pair is given although rows hold two in this game, so the second pair of each side reads
    // back as an unset reference.
    sword.rows = {{.num = 1, .a = {{1, 1}}, .b = {{1, 2}}}};
    sword.events = {{0, 9, {0x50, 0x51}}};
    gf::object coin;
    coin.name = 21;
    coin.gridw = coin.gridh = 1;
    coin.grid = {0};
    // Id 1 is left out: the table has a place for it, but world_object(1) must return null.
    g.objects({{0, sword}, {2, coin}});
    g.objtrn({{0, {{3, g.str("ding")}, {4, gf::NONE}}}});
    g.named_list(22, {{g.add_asset(bytes(12, 0), true), "pick"}});
    g.named_list(34, {{g.add_asset(bytes(12, 0), true), "quest"}});
    // EndToEnd looks at nothing from this section or the next one. They are part of the directory,
    // so the sweep mutates them like the others.
    g.section(12).raw(bytes(9, 1));
    g.section(40).raw(bytes(9, 2));
    // The map's stored bytes must end the file. EndToEnd checks that, and also that the game data
    // size is the distance from the 64-byte header to this asset.
    g.named_list(35, {{g.add_asset(map_source, true, true), "forest"}});

    a.unnamed_list(6, {a.add_asset(gf::png(1, 1, {0xFFFFFFFF}), false), a.add_asset(gf::png(1, 1, {0}), false)});
    // Local sprite 0 becomes world sprite 3, and local atlas 1 becomes 3 + 1 = 4.
    a.sprites(1, {{dir(6, {fr(1, 6)})}});
    // Same name as a track of the main file: the entry is replaced in place and keeps index 0, so
    // music does not grow.
    a.named_list(3, {{a.add_asset(pattern(70, 5), false), "theme"}});
    // Attributes are not replaced by name. This "hp" is appended as number 5, and the special slot
    // 0 named here moves to it, while slots 1 to 3 keep the main file's attributes.
    a.attrs(10, 6, {a.str("hp")}, {{1, a.str("hp"), 9, 7}});
    a.script_list(24, {{250, {0x42}}});
    a.charopts({{"race", {10, {0, 0}, {{.name = 11}}}}});
    gf::object shield;
    shield.name = 22;
    shield.gridw = shield.gridh = 1;
    shield.grid = {2};
    a.objects({{0, shield}});

    // "ding" takes over entry 0 and "boom" is appended as entry 2.
    b.named_list(4, {{b.add_asset(pattern(20, 6), false), "ding"}, {b.add_asset(pattern(21, 7), false), "boom"}});
    // The empty first sprite takes world index 4, so the filled one is 5. Its atlas 0 becomes 5,
    // after three atlases from the main file and two from the first extension.
    b.sprites(1, {{}, {dir(1, {fr(0, 7)})}});
    b.unnamed_list(11, {b.add_asset(gf::png(1, 1, {0}), false)});
  }

  void write(const tmpdir &d) const {
    EXPECT_TRUE(main.write(d / "game.orv"));
    EXPECT_TRUE(a.write(d / "a.orv"));
    EXPECT_TRUE(b.write(d / "b.orv"));
  }
  // Only the main file is named; world_open finds the extensions beside it. The header has to be
  // copied before every open, because world_free puts the world back to its initial state.
  int open(const tmpdir &d) const {
    memcpy(&world.header, main.hdr, 64);
    return world_open((d / "game.orv").c_str());
  }
};

using WorldGame = WorldTest;

TEST_F(WorldGame, EndToEnd) {
  game_t game;
  game.write(dir);
  ASSERT_EQ(game.open(dir), 1);
  expect_counts_consistent();

  // Files and their index bases.
  ASSERT_EQ(world.numfiles, 3);
  // The second base counts the category-1 sprites of all earlier files (0, 3, 4) and the last one
  // their atlases (0, 3, 5).
  auto bases = [](int f) {
    return std::vector<int>(world.files[(size_t)f].base, world.files[(size_t)f].base + WORLD_NBASE);
  };
  EXPECT_EQ(bases(0), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bases(1), (std::vector<int>{1, 3, 0, 0, 1, 3}));
  EXPECT_EQ(bases(2), (std::vector<int>{1, 4, 0, 0, 1, 5}));

  // Geometry and the game data size.
  EXPECT_EQ(world.tilew, 32);
  EXPECT_EQ(world.mapsize, 16);
  EXPECT_EQ(world.numnbr, 4);
  EXPECT_EQ(world.numspc, 2);
  ASSERT_EQ(world.nummap, 1);
  EXPECT_EQ(world.datasize, world.map[0].pos - 64);
  EXPECT_EQ(world.map[0].pos + world.map[0].size, (uint64_t)world.files[0].size);  // maps come last

  // Lists, with replacement by name.
  auto names = [](const std::vector<world_asset_t> &l) {
    // Writes each entry as "file:name", with "-" for a missing name, so one comparison covers
    // order, owner and replacement.
    std::vector<std::string> n;
    for (const world_asset_t &x : l) n.push_back(std::to_string(x.file) + ":" + (x.name ? x.name : "-"));
    return n;
  };
  using strs = std::vector<std::string>;
  EXPECT_EQ(names(world.font), (strs{"0:mono"}));
  EXPECT_EQ(names(world.music), (strs{"1:theme", "0:battle"}));
  EXPECT_EQ(names(world.sound), (strs{"2:ding", "0:dong", "2:boom"}));
  EXPECT_EQ(names(world.movie), (strs{"0:intro"}));
  EXPECT_EQ(names(world.map), (strs{"0:forest"}));
  EXPECT_EQ(names(world.atlas), (strs{"0:-", "0:-", "0:-", "1:-", "1:-"}));
  EXPECT_EQ(names(world.img), (strs{"0:-", "2:-"}));

  // Sprites and their frames' world atlases.
  EXPECT_EQ(world.numspr[0], 1);
  ASSERT_EQ(world.numspr[1], 6);
  auto atlases = [](int s, int d) {
    std::vector<int> a;
    for (const world_frame_t &f : world.spr[1][(size_t)(s * 8 + d)].frame) a.push_back(f.atlas);
    return a;
  };
  using ints = std::vector<int>;
  EXPECT_EQ(atlases(0, 0), (ints{0, 1}));
  EXPECT_EQ(atlases(0, 4), (ints{2}));
  EXPECT_EQ(world.spr[1][4].anim, 2);
  EXPECT_EQ(atlases(1, 2), (ints{1}));
  EXPECT_EQ(atlases(2, 0), ints{});
  EXPECT_EQ(atlases(3, 6), (ints{4}));
  EXPECT_EQ(atlases(5, 1), (ints{5}));  // the second extension's local atlas 0
  EXPECT_EQ(world.spr[1][3 * 8 + 6].frame[0], (world_frame_t{4, 6, 0, 16, 16, 0, 0, 0}));
  // Two directions come from sprite 0 and one each from sprites 1, 3 and 5. The other 43 of the 48
  // entries must have no frames.
  int filled = 0;
  for (const world_sprite_t &s : world.spr[1]) filled += !s.frame.empty();
  EXPECT_EQ(filled, 5);

  // Attributes: two "hp", each file's references find their own.
  ASSERT_EQ(world.numattr, 6);
  EXPECT_STREQ(world.attr[5].name, "hp");
  EXPECT_EQ(world.attr[5].file, 1);
  EXPECT_EQ(world.attr[5].def, 7);
  EXPECT_EQ(world.attr[1].script, (bytes{0x01, 0x02}));
  EXPECT_EQ(world.pointpool, 10);
  // The main file says 5 and the extension 6.
  EXPECT_EQ(world.maxprimary, 6);
  EXPECT_EQ((ints{world.special[0], world.special[1], world.special[2], world.special[3]}), (ints{5, 1, 2, 3}));
  EXPECT_EQ(world.action[0], (world_action_t{0, {0x30}, 0}));
  EXPECT_EQ(world.action[1], (world_action_t{4, {0x31, 0x32}, 0}));
  // Slot 0 holds the extension's timer and no trace of the main file's entry with 0, while the
  // main file's second timer stays in slot 1.
  EXPECT_EQ(world.timer[0], (world_timer_t{250, {0x42}, 1}));
  EXPECT_EQ(world.timer[1], (world_timer_t{1000, {0x41}, 0}));

  // Character options: "race" replaced by the extension, "class" kept.
  ASSERT_EQ(world.numcharopt, 2);
  EXPECT_EQ(world.charopt[0].text, 10);
  ASSERT_EQ(world.charopt[0].opt.size(), 1u);
  EXPECT_EQ(world.charopt[0].opt[0].name, 11);
  // Kept as written: a category without options is 7 bytes, below the 8 a
  // category needs before anything of it is read.
  EXPECT_EQ(world.charopt[1].text, 0);
  EXPECT_TRUE(world.charopt[1].opt.empty());

  // Objects: the table ends at the last file with an object section.
  ASSERT_EQ(world.numobj, 4);
  const world_object_t *sword = world_object(0);
  ASSERT_NE(sword, nullptr);
  world_object_t want;
  want.name = 20;
  want.gridw = want.gridh = 1;
  want.grid = {1};
  want.icon = {1, 0};
  want.sound = 1;
  want.price = 50;
  want.currency = {1, 2};
  want.eqmask = 1;
  const world_sprref_t none{0, WORLD_NOSPR};  // references the builder leaves unset
  want.sprb = want.companion = none;
  for (world_sprref_t &x : want.slot) x = none;
  want.snd = {0};  // resolved while the main file loaded; the entry was replaced later
  want.req = {{2, 0, 4}};
  want.mod = {{0, 4, 2}};
  world_objrow_t row;
  row.num = 1;
  row.a[0] = {1, 1};
  row.b[0] = {1, 2};
  row.a[1] = row.b[1] = none;  // the row length is 2
  want.row = {row};
  want.ev = {{0, 9, {0x50, 0x51}, 0}};
  EXPECT_EQ(*sword, want);
  EXPECT_EQ(world_object(1), nullptr);
  ASSERT_NE(world_object(2), nullptr);
  EXPECT_EQ(world_object(2)->name, 21);
  ASSERT_NE(world_object(3), nullptr);
  EXPECT_EQ(world_object(3)->name, 22);
  EXPECT_EQ(world_object(4), nullptr);
  // The table has the main file's three category-1 sprites: the extensions add sprites but no
  // transition section, so it does not grow with them.
  ASSERT_EQ(world.numobjtrn, 3);
  EXPECT_EQ(world.objtrn[0], (std::vector<world_trnpair_t>{{3, 0}, {4, -1}}));

  // One asset inflated back to its source, one read by interleaved streams.
  bytes out;
  ASSERT_TRUE(world_inflate_asset(0, world.map[0].pos, world.map[0].size, out));
  EXPECT_EQ(out, game.map_source);
  const world_asset_t &intro = world.movie[0];
  // All three streams belong to the same file and start at the same byte. Each must keep its own
  // position, or the reads below would take data from one another.
  for (int s = 0; s < 3; s++) world_seek(0, s, (int64_t)intro.pos);
  bytes got[3];
  uint8_t buf[700];
  for (int i = 0; i < 100; i++) {
    // The streams take turns with reads of 300, 500 and 700 bytes, the last filling buf exactly.
    // The 5000 bytes take 17, 10 and 8 reads, so 100 rounds are enough for each stream, and
    // finished ones are skipped.
    int s = i % 3;
    if (world_asset_eof(s, &intro)) continue;
    int n = world_read(0, s, buf, 300 + 200 * s);
    got[s].insert(got[s].end(), buf, buf + n);
  }
  for (int s = 0; s < 3; s++) {
    EXPECT_TRUE(world_asset_eof(s, &intro));
    // The last read may run past the asset: 17 reads of 300 bytes make 5100. Only the first 5000
    // bytes are compared.
    ASSERT_GE(got[s].size(), game.movie_source.size());
    EXPECT_EQ(bytes(got[s].begin(), got[s].begin() + 5000), game.movie_source) << s;
  }

  world_free();
  // Compares the whole world with a fresh one, so a field that world_free leaves behind fails
  // here.
  EXPECT_TRUE(world == world_t{});
}

// Reads every listed asset once on a single thread, then lets 8 threads repeat those reads in
// random order and compare. The world is not changed while the threads run.
TEST_F(WorldGame, ParallelAssetReads) {
  game_t game;
  game.write(dir);
  ASSERT_EQ(game.open(dir), 1);
  std::vector<world_asset_t> all;
  for (auto *l : {&world.font, &world.music, &world.sound, &world.movie, &world.map, &world.atlas, &world.img})
    all.insert(all.end(), l->begin(), l->end());
  std::vector<bytes> want;
  for (const world_asset_t &a : all) {
    want.emplace_back(a.size);
    ASSERT_EQ(world_pread(a.file, a.pos, want.back().data(), a.size), (int64_t)a.size);
  }
  bytes map_want;
  ASSERT_TRUE(world_inflate_asset(0, world.map[0].pos, world.map[0].size, map_want));

  // The threads only count mismatches; the check itself is made on the main thread after the
  // joins.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      // Seeded with the thread number, so each thread walks its own sequence and repeats it on
      // every run.
      std::mt19937 rng((unsigned)t);
      bytes buf, out;
      for (int i = 0; i < 400; i++) {
        size_t k = rng() % all.size();
        // Zeroed each round, so bytes left by the previous read cannot pass for a good one.
        buf.assign(all[k].size, 0);
        if (world_pread(all[k].file, all[k].pos, buf.data(), buf.size()) != (int64_t)buf.size() || buf != want[k])
          bad++;
        // One round in ten also inflates the map, 40 times per thread, so inflating runs alongside
        // plain reads.
        if (i % 10 == 0 && (!world_inflate_asset(0, world.map[0].pos, world.map[0].size, out) || out != map_want))
          bad++;
      }
    });
  // Joining comes before the locals captured by reference go out of scope, and before the final
  // count is read.
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// The inflated directory of a built file, split into (kind << 24 | size, body).
std::vector<std::pair<uint32_t, bytes>> sections_of(const gf::builder &g) {
  bytes d = g.directory();
  rd_t r(d.data(), d.size());
  // The directory has no count of its own. Bodies start right after the table of 8-byte entries,
  // so the first offset gives it: 24 means 3 sections. The cursor then returns to 0 because that
  // offset is part of the first entry.
  size_t n = r.u32() / 8;
  r.seek(0);
  std::vector<std::pair<uint32_t, bytes>> out;
  for (size_t i = 0; i < n; i++) {
    uint32_t off = r.u32(), ks = r.u32();
    out.emplace_back(ks, bytes(d.begin() + off, d.begin() + off + (ks & 0xFFFFFF)));
  }
  return out;
}

// The inverse of sections_of. Offsets and sizes are computed anew and only the kind byte is taken
// from the old entry, so a body that changed length still gets a well-formed table. Two bodies of
// 5 and 7 bytes get offsets 16 and 21.
bytes directory_of(const std::vector<std::pair<uint32_t, bytes>> &secs) {
  bytes d;
  uint32_t off = (uint32_t)(8 * secs.size());
  for (auto &[ks, body] : secs) {
    gf::put(d, off, 4);
    // The size shares its word with the kind, so a body must stay below 0x1000000 bytes.
    gf::put(d, (ks & 0xFF000000u) | (uint32_t)body.size(), 4);
    off += (uint32_t)body.size();
  }
  for (auto &[ks, body] : secs) d.insert(d.end(), body.begin(), body.end());
  return d;
}

bytes unzip(const bytes &z) {
  bytes out(1 << 20);
  // Passed in as the room available and returned as the length written. Sources larger than 1 MiB
  // would fail the check.
  uLongf n = out.size();
  EXPECT_EQ(uncompress(out.data(), &n, z.data(), (uLong)z.size()), Z_OK);
  out.resize(n);
  return out;
}

TEST_F(WorldGame, MutationSweepOverEveryBodyAndAsset) {
  game_t game;
  game.write(dir);
  const std::pair<const gf::builder *, const char *> files[] = {
      {&game.main, "game.orv"}, {&game.a, "a.orv"}, {&game.b, "b.orv"}};
  long runs = 0;
  // A damaged game may load or be refused, and either is accepted. If it loads, the counts must
  // match the lists. The world is freed both ways so that the next run starts empty.
  auto open_and_free = [&](const gf::builder &g, const std::string &name) {
    EXPECT_TRUE(g.write(dir / name));
    if (game.open(dir)) expect_counts_consistent();
    world_free();
    runs++;
  };
  for (const auto &file : files) {
    // Plain names: lambdas below take them (a structured binding is not
    // captured by every compiler).
    const gf::builder *src = file.first;
    const std::string name = file.second;
    SCOPED_TRACE(name);
    auto secs = sections_of(*src);
    for (size_t i = 0; i < secs.size(); i++) {
      SCOPED_TRACE(i);
      sweep_mutations(
          secs[i].second,
          [&](std::span<const uint8_t> body) {
            // Works on a copy, so each run damages one section and leaves the others as built.
            auto mutated = secs;
            mutated[i].second.assign(body.begin(), body.end());
            gf::builder g = *src;
            // Replaces the directory the builder would generate, while the assets stay as they
            // were.
            g.raw_directory = directory_of(mutated);
            open_and_free(g, name);
          },
          (uint32_t)i + 1, 120, 160);
    }
    for (size_t h = 0; h < src->num_assets(); h++) {
      SCOPED_TRACE(h);
      gf::builder g = *src;
      const gf::asset &a = g.asset_at((int)h);
      // Mutates the data before compression and compresses it again below, so the damage gets past
      // inflating and reaches the code that parses the asset.
      bytes source = a.compressed ? unzip(a.stored) : a.stored;
      sweep_mutations(
          source,
          [&](std::span<const uint8_t> data) {
            gf::builder m = *src;
            gf::asset &x = m.asset_at((int)h);
            x.stored = x.compressed ? gf::zlib(data) : bytes(data.begin(), data.end());
            open_and_free(m, name);
          },
          (uint32_t)h + 100, 60, 80);
      // The stored bytes themselves, so that inflating fails too.
      sweep_mutations(
          a.stored,
          [&](std::span<const uint8_t> data) {
            gf::builder m = *src;
            m.asset_at((int)h).stored.assign(data.begin(), data.end());
            open_and_free(m, name);
          },
          (uint32_t)h + 1000, 20, 8);
    }
    // Puts the undamaged file back before the next one is swept, so only one file of the game is
    // damaged at a time. After the last file it also leaves the directory whole for the final
    // open.
    EXPECT_TRUE(src->write(dir / name));
  }
  // Fails if the sweep shrinks to a few runs, which would otherwise pass unnoticed.
  EXPECT_GT(runs, 5000);
  // The game is whole again.
  ASSERT_EQ(game.open(dir), 1);
  EXPECT_EQ(world.numfiles, 3);
}

}  // namespace
