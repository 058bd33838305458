// The world-state blob: round trips per mode, the chunks each mode writes,
// golden bytes of an entity record, quest holders in one user's blob,
// malformed blobs from the independent builder, refused counts, and a
// mutation sweep over the chunk sequence.
#include <zlib.h>

#include <functional>

#include "fixture.h"
#include "sweep.h"

namespace {

using Blob = StateTest;

// Values a load must set, changed so that they can only come from the blob.
void scribble() {
  // Called between state_reset() and the load, so a field the load forgets shows up as one of
  // these values.
  world.global = {1, 1};
  for (world_quest_t &q : world.qst) q.holder = 3;
  for (world_spawner_t &s : world.swr) s.live = 9;
  state_belt.fill(5);
}

TEST_F(Blob, RoundTripPerMode) {
  struct row {
    int mode;
    bool deny, belt;  // kept by the mode
  };
  for (row r : {row{STATE_LOCAL, false, true}, row{STATE_FULL, true, false}, row{STATE_SESSION, false, false}}) {
    SCOPED_TRACE(r.mode);
    open_game();
    populate();
    state_snapshot_t want = snapshot();
    // What the mode leaves out must come back empty, not as it was: no deny entries, and -1 in
    // every belt slot. STATE_SESSION drops both.
    if (!r.deny) want.rest.deny.clear();
    if (!r.belt) want.rest.belt.fill(-1);
    std::vector<uint8_t> blob;
    ASSERT_TRUE(state_serialize(r.mode, -1, blob));
    state_reset();
    scribble();
    ASSERT_EQ(state_deserialize(blob.data(), blob.size()), 1);
    expect_state_eq(want.rest, copy_state());
  }
}

TEST_F(Blob, ChunksOfEachMode) {
  open_game();
  populate();
  const std::vector<std::string> users = {"USER", "USER", "USER"};
  // Tags are four bytes, so the three-letter ones carry a NUL. The explicit length keeps it; a
  // string made from the bare literal would stop at three characters.
  const std::vector<std::string> tail = {std::string("NPC\0", 4), std::string("NPC\0", 4),
                                         std::string("NPC\0", 4), std::string("MAP\0", 4), std::string("MAP\0", 4)};
  // Builds the expected order: the mode's own head, then the users asked for, then three NPCs and
  // two maps. That tail stays the same whichever user is chosen, even when no user is written.
  auto expect = [&](std::vector<std::string> head, size_t nusers) {
    head.insert(head.end(), users.begin(), users.begin() + (long)nusers);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  std::vector<uint8_t> b;
  ASSERT_TRUE(state_serialize(STATE_LOCAL, -1, b));
  EXPECT_EQ(tags_of_blob(b), expect({"GLBL", "QSTS", "BELT"}, 3));
  ASSERT_TRUE(state_serialize(STATE_FULL, -1, b));
  EXPECT_EQ(tags_of_blob(b), expect({"DENY", "GLBL", "QSTS"}, 3));
  ASSERT_TRUE(state_serialize(STATE_SESSION, 2, b));
  EXPECT_EQ(tags_of_blob(b), expect({"GLBL", "QSTS"}, 1));
  ASSERT_TRUE(state_serialize(STATE_SESSION, 3, b));  // the user count: no user
  EXPECT_EQ(tags_of_blob(b), expect({"GLBL", "QSTS"}, 0));
  // An unknown mode is refused, and the vector is emptied although it still held the previous
  // blob.
  EXPECT_FALSE(state_serialize(3, -1, b));
  EXPECT_TRUE(b.empty());

  // An empty belt of 32 slots is not written; one of 8 is.
  state_belt.fill(-1);
  // With no USER chunk, index 2 comes right after GLBL and QSTS: it is the belt when one is
  // written and the first NPC when not.
  ASSERT_TRUE(state_serialize(STATE_LOCAL, 3, b));
  EXPECT_EQ(tags_of_blob(b)[2], "BELT");
  world.hudbyte[0] = 32;
  ASSERT_TRUE(state_serialize(STATE_LOCAL, 3, b));
  EXPECT_EQ(tags_of_blob(b)[2], std::string("NPC\0", 4));

  // The CRC covers the compressed bytes.
  uint32_t crc = rd_t(b.data() + b.size() - 4, 4).u32();
  // The checksum is the last 4 bytes of the blob, so those are left out of the range it is
  // computed over.
  EXPECT_EQ(crc, (uint32_t)crc32(0, b.data(), (uInt)(b.size() - 4)));
}

TEST_F(Blob, NothingToWrite) {
  // The vector starts with a byte in it, to show that a refused call clears it.
  std::vector<uint8_t> b{1};
  EXPECT_FALSE(state_serialize(STATE_FULL, -1, b));  // no game, no state
  EXPECT_TRUE(b.empty());
}

// An NPC with 2 items, 1 skill and 3 quests, byte for byte before
// compression; quest 5 completed is 0x80000005.
TEST_F(Blob, GoldenEntityRecord) {
  open_game();
  entity_t e;
  e.map = 2;
  e.dir = 5;
  // Four different bytes, so a wrong byte order shows in the golden data; the negative y does the
  // same for the sign.
  e.x = 0x01020304;
  e.y = -2;
  e.behaviour = 9;
  e.transport = 1;
  e.values = {1, -1, 0x7FFF};  // one short of the 4 slots: a zero follows
  e.inv = {{3, 1, 1}, {99999, 1, 2}};
  e.skills = {{7, 1, OBJ_SKILL}};
  e.quests = {{0, 1}, {1, 5}, {1, 3}};
  world.npcinst.push_back({1, -1, e});
  // An entity with empty lists and no map, for the smallest record the game can write.
  world.npcinst.push_back({0, 0, {.map = -1}});
  std::vector<uint8_t> b;
  ASSERT_TRUE(state_serialize(STATE_SESSION, -1, b));
  auto chunks = split_chunks(chunks_of(b));
  ASSERT_EQ(chunks.size(), 4u);  // GLBL, QSTS, two NPCs
  // Numbers are little-endian. Items are stored as quantity and object, so {99999, 1, 2} becomes
  // 9F 86 01 00 and 02 00 00 00. The top bit of a quest is its state: {0, 1} is 0x00000001 and {1,
  // 3} is 0x80000003.
  const bytes golden = {
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // type 1, spawner -1
      0x02, 0x00, 0x00, 0x05,                          // map 2, direction 5
      0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,  // x, y
      0x09, 0x01,                                      // behaviour, transport
      0x04, 0x00, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00,  // V, I, K, Q
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x9F, 0x86, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x07, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // the skill
      0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80, 0x03, 0x00, 0x00, 0x80,
  };
  // Type and spawner take 8 bytes, the fixed part 22, four values 16, two items 16, one skill 8
  // and three quests 12, which makes 82.
  EXPECT_EQ(golden.size(), 8 + 22 + 4 * 4 + 16 + 8 + 12u);
  EXPECT_EQ(chunks[2].first, std::string("NPC\0", 4));
  EXPECT_EQ(chunks[2].second, golden);
  // Map -1 is stored as 24 one-bits.
  EXPECT_EQ(bytes(chunks[3].second.begin() + 8, chunks[3].second.begin() + 12), (bytes{0xFF, 0xFF, 0xFF, 0x00}));
  // Value slots are written even when the entity has no values, so the smallest record is 8 + 22 +
  // 16 = 46 bytes.
  EXPECT_EQ(chunks[3].second.size(), 8 + 22 + 16u);
}

TEST_F(Blob, UserRecordLayout) {
  open_game();
  populate();
  std::vector<uint8_t> b;
  ASSERT_TRUE(state_serialize(STATE_SESSION, 0, b));
  auto chunks = split_chunks(chunks_of(b));
  // User 0 alone is written, so the chunks begin GLBL, QSTS, USER.
  const bytes &p = chunks[2].second;
  ASSERT_EQ(chunks[2].first, "USER");
  const user_t &ann = user_at(0);
  EXPECT_EQ(0, memcmp(p.data(), ann.hash, 32));
  EXPECT_EQ(rd_t(p.data() + 32, 8).u64(), 1700000000u);
  EXPECT_EQ(rd_t(p.data() + 56, 8).u64(), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(p[64], 'd');
  EXPECT_EQ(p[66], 0);  // banned
  EXPECT_EQ(p[67], 2);  // N
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.data() + 68)), "Ann");
  // The name begins at 68 and has no fixed width. "Ann" and its NUL take 4 bytes, which puts the
  // two options at 72 and 76 and the equipment at 80; a longer name moves all of them.
  EXPECT_EQ(rd_t(p.data() + 72, 4).i32(), 3);
  EXPECT_EQ(rd_t(p.data() + 76, 4).i32(), 1 << 8 | 7);
  EXPECT_EQ(rd_t(p.data() + 80, 2).u16(), 1);  // equipment slot 0
  // 133 + k + 4N bytes before the entity record (141 counting the chunk head).
  EXPECT_EQ(p.size(), 133 + 3 + 8 + (22 + 16 + 16 + 8 + 12u));
}

// One user's blob (the log-in reply) holds that user as 0: its own global
// quest survives loading as the client does, another's is held elsewhere.
TEST_F(Blob, OneUsersHolders) {
  open_game();
  populate();
  // Pushed straight into the list, because entity_set_quest() does not give out a global quest
  // that someone holds.
  user_at(1).ent.quests.push_back({0, Q_CROWN});  // held by Ann, not Bob
  std::vector<uint8_t> b;
  ASSERT_TRUE(state_serialize(STATE_SESSION, 1, b));
  auto chunks = split_chunks(chunks_of(b));
  ASSERT_EQ(chunks[1].first, "QSTS");
  // One number per global quest, the crown first and then the dragon. Bob holds the dragon and is
  // user 1 in the world, but as the only user in the blob he is written as 0. Ann is not in the
  // blob, so her crown has no index to name.
  EXPECT_EQ(chunks[1].second, sb::i32s({STATE_HELD_ELSEWHERE, 0}));

  state_reset();
  ASSERT_EQ(state_deserialize(b.data(), b.size()), 1);
  ASSERT_EQ(world.user.size(), 1u);
  user_t &bob = user_at(0);
  EXPECT_EQ(bob.name, "Bob the Brave");
  // The crown pushed onto Bob above is gone: the load drops an open global quest whose holder is
  // someone else.
  EXPECT_EQ(bob.ent.quests, (std::vector<entity_quest_t>{{1, Q_DRAGON}, {0, Q_SAIL}}));
  EXPECT_EQ(world.qst[Q_DRAGON].holder, 0);
  EXPECT_EQ(world.qst[Q_CROWN].holder, STATE_HELD_ELSEWHERE);
  entity_set_quest(&bob.ent, Q_CROWN, 0, 0);  // someone else's
  EXPECT_EQ(bob.ent.quests.size(), 2u);

  // Written again as the full state, the hold elsewhere stays one.
  ASSERT_TRUE(state_serialize(STATE_FULL, -1, b));
  EXPECT_EQ(split_chunks(chunks_of(b))[1].second, sb::i32s({STATE_HELD_ELSEWHERE, 0}));
  // The world now has one user, so index 1 writes none, and even Bob's dragon becomes a hold by
  // someone outside the blob.
  ASSERT_TRUE(state_serialize(STATE_SESSION, 1, b));  // no such user
  EXPECT_EQ(split_chunks(chunks_of(b))[1].second, sb::i32s({STATE_HELD_ELSEWHERE, STATE_HELD_ELSEWHERE}));
}

// A blob adds to the users there are: its holders follow its users.
TEST_F(Blob, AddedUsersKeepTheirHolds) {
  open_game();
  populate();
  std::vector<uint8_t> b;
  ASSERT_TRUE(state_serialize(STATE_SESSION, 1, b));
  ASSERT_EQ(state_deserialize(b.data(), b.size()), 1);
  // The load appends to the three users already there.
  ASSERT_EQ(world.user.size(), 4u);
  EXPECT_EQ(user_at(3).name, "Bob the Brave");
  // The blob says holder 0, meaning its own first user. That user was loaded behind three others,
  // so the holder becomes 0 + 3 = 3.
  EXPECT_EQ(world.qst[Q_DRAGON].holder, 3);
  EXPECT_EQ(world.npcinst.size(), 6u);
  EXPECT_EQ(world.swr[1].live, 4);  // every instance counted
}

TEST_F(Blob, CountsThatDoNotFitAreRefused) {
  open_game();
  populate();
  std::vector<uint8_t> b;
  // List counts are stored in 16 bits: 65535 is the largest that fits, and 65536 would be written
  // as 0. The whole blob is refused rather than cut short.
  user_at(0).ent.inv.assign(65536, {1, 1, 1});
  EXPECT_FALSE(state_serialize(STATE_FULL, -1, b));
  EXPECT_TRUE(state_serialize(STATE_FULL, 1, b));  // Ann not written
  user_at(0).ent.inv.resize(65535);
  EXPECT_TRUE(state_serialize(STATE_FULL, -1, b));
  // The same limit holds for an NPC's lists, not only a user's.
  world.npcinst[0].ent.quests.assign(70000, {0, 0});
  EXPECT_FALSE(state_serialize(STATE_FULL, -1, b));
  world.npcinst[0].ent.quests.clear();
  // The option count of a user record is a single byte, so 255 is the last that fits.
  world.charopt.resize(256);
  EXPECT_FALSE(state_serialize(STATE_FULL, -1, b));
  world.charopt.resize(255);
  world.numcharopt = 255;
  EXPECT_TRUE(state_serialize(STATE_FULL, -1, b));
}

// What a well-formed user chunk of the builder loads as.
sb::user good_user(const std::string &name = "Dee") {
  // Two options and four values are exactly what the game has, so a case that changes either count
  // is the only thing out of step. The item is a quantity of 2 of object 1.
  sb::user u;
  u.name = name;
  u.options = {5, 6};
  u.ent.values = {1, 2, 3, 4};
  u.ent.inv = {{2, 1}};
  return u;
}

sb::chunk user_chunk(const sb::user &u) { return {"USER", sb::user_payload(u)}; }

// One row of the table. blob is a function so that it is built once the game is open, and ret is
// the expected result of the load. check is called only when ret is not 0; the failing rows leave
// it empty, and calling an empty std::function would throw.
struct malformed {
  const char *what;
  std::function<bytes()> blob;
  int ret;
  std::function<void()> check;  // after a successful load
};

std::vector<malformed> malformed_blobs() {
  using sb::chunk;
  auto names = [] {
    std::vector<std::string> n;
    for (user_t *u : world.user) n.push_back(u->name);
    return n;
  };
  // Returns a check instead of running one, since the names must be read after the load and not
  // while the table is built. The captures are copies because the check outlives this function.
  auto users = [names](std::vector<std::string> want) { return [=] { EXPECT_EQ(names(), want); }; };
  auto ent = [](size_t i) -> entity_t & { return user_at(i).ent; };
  return {
      {"shorter than 8 bytes", [] { return bytes(7, 0); }, 0, {}},
      {"wrong CRC", [] { return sb::blob({user_chunk(good_user())}, true, false); }, 0, {}},
      {"CRC over the wrong bytes",
       [] {
         bytes b = sb::blob({user_chunk(good_user())});
         // The fifth byte from the end is the last one before the 4-byte CRC, so the compressed
         // data changes and the stored checksum stays.
         b[b.size() - 5] ^= 1;
         return b;
       },
       0, {}},
      {"truncated zlib",
       [] {
         bytes z = sb::blob({user_chunk(good_user())});
         // Takes off the 4 CRC bytes and then 6 more, so the zlib stream itself ends early. The
         // false tells wrap() that the bytes are already compressed.
         z.resize(z.size() - 4 - 6);
         return sb::wrap(z, false);
       },
       0, {}},
      {"not compressed", [] { return sb::blob({user_chunk(good_user())}, false); }, 0, {}},
      {"inflates to nothing", [] { return sb::wrap({}); }, 0, {}},
      // A broken chunk sequence loads nothing, not the users before the break.
      {"chunk length below 8",
       [] { return sb::blob({user_chunk(good_user("A")), {"XXXX", {}, 7}, user_chunk(good_user("B"))}); }, 0, {}},
      {"chunk length past the end",
       [] { return sb::blob({user_chunk(good_user("A")), {"USER", sb::user_payload(good_user("B")), 400}}); }, 0,
       {}},
      {"chunk length negative", [] { return sb::blob({user_chunk(good_user("A")), {"USER", {}, -8}}); }, 0, {}},
      {"bytes after the last chunk too few for a header",
       [] {
         bytes seq = sb::sequence({user_chunk(good_user("A"))});
         // A whole tag but only one byte of the length: 5 bytes where a chunk header needs 8.
         seq.insert(seq.end(), {'U', 'S', 'E', 'R', 0x20});
         return sb::wrap(seq);
       },
       0, {}},
      {"unknown tags skipped, a final chunk of 8 bytes read",
       [] { return sb::blob({{"ZZZZ", bytes(30, 0xEE)}, user_chunk(good_user("A")), {"QSTS", {}}}); }, 1,
       [] { EXPECT_EQ(holders(), std::vector<int32_t>(6, -1)); }},
      {"name without NUL",
       [] {
         // A bad user inside an intact chunk costs only that user. The load still returns 1 and
         // keeps A, unlike a break in the chunk sequence.
         sb::user bad = good_user("Zed");
         bad.nul = false;
         return sb::blob({user_chunk(good_user("A")), user_chunk(bad)});
       },
       1, users({"A"})},
      {"names breaking the rule",
       [] {
         // Three names are refused: an empty one, one with a quote and one with bytes outside
         // ASCII.
         return sb::blob({user_chunk(good_user("")), user_chunk(good_user("a\"b")), user_chunk(good_user("caf\xc3\xa9")),
                          user_chunk(good_user("ok"))});
       },
       1, users({"ok"})},
      {"user chunk cut inside its fixed part", [] { return sb::blob({{"USER", bytes(60, 'a')}}); }, 1, users({})},
      {"counts past the payload",
       [] {
         // Only the counts are raised and the payload keeps its size. 200 options would need 800
         // bytes, far more than the chunk has.
         sb::user u = good_user();
         u.n = 200;
         u.ent.ni = 500;
         u.ent.nk = 0xFFFF;
         u.ent.nq = 0xFFFF;
         return sb::blob({user_chunk(u)});
       },
       1,
       [ent] {
         // 200 option values swallow what follows; nothing is read past the chunk.
         ASSERT_EQ(world.user.size(), 1u);
         EXPECT_EQ(user_at(0).options.size(), 2u);
         EXPECT_TRUE(ent(0).inv.empty());
       }},
      {"value count past the payload",
       [] {
         sb::user u = good_user();
         u.ent.nv = 9;
         // With no items, nothing follows the four values, so the five that the count of 9 claims
         // beyond them are missing.
         u.ent.inv = {};
         return sb::blob({user_chunk(u)});
       },
       1, [ent] { EXPECT_EQ(ent(0).values, (std::vector<int32_t>{1, 2, 3, 4})); }},
      {"fewer options and values than the game has",
       [] {
         sb::user u = good_user();
         u.options = {9};
         u.ent.values = {8};
         sb::user none = good_user("B");
         none.options = {};
         return sb::blob({user_chunk(u), user_chunk(none)});
       },
       1,
       [ent] {
         // One missing option is filled in with 0, yet a user stored with no options at all keeps
         // an empty list, as the last check shows.
         EXPECT_EQ(user_at(0).options, (std::vector<int32_t>{9, 0}));
         EXPECT_EQ(ent(0).values, (std::vector<int32_t>{8, 0, 0, 0}));
         EXPECT_TRUE(user_at(1).options.empty());
       }},
      {"more options and values than the game has",
       [] {
         sb::user u = good_user();
         u.options = {1, 2, 3, 4};
         u.ent.values = {1, 2, 3, 4, 5, 6};
         return sb::blob({user_chunk(u)});
       },
       1,
       [ent] {
         EXPECT_EQ(user_at(0).options, (std::vector<int32_t>{1, 2}));
         EXPECT_EQ(ent(0).values, (std::vector<int32_t>{1, 2, 3, 4}));
         // The item is found only if the reader steps over all six stored values. Stepping over
         // the four the game keeps would read values 5 and 6 as an item.
         EXPECT_EQ(ent(0).inv, (std::vector<entity_item_t>{{2, 1, 1}}));
       }},
      {"object ids, quantities and equipment",
       [] {
         sb::user u = good_user();
         // The builder's items are quantity and object. Quantities are brought into 1 to 99999, so
         // 0 and -5 load as 1 and 100000 as 99999; the three entries with an object outside 0 to
         // OBJ_COUNT - 1 are dropped.
         u.ent.inv = {{0, 1}, {-5, 2}, {100000, 3}, {1, -1}, {1, OBJ_COUNT}, {1, INT32_MIN}};
         u.ent.skills = {{7, OBJ_SKILL}, {7, 99}};
         u.equip[0] = 5;
         u.equip[1] = OBJ_COUNT;
         u.equip[2] = 0x8000;
         return sb::blob({user_chunk(u)});
       },
       1,
       [ent] {
         EXPECT_EQ(ent(0).inv, (std::vector<entity_item_t>{{1, 1, 1}, {1, 1, 2}, {99999, 1, 3}}));
         EXPECT_EQ(ent(0).skills, (std::vector<entity_item_t>{{7, 1, OBJ_SKILL}}));
         EXPECT_EQ(user_at(0).equip[0], 5);
         EXPECT_EQ(user_at(0).equip[1], STATE_NOEQUIP);
         EXPECT_EQ(user_at(0).equip[2], STATE_NOEQUIP);
         EXPECT_EQ(user_at(0).equip[3], STATE_NOEQUIP);
       }},
      {"map index, direction and transport",
       [] {
         sb::user a = good_user("A"), b = good_user("B"), c = good_user("C");
         // A has the largest accepted map, direction and transport, and B has one more of each: 3,
         // 8 and 3. C's map is the 24 one-bits that stand for -1.
         a.ent.map = 2;
         a.ent.dir = 7;
         a.ent.transport = 2;
         b.ent.map = 3;
         b.ent.dir = 8;
         b.ent.transport = 3;
         c.ent.map = 0xFFFFFF;
         c.ent.dir = 255;
         return sb::blob({user_chunk(a), user_chunk(b), user_chunk(c)});
       },
       1,
       [ent] {
         EXPECT_EQ(ent(0).map, 2);
         EXPECT_EQ(ent(0).dir, 7);
         EXPECT_EQ(ent(0).transport, 2);
         EXPECT_EQ(ent(1).map, -1);
         EXPECT_EQ(ent(1).dir, 0);
         EXPECT_EQ(ent(1).transport, 0);
         EXPECT_EQ(ent(2).map, -1);
         EXPECT_EQ(ent(2).dir, 0);
       }},
      {"quests out of range or held by another",
       [] {
         sb::user a = good_user("A"), b = good_user("B");
         // The top bit marks state 1, so the first entry is a completed fetch. 6 and 0x7FFFFFFF
         // name no quest and are dropped. QSTS gives the crown to blob user 1, which takes it from
         // A and leaves it to B; the dragon's holder is -1, so neither user loses it.
         a.ent.quests = {Q_FETCH | 0x80000000u, 6, 0x7FFFFFFF, Q_CROWN, Q_DRAGON};
         b.ent.quests = {Q_CROWN, Q_DRAGON | 0x80000000u};
         return sb::blob({{"QSTS", sb::i32s({1, -1})}, user_chunk(a), user_chunk(b)});
       },
       1,
       [ent] {
         EXPECT_EQ(ent(0).quests, (std::vector<entity_quest_t>{{1, Q_FETCH}, {0, Q_DRAGON}}));
         EXPECT_EQ(ent(1).quests, (std::vector<entity_quest_t>{{0, Q_CROWN}, {1, Q_DRAGON}}));
         EXPECT_EQ(world.qst[Q_CROWN].holder, 1);
       }},
      {"holders that name no loaded user",
       [] {
         sb::user bad = good_user("x\x01");
         // Holders count the users as stored, including those the load drops. Blob user 0 loads as
         // 0, user 1 is refused for its name and user 2 loads as 1, so the indexes have to be
         // translated and not copied.
         return sb::blob({{"QSTS", sb::i32s({2, 1})}, user_chunk(good_user("A")), user_chunk(bad),
                          user_chunk(good_user("C"))});
       },
       1,
       [] {
         EXPECT_EQ(world.user.size(), 2u);
         EXPECT_EQ(world.qst[Q_CROWN].holder, 1);  // blob user 2 is the second loaded
         EXPECT_EQ(world.qst[Q_DRAGON].holder, STATE_HELD_ELSEWHERE);  // blob user 1 was dropped
         EXPECT_EQ(world.qst[Q_FETCH].holder, -1);
       }},
      {"holders out of range",
       [] { return sb::blob({{"QSTS", sb::i32s({5, INT32_MIN, 77})}, user_chunk(good_user("A"))}); }, 1,
       [] {
         // An index that names no user counts as held elsewhere, not as free: only -1 means free.
         // The 77 is ignored, as the game has just two global quests.
         EXPECT_EQ(world.qst[Q_CROWN].holder, STATE_HELD_ELSEWHERE);
         EXPECT_EQ(world.qst[Q_DRAGON].holder, STATE_HELD_ELSEWHERE);
       }},
      {"one holder for two global quests",
       [] { return sb::blob({{"QSTS", sb::i32s({0})}, {"QSTS", bytes(3, 0)}}); }, 1,
       [] { EXPECT_EQ(holders(), std::vector<int32_t>(6, -1)); }},
      {"NPC types and spawners",
       [] {
         sb::entity e{.values = {1, 2, 3, 4}, .quests = {Q_FETCH}};
         return sb::blob({{"NPC", sb::npc_payload(2, 0, e)},
                          {"NPC", sb::npc_payload(-1, 0, e)},
                          {"NPC", sb::npc_payload(1, 2, e)},
                          {"NPC", sb::npc_payload(0, -7, e)},
                          {"NPC", sb::npc_payload(0, 1, e)},
                          {"NPC", sb::npc_payload(1, 1, e)},
                          {"NPC", bytes(7, 0)}});
       },
       1,
       [] {
         // Of seven chunks, types 2 and -1 are refused and the 7-byte one is too short for a type
         // and a spawner. The spawners 2 and -7 do not exist, so those two NPCs load without one.
         ASSERT_EQ(world.npcinst.size(), 4u);
         EXPECT_EQ(world.npcinst[0].spawner, -1);
         EXPECT_EQ(world.npcinst[1].spawner, -1);
         EXPECT_EQ(world.npcinst[2].spawner, 1);
         EXPECT_EQ(world.npcinst[3].npctype, 1);
         // The chunk carried a quest, but NPCs load without quests; their values are kept.
         EXPECT_TRUE(world.npcinst[0].ent.quests.empty());
         EXPECT_EQ(world.npcinst[0].ent.values, (std::vector<int32_t>{1, 2, 3, 4}));
         EXPECT_EQ(world.swr[0].live, 0);
         EXPECT_EQ(world.swr[1].live, 2);
       }},
      {"ground overrides",
       [] {
         // A map here has 64 cells: full fits, over has 136 too many and part covers only the
         // first three.
         std::vector<uint16_t> full(64, 4), over(200, 6), part = {1, 2, 3};
         return sb::blob({{"MAP", sb::map_payload(0, part)},
                          {"MAP", sb::map_payload(1, over)},
                          {"MAP", sb::map_payload(3, full)},
                          {"MAP", sb::map_payload(-1, full)},
                          {"MAP", bytes(3, 0)},
                          {"MAP", sb::map_payload(2, full)},
                          {"MAP", bytes{2, 0, 0, 0, 0x81}}});  // a run without its value
       },
       1,
       [] {
         ASSERT_EQ(world.ground.size(), 3u);
         // Cells that the chunk does not reach hold 0xFFFF.
         std::vector<uint16_t> part(64, 0xFFFF);
         part[0] = 1, part[1] = 2, part[2] = 3;
         EXPECT_EQ(world.ground[0], part);
         EXPECT_EQ(world.ground[1], std::vector<uint16_t>(64, 6));
         // Map 2 came twice. The second chunk replaces the 4s of the first, and as its only run
         // has no value, no cell is set.
         EXPECT_EQ(world.ground[2], std::vector<uint16_t>(64, 0xFFFF));
       }},
      {"deny, globals and belt",
       [] {
         // A record is a family byte and 16 address bytes. Two of them fill 34 bytes and the 5
         // left over are ignored; index 33 is 17 + 16, the last address byte of the second record.
         bytes deny(17 * 2 + 5, 0);
         deny[0] = 4;
         deny[17] = 6;
         deny[33] = 9;
         std::vector<int32_t> belt(40, 3);
         return sb::blob({{"DENY", deny}, {"GLBL", sb::i32s({7})}, {"BELT", sb::i32s(belt)}});
       },
       1,
       [] {
         ASSERT_EQ(world.deny.size(), 2u);
         EXPECT_EQ(world.deny[0].family, 4);
         EXPECT_EQ(world.deny[1].family, 6);
         EXPECT_EQ(world.deny[1].addr[15], 9);
         EXPECT_EQ(world.global, (std::vector<int32_t>{7, -3}));  // the second keeps its value
         for (int i = 0; i < 32; i++) EXPECT_EQ(state_belt[(size_t)i], i < BELT ? 3 : -1) << i;
       }},
      {"more globals than the game has", [] { return sb::blob({{"GLBL", sb::i32s({1, 2, 3, 4})}}); }, 1,
       [] { EXPECT_EQ(world.global, (std::vector<int32_t>{1, 2})); }},
  };
}

TEST_F(Blob, MalformedBlobs) {
  for (const malformed &m : malformed_blobs()) {
    SCOPED_TRACE(m.what);
    open_game();
    // Marks that the checks look for: -3 must survive when a blob brings only one global, and the
    // holder of 3 must be gone after a load that names none.
    world.global = {0, -3};
    for (world_quest_t &q : world.qst) q.holder = 3;
    bytes b = m.blob();
    // A heap copy of exactly its size: the sanitizers see any overread.
    std::vector<uint8_t> copy(b.begin(), b.end());
    // Taken just before the load, since a failed load must leave the state exactly as it was.
    state_snapshot_t before = snapshot();
    EXPECT_EQ(state_deserialize(copy.data(), copy.size()), m.ret);
    if (m.ret)
      m.check();
    else
      expect_state_eq(before.rest, copy_state());
    // Loads add to what is there, so users or NPCs left by one row would spoil the counts of the
    // next.
    state_reset();
  }
  EXPECT_EQ(state_deserialize(nullptr, 100), 0);
}

TEST_F(Blob, FailureIsReported) {
  open_game();
  // The blob inflates well and only its CRC is wrong, yet the message is the same uncompression
  // error.
  bytes b = sb::blob({user_chunk(good_user())}, true, false);
  EXPECT_EQ(output_of(2, [&] { state_deserialize(b.data(), b.size()); }), "test: uncompression error\r\n");
  EXPECT_EQ(output_of(1, [&] { state_deserialize(b.data(), b.size()); }), "");
}

// Truncations and bit flips of a full chunk sequence, each wrapped as a
// valid blob, only ever load or fail.
TEST_F(Blob, MutationSweep) {
  open_game();
  populate();
  std::vector<uint8_t> blob;
  ASSERT_TRUE(state_serialize(STATE_LOCAL, -1, blob));
  bytes seq = chunks_of(blob);
  ASSERT_TRUE(state_serialize(STATE_FULL, -1, blob));
  bytes full = chunks_of(blob);
  // STATE_LOCAL writes a belt but no deny list, and STATE_FULL the reverse. Adding the first chunk
  // of the full blob, 8 + 2 * 17 = 42 bytes, puts each kind of chunk in the sweep.
  seq.insert(seq.end(), full.begin(), full.begin() + 8 + 2 * 17);  // the DENY chunk
  state_reset();
  sweep_mutations(seq, [](std::span<const uint8_t> s) {
    bytes b = sb::wrap(bytes(s.begin(), s.end()));
    state_deserialize(b.data(), b.size());
    for (const user_t *u : world.user) {
      EXPECT_TRUE(user_name_ok(u->name));
      // An item takes 8 bytes, so more than s.size() / 8 of them would mean that a count was
      // believed without the bytes behind it.
      EXPECT_LE(u->ent.inv.size(), s.size() / 8);
    }
    for (const world_quest_t &q : world.qst)
      EXPECT_TRUE(q.holder == -1 || q.holder == STATE_HELD_ELSEWHERE || (size_t)q.holder < world.user.size());
    // Each mutation starts from an empty state. Otherwise the users of earlier ones would pile up,
    // and a holder index past this blob's users could still look valid.
    state_reset();
  });
}

}  // namespace
