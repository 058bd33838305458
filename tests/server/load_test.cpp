// Many clients at once against the real program: parallel downloads all
// get the same bytes, and concurrent registrations all land in the saved
// state.
#include <atomic>
#include <thread>

#include "demo.h"
#include "fixture.h"

namespace {

struct Load : ::testing::Test {
  tmpdir dir;
  void SetUp() override {
    ASSERT_FALSE(test_identity().dir.empty()) << "openssl could not make the test identity";
    test_platform_reset();
    world_free();
  }
  void TearDown() override { world_free(); }
};

TEST_F(Load, ParallelDownloadsAreIdentical) {
  gf::builder g = server_game({.padding = 3u << 20});
  bytes want = game_data(g);
  orvs_proc p;
  ASSERT_TRUE(p.start(write_game(g, dir / "game.orv"))) << p.output();
  std::vector<std::optional<download_t>> got(8);
  std::vector<std::thread> threads;
  // Each from an address of its own, as players are: one host has only its
  // share of the sessions.
  for (size_t i = 0; i < got.size(); i++)
    threads.emplace_back([&, i] { got[i] = client_download(p.port, ("127.0.1." + std::to_string(i + 1)).c_str()); });
  for (auto &t : threads) t.join();
  for (size_t i = 0; i < got.size(); i++) {
    ASSERT_TRUE(got[i]) << i;
    EXPECT_TRUE(got[i]->crc_ok) << i;
    EXPECT_TRUE(got[i]->data == want) << i;
  }
  EXPECT_EQ(p.stop(), 0);
}

TEST_F(Load, ConcurrentRegistrations) {
  std::string game = write_game(demo::game(), dir / "game.orv"), state = dir / "world.sav";
  orvs_proc p;
  ASSERT_TRUE(p.start(game, {"-m", "256", "-s", state})) << p.output();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 50; i++)
    threads.emplace_back([&, i] {
      net_login_t m = login_msg(NET_REGISTER, "player" + std::to_string(i), "pw", demo::GAME_ID, {1 << 8, 0}, {4, 6});
      if (client_login(p.port, m, ("127.0.1." + std::to_string(i + 1)).c_str()).ok()) ok++;
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(ok, 50);
  EXPECT_EQ(p.stop(), 0);

  gf::builder g = demo::game();
  memcpy(&world.header, g.hdr, 64);
  ASSERT_EQ(world_load(game.c_str()), 1);
  world_setup(nullptr);
  ASSERT_EQ(state_load_save(state.c_str()), 1);
  std::set<std::string> names;
  for (user_t *u : world.user) names.insert(u->name);
  EXPECT_EQ(names.size(), 50u);
  for (int i = 0; i < 50; i++) EXPECT_TRUE(names.count("player" + std::to_string(i))) << i;
}

}  // namespace
