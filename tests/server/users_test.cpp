// The user table's upkeep and the registration values, on the test game
// without any network.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "fixture.h"

namespace {

struct Users : ServerTest {
  void SetUp() override {
    ServerTest::SetUp();
    game = server_game();
    std::string path = write_game(game, dir / "game.orv");
    memcpy(&world.header, game.hdr, 64);
    ASSERT_EQ(world_load(path.c_str()), 1);
    world_setup(nullptr);
  }
  user_t *add(const char *name, bool password, uint64_t created, uint64_t logout, uint64_t lastseen) {
    uint8_t hash[32];
    test_hash("pw", TEST_GAME_ID, hash);
    int32_t i = user_add(name, password ? hash : nullptr, nullptr, nullptr);
    EXPECT_GE(i, 0);
    user_t *u = world.user[(size_t)i];
    u->created = created;
    u->logout = logout;
    u->lastseen = lastseen;
    u->net.family = AF_INET;
    u->net.port = 1234;
    return u;
  }
};

TEST_F(Users, UpkeepLogsOutSilentUsers) {
  const uint64_t now = 1000000;
  user_t *ten = add("ten", true, now - 50, 0, now - 10);
  user_t *eleven = add("eleven", true, now - 50, 0, now - 11);
  user_t *away = add("away", true, now - 50, now - 100, now - 100);
  EXPECT_EQ(server_upkeep(now), 1);
  EXPECT_EQ(ten->logout, 0u);
  EXPECT_EQ(ten->net.port, 1234);
  EXPECT_EQ(eleven->logout, now);
  EXPECT_EQ(eleven->net.family, 0);
  EXPECT_EQ(eleven->net.port, 0);
  EXPECT_EQ(away->logout, now - 100);
}

TEST_F(Users, UpkeepRemovesOnlyUnclaimedAccountsNotInUse) {
  const uint64_t now = 1000000;
  add("young", false, now - 86400, now - 5, now - 5);
  add("old", false, now - 86401, now - 5, now - 5);
  add("owned", true, now - 900000, now - 5, now - 5);
  user_t *online = add("online", false, now - 90000, 0, now - 1);
  // A quest held by a user after the removed one follows it down.
  int crown = world_find_name(world.qst, "crown");
  ASSERT_GE(crown, 0);
  world.qst[(size_t)crown].holder = 3;
  EXPECT_EQ(server_upkeep(now), 1);
  std::vector<std::string> names;
  for (user_t *u : world.user) names.push_back(u->name);
  EXPECT_EQ(names, (std::vector<std::string>{"young", "owned", "online"}));
  EXPECT_EQ(world.qst[(size_t)crown].holder, 2);
  // Once logged out it goes too.
  online->lastseen = 0;
  EXPECT_EQ(server_upkeep(now), 0);
  EXPECT_EQ(server_upkeep(now), 0);
  EXPECT_EQ(world.user.size(), 2u);
}

TEST_F(Users, RegistrationValues) {
  // Slots str, dex, hp, power. Options: class warrior (0) sets hp; mage (1).
  struct row {
    std::vector<int32_t> opts, sent, want;
  };
  const std::vector<row> rows = {
      {{1 << 8, 0}, {2, 2, 77, 66}, {2, 2, HP_DEFAULT, 0}},         // variables and formulas are not taken
      {{0 << 8, 0}, {3, 1}, {3, 1, HP_WARRIOR, 0}},                 // the chosen option's set effect
      {{1 << 8, 0}, {-5, 200000}, {0, 99999, HP_DEFAULT, 0}},      // primaries clamped
      {{7 << 8, 0}, {1}, {1, 0, HP_DEFAULT, 0}},                    // no such option: no effect; missing: 0
      {{-1 << 8, 0}, {}, {0, 0, HP_DEFAULT, 0}},
      {{}, {4, 4}, {4, 4, HP_DEFAULT, 0}},
  };
  for (const row &r : rows) EXPECT_EQ(server_reg_values(r.opts, r.sent), r.want);
}

}  // namespace
