// Object definitions and object transitions.
#include "fixture.h"

namespace {

using WorldObjects = WorldTest;

// Main-file frame for objects: 3 category-1 sprites, one image, sounds
// "ding" and "dong", attributes "str" and "hp".
void frame(gf::builder &g) {
  // The sprites have no frames; what matters is their number, which limits object ids to 0 to 2
  // and decides which category-1 references are valid.
  g.sprites(1, {{}, {}, {}});
  g.unnamed_list(11, {g.add_asset(bytes{1}, false)});
  int s = g.add_asset(bytes{2}, false);
  // List order gives the expected numbers: "ding" 0 and "dong" 1, and below "str" 0 and "hp" 1.
  g.named_list(4, {{s, "ding"}, {s, "dong"}});
  g.attrs(0, 0, {}, {{0, g.str("str")}, {0, g.str("hp")}});
}

// Fills each field with a value that differs from its default, so a field read from the wrong
// place shows up. The names are entered in g, and k is the number of sprite pairs per row, which
// must equal header byte 45 of the file that holds the object.
gf::object full_object(gf::builder &g, int k) {
  gf::object o;
  o.name = 42;
  o.gridw = 2;
  o.gridh = 3;
  o.grid = {1, 2, 3, 4, 5, 6};
  o.a = 0xA5;
  o.icon = {4, 0};
  o.sound = g.str("dong");
  o.price = 0xFFFFFF;
  o.currency = 2;
  o.trade = 7;
  o.sprb = {1, 1};
  o.valc = 123456;
  // There is no category-1 sprite 9 among the three of frame, so this must load with index 0xFFFF.
  o.companion = {1, 9};
  o.d = 0xD0;
  o.eqmask = 0xFFFFFFFF;
  for (int s = 0; s < 32; s++) o.slot[s] = {1, (uint16_t)(s % 3)};
  // No sound is called "nothing", so the second entry must load as -1 and still keep its place in
  // the list.
  o.sounds = {g.str("ding"), g.str("nothing")};
  o.req = {{2, g.str("hp"), -7}};
  o.mod = {{1, g.str("str"), 300}};
  for (int r = 0; r < 2; r++) {
    gf::objrow row;
    row.num = r == 0 ? -1 : 77;
    for (int j = 0; j < k; j++) {
      row.a.push_back({1, (uint16_t)(j % 3)});
      row.b.push_back({1, (uint16_t)((j + 1) % 3)});
    }
    o.rows.push_back(row);
  }
  // The second event has no script, so an empty body is read as well as a filled one.
  o.events = {{3, 0xFFFFFF, {0x10, 0x20, 0x30}}, {18, 5, {}}};
  return o;
}

// A definition just over the minimum size: one grid cell.
gf::object named(int name) {
  gf::object o;
  o.name = name;
  o.gridw = o.gridh = 1;
  o.grid = {0};
  return o;
}

TEST_F(WorldObjects, FullyPopulatedDefinitionForEachRowLength) {
  // 2 and 3 fit a row's 20 places, 25 exceeds them and 0 leaves rows with only their number.
  for (int k : {2, 25, 3, 0}) {
    SCOPED_TRACE(k);
    gf::builder g;
    g.hdr[45] = (uint8_t)k;
    frame(g);
    g.objects({{1, full_object(g, k)}});
    ASSERT_EQ(load_main(g), 1);
    ASSERT_EQ(world.numobj, 3);
    // Id 0 was not defined: the table covers all three sprites, with null where there is no
    // definition.
    EXPECT_EQ(world_object(0), nullptr);
    const world_object_t *o = world_object(1);
    ASSERT_NE(o, nullptr);
    world_object_t want;
    want.name = 42;
    want.gridw = 2;
    want.gridh = 3;
    want.grid = {1, 2, 3, 4, 5, 6};
    want.a = 0xA5;
    want.icon = {4, 0};
    want.sound = 1;
    want.price = 0xFFFFFF;  // taken as is
    want.currency = {1, 2};
    want.trade = 7;
    want.sprb = {1, 1};
    want.valc = 123456;
    want.companion = {1, 0xFFFF};
    want.d = 0xD0;
    want.eqmask = 0xFFFFFFFF;
    for (int s = 0; s < 32; s++) want.slot[s] = {1, s % 3};
    want.snd = {0, -1};
    want.req = {{2, 1, -7}};
    want.mod = {{1, 0, 300}};
    for (int r = 0; r < 2; r++) {
      world_objrow_t row;
      row.num = r == 0 ? -1 : 77;
      // With k = 25 the last five pairs of each side are dropped but must still be stepped over,
      // or the second row and the events after it would be read from the wrong offset.
      for (int j = 0; j < k && j < WORLD_ROWMAX; j++) {
        row.a[j] = {1, j % 3};
        row.b[j] = {1, (j + 1) % 3};
      }
      want.row.push_back(row);
    }
    want.ev = {{3, 0xFFFFFF, {0x10, 0x20, 0x30}, 0}, {18, 5, {}, 0}};
    EXPECT_EQ(*o, want);
    if (k == 3) {
      EXPECT_EQ(o->row[0].a[3], world_sprref_t{});  // the other 17 stay zero
    }
    // The next row length loads a new main file, which needs an empty world.
    world_free();
  }
}

// Checks both sides of the size limit. The 39 fixed bytes and 32 slots of 3 bytes make 135, and a
// definition that short is not read at all; one more byte is enough for it to be read.
TEST_F(WorldObjects, MinimumDefinitionSize) {
  gf::builder probe;
  gf::object small;
  small.name = 5;
  bytes b135 = gf::object_asset(small, probe.hdr[45]);
  ASSERT_EQ(b135.size(), 135u);  // a complete definition without grid or lists
  bytes b136 = b135;
  b136.push_back(0);
  gf::builder g;
  frame(g);
  // Entries are written straight into the section, so the stored definitions have exactly the
  // sizes wanted here.
  gf::body &objs = g.section(31);
  objs.listent(g.add_asset(b135, true), 0);
  objs.listent(g.add_asset(b136, true), 1);
  objs.listent(g.add_asset(bytes{1, 2}, false), 2);  // does not inflate
  ASSERT_EQ(load_main(g), 1);
  ASSERT_NE(world_object(0), nullptr);
  EXPECT_EQ(*world_object(0), world_object_t{});  // kept as written: exists, empty
  ASSERT_NE(world_object(1), nullptr);
  EXPECT_EQ(world_object(1)->name, 5);
  // A definition that cannot be inflated still yields an object, with default values, and does not
  // stop the load.
  ASSERT_NE(world_object(2), nullptr);
  EXPECT_EQ(*world_object(2), world_object_t{});
}

TEST_F(WorldObjects, TableLengthIsKeptAndChecked) {
  gf::builder main;
  main.sprites(1, {{}, {}});
  // Two sprites allow ids 0 and 1. Both 2 and 0xFFFFFFFF are passed over without growing the table
  // or failing the load.
  main.objects({{0, named(1)}, {2, named(2)}, {0xFFFFFFFF, named(3)}});
  ASSERT_EQ(load_main(main), 1);
  EXPECT_EQ(world.numobj, 2);
  ASSERT_NE(world_object(0), nullptr);
  EXPECT_EQ(world_object(1), nullptr);

  // More category-1 sprites without an object section: the table stays.
  gf::builder ext;
  ext.sprites(1, {{}, {}, {}});
  ASSERT_EQ(load_ext(ext, "e1.orv"), 1);
  EXPECT_EQ(world.numspr[1], 5);
  EXPECT_EQ(world.numobj, 2);
  // Sprite 3 exists by now but lies past the object table, so lookups must be checked against
  // numobj and not numspr.
  EXPECT_EQ(world_object(3), nullptr);
  EXPECT_EQ(world_object(-1), nullptr);
  // Cut to 32 bits this index would be 0, which has an object, so the check must be made on the
  // full value.
  EXPECT_EQ(world_object(1LL << 40), nullptr);
  EXPECT_EQ(world_read_object(0, 0, 0, 3), 0);
  expect_counts_consistent();

  // A later object section grows it; ids are local to their file.
  gf::builder ext2;
  ext2.sprites(1, {{}});
  // The file's sprites start at 5, so its id 0 becomes 5. Id 1 is past its single sprite and is
  // left out.
  ext2.objects({{0, named(9)}, {1, named(10)}});
  ASSERT_EQ(load_ext(ext2, "e2.orv"), 1);
  EXPECT_EQ(world.numobj, 6);
  ASSERT_NE(world_object(5), nullptr);
  EXPECT_EQ(world_object(5)->name, 9);
  // Growing the table must keep the objects loaded earlier.
  ASSERT_NE(world_object(0), nullptr);
  EXPECT_EQ(world_object(0)->name, 1);
  // Indices outside the table are ignored; of these three calls only the last frees something.
  world_free_object(6);
  world_free_object(-1);
  world_free_object(5);
  EXPECT_EQ(world_object(5), nullptr);
  expect_counts_consistent();
}

TEST_F(WorldObjects, SecondSectionsAddToTheFirst) {
  gf::builder g;
  frame(g);
  g.objects({{0, named(1)}, {1, named(2)}});
  g.objects({{2, named(3)}, {1, named(4)}});  // replaces 1, frees the first
  // Sprite 0 is listed twice and the later entry wins. It has one pair, and the second place is
  // filled with {0, -1} instead of keeping the pair {6, 1} from before.
  g.objtrn({{0, {{5, g.str("ding")}, {6, g.str("dong")}}}, {0, {{7, g.str("dong")}}}});
  g.objtrn({{1, {{8, gf::NONE}}}, {9, {{1, 0}}}, {2, {{1, 0}}}});  // 9 is past the sprites: ends the section
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numobj, 3);
  EXPECT_EQ(world_object(0)->name, 1);
  EXPECT_EQ(world_object(1)->name, 4);
  EXPECT_EQ(world_object(2)->name, 3);
  ASSERT_EQ(world.numobjtrn, 3);
  using pairs = std::vector<world_trnpair_t>;
  EXPECT_EQ(world.objtrn[0], (pairs{{7, 1}, {0, -1}}));
  EXPECT_EQ(world.objtrn[1], (pairs{{8, -1}, {0, -1}}));
  // Sprite 2 is valid, but its entry comes after the one for 9, where reading stopped.
  EXPECT_TRUE(world.objtrn[2].empty());
  expect_counts_consistent();

  // Without transport kinds there is no transition table.
  world_free();
  gf::builder none;
  none.hdr[42] = 0;
  frame(none);
  none.objtrn({{0, {}}});
  ASSERT_EQ(load_main(none), 1);
  EXPECT_EQ(world.numobjtrn, 0);
}

// Cuts one complete definition at and just before the ends of its parts. Parts that fit whole are
// kept, the first one that does not fit ends the reading, and the object exists in each case.
TEST_F(WorldObjects, DefinitionCutShort) {
  // k = 2: fixed 39, grid to 45, slots to 141, sounds to 147, requirement to
  // 155, modifier to 163, rows to 178 and 193, events to 203 and 210.
  gf::builder probe;
  frame(probe);
  bytes full = gf::object_asset(full_object(probe, 2), 2);
  ASSERT_EQ(full.size(), 210u);
  struct {
    // Length kept, followed by what must survive it. At 209 the second event lacks its last byte,
    // so one event is left; at 192 the same happens to the second row, and the events behind it
    // are lost too.
    size_t cut;
    size_t snd, req, mod, row, ev;
    bool grid, slots;
  } cases[] = {
      {210, 2, 1, 1, 2, 2, true, true}, {209, 2, 1, 1, 2, 1, true, true}, {203, 2, 1, 1, 2, 1, true, true},
      {202, 2, 1, 1, 2, 0, true, true}, {192, 2, 1, 1, 1, 0, true, true}, {163, 2, 1, 1, 0, 0, true, true},
      {162, 2, 1, 0, 0, 0, true, true}, {147, 2, 0, 0, 0, 0, true, true}, {146, 1, 0, 0, 0, 0, true, true},
      {141, 0, 0, 0, 0, 0, true, true}, {140, 0, 0, 0, 0, 0, true, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.cut);
    gf::builder g;
    frame(g);
    g.section(31).listent(g.add_asset(bytes(full.begin(), full.begin() + (long)c.cut), true), 0);
    ASSERT_EQ(load_main(g), 1);
    const world_object_t *o = world_object(0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->name, 42);
    EXPECT_EQ(o->snd.size(), c.snd);
    EXPECT_EQ(o->req.size(), c.req);
    EXPECT_EQ(o->mod.size(), c.mod);
    EXPECT_EQ(o->row.size(), c.row);
    EXPECT_EQ(o->ev.size(), c.ev);
    EXPECT_EQ(o->grid.size(), c.grid ? 6u : 0u);
    // Slots are read all or none: at 140 bytes slot 1 is still complete in the data, but the block
    // of 96 is one byte short, so it stays zero.
    EXPECT_EQ(o->slot[1], c.slots ? (world_sprref_t{1, 1}) : world_sprref_t{});
    world_free();
  }

  // A grid larger than what remains is never allocated.
  gf::builder g;
  frame(g);
  gf::object big;
  // 0xFFFF * 0xFFFF is 4294836225 cells, too many for a signed 32-bit product, against the 200
  // present.
  big.gridw = 0xFFFF;
  big.gridh = 0xFFFF;
  big.grid = bytes(200, 1);
  big.events = {{1, 2, {3}}};
  g.objects({{0, big}});
  ASSERT_EQ(load_main(g), 1);
  const world_object_t *o = world_object(0);
  ASSERT_NE(o, nullptr);
  // The dimensions go back to 0 with the grid, so they never promise cells that are not there, and
  // the event behind the grid is not read.
  EXPECT_EQ(o->gridw, 0);
  EXPECT_EQ(o->gridh, 0);
  EXPECT_TRUE(o->grid.empty());
  EXPECT_TRUE(o->ev.empty());
}

// Definitions listed before what they name still find it: the passes, not
// the directory order, decide.
TEST_F(WorldObjects, PassesResolveAcrossDirectoryOrder) {
  gf::builder g;
  gf::object o = named(1);
  o.sound = g.str("ding");
  o.req = {{2, g.str("str"), 1}};
  o.icon = {1, 1};
  g.objects({{1, o}});
  g.charopts({{"race", {1, {1, 0}, {{.req = {{0, g.str("str"), 2}}}}}}});
  g.objtrn({{0, {{1, g.str("ding")}}}});
  g.attrs(0, 0, {}, {{0, g.str("str")}});
  g.named_list(4, {{g.add_asset(bytes{1}, false), "ding"}});
  // The sprites come last in the directory, yet the icon, the palette and the object ids above all
  // depend on their number.
  g.sprites(1, {{}, {}});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_NE(world_object(1), nullptr);
  EXPECT_EQ(world_object(1)->sound, 0);
  EXPECT_EQ(world_object(1)->req, (std::vector<world_req_t>{{2, 0, 1}}));
  EXPECT_EQ(world_object(1)->icon, (world_sprref_t{1, 1}));
  EXPECT_EQ(world.charopt[0].palette, (world_sprref_t{1, 0}));
  EXPECT_EQ(world.charopt[0].opt[0].req[0].attr, 0);
  EXPECT_EQ(world.objtrn[0], (std::vector<world_trnpair_t>{{1, 0}, {0, -1}}));
}

}  // namespace
