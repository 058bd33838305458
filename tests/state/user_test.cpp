// Accounts: the password hash, adding and registering users with their
// checks, and the user table.
#include <climits>
#include <ctime>

#include "fixture.h"

namespace {

using Users = StateTest;

std::string hex(const uint8_t *h) {
  std::string s;
  char b[3];
  for (int i = 0; i < 32; i++) {
    snprintf(b, sizeof b, "%02x", h[i]);
    s += b;
  }
  return s;
}

// Computed independently of this code from SHA-256, the salt and the id.
TEST_F(Users, HashKnownAnswers) {
  struct row {
    const char *password, *id, *hash;
  };
  const row rows[] = {
      {"secret", "TESTGAME00000001", "a1364ab967264ddab3c70df605a3db5f2f4ae04de001940bcef7fa0a40ed36e2"},
      {"secret", "TESTGAME00000002", "661e5c5f2401534b005f2c04f407653fd10221e2007712704ac1422fa52f80f5"},
      {"", "TESTGAME00000001", "c6715ea650fd1f4d3f6546431548b95d1463bd15d884dc9ef9a497d8a7d148f0"},
  };
  for (const row &r : rows) {
    memcpy(world.header.id, r.id, 16);
    uint8_t h[32];
    user_hash(r.password, h);
    EXPECT_EQ(hex(h), r.hash) << r.password << " " << r.id;
  }
  uint8_t h[32] = {1};
  user_hash(nullptr, h);
  EXPECT_EQ(h[0], 1);  // nothing written
  user_hash("x", nullptr);
}

TEST_F(Users, NameRule) {
  struct row {
    const char *name;
    bool ok;
  };
  const row rows[] = {
      {"Ann", true},       {" ", true},         {"a\\b", true},        {"\x7f", true},   {"~x/..", true},
      {nullptr, false},    {"", false},         {"A\"b", false},       {"caf\xc3\xa9", false},
      {"tab\t", false},    {"x\x1f", false},    {"\x80", false},
  };
  for (const row &r : rows) {
    world_free();
    int32_t i = user_add(r.name, nullptr, nullptr, nullptr);
    EXPECT_EQ(i >= 0, r.ok) << (r.name ? r.name : "(none)");
    EXPECT_EQ(world.user.size(), r.ok ? 1u : 0u);
  }
}

TEST_F(Users, AddTwiceRenewsCreated) {
  std::string out = output_of(3, [] { EXPECT_EQ(user_add("Ann", nullptr, nullptr, nullptr), 0); });
  EXPECT_EQ(out, "test: adding 'Ann', idx 0\r\n");
  user_at(0).created = 1;
  user_at(0).ent.x = 77;
  EXPECT_EQ(user_add("Ann", nullptr, nullptr, nullptr), 0);
  EXPECT_GE(user_at(0).created, (uint64_t)time(nullptr) - 5);
  EXPECT_EQ(user_at(0).ent.x, 77);
  EXPECT_EQ(world.user.size(), 1u);
  EXPECT_EQ(user_add("ann", nullptr, nullptr, nullptr), 1);  // names compare exactly
  for (uint16_t e : user_at(0).equip) EXPECT_EQ(e, STATE_NOEQUIP);
}

TEST_F(Users, HashlessCallWithOptionsOrValuesIsRefused) {
  open_game();
  int32_t opts[2] = {0, 0}, vals[4] = {6, 4, 0, 0};
  EXPECT_EQ(user_add("Ann", nullptr, opts, nullptr), -1);
  EXPECT_EQ(user_add("Ann", nullptr, nullptr, vals), -1);
  EXPECT_TRUE(world.user.empty());
}

// Takeover of a record without password, with registration open or closed.
TEST_F(Users, PasswordsAndTakeover) {
  for (int closed : {0, 1}) {
    SCOPED_TRACE(closed);
    open_game();
    uint8_t h1[32], h2[32];
    user_hash("one", h1);
    user_hash("two", h2);
    int32_t opts[2] = {1 << 8, 0}, vals[4] = {6, 4, 1, 0};
    world.regclosed = closed;
    ASSERT_EQ(user_add("Pat", h1, opts, vals), closed ? -1 : 0);
    if (closed) {
      world.regclosed = 0;
      ASSERT_EQ(user_add("Pat", h1, opts, vals), 0);
      world.regclosed = 1;
    }
    ASSERT_EQ(user_add("Cy", nullptr, nullptr, nullptr), 1);  // added even when closed
    user_t &cy = user_at(1);
    user_t *before = &cy;
    cy.ent.inv = {{9, 1, 3}};
    cy.ent.skills = {{9, 1, OBJ_SKILL}};
    cy.ent.values = {1, 1, 1, 1};
    cy.equip[4] = 2;

    EXPECT_EQ(user_add("Pat", nullptr, nullptr, nullptr), -1);  // has a password
    EXPECT_EQ(user_add("Pat", h2, opts, vals), -1);
    EXPECT_EQ(user_add("Nu", h2, opts, vals), closed ? -1 : 2);

    int32_t warrior[2] = {0 << 8 | 5, 1 << 8};
    EXPECT_EQ(user_add("Cy", h2, warrior, vals), 1);
    EXPECT_EQ(world.user[1], before);
    EXPECT_EQ(0, memcmp(cy.hash, h2, 32));
    EXPECT_EQ(cy.name, "Cy");
    EXPECT_EQ(cy.options, (std::vector<int32_t>{0 << 8 | 5, 1 << 8}));
    EXPECT_EQ(cy.ent.values, (std::vector<int32_t>{6, 4, 1, 0}));
    // The old lists are replaced by the starting objects.
    EXPECT_EQ(cy.ent.inv, (std::vector<entity_item_t>{{3, 1, 1}}));
    EXPECT_EQ(cy.ent.skills, (std::vector<entity_item_t>{{1, 1, OBJ_SKILL}}));
    EXPECT_EQ(cy.equip[4], STATE_NOEQUIP);
    EXPECT_EQ(user_add("Cy", h1, warrior, vals), -1);  // now it has a password
  }
}

// Pool 10, maximum 6 over the primaries str and dex.
TEST_F(Users, PrimariesAndPool) {
  struct row {
    uint16_t pool;
    int32_t str, dex;
    bool ok;
  };
  const row rows[] = {
      {10, 6, 4, true}, {10, 7, 3, false}, {10, 5, 4, false}, {10, 6, 6, true}, {10, 6, -2, false},
      {10, 7, 7, false}, {0, 7, 3, true},   {0, 0, 0, true},
  };
  uint8_t h[32] = {1};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.pool << " " << r.str << " " << r.dex);
    open_game({.pool = r.pool});
    int32_t opts[2] = {1 << 8, 0}, vals[4] = {r.str, r.dex, 0, 0};
    EXPECT_EQ(user_add("Ann", h, opts, vals) >= 0, r.ok);
    EXPECT_EQ(world.user.size(), r.ok ? 1u : 0u);
  }
}

// The formula of "power" runs on an entity holding the values so far; its
// result is clamped, what is not an ordinary value counts as 0, and a run
// that yields leaves no frame behind.
TEST_F(Users, CalculatedAttribute) {
  struct row {
    const char *script;
    int32_t stored;
  };
  const row rows[] = {
      {"PUSHI -1", -1},
      {"PUSHA str\nPUSH8 2\nMUL\nPUSHA dex\nADD", 16},  // reads the primaries
      {"PUSHA power\nPUSH8 1\nADD", 1},                  // its own slot starts at the given value
      {"PUSHI 123456", 99999},
      {"PUSHI -123456", -99999},
      {"BYTES FF", 0},                                    // an error
      {"CALL exit", 0},
      {"PUSH8 5\nCALL delay\nPUSH8 3", 0},               // a yield
      {"PUSHI -2147483648", 0},
  };
  uint8_t h[32] = {1};
  for (const row &r : rows) {
    SCOPED_TRACE(r.script);
    open_game({.power = r.script});
    int32_t opts[2] = {1 << 8, 0}, vals[4] = {6, 4, 5, 0};
    ASSERT_EQ(user_add("Ann", h, opts, vals), 0);
    EXPECT_EQ(script_depth, 0);
    EXPECT_EQ(user_at(0).ent.values, (std::vector<int32_t>{6, 4, 5, r.stored}));
    EXPECT_EQ(vals[SLOT_POWER], 0);  // the caller's array is only read
  }
}

// Formulas that yield, one registration after another: without dropping
// their frames the stack would fill after 32.
TEST_F(Users, YieldingFormulasLeaveNoFrames) {
  open_game({.power = "PUSH8 5\nCALL delay\nPUSH8 3"});
  uint8_t h[32] = {1};
  for (int i = 0; i < 40; i++) {
    int32_t opts[2] = {1 << 8, 0}, vals[4] = {6, 4, 5, 0};
    ASSERT_EQ(user_add(("u" + std::to_string(i)).c_str(), h, opts, vals), i);
  }
  EXPECT_EQ(script_depth, 0);
}

// Option "fancy" requires hp (or another attribute) against 10.
TEST_F(Users, RequirementOperators) {
  struct row {
    const char *attr;
    uint8_t op;
    int32_t hp;
    bool ok;
  };
  const row rows[] = {
      {"hp", 0, 10, true},   {"hp", 0, 9, false},  {"hp", 1, 10, false},  {"hp", 1, 9, true},
      {"hp", 2, 10, true},   {"hp", 2, 9, false},  {"hp", 3, 10, false},  {"hp", 3, 11, true},
      {"hp", 4, 10, true},   {"hp", 4, 11, false}, {"hp", 5, 10, false},  {"hp", 5, 9, true},
      {"hp", 255, 10, true}, {"hp", 255, 9, false}, {"hp", 6, 9, true},   {"hp", 254, 11, true},
      {"gold", 0, 9, true},  // a global attribute is not tested
      {"power", 0, 9, false}, {"nosuch", 0, 9, true},
  };
  uint8_t h[32] = {1};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.attr << " op " << (int)r.op << " hp " << r.hp);
    open_game({.fancy_req = {{r.attr, {r.op, 0, 10}}}, .power = "PUSH8 3"});
    int32_t opts[2] = {1 << 8, 1 << 8 | 0x55}, vals[4] = {6, 4, r.hp, 0};
    EXPECT_EQ(user_add("Ann", h, opts, vals) >= 0, r.ok);
    // Without values nothing is tested.
    EXPECT_EQ(user_add("Bo", h, opts, nullptr) >= 0, true);
  }
}

TEST_F(Users, OptionIndices) {
  struct row {
    int32_t cls, look;
    bool ok;
  };
  const row rows[] = {{0, 0, true},         {1 << 8, 1 << 8 | 255, true}, {2 << 8, 0, false},
                      {0, -1, false},        {-256, 0, false},             {0, INT_MIN, false},
                      {0x7FFFFF00, 0, false}};
  uint8_t h[32] = {1};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.cls << " " << r.look);
    open_game();
    int32_t opts[2] = {r.cls, r.look}, vals[4] = {6, 4, 0, 0};
    EXPECT_EQ(user_add("Ann", h, opts, vals) >= 0, r.ok);
  }
}

// Starting objects go through entity_add_item: the skill to the skill list,
// no quantity-0 entry, no reference of another category.
TEST_F(Users, StartingObjects) {
  open_game();
  uint8_t h[32] = {1};
  int32_t opts[2] = {0 << 8, 0}, vals[4] = {4, 6, 0, 0};
  ASSERT_EQ(user_add("Ann", h, opts, vals), 0);
  EXPECT_EQ(user_at(0).ent.inv, (std::vector<entity_item_t>{{3, 1, 1}}));
  EXPECT_EQ(user_at(0).ent.skills, (std::vector<entity_item_t>{{1, 1, OBJ_SKILL}}));
  // The warrior needs str >= 4.
  vals[SLOT_STR] = 3;
  vals[SLOT_DEX] = 6;
  world.pointpool = 0;
  EXPECT_EQ(user_add("Bo", h, opts, vals), -1);
  EXPECT_EQ(world.user.size(), 1u);
}

// Records keep their addresses; removing one moves the later ones and their
// quest holds down and frees what it held.
TEST_F(Users, RemoveRenumbersHolders) {
  open_game();
  for (const char *n : {"a", "b", "c", "d"}) user_add(n, nullptr, nullptr, nullptr);
  user_t *c = world.user[2];
  for (int i = 0; i < 1000; i++) user_add(("u" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr);
  EXPECT_EQ(world.user[2], c);
  world.qst[Q_CROWN].holder = 2;
  world.qst[Q_DRAGON].holder = 1;
  world.qst[Q_FETCH].holder = STATE_HELD_ELSEWHERE;
  user_remove(1);
  EXPECT_EQ(world.user[1], c);
  EXPECT_EQ(world.user[1]->name, "c");
  EXPECT_EQ(world.qst[Q_CROWN].holder, 1);
  EXPECT_EQ(world.qst[Q_DRAGON].holder, -1);
  EXPECT_EQ(world.qst[Q_FETCH].holder, STATE_HELD_ELSEWHERE);
  user_remove(-1);
  user_remove((int32_t)world.user.size());
  EXPECT_EQ(world.user.size(), 1003u);
}

TEST_F(Users, FreeClearsOneRecord) {
  open_game();
  populate();
  user_t *bob = world.user[1];
  user_free(1);
  user_free(7);
  ASSERT_EQ(world.user.size(), 3u);
  EXPECT_EQ(world.user[1], bob);
  EXPECT_TRUE(bob->name.empty());
  EXPECT_TRUE(bob->options.empty());
  EXPECT_EQ(bob->ent, entity_t{});
  EXPECT_EQ(bob->banned, 0);
  EXPECT_EQ(user_at(0).name, "Ann");
}

}  // namespace
